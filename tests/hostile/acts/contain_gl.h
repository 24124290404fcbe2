// For the acts that draw: the display brought up from the shell as the
// platform header describes it, a frame cleared to a colour of its number and
// swapped, so each frame is a picture of its own.
#ifndef TESTS_HOSTILE_ACTS_CONTAIN_GL_H
#define TESTS_HOSTILE_ACTS_CONTAIN_GL_H

#include "../hostile.h"

struct ContainGL {
    Display* display = nullptr;
    GLInterface* gl = nullptr;
    EGLInterface* egl = nullptr;
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
};

inline ContainGL gContainGL;

inline void* ContainCreate(Shell* shell, uint32_t classId) {
    void* object = nullptr;
    return shell->ops->CreateInstance(shell, classId, &object) == 0 ? object : nullptr;
}

// False when any step fails; the run then shows no picture.
inline bool ContainBringUp(Hostile* applet) {
    ContainGL& g = gContainGL;
    g.display = static_cast<Display*>(ContainCreate(applet->shell, PF_CLASS_DISPLAY));
    g.gl = static_cast<GLInterface*>(ContainCreate(applet->shell, PF_CLASS_GL));
    g.egl = static_cast<EGLInterface*>(ContainCreate(applet->shell, PF_CLASS_EGL));
    if (!g.display || !g.gl || !g.egl) return false;
    const EGLInterfaceOps* e = g.egl->ops;
    g.dpy = e->eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(g.display));
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!e->eglInitialize(g.dpy, nullptr, nullptr) || !e->eglGetConfigs(g.dpy, &config, 1, &count)) return false;
    Bitmap* bitmap = nullptr;
    void* view = nullptr;
    if (g.display->ops->GetDeviceBitmap(g.display, &bitmap) != 0 || !bitmap) return false;
    if (bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &view) != 0 || !view) return false;
    g.surface = e->eglCreateWindowSurface(g.dpy, config, reinterpret_cast<EGLNativeWindowType>(view), nullptr);
    static_cast<DibView*>(view)->ops->Release(static_cast<DibView*>(view));
    bitmap->ops->Release(bitmap);
    const EGLContext context = e->eglCreateContext(g.dpy, config, EGL_NO_CONTEXT, nullptr);
    return g.surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
           e->eglMakeCurrent(g.dpy, g.surface, g.surface, context);
}

inline void ContainDrawFrame(uint32_t frame) {
    const GLInterfaceOps* gl = gContainGL.gl->ops;
    gl->glClearColorx(static_cast<GLfixed>((frame * 40 % 256) << 8), 0x8000, 0x4000, 0x10000);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gContainGL.egl->ops->eglSwapBuffers(gContainGL.dpy, gContainGL.surface);
}

#endif
