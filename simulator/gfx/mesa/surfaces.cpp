// Window surfaces as pbuffers.
#include "gfx/mesa/surfaces.h"

#include <algorithm>

#include "objects/bitmap.h"
#include "objects/object.h"

namespace hsim {

// Backs window surfaces with Mesa pbuffers and records for each the screen pixels its image
// belongs in. A record holds one reference on its view, taken only once Mesa has made the pbuffer
// and given back when the record goes.
EGLSurface WindowSurfaces::Create(EGLDisplay dpy, EGLConfig config, DibView* view, Bitmap* screen) {
    const int width = BitmapWidth(screen), height = BitmapHeight(screen);
    // EGL 1.0 defines no window attributes to carry over to the pbuffer.
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    const EGLSurface surface = egl_.eglCreatePbufferSurface(dpy, config, size);
    if (surface == EGL_NO_SURFACE) return surface;
    HostAddRef(view);
    surfaces_.push_back({surface, view, BitmapRow(screen, 0), width, height, -BitmapStride(screen)});
    return surface;
}

void WindowSurfaces::Forget(EGLSurface surface) {
    const auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                                 [&](const WindowSurface& s) { return s.surface == surface; });
    // An unknown surface is ignored, so a second Forget releases nothing twice.
    if (it != surfaces_.end()) {
        HostRelease(it->view);
        surfaces_.erase(it);
    }
}

void WindowSurfaces::DestroyAll(EGLDisplay dpy) {
    for (const WindowSurface& s : surfaces_) {
        egl_.eglDestroySurface(dpy, s.surface);
        HostRelease(s.view);
    }
    surfaces_.clear();
}

// The pointer goes into the vector: a later Create, Forget or DestroyAll can leave it dangling, so
// copy the record to keep it.
const WindowSurface* WindowSurfaces::Find(EGLSurface surface) const {
    const auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                                 [&](const WindowSurface& s) { return s.surface == surface; });
    return it == surfaces_.end() ? nullptr : &*it;
}

}  // namespace hsim
