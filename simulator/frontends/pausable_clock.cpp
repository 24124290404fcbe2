#include "frontends/pausable_clock.h"

#include <algorithm>

namespace hsim {

void PausableClock::Follow(bool paused) {
    if (paused == paused_) return;
    if (paused) frozenUs_ = NowUs();
    else heldUs_ = inner_->NowUs() - frozenUs_;
    paused_ = paused;
}

WaitResult PausableClock::Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) {
    for (;;) {
        Follow(frontEnd.Paused());
        if (!paused_) {
            std::optional<int64_t> innerDue;
            if (dueUs) innerDue = *dueUs + heldUs_;
            const WaitResult result = inner_->Wait(innerDue, frontEnd, input);
            // Paused during the wait: that frame waits too.
            if (result == WaitResult::kDue && frontEnd.Paused()) continue;
            return result;
        }
        // One frame on: its timer fires now, and the run's time is the time
        // it was due.
        if (dueUs && frontEnd.TakeFrameAdvance()) {
            frozenUs_ = std::max(frozenUs_, *dueUs);
            return WaitResult::kDue;
        }
        const WaitResult result = inner_->Wait(inner_->NowUs() + kHeldSliceUs, frontEnd, input);
        if (result != WaitResult::kDue) return result;
    }
}

}  // namespace hsim
