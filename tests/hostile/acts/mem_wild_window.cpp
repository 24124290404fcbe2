// Hands eglCreateWindowSurface a pointer that is no object at all.
#include "../hostile_gl.h"

// Brings EGL up on a real display as far as a config, so that the window handle is what gets
// tested, then logs the outcome and gives back what it took in reverse order.
extern "C" void HostileOnStart(Hostile* applet) {
    Shell* shell = applet->shell;
    Display* display = HostileDisplay(applet);
    if (!display) return;
    void* out = nullptr;
    if (shell->ops->CreateInstance(shell, PF_CLASS_EGL, &out) == 0) {
        EGLInterface* egl = static_cast<EGLInterface*>(out);
        const EGLInterfaceOps& e = *egl->ops;
        EGLDisplay dpy = e.eglGetDisplay(display);
        EGLint major = 0, minor = 0, count = 0;
        EGLConfig config = nullptr;
        e.eglInitialize(dpy, &major, &minor);
        e.eglGetConfigs(dpy, &config, 1, &count);
        const EGLSurface s =
            e.eglCreateWindowSurface(dpy, config, static_cast<EGLNativeWindowType>(0xdead0000beefULL), nullptr);
        // eglGetError tells of the latest EGL call, so no other may come between the surface call
        // and this.
        applet->util->debugPrint("mem_wild_window: surface %s, error 0x%X", s == EGL_NO_SURFACE ? "none" : "made",
                                 static_cast<unsigned>(e.eglGetError()));
        e.eglTerminate(dpy);
        egl->ops->Release(egl);
    }
    // Outside the branch, as the display is held even when no EGL interface came.
    display->ops->Release(display);
}
