#include "base/base.h"
#include "render/gl_binding.h"
#include "render/render_context.h"

namespace {

// Projection terms for a 45-degree vertical field of view, near 1, far 10000.
const double kCotHalfFov = 2.41421;
const GLfixed kYScale = 158217;
const GLfixed kDepthScale = -65549;
const GLfixed kCopyDepthToW = -65536;
const GLfixed kDepthOffset = -131085;

// A failed step: its line (if any), a full teardown, false.
bool FailBringUp(RenderContext* render, const char* message) {
    if (message) DBGPRINTF(message);
    TearDownDisplay(render);
    return false;
}

// The interface the shell creates for `classId`, or null.
void* CreateFromShell(Shell* shell, uint32_t classId) {
    void* object = nullptr;
    if (shell->ops->CreateInstance(shell, classId, &object) != 0) return nullptr;
    return object;
}

// Creates the window surface on the display's device bitmap; keeps no
// reference to the bitmap or its view. False after the failing step's line.
bool CreateWindowSurface(RenderContext* render, Display* display) {
    Bitmap* bitmap = nullptr;
    if (display->ops->GetDeviceBitmap(display, &bitmap) != 0 || !bitmap)
        return FailBringUp(render, " *** IDISPLAY_GetDeviceBitmap failed");
    void* view = nullptr;
    if (bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &view) != 0 || !view) {
        DBGPRINTF(" *** IBITMAP_QueryInterface failed");
        bitmap->ops->Release(bitmap);
        return FailBringUp(render, nullptr);
    }
    const EGLint attribs[5] = {EGL_NONE, EGL_NONE, EGL_NONE, EGL_NONE, EGL_NONE};
    render->mGLSurface = eglCreateWindowSurface(render->mGLDisplay, render->mGLConfig,
                                                reinterpret_cast<EGLNativeWindowType>(view), attribs);
    DibView* window = static_cast<DibView*>(view);
    window->ops->Release(window);
    bitmap->ops->Release(bitmap);
    if (render->mGLSurface == EGL_NO_SURFACE) return FailBringUp(render, " *** eglCreateWindowSurface failed");
    return true;
}

}  // namespace

// Interfaces, binding, EGL display, first config, window surface, context.
bool BringUpDisplay(RenderContext* render, Shell* shell, Display* display) {
    render->mGL = nullptr;
    render->mEGL = nullptr;
    render->mGLDisplay = EGL_NO_DISPLAY;
    render->mGLConfig = nullptr;
    render->mGLSurface = EGL_NO_SURFACE;
    render->mGLContext = EGL_NO_CONTEXT;
    render->mGL = static_cast<GLInterface*>(CreateFromShell(shell, PF_CLASS_GL));
    if (!render->mGL) return FailBringUp(render, nullptr);
    render->mEGL = static_cast<EGLInterface*>(CreateFromShell(shell, PF_CLASS_EGL));
    if (!render->mEGL) return FailBringUp(render, nullptr);
    SetGLInterface(render->mGL);
    SetEGLInterface(render->mEGL);
    render->mGLDisplay = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
    if (render->mGLDisplay == EGL_NO_DISPLAY) return FailBringUp(render, " *** eglGetDisplay failed");
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(render->mGLDisplay, &major, &minor) == EGL_FALSE)
        return FailBringUp(render, " *** eglInitialize failed");
    DBGPRINTF(" *** ES version %d.%d", major, minor);
    // Deliberate: the first config listed is taken unchecked; the count is
    // not looked at, as the handset gives exactly the one the game needs.
    EGLint count = 1;
    if (eglGetConfigs(render->mGLDisplay, &render->mGLConfig, 1, &count) == EGL_FALSE)
        return FailBringUp(render, " *** eglGetConfigs failed");
    if (!CreateWindowSurface(render, display)) return false;
    render->mGLContext = eglCreateContext(render->mGLDisplay, render->mGLConfig, EGL_NO_CONTEXT, nullptr);
    if (render->mGLContext == EGL_NO_CONTEXT) return FailBringUp(render, " *** eglCreateContext failed");
    if (eglMakeCurrent(render->mGLDisplay, render->mGLSurface, render->mGLSurface, render->mGLContext) == EGL_FALSE)
        return FailBringUp(render, " *** eglMakeCurrent failed");
    return true;
}

// Each step only for what is present, so a second run calls nothing.
void TearDownDisplay(RenderContext* render) {
    if (render->mEGL) eglMakeCurrent(EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (render->mGLContext != EGL_NO_CONTEXT) {
        eglDestroyContext(render->mGLDisplay, render->mGLContext);
        render->mGLContext = EGL_NO_CONTEXT;
    }
    if (render->mGLSurface != EGL_NO_SURFACE) {
        eglDestroySurface(render->mGLDisplay, render->mGLSurface);
        render->mGLSurface = EGL_NO_SURFACE;
    }
    if (render->mGLDisplay != EGL_NO_DISPLAY) {
        if (eglTerminate(render->mGLDisplay) == EGL_FALSE) DBGPRINTF(" *** Could not eglTerminate(mGLDisplay)");
        render->mGLDisplay = EGL_NO_DISPLAY;
    }
    if (render->mEGL) {
        render->mEGL->ops->Release(render->mEGL);
        render->mEGL = nullptr;
    }
    if (render->mGL) {
        render->mGL->ops->Release(render->mGL);
        render->mGL = nullptr;
    }
}

// The fixed base state of every frame and the projection for the screen.
void SetRenderState(RenderContext* render, uint16_t width, uint16_t height) {
    render->mLastTexture = -1;
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    GLfixed projection[16];
    BuildProjection(width, height, projection);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixx(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The colour array stays off; the backdrop enables it around its drawing.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Perspective with a 45-degree vertical field of view; x follows the aspect.
void BuildProjection(uint16_t width, uint16_t height, GLfixed out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = 0;
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    const double xScale = (kCotHalfFov / aspect) * 65536.0;
    // A zero width (infinite), 0x0 (NaN) or a very tall screen (past 32 bits)
    // has no defined conversion: those take a square screen's scale.
    out[0] = (xScale > -2147483649.0 && xScale < 2147483648.0) ? static_cast<GLfixed>(xScale) : kYScale;
    out[5] = kYScale;
    out[10] = kDepthScale;
    out[11] = kCopyDepthToW;
    out[14] = kDepthOffset;
}
