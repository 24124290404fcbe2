// The applet's window surfaces, pbuffers underneath.
#pragma once

#include <cstdint>
#include <vector>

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

}  // namespace hsim
