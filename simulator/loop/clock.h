// The two clocks a run can go by. Real time follows the wall clock and
// sleeps (in the front end, so input wakes it) until the next timer is due;
// virtual time jumps straight to it, so a run is repeatable and as fast as
// the machine allows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "loop/front_end.h"
#include "objects/time_source.h"

namespace hsim {

enum class WaitResult {
    kDue,     // the time asked for has come
    kInput,   // input arrived first
    kClosed,  // the user ended the run
    kIdle,    // nothing is due and nothing can arrive: the run cannot go on
};

class Clock : public TimeSource {
public:
    // Waits until `dueUs` (nothing: no timer pending) or until input, which
    // is appended to `input`.
    virtual WaitResult Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd,
                            std::vector<InputEvent>& input) = 0;
    // Sets the run's time to `nowUs` (back, for a state put back); false
    // for a clock that cannot be set.
    virtual bool SetNowUs(int64_t) { return false; }
};

class VirtualClock : public Clock {
public:
    int64_t NowUs() const override { return nowUs_; }
    WaitResult Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) override;
    // Moves time on, e.g. to stand for the time a frame took.
    void Advance(int64_t us) { nowUs_ += us; }
    bool SetNowUs(int64_t nowUs) override {
        nowUs_ = nowUs;
        return true;
    }

private:
    int64_t nowUs_ = 0;
};

// The run's time goes `speed` times as fast as the wall clock (--speed).
class RealClock : public Clock {
public:
    explicit RealClock(double speed = 1.0);
    int64_t NowUs() const override;
    WaitResult Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) override;

private:
    double speed_;
    int64_t startNs_;
};

// The clock of one life of the applet (from its start to its release): its
// time starts at 0 as in a run of its own, so a restarted applet, or one
// whose recording is replayed alone, sees the times it would have seen.
// While Replaying (a reload going through the frames already shown again)
// it is virtual and asks nothing of the front end; then it follows `outer`.
class LifeClock final : public Clock {
public:
    LifeClock(Clock& outer, bool replaying)
        : outer_(outer), offsetUs_(outer.NowUs()), replaying_(replaying) {}

    int64_t NowUs() const override { return replaying_ ? nowUs_ : outer_.NowUs() - offsetUs_; }
    WaitResult Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) override;
    bool Replaying() const { return replaying_; }
    // Replaying, the time is this clock's own; else it is set where the
    // outer clock can be.
    bool SetNowUs(int64_t nowUs) override {
        if (!replaying_) return outer_.SetNowUs(nowUs + offsetUs_);
        nowUs_ = nowUs;
        return true;
    }
    // The replay is over: time goes on from where it got to, with `outer`.
    void EndReplay();

private:
    Clock& outer_;
    int64_t offsetUs_;  // the outer clock's time at this clock's 0
    bool replaying_;
    int64_t nowUs_ = 0;  // while replaying
};

}  // namespace hsim
