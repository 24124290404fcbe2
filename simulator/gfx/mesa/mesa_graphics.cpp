// The Mesa Graphics: what ties the display, the bridge, the surfaces, the presenter and the text together.
#include "gfx/mesa/mesa_graphics.h"

#include "gfx/gl_stats.h"
#include "gfx/graphics_claim.h"
#include "gfx/interface_objects.h"
#include "gfx/mesa/egl_bridge.h"
#include "gfx/mesa/mesa_state.h"
#include "gfx/mesa/presenter.h"
#include "gfx/mesa/surfaces.h"
#include "gfx/mesa/text_renderer.h"
#include "objects/display.h"

namespace hsim {

MesaState& ProcessMesaState() {
    static MesaState state;
    return state;
}

namespace {

class MesaGraphics final : public Graphics, private DisplayOwner, private EglBridge::FrameListener {
public:
    MesaGraphics(const GraphicsOptions& options, const HandsetGL& told, const MesaLibrary& mesa)
        : options_(options), told_(told), mesa_(mesa), surfaces_(mesa.egl) {}
    ~MesaGraphics() override;
    bool Init(std::string* error);

    Display* CreateDisplay() override { return display_->NewReference(); }
    GLInterface* CreateGL() override { return NewGLObject(ProcessMesaState().tables.GL()); }
    EGLInterface* CreateEGL() override { return NewEGLObject(ProcessMesaState().tables.EGL()); }
    void SetFrameSink(FrameSink* sink) override { presenter_->SetSink(sink); }
    void CallBegins(uint64_t frame) override { presenter_->CallBegins(frame); }
    bool CallEnds() override { return presenter_->CallEnds(); }
    void FrameEnds(uint64_t frame) override;
    std::optional<RgbView> Picture() const override { return presenter_->Picture(); }
    int64_t TakeHostNs() override { return presenter_->TakeHostNs(); }
    void PrintGLStats(std::FILE* out) const override;
    void Abandon() override {
        if (bridge_) bridge_->Abandon();
    }
    std::optional<uint64_t> LastFrameGLCalls() const override {
        return options_.glStats ? std::optional<uint64_t>(stats_.LastFrameCallsAll()) : std::nullopt;
    }

private:
    void OnDisplayUpdate() override;
    void FrameSwapped(const WindowSurface& surface) override;

    GraphicsClaim claim_;
    GraphicsOptions options_;
    HandsetGL told_;
    const MesaLibrary& mesa_;
    std::unique_ptr<DisplayHost> display_;
    std::unique_ptr<LazyTextRenderer> text_;
    WindowSurfaces surfaces_;
    std::unique_ptr<Presenter> presenter_;
    std::unique_ptr<EglBridge> bridge_;
    GLStats stats_;
    bool installed_ = false;
};

bool MesaGraphics::Init(std::string* error) {
    display_ = DisplayHost::Create({options_.width, options_.height, true, options_.bringUpFault}, this, error);
    if (!display_) return false;
    bridge_ = std::make_unique<EglBridge>(mesa_, *display_, surfaces_, static_cast<EglBridge::FrameListener&>(*this));
    if (!bridge_->Open(error)) return false;
    text_ = std::make_unique<LazyTextRenderer>(options_.height);
    presenter_ = std::make_unique<Presenter>(mesa_, *display_, *text_);

    // Each of the handset's configurations is drawn with one of Mesa's.
    HandsetBackend backend{{}, &mesa_.extensions};
    for (const HandsetConfig& config : told_.configs) {
        backend.backing.push_back(bridge_->Backing(config));
        if (!backend.backing.back()) {
            *error = "Mesa has no configuration to draw the device's EGL configuration " + HandsetConfigText(config) +
                     " with";
            return false;
        }
    }
    // GL: Mesa's functions behind the handset's front. EGL: Mesa's, the few
    // that must translate going through the bridge, behind the front.
    EGLInterfaceOps egl{};
    EglBridge::FillTable(mesa_.egl, &egl);
    MesaState& state = ProcessMesaState();
    state.tables.Install(mesa_.gl, egl, told_, backend, options_.bringUpFault, options_.glStats ? &stats_ : nullptr,
                         options_.glCheck, options_.glShadow);
    state.bridge = bridge_.get();
    installed_ = true;
    return true;
}

MesaGraphics::~MesaGraphics() {
    if (!installed_) return;
    ProcessMesaState().bridge = nullptr;
    ProcessMesaState().tables.Uninstall();
}

void MesaGraphics::PrintGLStats(std::FILE* out) const {
    if (!options_.glStats) {
        std::fprintf(out, "GL calls were not counted (--gl-stats is off)\n");
        return;
    }
    stats_.Print(out);
}

void MesaGraphics::OnDisplayUpdate() { presenter_->Updated(!surfaces_.Empty()); }

void MesaGraphics::FrameSwapped(const WindowSurface& surface) {
    // In the loop a frame ends with its timer, whatever it swapped; outside
    // it each swap is a frame.
    if (options_.glStats && !presenter_->InCall()) stats_.EndFrame();
    presenter_->Swapped(surface);
}

void MesaGraphics::FrameEnds(uint64_t frame) {
    if (options_.glStats) stats_.EndFrame();
    presenter_->FrameEnds(frame);
}

}  // namespace

std::unique_ptr<Graphics> CreateMesaGraphics(const GraphicsOptions& options, const HandsetGL& told,
                                             std::string* error) {
    const MesaLibrary* mesa = LoadMesaLibrary(error);
    if (!mesa) return nullptr;
    ProcessMesaState().library = mesa;
    auto graphics = std::make_unique<MesaGraphics>(options, told, *mesa);
    if (!graphics->Init(error)) return nullptr;
    return graphics;
}

}  // namespace hsim
