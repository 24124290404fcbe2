// GL and EGL brought up the way an applet does it, through the shell, for the
// acts that misuse GL: create-instance of the display, GL and EGL, the EGL
// display over the platform's display, a window surface over the view of the
// device bitmap, a context, current. Up at start, down at release, so the
// act's bad call is the only fault of the run.
#ifndef TESTS_HOSTILE_HOSTILE_GL_H
#define TESTS_HOSTILE_HOSTILE_GL_H

#include "hostile.h"

struct HostileGL {
    Display* display;
    GLInterface* gl;
    EGLInterface* egl;
    Bitmap* bitmap;
    DibView* view;
    EGLDisplay eglDisplay;
    EGLSurface surface;
    EGLContext context;
    bool up;
};

inline HostileGL gHostileGL;

// The applet's GL and EGL entries.
inline const GLInterfaceOps& GL() { return *gHostileGL.gl->ops; }
inline const EGLInterfaceOps& EGL() { return *gHostileGL.egl->ops; }

// True once GL is current on a window surface.
inline bool HostileGLUp(Hostile* applet) {
    HostileGL& g = gHostileGL;
    Shell* shell = applet->shell;
    void* out = nullptr;
    if (shell->ops->CreateInstance(shell, PF_CLASS_DISPLAY, &out) != 0) return false;
    g.display = static_cast<Display*>(out);
    if (shell->ops->CreateInstance(shell, PF_CLASS_GL, &out) != 0) return false;
    g.gl = static_cast<GLInterface*>(out);
    if (shell->ops->CreateInstance(shell, PF_CLASS_EGL, &out) != 0) return false;
    g.egl = static_cast<EGLInterface*>(out);
    g.eglDisplay = EGL().eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(g.display));
    if (g.eglDisplay == EGL_NO_DISPLAY || !EGL().eglInitialize(g.eglDisplay, nullptr, nullptr)) return false;
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!EGL().eglGetConfigs(g.eglDisplay, &config, 1, &configs) || configs < 1) return false;
    if (g.display->ops->GetDeviceBitmap(g.display, &g.bitmap) != 0) return false;
    if (g.bitmap->ops->QueryInterface(g.bitmap, PF_IID_DIB, &out) != 0) return false;
    g.view = static_cast<DibView*>(out);
    g.surface = EGL().eglCreateWindowSurface(g.eglDisplay, config, reinterpret_cast<EGLNativeWindowType>(g.view), nullptr);
    if (g.surface == EGL_NO_SURFACE) return false;
    g.context = EGL().eglCreateContext(g.eglDisplay, config, EGL_NO_CONTEXT, nullptr);
    if (g.context == EGL_NO_CONTEXT) return false;
    g.up = EGL().eglMakeCurrent(g.eglDisplay, g.surface, g.surface, g.context) != 0;
    return g.up;
}

inline void HostileGLDown() {
    HostileGL& g = gHostileGL;
    if (g.egl && g.eglDisplay != EGL_NO_DISPLAY) {
        EGL().eglMakeCurrent(g.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (g.context != EGL_NO_CONTEXT) EGL().eglDestroyContext(g.eglDisplay, g.context);
        if (g.surface != EGL_NO_SURFACE) EGL().eglDestroySurface(g.eglDisplay, g.surface);
        EGL().eglTerminate(g.eglDisplay);
    }
    if (g.view) g.view->ops->Release(g.view);
    if (g.bitmap) g.bitmap->ops->Release(g.bitmap);
    if (g.egl) g.egl->ops->Release(g.egl);
    if (g.gl) g.gl->ops->Release(g.gl);
    if (g.display) g.display->ops->Release(g.display);
    g = HostileGL{};
}

// One frame's picture: clear and swap, so a run draws frames as the game's do.
inline void HostileGLSwap() {
    HostileGL& g = gHostileGL;
    if (!g.up) return;
    GL().glClear(GL_COLOR_BUFFER_BIT);
    EGL().eglSwapBuffers(g.eglDisplay, g.surface);
}

// An act that includes this header defines the one frame it misbehaves in.
extern "C" void HostileGLAct(Hostile* applet);

extern "C" {
void HostileOnStart(Hostile* applet) {
    if (!HostileGLUp(applet)) applet->util->debugPrint("hostile: GL bring-up failed");
}
void HostileOnFrame(Hostile* applet) {
    if (!gHostileGL.up) return;
    HostileGLAct(applet);
    HostileGLSwap();
}
void HostileOnRelease(Hostile*) { HostileGLDown(); }
}

// A triangle of 16.16 vertices, in the module's own data.
inline const GLfixed kTriangle[9] = {0, 0, 0, 0x10000, 0, 0, 0, 0x10000, 0};

#endif
