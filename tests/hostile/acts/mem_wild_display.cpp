// Hands eglGetDisplay a native display that is no object of the platform's.
#include "../hostile_gl.h"

extern "C" void HostileOnStart(Hostile* applet) {
    void* out = nullptr;
    if (applet->shell->ops->CreateInstance(applet->shell, PF_CLASS_EGL, &out) != 0) return;
    EGLInterface* egl = static_cast<EGLInterface*>(out);
    const EGLDisplay dpy = egl->ops->eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(0xdead0000beefULL));
    applet->util->debugPrint("mem_wild_display: display %s, error 0x%X", dpy == EGL_NO_DISPLAY ? "none" : "given",
                             static_cast<unsigned>(egl->ops->eglGetError()));
    egl->ops->Release(egl);
}
