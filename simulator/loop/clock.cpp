#include "loop/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace hsim {
namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long one wait for input may block when no timer is pending.
constexpr int64_t kIdleSliceMs = 100;

}  // namespace

WaitResult VirtualClock::Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd,
                              std::vector<InputEvent>& input) {
    const size_t before = input.size();
    if (!frontEnd.WaitEvents(0, input)) return WaitResult::kClosed;
    if (input.size() > before || frontEnd.HostWaiting()) return WaitResult::kInput;
    if (!dueUs) return WaitResult::kIdle;
    nowUs_ = std::max(nowUs_, *dueUs);
    return WaitResult::kDue;
}

RealClock::RealClock(double speed) : speed_(speed > 0 ? speed : 1.0), startNs_(SteadyNs()) {}

int64_t RealClock::NowUs() const {
    return static_cast<int64_t>(static_cast<double>(SteadyNs() - startNs_) * speed_ / 1000.0);
}

WaitResult RealClock::Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) {
    const size_t before = input.size();
    for (;;) {
        const int64_t now = NowUs();
        if (dueUs && now >= *dueUs) return WaitResult::kDue;
        // In wall-clock time from here on.
        const int64_t leftUs =
            dueUs ? static_cast<int64_t>(static_cast<double>(*dueUs - now) / speed_) + 1 : kIdleSliceMs * 1000;
        // The front end waits in whole milliseconds; the last fraction is
        // slept here so that a timer fires within a millisecond of its time.
        const int64_t wholeMs = std::min(leftUs / 1000, kIdleSliceMs);
        if (wholeMs == 0) {
            if (!frontEnd.WaitEvents(0, input)) return WaitResult::kClosed;
            if (input.size() > before || frontEnd.HostWaiting()) return WaitResult::kInput;
            std::this_thread::sleep_for(std::chrono::microseconds(leftUs));
            continue;
        }
        if (!frontEnd.WaitEvents(wholeMs, input)) return WaitResult::kClosed;
        if (input.size() > before || frontEnd.HostWaiting()) return WaitResult::kInput;
    }
}

WaitResult LifeClock::Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) {
    if (!replaying_) {
        const WaitResult result =
            outer_.Wait(dueUs ? std::optional<int64_t>(*dueUs + offsetUs_) : std::nullopt, frontEnd, input);
        return result;
    }
    // The replay's input is the session's own; what the user does meanwhile
    // waits in the front end for the replay to end.
    if (!dueUs) return WaitResult::kIdle;
    nowUs_ = std::max(nowUs_, *dueUs);
    return WaitResult::kDue;
}

void LifeClock::EndReplay() {
    if (!replaying_) return;
    offsetUs_ = outer_.NowUs() - nowUs_;
    replaying_ = false;
}

}  // namespace hsim
