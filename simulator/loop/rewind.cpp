#include "loop/rewind.h"

#include <chrono>

#include "common/log.h"
#include "loop/simulator.h"

namespace hsim {
namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Rewinder::Rewinder(Simulator& simulator, RewindOptions options) : simulator_(simulator), options_(options) {
    if (options_.keyframeEvery == 0) options_.keyframeEvery = 1;
    eventsFrom_ = simulator_.FramesRun() + 1;
    simulator_.Observe(this);
    simulator_.ListenToEvents([this](uint64_t frame, const InputEvent& event) {
        if (frame >= eventsFrom_) InputOf(frame).events.push_back(event);
    });
    simulator_.ListenToTimers([this](uint64_t frame, uint64_t request) {
        if (frame >= eventsFrom_) InputOf(frame).timer = request;
    });
}

Rewinder::FrameInput& Rewinder::InputOf(uint64_t frame) {
    while (events_.size() <= frame - eventsFrom_) events_.emplace_back();
    return events_[frame - eventsFrom_];
}

void Rewinder::FrameEnds(uint64_t frame) {
    if (!capturing_ || frame % options_.keyframeEvery != 0) return;
    const int64_t start = SteadyNs();
    std::string why;
    std::optional<AppletState> state = simulator_.CaptureState(&why);
    captureNs_ += SteadyNs() - start;
    if (!state) {
        // Said once: every later keyframe would fail the same way.
        capturing_ = false;
        Log::Get().Line("rewind: no state can be kept: " + why);
        return;
    }
    bytes_ += state->Bytes();
    keyframes_.push_back(std::move(*state));
    Trim();
}

void Rewinder::Trim() {
    // One keyframe always stays, whatever it weighs.
    while (keyframes_.size() > 1 && bytes_ > options_.memoryLimit) {
        bytes_ -= keyframes_.front().Bytes();
        keyframes_.pop_front();
    }
    // Events before the oldest keyframe's next frame can never be run again.
    const uint64_t from = keyframes_.empty() ? eventsFrom_ : keyframes_.front().frame + 1;
    while (eventsFrom_ < from && !events_.empty()) {
        events_.pop_front();
        ++eventsFrom_;
    }
    eventsFrom_ = std::max(eventsFrom_, from);
}

void Rewinder::Forget() {
    keyframes_.clear();
    events_.clear();
    bytes_ = 0;
    eventsFrom_ = simulator_.FramesRun() + 1;
}

uint64_t Rewinder::Oldest() const { return keyframes_.empty() ? 0 : keyframes_.front().frame + 1; }

bool Rewinder::GoTo(uint64_t frame, std::string* why) {
    const uint64_t now = simulator_.FramesRun();
    if (frame >= now) {
        *why = "frame " + std::to_string(frame) + " is not before the current frame " + std::to_string(now);
        return false;
    }
    // The frame gone to is run from the keyframe before it, and shown: the
    // oldest keyframe's own frame was shown before it was kept.
    if (keyframes_.empty() || frame < Oldest()) {
        *why = "frame " + std::to_string(frame) + " is further back than the rewind keeps" +
               (keyframes_.empty() ? std::string(" (nothing kept yet)")
                                   : " (the oldest is frame " + std::to_string(Oldest()) + ")");
        return false;
    }
    // The keyframe before the frame, so the frame itself is run and shown.
    size_t k = keyframes_.size();
    while (k > 0 && keyframes_[k - 1].frame >= frame) --k;
    --k;
    if (!simulator_.RestoreState(keyframes_[k], why)) return false;
    // What came after the keyframe is forgotten: the run goes on anew.
    while (keyframes_.size() > k + 1) {
        bytes_ -= keyframes_.back().Bytes();
        keyframes_.pop_back();
    }
    // The frames between keep their input (they are not told again, being
    // unshown); the frame gone back to is told its own anew, so it leaves
    // the list and comes back as the frame runs.
    const size_t lastAt = frame - eventsFrom_;
    const FrameInput lastInput = lastAt < events_.size() ? events_[lastAt] : FrameInput{};
    events_.resize(std::min(events_.size(), lastAt));
    for (uint64_t f = keyframes_[k].frame + 1; f <= frame; ++f) {
        const bool last = f == frame;
        if (last && cut_) cut_(frame - 1);
        simulator_.SetPresenting(last);
        const size_t at = f - eventsFrom_;
        const FrameInput& input = last ? lastInput : at < events_.size() ? events_[at] : FrameInput{};
        const bool ran = simulator_.StepWith(input.events, input.timer);
        if (!ran) {
            simulator_.SetPresenting(true);
            *why = "the run ended while running frame " + std::to_string(f) + " again";
            return false;
        }
    }
    simulator_.SetPresenting(true);
    return true;
}

}  // namespace hsim
