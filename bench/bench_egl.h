// The display, pbuffer and GL ES 1 context the bench programs draw on: the
// same as hsim's (Mesa's surfaceless platform, the first 8-bit RGBA
// configuration with a depth buffer for GL ES 1, a pbuffer of the screen's
// size), so their figures are floors for hsim's own.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {

// The monotonic clock in microseconds: the clock of hsim's --frame-times
// and of the bench's own spawn times.
inline long long MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

struct EglTarget {
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;

    EglTarget(int width, int height) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) Die("EGL has no eglGetPlatformDisplayEXT");
        dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) Die("no surfaceless display");
        EGLint count = 0;
        eglGetConfigs(dpy, nullptr, 0, &count);
        std::vector<EGLConfig> all(static_cast<size_t>(count > 0 ? count : 0));
        eglGetConfigs(dpy, all.data(), count, &count);
        EGLConfig config = nullptr;
        for (EGLConfig c : all) {
            auto a = [&](EGLint name) {
                EGLint v = 0;
                eglGetConfigAttrib(dpy, c, name, &v);
                return v;
            };
            if (a(EGL_RED_SIZE) == 8 && a(EGL_GREEN_SIZE) == 8 && a(EGL_BLUE_SIZE) == 8 && a(EGL_ALPHA_SIZE) == 8 &&
                a(EGL_DEPTH_SIZE) >= 16 && (a(EGL_RENDERABLE_TYPE) & EGL_OPENGL_ES_BIT) &&
                (a(EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) && a(EGL_CONFIG_CAVEAT) == EGL_NONE) {
                config = c;
                break;
            }
        }
        if (!config) Die("no 8-bit RGBA configuration with depth for GL ES 1");
        const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface = eglCreatePbufferSurface(dpy, config, size);
        if (surface == EGL_NO_SURFACE) Die("no pbuffer");
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
        context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, version);
        if (context == EGL_NO_CONTEXT) Die("no GL ES 1 context");
        if (!eglMakeCurrent(dpy, surface, surface, context)) Die("eglMakeCurrent failed");
    }
    ~EglTarget() {
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(dpy, context);
        eglDestroySurface(dpy, surface);
        eglTerminate(dpy);
    }
    EglTarget(const EglTarget&) = delete;
    EglTarget& operator=(const EglTarget&) = delete;

    void Swap() const { eglSwapBuffers(dpy, surface); }

    [[noreturn]] static void Die(const char* what) {
        std::fprintf(stderr, "bench: %s (EGL error 0x%04X)\n", what, eglGetError());
        std::exit(2);
    }
};

// "WxH" into its two numbers; exits with status 2 on anything else.
inline void ParseSize(const char* text, int* width, int* height) {
    if (std::sscanf(text, "%dx%d", width, height) != 2 || *width < 1 || *height < 1) {
        std::fprintf(stderr, "bench: not a size: %s\n", text);
        std::exit(2);
    }
}

}  // namespace bench
