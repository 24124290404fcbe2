// The null Graphics: display, tables, and the frames the GL calls are counted in.
#include "gfx/null/null_graphics.h"

#include <cstdint>
#include <utility>

#include "common/log.h"
#include "gfx/base/backend_graphics.h"
#include "gfx/base/null_gl.h"
#include "objects/display.h"

namespace hsim {
namespace {

class NullGraphics final : public BackendGraphics, private DisplayOwner {
public:
    NullGraphics(const GraphicsOptions& options, const HandsetGL& told) : BackendGraphics(options), told_(told) {}
    bool Init(std::string* error);

    Display* CreateDisplay() override { return display_->NewReference(); }
    void NewLife() override { display_->Blank(); }
    const DisplayHost& Host() const override { return *display_; }
    void SetFrameSink(FrameSink*) override {}  // no frames to give
    void CallBegins(uint64_t) override { inCall_ = true; }
    bool CallEnds() override {
        inCall_ = false;
        return false;  // nothing is ever shown
    }
    void FrameEnds(uint64_t) override { EndCountedFrame(); }

    // In the loop a frame ends with its timer; outside it a swap ends one.
    void Swapped() {
        if (!inCall_) EndCountedFrame();
    }
    // The checks of the Mesa side, by value, so that an applet tried here
    // learns of a foreign native display or window as it would there.
    EGLDisplay GetDisplay(EGLNativeDisplayType native);
    EGLSurface CreateWindowSurface(EGLNativeWindowType window);
    EGLint TakeError() { return std::exchange(error_, EGL_SUCCESS); }

private:
    void OnDisplayUpdate() override {}  // no text to show

    HandsetGL told_;
    std::unique_ptr<DisplayHost> display_;
    EGLint error_ = EGL_SUCCESS;
    bool inCall_ = false;
};

// The EGL entries carry no object; they find the process's live one.
NullGraphics* Active() { return NullGraphics::Live<NullGraphics>(); }

EGLBoolean SwapBuffers(EGLDisplay, EGLSurface) {
    if (NullGraphics* active = Active()) active->Swapped();
    return EGL_TRUE;
}
EGLint NullGetError() { return Active() ? Active()->TakeError() : EGL_SUCCESS; }
EGLDisplay NullGetDisplay(EGLNativeDisplayType native) {
    return Active() ? Active()->GetDisplay(native) : EGL_NO_DISPLAY;
}
EGLSurface NullCreateWindowSurface(EGLDisplay, EGLConfig, EGLNativeWindowType window, const EGLint*) {
    return Active() ? Active()->CreateWindowSurface(window) : EGL_NO_SURFACE;
}

// The null entries' own handles: anything not null will do.
EGLDisplay NullHandle() { return reinterpret_cast<EGLDisplay>(static_cast<uintptr_t>(1)); }

EGLDisplay NullGraphics::GetDisplay(EGLNativeDisplayType native) {
    error_ = EGL_SUCCESS;
    if (display_->IsDisplay(native)) return NullHandle();
    Log::Get().Printf("egl: eglGetDisplay: the native display %p is not the display object", native);
    error_ = EGL_BAD_PARAMETER;
    return EGL_NO_DISPLAY;
}

EGLSurface NullGraphics::CreateWindowSurface(EGLNativeWindowType window) {
    error_ = EGL_SUCCESS;
    const void* view = reinterpret_cast<const void*>(window);
    if (display_->IsScreenView(view)) return NullHandle();
    Log::Get().Printf("egl: eglCreateWindowSurface: the native window %p is not a view of the screen's bitmap", view);
    error_ = EGL_BAD_NATIVE_WINDOW;
    return EGL_NO_SURFACE;
}

bool NullGraphics::Init(std::string* error) {
    display_ = DisplayHost::Create({options_.width, options_.height, false, options_.bringUpFault}, this, error);
    if (!display_) return false;
    EGLInterfaceOps egl = NullEGLTable();
    egl.eglSwapBuffers = SwapBuffers;
    egl.eglGetError = NullGetError;
    egl.eglGetDisplay = NullGetDisplay;
    egl.eglCreateWindowSurface = NullCreateWindowSurface;
    // Every configuration of the handset's is drawn with the one dummy.
    const HandsetBackend backend{std::vector<EGLConfig>(told_.configs.size(), NullHandle()), &NullGLExtensions()};
    Install(NullGLTable(), egl, told_, backend);
    return true;
}

}  // namespace

std::unique_ptr<Graphics> CreateNullGraphics(const GraphicsOptions& options, const HandsetGL& told,
                                             std::string* error) {
    auto graphics = std::make_unique<NullGraphics>(options, told);
    if (!graphics->Init(error)) return nullptr;
    return graphics;
}

}  // namespace hsim
