// The translating EGL entries over Mesa's surfaceless display.
#include "gfx/mesa/egl_bridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "common/log.h"
#include "gfx/mesa/mesa_state.h"
#include "objects/bitmap.h"

namespace hsim {
namespace {

// The process's bridge, or Mesa's own entry when there is none.
EglBridge* Bridge() { return ProcessMesaState().bridge; }
const MesaEgl& Mesa() { return ProcessMesaState().library->egl; }

EGLint W_eglGetError() { return Bridge() ? Bridge()->GetError() : Mesa().eglGetError(); }
EGLDisplay W_eglGetDisplay(EGLNativeDisplayType native) {
    return Bridge() ? Bridge()->GetDisplay(native) : EGL_NO_DISPLAY;
}
EGLBoolean W_eglTerminate(EGLDisplay dpy) { return Bridge() ? Bridge()->Terminate(dpy) : Mesa().eglTerminate(dpy); }
EGLSurface W_eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                    const EGLint* attribs) {
    return Bridge() ? Bridge()->CreateWindowSurface(dpy, config, window, attribs) : EGL_NO_SURFACE;
}
EGLBoolean W_eglDestroySurface(EGLDisplay dpy, EGLSurface surface) {
    return Bridge() ? Bridge()->DestroySurface(dpy, surface) : Mesa().eglDestroySurface(dpy, surface);
}
EGLBoolean W_eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
    return Bridge() ? Bridge()->MakeCurrent(dpy, draw, read, context) : Mesa().eglMakeCurrent(dpy, draw, read, context);
}
EGLBoolean W_eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
    return Bridge() ? Bridge()->SwapBuffers(dpy, surface) : Mesa().eglSwapBuffers(dpy, surface);
}

}  // namespace

void EglBridge::FillTable(const MesaEgl& egl, EGLInterfaceOps* table) {
#define HSIM_FILL(ret, name, params, args) table->name = egl.name;
    PF_EGL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
    table->eglGetError = W_eglGetError;
    table->eglGetDisplay = W_eglGetDisplay;
    table->eglTerminate = W_eglTerminate;
    table->eglCreateWindowSurface = W_eglCreateWindowSurface;
    table->eglDestroySurface = W_eglDestroySurface;
    table->eglMakeCurrent = W_eglMakeCurrent;
    table->eglSwapBuffers = W_eglSwapBuffers;
}

bool EglBridge::Open(std::string* error) {
    const char* extensions = egl_.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return false;
    }
    // Surfaceless: no window system and no GPU needed; frames live in a
    // pbuffer and are read back.
    dpy_ = egl_.eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy_ == EGL_NO_DISPLAY) {
        *error = "EGL gives no surfaceless display";
        return false;
    }
    if (!egl_.eglInitialize(dpy_, nullptr, nullptr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", egl_.eglGetError());
        *error = std::string("eglInitialize of the surfaceless display failed with ") + code;
        dpy_ = EGL_NO_DISPLAY;
        return false;
    }
    initialized_ = true;
    return ChooseGameConfig(error);
}

EglBridge::~EglBridge() {
    if (!initialized_) return;
    egl_.eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    surfaces_.DestroyAll(dpy_);
    egl_.eglTerminate(dpy_);
}

EGLint EglBridge::Attribute(EGLConfig config, EGLint name) const {
    EGLint value = 0;
    egl_.eglGetConfigAttrib(dpy_, config, name, &value);
    return value;
}

EGLConfig EglBridge::Backing(const HandsetConfig& config) const {
    // Whether Mesa's `c` has at least the handset's bits in every buffer;
    // how many it has to spare.
    auto spare = [&](EGLConfig c) -> std::optional<int> {
        const int have[] = {Attribute(c, EGL_RED_SIZE), Attribute(c, EGL_GREEN_SIZE), Attribute(c, EGL_BLUE_SIZE),
                            Attribute(c, EGL_ALPHA_SIZE), Attribute(c, EGL_DEPTH_SIZE), Attribute(c, EGL_STENCIL_SIZE)};
        const int want[] = {config.red, config.green, config.blue, config.alpha, config.depth, config.stencil};
        int extra = 0;
        for (size_t i = 0; i < std::size(want); ++i) {
            if (have[i] < want[i]) return std::nullopt;
            extra += have[i] - want[i];
        }
        const bool usable = (Attribute(c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_ES_BIT) &&
                            (Attribute(c, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) &&
                            Attribute(c, EGL_CONFIG_CAVEAT) == EGL_NONE;
        return usable ? std::optional<int>(extra) : std::nullopt;
    };
    if (configs_.empty()) return nullptr;
    // The frames the game is known by are drawn with the game's.
    if (spare(configs_.front())) return configs_.front();
    EGLConfig best = nullptr;
    int fewest = 0;
    for (EGLConfig c : configs_) {
        const std::optional<int> extra = spare(c);
        if (extra && (!best || *extra < fewest)) {
            best = c;
            fewest = *extra;
        }
    }
    return best;
}

bool EglBridge::ChooseGameConfig(std::string* error) {
    EGLint count = 0;
    if (!egl_.eglGetConfigs(dpy_, nullptr, 0, &count) || count <= 0) {
        *error = "the surfaceless display has no configurations";
        return false;
    }
    std::vector<EGLConfig> all(static_cast<size_t>(count));
    egl_.eglGetConfigs(dpy_, all.data(), count, &count);
    all.resize(static_cast<size_t>(std::max(count, 0)));
    // Mesa lists 10-bit and RGB565 configurations first; the game's frames
    // are drawn with 8-bit RGBA and a depth buffer for GL ES 1, the first
    // such. Mesa's own order follows for everything else.
    auto attribute = [&](EGLConfig c, EGLint name) { return Attribute(c, name); };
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
    // Deliberate: the game takes the handset's first configuration
    // unchecked, and this one draws it (see Backing), as it always has.
    configs_.push_back(*game);
    for (EGLConfig c : all)
        if (c != *game) configs_.push_back(c);
    return true;
}

EGLint EglBridge::GetError() {
    const EGLint mesa = egl_.eglGetError();  // read in any case: it resets Mesa's
    const EGLint ours = pendingError_;
    pendingError_ = EGL_SUCCESS;
    return ours != EGL_SUCCESS ? ours : mesa;
}

EGLDisplay EglBridge::GetDisplay(EGLNativeDisplayType native) {
    // The native display is the simulator's display object and nothing else.
    Succeed();
    if (display_.IsDisplay(native)) return dpy_;
    Log::Get().Printf("egl: eglGetDisplay: the native display %p is not the display object", native);
    Fail(EGL_BAD_PARAMETER);
    return EGL_NO_DISPLAY;
}

EGLBoolean EglBridge::Terminate(EGLDisplay dpy) {
    if (dpy != dpy_) {
        Succeed();
        return egl_.eglTerminate(dpy);
    }
    // Mesa does not count eglInitialize: terminating for real would pull the
    // display from under the simulator. What the applet made on it goes.
    surfaces_.DestroyAll(dpy_);
    Succeed();
    return EGL_TRUE;
}

EGLSurface EglBridge::CreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                          const EGLint* attribs) {
    Succeed();
    if (dpy != dpy_) return egl_.eglCreateWindowSurface(dpy, config, window, attribs);
    // Checked by its value before anything is read through it.
    auto* view = reinterpret_cast<DibView*>(window);
    if (!display_.IsScreenView(view)) {
        Log::Get().Printf("egl: eglCreateWindowSurface: the native window %p is not a view of the screen's bitmap",
                          static_cast<const void*>(view));
        Fail(EGL_BAD_NATIVE_WINDOW);
        return EGL_NO_SURFACE;
    }
    return surfaces_.Create(dpy, config, view, display_.Screen());
}

EGLBoolean EglBridge::DestroySurface(EGLDisplay dpy, EGLSurface surface) {
    Succeed();
    const EGLBoolean ok = egl_.eglDestroySurface(dpy, surface);
    if (ok && dpy == dpy_) surfaces_.Forget(surface);
    return ok;
}

EGLBoolean EglBridge::MakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
    Succeed();
    // glvnd refuses EGL_NO_DISPLAY even for a release; the release is meant
    // for the display in use.
    if (dpy == EGL_NO_DISPLAY && draw == EGL_NO_SURFACE && read == EGL_NO_SURFACE && context == EGL_NO_CONTEXT)
        dpy = dpy_;
    return egl_.eglMakeCurrent(dpy, draw, read, context);
}

EGLBoolean EglBridge::SwapBuffers(EGLDisplay dpy, EGLSurface surface) {
    Succeed();
    const WindowSurface* target = surfaces_.Find(surface);
    if (dpy != dpy_ || !target) return egl_.eglSwapBuffers(dpy, surface);
    const EGLBoolean ok = egl_.eglSwapBuffers(dpy, surface);  // a pbuffer: only a flush
    if (ok) frames_.FrameSwapped(*target);
    return ok;
}

}  // namespace hsim
