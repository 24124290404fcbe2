// What the event loop needs from a front end (window or headless): input,
// a way to wait, and somewhere to put finished frames.
#pragma once

#include <cstdint>
#include <vector>

namespace hsim {

// A finished frame: the GL image with that frame's text on top. Rows top
// down, RGB triples, `pitch` bytes apart. Valid only during the call.
struct Frame {
    uint64_t index;  // 1 for the first frame the applet swapped
    int width;
    int height;
    int pitch;
    const uint8_t* rgb;
};

// Receives finished frames. Frames nobody wants are not read back from GL.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool WantsFrame(uint64_t index) = 0;
    virtual void OnFrame(const Frame& frame) = 0;
};

// An event for the applet, as the platform delivers it.
struct InputEvent {
    uint32_t code;
    uint32_t param1;
    uint32_t param2;
};

class FrontEnd : public FrameSink {
public:
    // True: timers fire on the wall clock and the loop sleeps between them.
    // False: virtual time jumps to the next due timer.
    virtual bool RealTime() const = 0;

    // Waits at most `timeoutMs` (0: just poll) for input and appends what
    // arrived to `out`. False when the user asked to end the run.
    virtual bool WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) = 0;

    // Pausing (see PausableClock): while Paused no frame runs and the run's
    // time stands still; each true TakeFrameAdvance lets one frame run.
    virtual bool Paused() const { return false; }
    virtual bool TakeFrameAdvance() { return false; }
};

}  // namespace hsim
