// What stands behind the platform's display, GL and EGL: the interface the
// shell creates them through. Mesa's (gfx/mesa) and the null one (gfx/null)
// implement it; gfx/graphics_factory.h picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/faults.h"
#include "common/frame.h"
#include "common/state_stream.h"
#include "platform/platform.h"

namespace hsim {

struct GraphicsOptions {
    int width = 240;
    int height = 320;
    bool glStats = false;  // count the applet's GL calls per frame
    bool glCheck = false;  // check the applet's GL calls (gfx/layers/gl_check.h)
    bool glShadow = false;  // keep a shadow of the GL state, for save states (gfx/layers/gl_shadow.h)
    // Every picture into the device bitmap as a shown one goes, though no
    // output may take it: a state taken then holds what the applet could see.
    bool keepScreen = false;
    // GL and EGL that draw nothing (--gl null): no Mesa, no text, no frames
    // read back; the display and its device bitmap are still there.
    bool nullGL = false;
    BringUpFault bringUpFault = BringUpFault::kNone;  // the step to make fail
};

// The memory the applet may hand GL, as the run knows it: its heap blocks,
// the module's loaded segments, the pixels of bitmaps hsim gave it and its
// stack during the current call. The checking GL reads pointers only here.
class AppletMemory {
public:
    virtual ~AppletMemory() = default;
    // Whether [begin, begin + bytes) lies wholly within one such region.
    virtual bool Contains(const void* begin, size_t bytes) const = 0;
    // The applet's frames of the current call, innermost first, as
    // " at mod.so+0x1172 (Name+0x22) < mod.so+0x..."; empty when none.
    virtual std::string Backtrace() const = 0;
};

// What the checking GL found since the graphics was made.
struct GLCheckFindings {
    uint64_t skipped = 0;  // calls skipped
    uint64_t errors = 0;   // GL errors seen
};

// Calls the applet made through GL and EGL objects it had released (after
// its teardown, or a bring-up that failed): they reach nothing on a
// handset, and here they are counted instead of reading freed memory.
struct StrayCalls {
    uint64_t gl = 0;   // through a released GL object, base entries included
    uint64_t egl = 0;  // through a released EGL object
};

// The GL state the applet can observe, and the pixels of its surface, at
// one moment: the graphics' part of a state of the applet
// (loop/applet_state.h). What it holds is the graphics' own business.
class GraphicsState {
public:
    virtual ~GraphicsState() = default;
    virtual size_t Bytes() const = 0;
    // Its fields, for a state file; Graphics::DecodeState reads them back.
    virtual void Encode(StateWriter& out) const = 0;
};

class Graphics {
public:
    virtual ~Graphics() = default;

    // Shell create-instance for the three classes: a referenced object, or
    // null.
    virtual Display* CreateDisplay() = 0;
    virtual GLInterface* CreateGL() = 0;
    virtual EGLInterface* CreateEGL() = 0;

    // Where each frame's picture goes (may be null: nothing is read back).
    virtual void SetFrameSink(FrameSink* sink) = 0;

    // The loop's calls into the applet and its frames. Whatever the applet
    // presents during one call (eglSwapBuffers, the display's Update) makes
    // one picture, the call's, finished when the call ends: what its last
    // swap read back or, when its last present was Update, the device
    // bitmap as it stands, with the text drawn meanwhile on top. `frame` is
    // the frame the call's picture counts towards (the running one for its
    // timer, the coming one for an event), for the sink to say whether it
    // may want it.
    //
    // Outside such a call (a tool that draws without the loop) each swap is
    // a picture and a frame of its own, numbered from 1, and goes to the
    // sink at once.
    virtual void CallBegins(uint64_t /*frame*/) {}
    // True when the call presented anything.
    virtual bool CallEnds() { return false; }
    // Frame `frame` has ended: its picture, the last one presented before
    // now, goes to the sink when the sink wants it. Before the first
    // picture nothing goes.
    virtual void FrameEnds(uint64_t /*frame*/) {}
    // The newest picture presented, when it was read back (after
    // RestoreState, the picture on show when the state was taken); valid
    // until the next call into the applet ends.
    virtual std::optional<RgbView> Picture() const { return std::nullopt; }

    // The --gl-stats report: calls per frame by function, triangles drawn.
    virtual void PrintGLStats(std::FILE* out) const = 0;

    // After a fault inside the driver: no further GL or EGL call, teardown
    // included; the frames already taken are all there will be.
    virtual void Abandon() {}
    // A new life of the applet is about to start (a restart or a reload):
    // the device bitmap is black again and no text waits, as in a run of its
    // own, so its frames are that run's whatever the life before left.
    virtual void NewLife() {}

    // With `glCheck`: what the applet may point GL at (null: every pointer
    // is refused), for as long as it is set; and what the checks found.
    virtual void SetAppletMemory(const AppletMemory* /*memory*/) {}
    virtual GLCheckFindings CheckFindings() const { return {}; }
    // The stray calls so far in the process (released objects outlive any
    // one graphics).
    virtual StrayCalls StrayCallsSoFar() const { return {}; }
    // The bring-up step told to fail (GraphicsOptions::bringUpFault) that
    // the applet has not reached: kNone when none was told, or it failed.
    virtual BringUpFault UnreachedFault() const { return BringUpFault::kNone; }

    // GL calls in the last finished frame, when the calls are being counted.
    virtual std::optional<uint64_t> LastFrameGLCalls() const { return std::nullopt; }

    // Nanoseconds hsim spent on the pictures since the last call: the
    // readback, the text on top and everything the frame sink did with them
    // (hashes, files, captures). The loop takes it off the applet's own time
    // in the frame (a readback may run inside the applet's swap).
    virtual int64_t TakeHostNs() { return 0; }

    // The GL state now, between calls into the applet; null with `why` set
    // when it cannot be taken (the shadow is off). Graphics that keep no
    // GL state give an empty one.
    virtual std::shared_ptr<const GraphicsState> CaptureState(std::string* why);
    // Whether RestoreState would put `state` back; false with `why` set.
    virtual bool CheckState(const GraphicsState& state, std::string* why);
    // Puts a state this graphics took back; false with `why` set.
    virtual bool RestoreState(const GraphicsState& state, std::string* why);
    // A state from the fields Encode wrote (another process's); null with
    // `why` set when they are not those of a state of this graphics.
    virtual std::shared_ptr<const GraphicsState> DecodeState(StateReader& in, std::string* why);
};

}  // namespace hsim
