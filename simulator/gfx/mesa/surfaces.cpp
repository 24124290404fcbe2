// Window surfaces as pbuffers, and reading their frames back.
#include "gfx/mesa/surfaces.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/log.h"
#include "objects/bitmap.h"
#include "objects/object.h"

namespace hsim {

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

const WindowSurface* WindowSurfaces::Find(EGLSurface surface) const {
    const auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                                 [&](const WindowSurface& s) { return s.surface == surface; });
    return it == surfaces_.end() ? nullptr : &*it;
}

bool FrameReadback::ReadBack(const WindowSurface& target) {
    if (mesa_.egl.eglGetCurrentSurface(EGL_READ) != target.surface) {
        Log::Get().Printf("egl: eglSwapBuffers of a surface that is not current; frame not read back");
        return false;
    }
    const int w = target.width, h = target.height;
    readback_.resize(static_cast<size_t>(w) * h * 4);
    frame_.resize(static_cast<size_t>(w) * h * 3);
    const GLInterfaceOps& gl = mesa_.gl;
    GLint alignment = 4;
    gl.glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (alignment != 4) gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, readback_.data());
    if (alignment != 4) gl.glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // GL's first row is the bottom one.
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = readback_.data() + static_cast<size_t>(h - 1 - y) * w * 4;
        uint8_t* dst = frame_.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
    return true;
}

void FrameReadback::Swapped(const WindowSurface& target, const Compose& compose) {
    ++frameIndex_;
    if (!sink_ || !sink_->WantsFrame(frameIndex_)) return;
    // The applet's drawing is finished on its own time; from here on the
    // time is hsim's.
    mesa_.gl.glFinish();
    const auto start = std::chrono::steady_clock::now();
    if (ReadBack(target)) {
        const int w = target.width, h = target.height;
        compose(MutableRgbView{frame_.data(), w, h, w * 3});
        for (int y = 0; y < h; ++y)
            std::memcpy(target.pixels + static_cast<ptrdiff_t>(y) * target.pitch,
                        frame_.data() + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w) * 3);
        sink_->OnFrame(Frame{frameIndex_, {frame_.data(), w, h, w * 3}});
    }
    hostNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace hsim
