// The null Graphics: display, tables, and the frames the GL calls are counted in.
#include "gfx/null/null_graphics.h"

#include <cstdint>
#include <utility>

#include "common/log.h"
#include "gfx/gl_stats.h"
#include "gfx/gl_tables.h"
#include "gfx/graphics_claim.h"
#include "gfx/interface_objects.h"
#include "gfx/null/null_gl.h"
#include "objects/display.h"

namespace hsim {
namespace {

class NullGraphics;

// The EGL entries carry no object; the swap finds the process's one here.
NullGraphics* gActive = nullptr;
GLTables gTables;

class NullGraphics final : public Graphics, private DisplayOwner {
public:
    NullGraphics(const GraphicsOptions& options, const HandsetGL& told) : options_(options), told_(told) {}
    ~NullGraphics() override;
    bool Init(std::string* error);

    Display* CreateDisplay() override { return display_->NewReference(); }
    GLInterface* CreateGL() override { return NewGLObject(gTables.GL()); }
    EGLInterface* CreateEGL() override { return NewEGLObject(gTables.EGL()); }
    void SetFrameSink(FrameSink*) override {}  // no frames to give
    void CallBegins(uint64_t) override { inCall_ = true; }
    bool CallEnds() override {
        inCall_ = false;
        return false;  // nothing is ever shown
    }
    void FrameEnds(uint64_t) override { EndFrame(); }
    void PrintGLStats(std::FILE* out) const override;
    std::optional<uint64_t> LastFrameGLCalls() const override {
        return options_.glStats ? std::optional<uint64_t>(stats_.LastFrameCallsAll()) : std::nullopt;
    }

    // In the loop a frame ends with its timer; outside it a swap ends one.
    void Swapped() {
        if (!inCall_) EndFrame();
    }
    void EndFrame() {
        if (options_.glStats) stats_.EndFrame();
    }
    // The checks of the Mesa side, by value, so that an applet tried here
    // learns of a foreign native display or window as it would there.
    EGLDisplay GetDisplay(EGLNativeDisplayType native);
    EGLSurface CreateWindowSurface(EGLNativeWindowType window);
    EGLint TakeError() { return std::exchange(error_, EGL_SUCCESS); }

private:
    void OnDisplayUpdate() override {}  // no text to show

    GraphicsClaim claim_;
    GraphicsOptions options_;
    HandsetGL told_;
    std::unique_ptr<DisplayHost> display_;
    GLStats stats_;
    EGLint error_ = EGL_SUCCESS;
    bool inCall_ = false;
};

EGLBoolean SwapBuffers(EGLDisplay, EGLSurface) {
    if (gActive) gActive->Swapped();
    return EGL_TRUE;
}
EGLint NullGetError() { return gActive ? gActive->TakeError() : EGL_SUCCESS; }
EGLDisplay NullGetDisplay(EGLNativeDisplayType native) {
    return gActive ? gActive->GetDisplay(native) : EGL_NO_DISPLAY;
}
EGLSurface NullCreateWindowSurface(EGLDisplay, EGLConfig, EGLNativeWindowType window, const EGLint*) {
    return gActive ? gActive->CreateWindowSurface(window) : EGL_NO_SURFACE;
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
    gTables.Install(NullGLTable(), egl, told_, backend, options_.bringUpFault,
                    options_.glStats ? &stats_ : nullptr, options_.glCheck, options_.glShadow);
    gActive = this;
    return true;
}

NullGraphics::~NullGraphics() {
    if (gActive == this) {
        gActive = nullptr;
        gTables.Uninstall();
    }
}

void NullGraphics::PrintGLStats(std::FILE* out) const {
    if (!options_.glStats) {
        std::fprintf(out, "GL calls were not counted (--gl-stats is off)\n");
        return;
    }
    stats_.Print(out);
}

}  // namespace

std::unique_ptr<Graphics> CreateNullGraphics(const GraphicsOptions& options, const HandsetGL& told,
                                             std::string* error) {
    auto graphics = std::make_unique<NullGraphics>(options, told);
    if (!graphics->Init(error)) return nullptr;
    return graphics;
}

}  // namespace hsim
