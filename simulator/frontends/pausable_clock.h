// A clock that holds the run while the front end is paused: the run's time
// stands still and the frame timer does not fire, except once for each
// frame advance the user asks for. Input goes on arriving meanwhile, so keys
// pressed while paused are there for the next frame, as on the handset.
#pragma once

#include <memory>

#include "loop/clock.h"

namespace hsim {

class PausableClock final : public Clock {
public:
    explicit PausableClock(std::unique_ptr<Clock> inner) : inner_(std::move(inner)) {}

    int64_t NowUs() const override { return paused_ ? frozenUs_ : inner_->NowUs() - heldUs_; }
    WaitResult Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) override;
    // The run's time goes on from `nowUs`, the inner clock untouched.
    bool SetNowUs(int64_t nowUs) override {
        if (paused_) frozenUs_ = nowUs;
        else heldUs_ = inner_->NowUs() - nowUs;
        return true;
    }

    // How often a paused wait looks whether the pause is over (the keys that
    // end it are the front end's own, not input that would wake the wait).
    static constexpr int64_t kHeldSliceUs = 50'000;

private:
    void Follow(bool paused);

    std::unique_ptr<Clock> inner_;
    bool paused_ = false;
    int64_t frozenUs_ = 0;  // the run's time while paused
    int64_t heldUs_ = 0;    // how far the run's time is behind the inner clock
};

}  // namespace hsim
