#include "render/gl_binding.h"

// Where every exported GL (EGL) call goes; null until the display bring-up
// binds the platform's objects, and never cleared.
static GLInterface* sGL = nullptr;
static EGLInterface* sEGL = nullptr;

// Redirects every following GL call.
void SetGLInterface(GLInterface* gl) { sGL = gl; }

// Redirects every following EGL call.
void SetEGLInterface(EGLInterface* egl) { sEGL = egl; }

#define BINDING_EXPORT __attribute__((visibility("default")))

// Each forwarder reads the binding at the call and passes everything through.
#define GL_FORWARDER(ret, name, params, args) \
    BINDING_EXPORT ret name params { return sGL->ops->name args; }
#define EGL_FORWARDER(ret, name, params, args) \
    BINDING_EXPORT ret name params { return sEGL->ops->name args; }

extern "C" {

PF_GL_FUNCTIONS(GL_FORWARDER)
PF_EGL_FUNCTIONS(EGL_FORWARDER)

// Second names some hosts look up; the same entry points, not wrappers.
BINDING_EXPORT EGLDisplay _eglGetDisplay(EGLNativeDisplayType display_id) __attribute__((alias("eglGetDisplay")));
BINDING_EXPORT EGLBoolean _eglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target)
    __attribute__((alias("eglCopyBuffers")));
BINDING_EXPORT EGLSurface _eglCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap,
                                                  const EGLint* attrib_list) __attribute__((alias("eglCreatePixmapSurface")));
BINDING_EXPORT EGLSurface _eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win,
                                                  const EGLint* attrib_list) __attribute__((alias("eglCreateWindowSurface")));

}  // extern "C"
