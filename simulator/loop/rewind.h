// Going back in a run: a state of the applet kept every so many frames (a
// keyframe), and the events delivered before each frame since the oldest,
// with the timer each frame was where the clock chose among several; any
// frame from the oldest keyframe on is reached by putting back the keyframe
// before it and running the frames between again with their events and
// their timers, unshown (runs are deterministic but for the window's clock,
// whose choices are taken again). The keyframes kept are bounded by memory;
// the oldest go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/input_event.h"
#include "loop/applet_state.h"
#include "loop/frame_observer.h"

namespace hsim {

class Simulator;

struct RewindOptions {
    uint64_t keyframeEvery = 30;        // frames
    size_t memoryLimit = size_t{64} << 20;  // bytes of keyframes
};

class Rewinder final : public FrameObserver {
public:
    // Watches `simulator`'s frames and events from now on; it outlives this.
    Rewinder(Simulator& simulator, RewindOptions options);

    // Told, as GoTo is about to show the frame it goes to, that the frames
    // from that one on are to come again (a recording forgets them).
    void SetCut(std::function<void(uint64_t keepThrough)> cut) { cut_ = std::move(cut); }

    void FrameBegins(uint64_t) override {}
    void FrameEnds(uint64_t frame) override;

    // Runs the run back to frame `frame`, shown as the last frame; the run
    // goes on from there, and what came after it is forgotten. False with
    // `why` set when it cannot: not before the current frame, further back
    // than kept, or a state that cannot be put back.
    bool GoTo(uint64_t frame, std::string* why);

    // Forgets every keyframe and event (the run was put back to a state of
    // its own): GoTo reaches back only as far as what comes from now on.
    void Forget();

    // The first frame GoTo can reach (the one after the oldest keyframe);
    // 0 while there is none.
    uint64_t Oldest() const;
    size_t Bytes() const { return bytes_; }
    size_t Keyframes() const { return keyframes_.size(); }
    // The time the keyframes took, to be judged against the frames.
    int64_t CaptureNs() const { return captureNs_; }

private:
    // What one frame had: the events before it, and its timer when the
    // clock chose it among several.
    struct FrameInput {
        std::vector<InputEvent> events;
        std::optional<uint64_t> timer;
    };
    // Frame `frame`'s, made if it is not yet kept.
    FrameInput& InputOf(uint64_t frame);
    void Trim();

    Simulator& simulator_;
    RewindOptions options_;
    std::deque<AppletState> keyframes_;  // oldest first
    // Each frame's input, from the oldest keyframe's next frame on:
    // events_[i] is frame eventsFrom_ + i's.
    std::deque<FrameInput> events_;
    uint64_t eventsFrom_ = 1;
    size_t bytes_ = 0;
    int64_t captureNs_ = 0;
    bool capturing_ = true;
    std::function<void(uint64_t)> cut_;
};

}  // namespace hsim
