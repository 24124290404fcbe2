// What the event loop needs from a front end (window or headless): input,
// a way to wait, and somewhere to put finished frames.
#pragma once

#include <cstdint>
#include <vector>

#include "common/frame.h"
#include "common/input_event.h"

namespace hsim {

// What the user asked of hsim itself (never the applet's).
// kRestart: the applet released and started anew (loop/simulator.h's
// lives), between two frames.
enum class HostCommand { kNone, kSaveState, kLoadState, kRestart };

class FrontEnd : public FrameSink {
public:
    // True: timers fire on the wall clock and the loop sleeps between them.
    // False: virtual time jumps to the next due timer.
    virtual bool RealTime() const = 0;

    // Waits at most `timeoutMs` (0: just poll) for input and appends what
    // arrived to `out`. False when the user asked to end the run.
    virtual bool WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) = 0;

    // A picture the applet presented between frames (an event handler's),
    // shown at once where something is on show; the frame it ends up in
    // still comes through OnFrame. The pixels are valid only during the call.
    virtual void ShowPicture(const RgbView& /*picture*/) {}
    // The run was put back to a state (F9, --load-state): `frame` is its
    // frame's picture, shown at once as the frame on show (paused, no frame
    // comes to show it). Not a frame run: no output takes it. The pixels
    // are valid only during the call.
    virtual void ShowRestored(const Frame& frame) { ShowPicture(frame.image); }

    // Pausing (see PausableClock): while Paused no frame runs and the run's
    // time stands still; each true TakeFrameAdvance lets one frame run.
    virtual bool Paused() const { return false; }
    virtual bool TakeFrameAdvance() { return false; }

    // hsim's own keys: a command to carry out between frames, once each;
    // whether the rewind key is held.
    virtual HostCommand TakeCommand() { return HostCommand::kNone; }
    virtual bool Rewinding() const { return false; }
    // Something for hsim came (a command, or the rewind key held): a wait
    // for the next frame ends as it does for input.
    bool HostWaiting() { return Rewinding() || HasCommand(); }

protected:
    virtual bool HasCommand() const { return false; }
};

}  // namespace hsim
