// The translating EGL entries over Mesa's surfaceless display.
#include "gfx/mesa/egl_bridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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
EGLBoolean W_eglGetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    return Bridge() ? Bridge()->GetConfigs(dpy, configs, size, count) : Mesa().eglGetConfigs(dpy, configs, size, count);
}
EGLBoolean W_eglChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size,
                             EGLint* count) {
    return Bridge() ? Bridge()->ChooseConfig(dpy, attribs, configs, size, count)
                    : Mesa().eglChooseConfig(dpy, attribs, configs, size, count);
}
EGLBoolean W_eglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    return Bridge() ? Bridge()->GetConfigAttrib(dpy, config, attribute, value)
                    : Mesa().eglGetConfigAttrib(dpy, config, attribute, value);
}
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
    table->eglGetConfigs = W_eglGetConfigs;
    table->eglChooseConfig = W_eglChooseConfig;
    table->eglGetConfigAttrib = W_eglGetConfigAttrib;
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

bool EglBridge::ChooseGameConfig(std::string* error) {
    EGLint count = 0;
    if (!egl_.eglGetConfigs(dpy_, nullptr, 0, &count) || count <= 0) {
        *error = "the surfaceless display has no configurations";
        return false;
    }
    std::vector<EGLConfig> all(static_cast<size_t>(count));
    egl_.eglGetConfigs(dpy_, all.data(), count, &count);
    all.resize(static_cast<size_t>(std::max(count, 0)));
    // Mesa lists 10-bit and RGB565 configurations first; the game needs
    // 8-bit RGBA with a depth buffer for GL ES 1. Mesa's own order follows
    // for everything else.
    auto attribute = [&](EGLConfig c, EGLint name) {
        EGLint value = 0;
        egl_.eglGetConfigAttrib(dpy_, c, name, &value);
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
    // Deliberate: the game takes the first EGL configuration unchecked, so the one it needs goes first.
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

EGLBoolean EglBridge::GetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    Succeed();
    // Mesa checks the arguments and sets the error; only the order changes.
    const EGLBoolean ok = egl_.eglGetConfigs(dpy, configs, size, count);
    if (!ok || dpy != dpy_ || !configs) return ok;
    const EGLint n = std::clamp<EGLint>(size, 0, static_cast<EGLint>(configs_.size()));
    std::copy_n(configs_.begin(), n, configs);
    *count = n;
    return ok;
}

EGLBoolean EglBridge::ChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size,
                                   EGLint* count) {
    Succeed();
    if (dpy != dpy_ || !attribs) return egl_.eglChooseConfig(dpy, attribs, configs, size, count);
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
    return egl_.eglChooseConfig(dpy, translated.data(), configs, size, count);
}

EGLBoolean EglBridge::GetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    Succeed();
    const EGLBoolean ok = egl_.eglGetConfigAttrib(dpy, config, attribute, value);
    if (ok && dpy == dpy_ && attribute == EGL_SURFACE_TYPE && (*value & EGL_PBUFFER_BIT)) *value |= EGL_WINDOW_BIT;
    return ok;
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
