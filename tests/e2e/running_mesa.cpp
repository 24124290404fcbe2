// Asks the running Mesa its GL_RENDERER and GL_VERSION through a 1x1 pbuffer context, taken as hsim takes it.
#include "running_mesa.h"

#include "gfx/mesa/mesa_library.h"

namespace e2e {

std::optional<MesaBuild> RunningMesa(std::string* error) {
    const hsim::MesaLibrary* mesa = hsim::LoadMesaLibrary(error);
    if (!mesa) return std::nullopt;
    const hsim::MesaEgl& egl = mesa->egl;
    // The surfaceless platform needs no window system, so this also works on a machine without a
    // display server.
    const EGLDisplay dpy = egl.eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY || !egl.eglInitialize(dpy, nullptr, nullptr)) {
        *error = "no surfaceless EGL display";
        return std::nullopt;
    }
    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    std::optional<MesaBuild> build;
    // eglChooseConfig succeeds even when nothing matches, so the count has to be checked too.
    if (egl.eglChooseConfig(dpy, want, &config, 1, &count) && count == 1) {
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        const EGLSurface surface = egl.eglCreatePbufferSurface(dpy, config, size);
        // With no attributes EGL makes a version 1 context, which is what the ES 1.x strings must
        // come from.
        const EGLContext context = egl.eglCreateContext(dpy, config, EGL_NO_CONTEXT, nullptr);
        if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
            egl.eglMakeCurrent(dpy, surface, surface, context)) {
            const auto* renderer = reinterpret_cast<const char*>(mesa->gl.glGetString(GL_RENDERER));
            const auto* version = reinterpret_cast<const char*>(mesa->gl.glGetString(GL_VERSION));
            // glGetString needs a current context and its strings belong to GL, so they are copied
            // into the build before the context goes.
            if (renderer && version) build = MesaBuild{renderer, version};
            // A context that is still current is only marked for deletion, so it is unbound before
            // the destroy calls below. Those test each handle separately because either creation
            // may have failed alone.
            egl.eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (context != EGL_NO_CONTEXT) egl.eglDestroyContext(dpy, context);
        if (surface != EGL_NO_SURFACE) egl.eglDestroySurface(dpy, surface);
    }
    egl.eglTerminate(dpy);
    if (!build) *error = "no GL ES 1.x pbuffer context to ask";
    return build;
}

}  // namespace e2e
