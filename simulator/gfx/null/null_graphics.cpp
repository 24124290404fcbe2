// The null Graphics: display, tables and the swap that ends a frame.
#include "gfx/null/null_graphics.h"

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
    explicit NullGraphics(const GraphicsOptions& options) : options_(options) {}
    ~NullGraphics() override;
    bool Init(std::string* error);

    Display* CreateDisplay() override { return display_->NewReference(); }
    GLInterface* CreateGL() override { return NewGLObject(gTables.GL()); }
    EGLInterface* CreateEGL() override { return NewEGLObject(gTables.EGL()); }
    void SetFrameSink(FrameSink*) override {}  // no frames to give
    void PrintGLStats(std::FILE* out) const override;
    std::optional<uint64_t> LastFrameGLCalls() const override {
        return options_.glStats ? std::optional<uint64_t>(stats_.LastFrameCallsAll()) : std::nullopt;
    }

    // A swap only ends the frame.
    void EndFrame() {
        if (options_.glStats) stats_.EndFrame();
    }

private:
    void OnDisplayUpdate() override {}  // no text to show

    GraphicsClaim claim_;
    GraphicsOptions options_;
    std::unique_ptr<DisplayHost> display_;
    GLStats stats_;
};

EGLBoolean SwapBuffers(EGLDisplay, EGLSurface) {
    if (gActive) gActive->EndFrame();
    return EGL_TRUE;
}

bool NullGraphics::Init(std::string* error) {
    display_ = DisplayHost::Create({options_.width, options_.height, false, options_.bringUpFault}, this, error);
    if (!display_) return false;
    EGLInterfaceOps egl = NullEGLTable();
    egl.eglSwapBuffers = SwapBuffers;
    gTables.Install(NullGLTable(), egl, options_.bringUpFault, options_.glStats ? &stats_ : nullptr,
                       options_.glCheck);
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

std::unique_ptr<Graphics> CreateNullGraphics(const GraphicsOptions& options, std::string* error) {
    auto graphics = std::make_unique<NullGraphics>(options);
    if (!graphics->Init(error)) return nullptr;
    return graphics;
}

}  // namespace hsim
