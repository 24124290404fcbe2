#include "objects/graphics.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "objects/bitmap.h"
#include "common/log.h"
#include "gfx/null/null_gl.h"
#include "gfx/egl_faults.h"
#include "gfx/gl_stats.h"
#include "gfx/mesa/mesa_library.h"
#include "gfx/stray_calls.h"
#include "gfx/mesa/text_renderer.h"

namespace hsim {
namespace {

class GraphicsImpl;

// The GL and EGL entries carry no object, so the translating EGL entries
// find the one Graphics of the process here.
GraphicsImpl* gGraphics = nullptr;
const MesaLibrary* gMesa = nullptr;
int gLiveObjects = 0;

// The tables the objects point at. They depend only on Mesa's entry points,
// which stay loaded for the life of the process, or on nothing (the null
// ones), so they may outlive any one Graphics.
GLInterfaceOps gDirectGLOps{};
GLInterfaceOps gCountingGLOps{};
EGLInterfaceOps gEGLOps{};
GLInterfaceOps gNullGLOps{};
EGLInterfaceOps gNullEGLOps{};
// The GL and EGL tables of the run's backend.
const GLInterfaceOps* gGLOps = nullptr;
const EGLInterfaceOps* gEGLOpsInUse = nullptr;

constexpr size_t kMaxQueuedText = 256;

// ---- Reference-counted objects --------------------------------------------

template <class Interface>
struct CountedObject {
    Interface iface;  // first: the applet sees only this
    uint32_t refs = 1;
    uint32_t classId = 0;
    // The display belongs to its Graphics; an applet that keeps a reference
    // past the Graphics finds it detached and every operation failing.
    GraphicsImpl* graphics = nullptr;
};

template <class Interface>
CountedObject<Interface>* Counted(Interface* self) {
    return reinterpret_cast<CountedObject<Interface>*>(self);
}

template <class Interface>
uint32_t ObjectAddRef(Interface* self) {
    return ++Counted(self)->refs;
}

// Released GL and EGL objects, kept so that a call through one after its
// release is counted (see stray_calls.h).
std::vector<std::unique_ptr<CountedObject<GLInterface>>> gReleasedGL;
std::vector<std::unique_ptr<CountedObject<EGLInterface>>> gReleasedEGL;

void Retire(CountedObject<Display>* object) { delete object; }
void Retire(CountedObject<GLInterface>* object) {
    object->iface.ops = StrayGLTable();
    gReleasedGL.emplace_back(object);
}
void Retire(CountedObject<EGLInterface>* object) {
    object->iface.ops = StrayEGLTable();
    gReleasedEGL.emplace_back(object);
}

template <class Interface>
uint32_t ObjectRelease(Interface* self) {
    auto* object = Counted(self);
    const uint32_t left = --object->refs;
    if (left == 0) {
        Retire(object);
        --gLiveObjects;
    }
    return left;
}

template <class Interface>
int32_t ObjectQueryInterface(Interface* self, uint32_t id, void** out) {
    if (!out) return 1;
    *out = nullptr;
    if (id != Counted(self)->classId) return 1;
    ObjectAddRef(self);
    *out = self;
    return 0;
}

template <class Interface, class Ops>
Interface* NewObject(const Ops* ops, uint32_t classId) {
    auto* object = new (std::nothrow) CountedObject<Interface>{};
    if (!object) return nullptr;
    ++gLiveObjects;
    object->iface.ops = ops;
    object->classId = classId;
    return &object->iface;
}

using DisplayObject = CountedObject<Display>;

DisplayObject* AsDisplay(Display* self) { return Counted(self); }

// ---- The Graphics ----------------------------------------------------------

struct QueuedText {
    int x = 0, y = 0;
    std::u16string text;
    std::optional<Rect> background;
};

struct WindowSurface {
    EGLSurface surface;
    DibView* view;  // referenced for the life of the surface
};

class GraphicsImpl final : public Graphics {
public:
    explicit GraphicsImpl(const GraphicsOptions& options)
        : options_(options), displayFault_(options.bringUpFault) {}
    ~GraphicsImpl() override;

    bool Init(std::string* error);

    Display* CreateDisplay() override;
    GLInterface* CreateGL() override;
    EGLInterface* CreateEGL() override;
    void SetFrameSink(FrameSink* sink) override { sink_ = sink; }
    void PrintGLStats(std::FILE* out) const override;
    std::optional<uint64_t> LastFrameGLCalls() const override {
        return options_.glStats ? std::optional<uint64_t>(stats_.LastFrameCallsAll()) : std::nullopt;
    }

    // Display operations.
    int32_t DrawText(const uint16_t* text, int32_t length, int32_t x, int32_t y, const Rect* background);
    void Update();
    int32_t GetDeviceBitmap(Bitmap** out);

    // The EGL entries that translate between the applet's view of EGL and
    // Mesa's surfaceless display.
    EGLint GetError();
    EGLDisplay GetDisplay(EGLNativeDisplayType native);
    EGLBoolean Terminate(EGLDisplay dpy);
    EGLBoolean GetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count);
    EGLBoolean ChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size,
                            EGLint* count);
    EGLBoolean GetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value);
    EGLSurface CreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                   const EGLint* attribs);
    EGLBoolean DestroySurface(EGLDisplay dpy, EGLSurface surface);
    EGLBoolean MakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context);
    EGLBoolean SwapBuffers(EGLDisplay dpy, EGLSurface surface);

private:
    const MesaEgl& Egl() const { return gMesa->egl; }
    bool InitNull(std::string* error);
    bool CreateScreen(std::string* error);
    // Points the applet's tables at this backend and makes this the
    // process's Graphics.
    void Install(const GLInterfaceOps* gl, EGLInterfaceOps* egl);
    bool ChooseGameConfig(std::string* error);
    bool IsScreenView(const DibView* view) const;
    void DestroyWindowSurfaces();
    bool ReadBack(const WindowSurface& target);
    void ComposeText(const RgbCanvas& canvas);
    // True, once, when `fault` is the display step chosen to fail.
    bool TakeFault(BringUpFault fault);
    // A failure found here, not by Mesa: eglGetError reports it next.
    void Fail(EGLint error) { pendingError_ = error; }
    void Succeed() { pendingError_ = EGL_SUCCESS; }

    GraphicsOptions options_;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    bool initialized_ = false;
    std::vector<EGLConfig> configs_;  // the game's configuration first
    Bitmap* screen_ = nullptr;        // one reference of our own
    DisplayObject* displayObject_ = nullptr;
    std::unique_ptr<TextRenderer> text_;
    std::vector<QueuedText> queued_;
    size_t queuedCount_ = 0;  // entries of queued_ in use; the rest keep their storage
    bool queueFullLogged_ = false;
    std::vector<WindowSurface> surfaces_;
    FrameSink* sink_ = nullptr;
    uint64_t frameIndex_ = 0;
    std::vector<uint8_t> readback_;  // RGBA, bottom row first as GL gives it
    std::vector<uint8_t> frame_;     // RGB, top row first
    GLStats stats_;
    EGLint pendingError_ = EGL_SUCCESS;
    BringUpFault displayFault_ = BringUpFault::kNone;
};

// ---- Display entries -------------------------------------------------------

int32_t DisplayDrawText(Display* self, int32_t /*font: one face serves them all*/, const uint16_t* text,
                        int32_t length, int32_t x, int32_t y, const Rect* background, uint32_t /*flags*/) {
    GraphicsImpl* g = AsDisplay(self)->graphics;
    return g ? g->DrawText(text, length, x, y, background) : 1;
}

void DisplayUpdate(Display* self, int32_t /*mode*/) {
    if (GraphicsImpl* g = AsDisplay(self)->graphics) g->Update();
}

int32_t DisplayGetDeviceBitmap(Display* self, Bitmap** out) {
    GraphicsImpl* g = AsDisplay(self)->graphics;
    if (!g) {
        if (out) *out = nullptr;
        return 1;
    }
    return g->GetDeviceBitmap(out);
}

const DisplayOps kDisplayOps = {ObjectAddRef<Display>, ObjectRelease<Display>, DisplayDrawText, DisplayUpdate,
                                DisplayGetDeviceBitmap};

// ---- EGL entries that translate ------------------------------------------

EGLint W_eglGetError() { return gGraphics ? gGraphics->GetError() : gMesa->egl.eglGetError(); }
EGLDisplay W_eglGetDisplay(EGLNativeDisplayType native) {
    return gGraphics ? gGraphics->GetDisplay(native) : EGL_NO_DISPLAY;
}
EGLBoolean W_eglTerminate(EGLDisplay dpy) {
    return gGraphics ? gGraphics->Terminate(dpy) : gMesa->egl.eglTerminate(dpy);
}
EGLBoolean W_eglGetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    return gGraphics ? gGraphics->GetConfigs(dpy, configs, size, count)
                     : gMesa->egl.eglGetConfigs(dpy, configs, size, count);
}
EGLBoolean W_eglChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size,
                             EGLint* count) {
    return gGraphics ? gGraphics->ChooseConfig(dpy, attribs, configs, size, count)
                     : gMesa->egl.eglChooseConfig(dpy, attribs, configs, size, count);
}
EGLBoolean W_eglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    return gGraphics ? gGraphics->GetConfigAttrib(dpy, config, attribute, value)
                     : gMesa->egl.eglGetConfigAttrib(dpy, config, attribute, value);
}
EGLSurface W_eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                    const EGLint* attribs) {
    return gGraphics ? gGraphics->CreateWindowSurface(dpy, config, window, attribs) : EGL_NO_SURFACE;
}
EGLBoolean W_eglDestroySurface(EGLDisplay dpy, EGLSurface surface) {
    return gGraphics ? gGraphics->DestroySurface(dpy, surface) : gMesa->egl.eglDestroySurface(dpy, surface);
}
EGLBoolean W_eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
    return gGraphics ? gGraphics->MakeCurrent(dpy, draw, read, context)
                     : gMesa->egl.eglMakeCurrent(dpy, draw, read, context);
}
EGLBoolean W_eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
    return gGraphics ? gGraphics->SwapBuffers(dpy, surface) : gMesa->egl.eglSwapBuffers(dpy, surface);
}
// With the null backend a swap only ends the frame.
EGLBoolean Null_eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
    return gGraphics ? gGraphics->SwapBuffers(dpy, surface) : EGL_TRUE;
}

void FillBaseEntries(GLInterfaceOps* gl) {
    gl->AddRef = ObjectAddRef<GLInterface>;
    gl->Release = ObjectRelease<GLInterface>;
    gl->QueryInterface = ObjectQueryInterface<GLInterface>;
}

void FillBaseEntries(EGLInterfaceOps* egl) {
    egl->AddRef = ObjectAddRef<EGLInterface>;
    egl->Release = ObjectRelease<EGLInterface>;
    egl->QueryInterface = ObjectQueryInterface<EGLInterface>;
}

void FillNullTables() {
    gNullGLOps = *NullGL()->ops;
    FillBaseEntries(&gNullGLOps);
    gCountingGLOps = gNullGLOps;
    GLStats::FillCountingTable(&gCountingGLOps);
    gNullEGLOps = *NullEGL()->ops;
    FillBaseEntries(&gNullEGLOps);
    gNullEGLOps.eglSwapBuffers = Null_eglSwapBuffers;
}

void FillTables() {
    // GL: Mesa's own functions, nothing in between.
    gDirectGLOps = gMesa->gl;
    FillBaseEntries(&gDirectGLOps);
    gCountingGLOps = gDirectGLOps;
    GLStats::FillCountingTable(&gCountingGLOps);

    // EGL: Mesa's functions, except the few that must translate.
#define HSIM_FILL(ret, name, params, args) gEGLOps.name = gMesa->egl.name;
    PF_EGL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
    FillBaseEntries(&gEGLOps);
    gEGLOps.eglGetError = W_eglGetError;
    gEGLOps.eglGetDisplay = W_eglGetDisplay;
    gEGLOps.eglTerminate = W_eglTerminate;
    gEGLOps.eglGetConfigs = W_eglGetConfigs;
    gEGLOps.eglChooseConfig = W_eglChooseConfig;
    gEGLOps.eglGetConfigAttrib = W_eglGetConfigAttrib;
    gEGLOps.eglCreateWindowSurface = W_eglCreateWindowSurface;
    gEGLOps.eglDestroySurface = W_eglDestroySurface;
    gEGLOps.eglMakeCurrent = W_eglMakeCurrent;
    gEGLOps.eglSwapBuffers = W_eglSwapBuffers;
}

// ---- GraphicsImpl ----------------------------------------------------------

bool GraphicsImpl::Init(std::string* error) {
    if (options_.width < 1 || options_.height < 1 || options_.width > 4096 || options_.height > 4096) {
        *error = "screen size " + std::to_string(options_.width) + "x" + std::to_string(options_.height) +
                 " is out of range (1..4096)";
        return false;
    }
    if (options_.nullGL) return InitNull(error);
    gMesa = LoadMesaLibrary(error);
    if (!gMesa) return false;
    const char* extensions = Egl().eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return false;
    }
    // Surfaceless: no window system and no GPU needed; frames live in a
    // pbuffer and are read back.
    display_ = Egl().eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY) {
        *error = "EGL gives no surfaceless display";
        return false;
    }
    if (!Egl().eglInitialize(display_, nullptr, nullptr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", Egl().eglGetError());
        *error = std::string("eglInitialize of the surfaceless display failed with ") + code;
        display_ = EGL_NO_DISPLAY;
        return false;
    }
    initialized_ = true;
    if (!ChooseGameConfig(error)) return false;

    text_ = TextRenderer::Create(options_.height, error);
    if (!text_) return false;

    if (!CreateScreen(error)) return false;

    FillTables();
    Install(&gDirectGLOps, &gEGLOps);
    return true;
}

bool GraphicsImpl::InitNull(std::string* error) {
    if (!CreateScreen(error)) return false;
    FillNullTables();
    Install(&gNullGLOps, &gNullEGLOps);
    return true;
}

bool GraphicsImpl::CreateScreen(std::string* error) {
    screen_ = CreateBitmap(static_cast<uint16_t>(options_.width), static_cast<uint16_t>(options_.height));
    displayObject_ = AsDisplay(NewObject<Display>(&kDisplayOps, PF_CLASS_DISPLAY));
    if (!screen_ || !displayObject_) {
        *error = "out of memory for the screen";
        return false;
    }
    displayObject_->graphics = this;
    return true;
}

void GraphicsImpl::Install(const GLInterfaceOps* gl, EGLInterfaceOps* egl) {
    EglFaults::Wrap(egl);
    EglFaults::SetFault(options_.bringUpFault);
    gGLOps = options_.glStats ? &gCountingGLOps : gl;
    gEGLOpsInUse = egl;
    gGraphics = this;
    if (options_.glStats) GLStats::SetTarget(&stats_, gl);
}

bool GraphicsImpl::ChooseGameConfig(std::string* error) {
    EGLint count = 0;
    if (!Egl().eglGetConfigs(display_, nullptr, 0, &count) || count <= 0) {
        *error = "the surfaceless display has no configurations";
        return false;
    }
    std::vector<EGLConfig> all(static_cast<size_t>(count));
    Egl().eglGetConfigs(display_, all.data(), count, &count);
    all.resize(static_cast<size_t>(std::max(count, 0)));
    // Mesa lists 10-bit and RGB565 configurations first; the game takes the
    // first one it is given and needs 8-bit RGBA with a depth buffer for GL
    // ES 1. Mesa's own order follows for everything else.
    auto attribute = [&](EGLConfig c, EGLint name) {
        EGLint value = 0;
        Egl().eglGetConfigAttrib(display_, c, name, &value);
        return value;
    };
    auto fits = [&](EGLConfig c) {
        return attribute(c, EGL_RED_SIZE) == 8 && attribute(c, EGL_GREEN_SIZE) == 8 &&
               attribute(c, EGL_BLUE_SIZE) == 8 && attribute(c, EGL_ALPHA_SIZE) == 8 &&
               attribute(c, EGL_DEPTH_SIZE) >= 16 && (attribute(c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_ES_BIT) &&
               (attribute(c, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) && attribute(c, EGL_CONFIG_CAVEAT) == EGL_NONE;
    };
    const auto game = std::find_if(all.begin(), all.end(), fits);
    if (game == all.end()) {
        *error = "the surfaceless display has no 8-bit RGBA configuration with a depth buffer for GL ES 1";
        return false;
    }
    configs_.push_back(*game);
    for (EGLConfig c : all)
        if (c != *game) configs_.push_back(c);
    return true;
}

GraphicsImpl::~GraphicsImpl() {
    if (gGraphics == this) {
        gGraphics = nullptr;
        GLStats::SetTarget(nullptr, options_.nullGL ? &gNullGLOps : &gDirectGLOps);
    }
    if (initialized_) {
        Egl().eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        DestroyWindowSurfaces();
        Egl().eglTerminate(display_);
    }
    if (displayObject_) {
        displayObject_->graphics = nullptr;
        ObjectRelease(&displayObject_->iface);
    }
    if (screen_) screen_->ops->Release(screen_);
}

Display* GraphicsImpl::CreateDisplay() {
    ObjectAddRef(&displayObject_->iface);
    return &displayObject_->iface;
}

GLInterface* GraphicsImpl::CreateGL() { return NewObject<GLInterface>(gGLOps, PF_CLASS_GL); }

EGLInterface* GraphicsImpl::CreateEGL() { return NewObject<EGLInterface>(gEGLOpsInUse, PF_CLASS_EGL); }

void GraphicsImpl::PrintGLStats(std::FILE* out) const {
    if (!options_.glStats) {
        std::fprintf(out, "GL calls were not counted (--gl-stats is off)\n");
        return;
    }
    stats_.Print(out);
}

int32_t GraphicsImpl::DrawText(const uint16_t* text, int32_t length, int32_t x, int32_t y,
                               const Rect* background) {
    if (!text || length < -1) return 1;
    if (!text_) return 0;  // the null backend shows no text
    size_t n = 0;
    while ((length < 0 || n < static_cast<size_t>(length)) && text[n]) ++n;
    if (queuedCount_ == kMaxQueuedText) {
        // An applet that draws text and never swaps or updates.
        if (!queueFullLogged_) Log::Get().Printf("display: more than %zu texts before an update; dropped", kMaxQueuedText);
        queueFullLogged_ = true;
        return 1;
    }
    if (queuedCount_ == queued_.size()) queued_.emplace_back();
    QueuedText& entry = queued_[queuedCount_++];
    entry.x = x;
    entry.y = y;
    entry.text.assign(reinterpret_cast<const char16_t*>(text), n);
    entry.background = background ? std::optional<Rect>(*background) : std::nullopt;
    return 0;
}

void GraphicsImpl::ComposeText(const RgbCanvas& canvas) {
    for (size_t i = 0; i < queuedCount_; ++i) {
        const QueuedText& entry = queued_[i];
        if (entry.background) {
            const Rect& r = *entry.background;
            const int x0 = std::max<int>(0, r.x), x1 = std::min<int>(canvas.width, r.x + r.width);
            const int y0 = std::max<int>(0, r.y), y1 = std::min<int>(canvas.height, r.y + r.height);
            for (int yy = y0; yy < y1; ++yy)
                if (x1 > x0) std::memset(canvas.rgb + static_cast<ptrdiff_t>(yy) * canvas.pitch + x0 * 3, 0,
                                         static_cast<size_t>(x1 - x0) * 3);
        }
        text_->Draw(canvas, entry.x, entry.y, entry.text);
    }
    queuedCount_ = 0;
    queueFullLogged_ = false;
}

void GraphicsImpl::Update() {
    // With a window surface the text waits for the swap and goes on top of
    // that frame's GL image (drawing it now would be overwritten, or shown a
    // frame early). Without one the screen is the text's alone.
    if (!surfaces_.empty() || !text_) return;
    RgbCanvas canvas{BitmapRow(screen_, 0), options_.width, options_.height, -BitmapStride(screen_)};
    ComposeText(canvas);
}

bool GraphicsImpl::TakeFault(BringUpFault fault) {
    if (displayFault_ != fault) return false;
    displayFault_ = BringUpFault::kNone;
    return true;
}

int32_t GraphicsImpl::GetDeviceBitmap(Bitmap** out) {
    if (!out) return 1;
    if (TakeFault(BringUpFault::kDeviceBitmap)) {
        Log::Get().Printf("display: the device bitmap refused (fault injection)");
        *out = nullptr;
        return 1;
    }
    if (TakeFault(BringUpFault::kQueryInterface)) RefuseNextView(screen_);
    screen_->ops->AddRef(screen_);
    *out = screen_;
    return 0;
}

EGLint GraphicsImpl::GetError() {
    const EGLint mesa = Egl().eglGetError();  // read in any case: it resets Mesa's
    const EGLint ours = pendingError_;
    pendingError_ = EGL_SUCCESS;
    return ours != EGL_SUCCESS ? ours : mesa;
}

EGLDisplay GraphicsImpl::GetDisplay(EGLNativeDisplayType native) {
    // The native display is the simulator's display object and nothing else.
    Succeed();
    return native == static_cast<void*>(&displayObject_->iface) ? display_ : EGL_NO_DISPLAY;
}

EGLBoolean GraphicsImpl::Terminate(EGLDisplay dpy) {
    if (dpy != display_) {
        Succeed();
        return Egl().eglTerminate(dpy);
    }
    // Mesa does not count eglInitialize: terminating for real would pull the
    // display from under the simulator. What the applet made on it goes.
    DestroyWindowSurfaces();
    Succeed();
    return EGL_TRUE;
}

EGLBoolean GraphicsImpl::GetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    Succeed();
    // Mesa checks the arguments and sets the error; only the order changes.
    const EGLBoolean ok = Egl().eglGetConfigs(dpy, configs, size, count);
    if (!ok || dpy != display_ || !configs) return ok;
    const EGLint n = std::clamp<EGLint>(size, 0, static_cast<EGLint>(configs_.size()));
    std::copy_n(configs_.begin(), n, configs);
    *count = n;
    return ok;
}

EGLBoolean GraphicsImpl::ChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size,
                                      EGLint* count) {
    Succeed();
    if (dpy != display_ || !attribs) return Egl().eglChooseConfig(dpy, attribs, configs, size, count);
    // A window here is a pbuffer underneath.
    std::vector<EGLint> translated;
    for (const EGLint* a = attribs; *a != EGL_NONE; a += 2) {
        EGLint value = a[1];
        if (a[0] == EGL_SURFACE_TYPE && value != EGL_DONT_CARE && (value & EGL_WINDOW_BIT))
            value = (value & ~EGL_WINDOW_BIT) | EGL_PBUFFER_BIT;
        translated.push_back(a[0]);
        translated.push_back(value);
    }
    translated.push_back(EGL_NONE);
    return Egl().eglChooseConfig(dpy, translated.data(), configs, size, count);
}

EGLBoolean GraphicsImpl::GetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    Succeed();
    const EGLBoolean ok = Egl().eglGetConfigAttrib(dpy, config, attribute, value);
    if (ok && dpy == display_ && attribute == EGL_SURFACE_TYPE && (*value & EGL_PBUFFER_BIT))
        *value |= EGL_WINDOW_BIT;
    return ok;
}

bool GraphicsImpl::IsScreenView(const DibView* view) const {
    return view && view->depth == 24 && view->width == options_.width && view->height == options_.height &&
           view->pixels == BitmapRow(screen_, 0);
}

EGLSurface GraphicsImpl::CreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                             const EGLint* attribs) {
    Succeed();
    if (dpy != display_) return Egl().eglCreateWindowSurface(dpy, config, window, attribs);
    auto* view = reinterpret_cast<DibView*>(window);
    if (!IsScreenView(view)) {
        Log::Get().Printf("egl: eglCreateWindowSurface: the native window is not the view of the screen's bitmap");
        Fail(EGL_BAD_NATIVE_WINDOW);
        return EGL_NO_SURFACE;
    }
    // EGL 1.0 defines no window attributes to carry over to the pbuffer.
    const EGLint size[] = {EGL_WIDTH, view->width, EGL_HEIGHT, view->height, EGL_NONE};
    const EGLSurface surface = Egl().eglCreatePbufferSurface(dpy, config, size);
    if (surface == EGL_NO_SURFACE) return surface;  // Mesa's error stands
    view->ops->AddRef(view);
    surfaces_.push_back({surface, view});
    return surface;
}

EGLBoolean GraphicsImpl::DestroySurface(EGLDisplay dpy, EGLSurface surface) {
    Succeed();
    const EGLBoolean ok = Egl().eglDestroySurface(dpy, surface);
    if (!ok || dpy != display_) return ok;
    const auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                                 [&](const WindowSurface& s) { return s.surface == surface; });
    if (it != surfaces_.end()) {
        it->view->ops->Release(it->view);
        surfaces_.erase(it);
    }
    return ok;
}

void GraphicsImpl::DestroyWindowSurfaces() {
    for (const WindowSurface& s : surfaces_) {
        Egl().eglDestroySurface(display_, s.surface);
        s.view->ops->Release(s.view);
    }
    surfaces_.clear();
}

EGLBoolean GraphicsImpl::MakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
    Succeed();
    // glvnd refuses EGL_NO_DISPLAY even for a release; the release is meant
    // for the display in use.
    if (dpy == EGL_NO_DISPLAY && draw == EGL_NO_SURFACE && read == EGL_NO_SURFACE && context == EGL_NO_CONTEXT)
        dpy = display_;
    return Egl().eglMakeCurrent(dpy, draw, read, context);
}

bool GraphicsImpl::ReadBack(const WindowSurface& target) {
    if (Egl().eglGetCurrentSurface(EGL_READ) != target.surface) {
        Log::Get().Printf("egl: eglSwapBuffers of a surface that is not current; frame not read back");
        return false;
    }
    const int w = target.view->width, h = target.view->height;
    readback_.resize(static_cast<size_t>(w) * h * 4);
    frame_.resize(static_cast<size_t>(w) * h * 3);
    const GLInterfaceOps& gl = gMesa->gl;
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

EGLBoolean GraphicsImpl::SwapBuffers(EGLDisplay dpy, EGLSurface surface) {
    Succeed();
    if (options_.nullGL) {
        ++frameIndex_;
        if (options_.glStats) stats_.EndFrame();
        return EGL_TRUE;
    }
    const auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                                 [&](const WindowSurface& s) { return s.surface == surface; });
    if (dpy != display_ || it == surfaces_.end()) return Egl().eglSwapBuffers(dpy, surface);
    const EGLBoolean ok = Egl().eglSwapBuffers(dpy, surface);  // a pbuffer: only a flush
    if (!ok) return ok;
    ++frameIndex_;
    if (options_.glStats) stats_.EndFrame();
    if (sink_ && sink_->WantsFrame(frameIndex_) && ReadBack(*it)) {
        const int w = it->view->width, h = it->view->height;
        ComposeText(RgbCanvas{frame_.data(), w, h, w * 3});
        for (int y = 0; y < h; ++y)
            std::memcpy(it->view->pixels + static_cast<ptrdiff_t>(y) * it->view->pitch,
                        frame_.data() + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w) * 3);
        sink_->OnFrame(Frame{frameIndex_, {frame_.data(), w, h, w * 3}});
    }
    queuedCount_ = 0;  // the text belonged to this frame, shown or not
    queueFullLogged_ = false;
    return ok;
}

}  // namespace

std::unique_ptr<Graphics> Graphics::Create(const GraphicsOptions& options, std::string* error) {
    std::string why;
    if (gGraphics) {
        why = "a Graphics already exists in this process";
    } else {
        auto graphics = std::make_unique<GraphicsImpl>(options);
        if (graphics->Init(&why)) return graphics;
    }
    if (error) *error = why;
    return nullptr;
}

int LiveGraphicsObjects() { return gLiveObjects; }

}  // namespace hsim
