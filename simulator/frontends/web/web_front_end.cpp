/*
 * Lets the run loop be driven by calls from outside without blocking: queued events are drained
 * first, and only when none came does the clock judge whether the timer is due.
 */
#include "frontends/web/web_front_end.h"

#include <algorithm>
#include <utility>

namespace hsim {

bool WebFrontEnd::WaitEvents(int64_t, std::vector<InputEvent>& out) {
    out.insert(out.end(), queued_.begin(), queued_.end());
    queued_.clear();
    return true;
}

PageClock::PageClock(bool virtualTime, std::function<double()> nowMs)
    : nowMs_(std::move(nowMs)), virtual_(virtualTime), startMs_(nowMs_()) {}

int64_t PageClock::NowUs() const {
    if (virtual_) return virtualUs_;
    const double now = running_ ? nowMs_() : stoppedMs_;
    return static_cast<int64_t>((now - startMs_) * 1000.0);
}

void PageClock::SetRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    // The stopped span moves the start: started at 0, stopped at 1000 ms and restarted at 4000,
    // the start becomes 3000 and time goes on from 1000 ms.
    if (!running) stoppedMs_ = nowMs_();
    else startMs_ += nowMs_() - stoppedMs_;
}

WaitResult PageClock::Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) {
    early_ = false;
    const size_t before = input.size();
    if (!frontEnd.WaitEvents(0, input)) return WaitResult::kClosed;
    if (input.size() > before) return WaitResult::kInput;
    if (!dueUs) return WaitResult::kIdle;
    if (virtual_) {
        // The maximum keeps time from going back when the timer is overdue.
        virtualUs_ = std::max(virtualUs_, *dueUs);
        return WaitResult::kDue;
    }
    if (*dueUs <= NowUs()) return WaitResult::kDue;
    // Nothing to deliver and nothing due: the loop hands back to the page.
    early_ = true;
    return WaitResult::kInput;
}

}  // namespace hsim
