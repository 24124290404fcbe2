// The Mesa Graphics: what ties the display, the bridge, the surfaces, the presenter and the text together.
#include "gfx/mesa/mesa_graphics.h"

#include <algorithm>

#include "gfx/base/backend_graphics.h"
#include "gfx/layers/egl_handles.h"
#include "gfx/layers/gl_shadow.h"
#include "gfx/mesa/egl_bridge.h"
#include "gfx/mesa/gl_restore.h"
#include "gfx/mesa/mesa_state.h"
#include "gfx/mesa/presenter.h"
#include "gfx/mesa/surfaces.h"
#include "objects/display.h"
#include "text/text_renderer.h"

namespace hsim {

namespace {

// The applet's GL state as the shadow keeps it, and the pixels of the
// surface current when it was taken (none before the applet made one).
struct MesaGLState final : GraphicsState {
    // CheckState compares this list whole against the live one, so the same handles in another
    // order also count as a mismatch.
    std::vector<uintptr_t> eglHandles;  // the applet's, alive then
    GLShadow shadow;
    std::optional<FramebufferImage> pixels;
    size_t Bytes() const override {
        // Counts the pixel planes alone, not the handles or the shadow. A 240x320 surface with
        // depth and stencil gives 307200 + 76800 * 4 + 76800 = 691200 bytes.
        return pixels ? pixels->color.size() + pixels->depth.size() * 4 + pixels->stencil.size() : 0;
    }
    void Encode(StateWriter& out) const override;
};

class MesaGraphics final : public BackendGraphics, private DisplayOwner, private EglBridge::FrameListener {
public:
    MesaGraphics(const GraphicsOptions& options, const HandsetGL& told, const MesaLibrary& mesa)
        : BackendGraphics(options), told_(told), mesa_(mesa), surfaces_(mesa.egl) {}
    ~MesaGraphics() override;
    bool Init(std::string* error);

    Display* CreateDisplay() override { return display_->NewReference(); }
    const DisplayHost& Host() const override { return *display_; }
    void SetFrameSink(FrameSink* sink) override { presenter_->SetSink(sink); }
    void CallBegins(uint64_t frame) override { presenter_->CallBegins(frame); }
    bool CallEnds() override { return presenter_->CallEnds(); }
    void FrameEnds(uint64_t frame) override;
    std::optional<RgbView> Picture() const override { return presenter_->Picture(); }
    int64_t TakeHostNs() override { return presenter_->TakeHostNs(); }
    // Init makes the presenter and the bridge part way through, so either may still be null here.
    void Abandon() override {
        if (presenter_) presenter_->Abandon();
        if (bridge_) bridge_->Abandon();
    }
    // The unread swap is dropped first, so that it cannot be read into the display after the
    // blanking.
    void NewLife() override {
        presenter_->NewLife();
        display_->Blank();
    }
    std::shared_ptr<const GraphicsState> CaptureState(std::string* why) override;
    bool CheckState(const GraphicsState& state, std::string* why) override;
    bool RestoreState(const GraphicsState& state, std::string* why) override;
    std::shared_ptr<const GraphicsState> DecodeState(StateReader& in, std::string* why) override;

private:
    void OnDisplayUpdate() override;
    void OnScreenTaken() override { presenter_->ScreenTaken(); }
    void FrameSwapped(const WindowSurface& surface) override;

    HandsetGL told_;
    const MesaLibrary& mesa_;
    // Members are destroyed last to first, so the bridge and the presenter go before the surfaces,
    // the text and the display they were made over. Keep this order when adding one.
    std::unique_ptr<DisplayHost> display_;
    std::unique_ptr<LazyTextRenderer> text_;
    WindowSurfaces surfaces_;
    std::unique_ptr<Presenter> presenter_;
    std::unique_ptr<EglBridge> bridge_;
};

// Each step builds on the ones before: the bridge and the presenter are made over *display_, and
// the presenter also over *text_. On false the object is only fit to be destroyed, which
// CreateMesaGraphics does.
bool MesaGraphics::Init(std::string* error) {
    display_ = DisplayHost::Create({options_.width, options_.height, true, options_.bringUpFault}, this, error);
    if (!display_) return false;
    // The cast is made here because FrameListener is a private base: make_unique could not convert
    // to it from outside the class.
    bridge_ = std::make_unique<EglBridge>(mesa_, *display_, surfaces_, static_cast<EglBridge::FrameListener&>(*this));
    if (!bridge_->Open(error)) return false;
    text_ = std::make_unique<LazyTextRenderer>(options_.height);
    presenter_ = std::make_unique<Presenter>(mesa_, *display_, *text_, surfaces_, options_.keepScreen);

    // Each of the handset's configurations is drawn with one of Mesa's.
    HandsetBackend backend{{}, &mesa_.extensions};
    for (const HandsetConfig& config : told_.configs) {
        // One entry per configuration in told_.configs order, so backing[i] draws configs[i].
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
    Install(mesa_.gl, egl, told_, backend);
    // Set as the last step, after every return that fails, so an Init that fails leaves no pointer
    // to its bridge behind.
    ProcessMesaState().bridge = bridge_.get();
    return true;
}

// The bridge goes with its members, before the base uninstalls.
MesaGraphics::~MesaGraphics() {
    // This body runs before any member is destroyed, so the EGL entries lose the pointer while the
    // bridge still exists.
    if (Installed()) ProcessMesaState().bridge = nullptr;
}

void MesaGraphics::OnDisplayUpdate() { presenter_->Updated(!surfaces_.Empty()); }

void MesaGraphics::FrameSwapped(const WindowSurface& surface) {
    // In the loop a frame ends with its timer, whatever it swapped; outside
    // it each swap is a frame.
    if (!presenter_->InCall()) EndCountedFrame();
    presenter_->Swapped(surface);
}

// The in-loop counterpart of FrameSwapped's count: a call that swaps twice adds nothing there and
// one frame here, while two swaps outside a call add two there.
void MesaGraphics::FrameEnds(uint64_t frame) {
    EndCountedFrame();
    presenter_->FrameEnds(frame);
}

// Asks Mesa itself, past the handset's front. A context current without a draw surface counts as
// none, since there would be no pixels to take or put back.
bool SurfaceCurrent(const MesaLibrary& mesa) {
    return mesa.egl.eglGetCurrentContext() != EGL_NO_CONTEXT && mesa.egl.eglGetCurrentSurface(EGL_DRAW) != EGL_NO_SURFACE;
}

// Gives the whole state or null with `why` set: when the pixels cannot be read, the handles and
// the shadow already gathered are dropped too.
std::shared_ptr<const GraphicsState> MesaGraphics::CaptureState(std::string* why) {
    if (!options_.glShadow) {
        *why = "the applet's GL state is not being kept (no GL shadow)";
        return nullptr;
    }
    auto state = std::make_shared<MesaGLState>();
    state->eglHandles = EglHandles::Live();
    state->shadow = GLShadowLayer::Process().State();
    // Without a surface `pixels` stays empty, and CheckState then asks for no current surface.
    if (SurfaceCurrent(mesa_)) {
        FramebufferImage pixels;
        if (!CaptureFramebuffer(&pixels, why)) return nullptr;
        state->pixels = std::move(pixels);
    }
    return state;
}

// Changes nothing, so it can be asked ahead of a restore. The dynamic_cast gives null for a state
// of another Graphics, which is refused like a run without the shadow.
bool MesaGraphics::CheckState(const GraphicsState& base, std::string* why) {
    const auto* state = dynamic_cast<const MesaGLState*>(&base);
    if (!state || !options_.glShadow) {
        *why = "the GL state is not one this run can put back";
        return false;
    }
    // The applet's heap holds its EGL handles: they must name the same
    // displays, surfaces and contexts again.
    if (state->eglHandles != EglHandles::Live()) {
        *why = "the applet made or destroyed EGL displays, surfaces or contexts since the state was taken";
        return false;
    }
    // The reverse is accepted: a state without pixels goes back under a current surface, whose
    // pixels RestoreState then leaves alone.
    if (state->pixels && !SurfaceCurrent(mesa_)) {
        *why = "the applet has no GL surface current to put the state's pixels back into";
        return false;
    }
    return true;
}

bool MesaGraphics::RestoreState(const GraphicsState& base, std::string* why) {
    // Repeating the check here is what makes the static_cast below valid.
    if (!CheckState(base, why)) return false;
    const auto* state = static_cast<const MesaGLState*>(&base);
    // Before the applet made a context current there is nothing to set in
    // Mesa: the shadow alone goes back.
    if (!SurfaceCurrent(mesa_)) {
        // No pixels are lost on this path: CheckState has refused a state that has them when no
        // surface is current.
        GLShadowLayer::Process().Replace(state->shadow);
    } else if (!RestoreGLState(state->shadow, why) || (state->pixels && !RestoreFramebuffer(*state->pixels, why))) {
        // The pixels are written only once the GL state is set, so a false from here can come
        // after Mesa's state has already changed.
        return false;
    }
    // The presenter copies the device bitmap as its newest picture, so the bitmap must have been
    // put back before RestoreState is called.
    presenter_->Restored();
    return true;
}

// DecodeState reads these fields in this same order and widths; a change to one needs the same
// change in the other.
void MesaGLState::Encode(StateWriter& out) const {
    out.U64(eglHandles.size());
    for (uintptr_t h : eglHandles) out.U64(h);
    EncodeShadow(shadow, out);
    out.Bool(pixels.has_value());
    // A state without pixels ends at the flag, which is where DecodeState expects the end of the
    // input.
    if (!pixels) return;
    out.U32(static_cast<uint32_t>(pixels->width));
    out.U32(static_cast<uint32_t>(pixels->height));
    out.Bytes(pixels->color);
    out.U64(pixels->depth.size());
    for (uint32_t d : pixels->depth) out.U32(d);
    out.Bytes(pixels->stencil);
}

std::shared_ptr<const GraphicsState> MesaGraphics::DecodeState(StateReader& in, std::string* why) {
    auto state = std::make_shared<MesaGLState>();
    // 8 is the size of a handle as Encode writes it, a U64; the depth values below are U32, hence
    // 4.
    const uint64_t handles = in.Count(8);
    for (uint64_t i = 0; i < handles && in.Ok(); ++i) state->eglHandles.push_back(in.U64());
    bool ok = in.Ok() && DecodeShadow(in, &state->shadow);
    if (ok && in.Bool()) {
        FramebufferImage& p = state->pixels.emplace();
        // A stored size too big for an int turns negative: 0xFFFFFFFF becomes -1, counts as 0 in
        // the product below and fails the width > 0 test.
        p.width = static_cast<int>(in.U32());
        p.height = static_cast<int>(in.U32());
        p.color = in.Bytes();
        const uint64_t depth = in.Count(4);
        for (uint64_t i = 0; i < depth && in.Ok(); ++i) p.depth.push_back(in.U32());
        p.stencil = in.Bytes();
        // Each plane is the surface's size, or absent.
        const size_t pixels = static_cast<size_t>(std::max(p.width, 0)) * static_cast<size_t>(std::max(p.height, 0));
        // For 240x320, `pixels` is 76800: colour must be 307200 bytes, and depth and stencil 76800
        // entries each or none. A size of 4096 still passes, 4097 does not.
        ok = p.width > 0 && p.height > 0 && p.width <= 4096 && p.height <= 4096 && p.color.size() == pixels * 4 &&
             (p.depth.empty() || p.depth.size() == pixels) && (p.stencil.empty() || p.stencil.size() == pixels);
    }
    // Bytes left over after the last field are refused as well, not ignored.
    if (!ok || !in.Ok() || !in.AtEnd()) {
        *why = "the state's GL part is not one this hsim wrote";
        return nullptr;
    }
    return state;
}

}  // namespace

std::unique_ptr<Graphics> CreateMesaGraphics(const GraphicsOptions& options, const HandsetGL& told,
                                             std::string* error) {
    const MesaLibrary* mesa = LoadMesaLibrary(error);
    if (!mesa) return nullptr;
    ProcessMesaState().library = mesa;
    auto graphics = std::make_unique<MesaGraphics>(options, told, *mesa);
    // A failed Init destroys the half-built graphics on return; the loaded library stays in the
    // process's state for the next attempt.
    if (!graphics->Init(error)) return nullptr;
    return graphics;
}

}  // namespace hsim
