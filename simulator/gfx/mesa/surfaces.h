// The applet's window surfaces, pbuffers underneath, and the frames read back
// from them.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/frame.h"
#include "common/image.h"
#include "gfx/mesa/mesa_library.h"
#include "platform/platform.h"

namespace hsim {

// The geometry is the screen's, copied when the surface is made: the view's
// own fields are the applet's to write and are never read again.
struct WindowSurface {
    EGLSurface surface;
    DibView* view;    // referenced for the life of the surface
    uint8_t* pixels;  // the top row of the screen's bitmap
    int width, height;
    int pitch;  // bytes from one displayed row to the next
};

class WindowSurfaces {
public:
    explicit WindowSurfaces(const MesaEgl& egl) : egl_(egl) {}

    // A pbuffer the size of `screen`, keeping `view` (one of hsim's views
    // of it) referenced; EGL_NO_SURFACE, Mesa's error standing, when Mesa
    // makes none.
    EGLSurface Create(EGLDisplay dpy, EGLConfig config, DibView* view, Bitmap* screen);
    // Mesa destroyed `surface`: its view is let go.
    void Forget(EGLSurface surface);
    // Destroys every surface and lets go of their views.
    void DestroyAll(EGLDisplay dpy);
    const WindowSurface* Find(EGLSurface surface) const;
    bool Empty() const { return surfaces_.empty(); }

private:
    const MesaEgl& egl_;
    std::vector<WindowSurface> surfaces_;
};

// Counts the frames swapped and reads back those the sink wants: the GL
// image, the text composed on top, into the surface's view and to the sink.
class FrameReadback {
public:
    using Compose = std::function<void(const MutableRgbView& frame)>;

    explicit FrameReadback(const MesaLibrary& mesa) : mesa_(mesa) {}
    void SetSink(FrameSink* sink) { sink_ = sink; }
    uint64_t Frames() const { return frameIndex_; }
    // Time spent on the pictures since the last call (see Graphics::TakeHostNs).
    int64_t TakeHostNs() { return std::exchange(hostNs_, 0); }

    // A frame of `target` was swapped.
    void Swapped(const WindowSurface& target, const Compose& compose);

private:
    bool ReadBack(const WindowSurface& target);

    const MesaLibrary& mesa_;
    FrameSink* sink_ = nullptr;
    uint64_t frameIndex_ = 0;
    int64_t hostNs_ = 0;
    std::vector<uint8_t> readback_;  // RGBA, bottom row first as GL gives it
    std::vector<uint8_t> frame_;     // RGB, top row first
};

}  // namespace hsim
