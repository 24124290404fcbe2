// What stands behind the platform's display, GL and EGL: the interface the
// shell creates them through. Mesa's (gfx/mesa) and the null one (gfx/null)
// implement it; gfx/graphics_factory.h picks one.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/faults.h"
#include "common/frame.h"
#include "platform/platform.h"

namespace hsim {

struct GraphicsOptions {
    int width = 240;
    int height = 320;
    bool glStats = false;  // count the applet's GL calls per frame
    bool glCheck = false;  // check the applet's GL calls (gfx/gl_check.h)
    // GL and EGL that draw nothing (--gl null): no Mesa, no text, no frames
    // read back; the display and its device bitmap are still there.
    bool nullGL = false;
    BringUpFault bringUpFault = BringUpFault::kNone;  // the step to make fail
};

class Graphics {
public:
    virtual ~Graphics() = default;

    // Shell create-instance for the three classes: a referenced object, or
    // null.
    virtual Display* CreateDisplay() = 0;
    virtual GLInterface* CreateGL() = 0;
    virtual EGLInterface* CreateEGL() = 0;

    // Where each swapped frame goes (may be null: nothing is read back).
    virtual void SetFrameSink(FrameSink* sink) = 0;

    // The --gl-stats report: calls per frame by function, triangles drawn.
    virtual void PrintGLStats(std::FILE* out) const = 0;

    // After a fault inside the driver: no further GL or EGL call, teardown
    // included; the frames already taken are all there will be.
    virtual void Abandon() {}

    // GL calls in the last finished frame, when the calls are being counted.
    virtual std::optional<uint64_t> LastFrameGLCalls() const { return std::nullopt; }

    // Nanoseconds hsim spent on swapped frames since the last call: the
    // readback, the text on top and everything the frame sink did with the
    // picture (hashes, files, captures). It runs inside the applet's swap,
    // so the loop takes it off the applet's own time.
    virtual int64_t TakeHostNs() { return 0; }
};

}  // namespace hsim
