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

}  // namespace hsim
