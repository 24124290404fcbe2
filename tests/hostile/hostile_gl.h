// The display and GL bring-up an act needs to draw frames, from the platform
// header alone: display, device bitmap, its view as the window, a context;
// one swap a frame; everything given back at the end.
#ifndef TESTS_HOSTILE_HOSTILE_GL_H
#define TESTS_HOSTILE_HOSTILE_GL_H

#include "hostile.h"

struct HostileGL {
    Display* display = nullptr;
    Bitmap* screen = nullptr;
    DibView* view = nullptr;  // kept: the act may misuse it
    GLInterface* gl = nullptr;
    EGLInterface* egl = nullptr;
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;

    // False, with what was made given back, when any step fails.
    bool BringUp(Shell* shell) {
        void* out = nullptr;
        if (shell->ops->CreateInstance(shell, PF_CLASS_DISPLAY, &out) != 0) return false;
        display = static_cast<Display*>(out);
        if (shell->ops->CreateInstance(shell, PF_CLASS_GL, &out) != 0) return TearDown(), false;
        gl = static_cast<GLInterface*>(out);
        if (shell->ops->CreateInstance(shell, PF_CLASS_EGL, &out) != 0) return TearDown(), false;
        egl = static_cast<EGLInterface*>(out);
        if (display->ops->GetDeviceBitmap(display, &screen) != 0) return TearDown(), false;
        if (screen->ops->QueryInterface(screen, PF_IID_DIB, &out) != 0) return TearDown(), false;
        view = static_cast<DibView*>(out);
        const EGLInterfaceOps& e = *egl->ops;
        dpy = e.eglGetDisplay(display);
        EGLint major = 0, minor = 0, count = 0;
        EGLConfig config = nullptr;
        if (!e.eglInitialize(dpy, &major, &minor) || !e.eglGetConfigs(dpy, &config, 1, &count) || count < 1)
            return TearDown(), false;
        surface = e.eglCreateWindowSurface(dpy, config, reinterpret_cast<EGLNativeWindowType>(view), nullptr);
        context = e.eglCreateContext(dpy, config, EGL_NO_CONTEXT, nullptr);
        if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT) return TearDown(), false;
        return e.eglMakeCurrent(dpy, surface, surface, context) ? true : (TearDown(), false);
    }

    // A frame of one colour, swapped.
    void Frame(uint32_t frame) {
        if (surface == EGL_NO_SURFACE) return;
        gl->ops->glClearColorx(static_cast<GLfixed>((frame * 0x1000) & 0xFFFF), 0x8000, 0x4000, 0x10000);
        gl->ops->glClear(GL_COLOR_BUFFER_BIT);
        egl->ops->eglSwapBuffers(dpy, surface);
    }

    void TearDown() {
        if (egl) {
            const EGLInterfaceOps& e = *egl->ops;
            e.eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context != EGL_NO_CONTEXT) e.eglDestroyContext(dpy, context);
            if (surface != EGL_NO_SURFACE) e.eglDestroySurface(dpy, surface);
            if (dpy != EGL_NO_DISPLAY) e.eglTerminate(dpy);
            egl->ops->Release(egl);
        }
        if (gl) gl->ops->Release(gl);
        if (view) view->ops->Release(view);
        if (screen) screen->ops->Release(screen);
        if (display) display->ops->Release(display);
        *this = HostileGL{};
    }
};

#endif
