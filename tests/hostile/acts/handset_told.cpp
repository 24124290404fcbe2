// Not hostile: an applet that says what the platform tells it of GL and EGL
// (the versions, the strings, what eglGetProcAddress hands out, what
// eglChooseConfig with no attributes gives), then draws with that
// configuration: an orange frame, its left half green through
// glDrawTexiOES when the handset offers GL_OES_draw_texture.
#include "../hostile.h"

namespace {

// Brings up EGL and GL through the platform's interface tables at start, prints what they report
// as lines beginning "told:", and then draws the same picture on each timer tick. BringUp stores
// each thing it obtains in gTold at once, so TearDown can undo a bring-up that stopped halfway.
// The start, frame and release hooks share that one object, and the frame hook does nothing while
// it holds no surface.
struct Told {
    Display* display = nullptr;
    Bitmap* screen = nullptr;
    DibView* view = nullptr;
    GLInterface* gl = nullptr;
    EGLInterface* egl = nullptr;
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint texture = 0;
    void (*drawTex)(GLint, GLint, GLint, GLint, GLint) = nullptr;
} gTold;

// Four RGB texels of one colour, 12 bytes with no padding between the rows, so whichever texel is
// sampled comes out green.
const GLubyte kGreen[2 * 2 * 3] = {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0};

const char* Text(const void* text) { return text ? static_cast<const char*>(text) : "(null)"; }

// What eglGetProcAddress gave for a function of the tables, or another.
const char* Entry(__eglMustCastToProperFunctionPointerType proc, const void* tableEntry) {
    if (!proc) return "null";
    return reinterpret_cast<const void*>(proc) == tableEntry ? "the table's" : "an entry";
}

// Returns false at the first step it cannot go on without and cleans up nothing itself;
// HostileOnStart calls TearDown for that. GL is called only after eglMakeCurrent, since even
// glGetString needs a current context.
bool BringUp(Hostile* applet) {
    Shell* shell = applet->shell;
    const UtilityTable* util = applet->util;
    void* out = nullptr;
    if (shell->ops->CreateInstance(shell, PF_CLASS_DISPLAY, &out) != 0) return false;
    gTold.display = static_cast<Display*>(out);
    if (shell->ops->CreateInstance(shell, PF_CLASS_GL, &out) != 0) return false;
    gTold.gl = static_cast<GLInterface*>(out);
    if (shell->ops->CreateInstance(shell, PF_CLASS_EGL, &out) != 0) return false;
    gTold.egl = static_cast<EGLInterface*>(out);
    const EGLInterfaceOps& e = *gTold.egl->ops;
    const GLInterfaceOps& g = *gTold.gl->ops;

    gTold.dpy = e.eglGetDisplay(gTold.display);
    EGLint major = -1, minor = -1;
    if (!e.eglInitialize(gTold.dpy, &major, &minor)) return false;
    util->debugPrint("told: EGL %d.%d", major, minor);
    util->debugPrint("told: EGL_VENDOR [%s] EGL_VERSION [%s] EGL_EXTENSIONS [%s]",
                     Text(e.eglQueryString(gTold.dpy, EGL_VENDOR)), Text(e.eglQueryString(gTold.dpy, EGL_VERSION)),
                     Text(e.eglQueryString(gTold.dpy, EGL_EXTENSIONS)));

    // Four slots are offered, so the count printed is at most 4 even if more configurations match;
    // only the first is used.
    EGLConfig chosen[4] = {};
    EGLint count = 0;
    if (!e.eglChooseConfig(gTold.dpy, nullptr, chosen, 4, &count) || count < 1) return false;
    EGLint red = -1, green = -1, blue = -1, alpha = -1, depth = -1;
    e.eglGetConfigAttrib(gTold.dpy, chosen[0], EGL_RED_SIZE, &red);
    e.eglGetConfigAttrib(gTold.dpy, chosen[0], EGL_GREEN_SIZE, &green);
    e.eglGetConfigAttrib(gTold.dpy, chosen[0], EGL_BLUE_SIZE, &blue);
    e.eglGetConfigAttrib(gTold.dpy, chosen[0], EGL_ALPHA_SIZE, &alpha);
    e.eglGetConfigAttrib(gTold.dpy, chosen[0], EGL_DEPTH_SIZE, &depth);
    util->debugPrint("told: eglChooseConfig(NULL) gives %d, the first R%d G%d B%d A%d depth %d", count, red, green,
                     blue, alpha, depth);

    // The view of the screen's bitmap serves as the native window, and its width and height later
    // size the green half.
    if (gTold.display->ops->GetDeviceBitmap(gTold.display, &gTold.screen) != 0) return false;
    if (gTold.screen->ops->QueryInterface(gTold.screen, PF_IID_DIB, &out) != 0) return false;
    gTold.view = static_cast<DibView*>(out);
    gTold.surface =
        e.eglCreateWindowSurface(gTold.dpy, chosen[0], reinterpret_cast<EGLNativeWindowType>(gTold.view), nullptr);
    gTold.context = e.eglCreateContext(gTold.dpy, chosen[0], EGL_NO_CONTEXT, nullptr);
    if (gTold.surface == EGL_NO_SURFACE || gTold.context == EGL_NO_CONTEXT) return false;
    if (!e.eglMakeCurrent(gTold.dpy, gTold.surface, gTold.surface, gTold.context)) return false;

    util->debugPrint("told: GL_VENDOR [%s] GL_RENDERER [%s] GL_VERSION [%s] GL_EXTENSIONS [%s]",
                     Text(g.glGetString(GL_VENDOR)), Text(g.glGetString(GL_RENDERER)),
                     Text(g.glGetString(GL_VERSION)), Text(g.glGetString(GL_EXTENSIONS)));
    GLint redBits = -1;
    g.glGetIntegerv(GL_RED_BITS, &redBits);
    util->debugPrint("told: GL_RED_BITS %d", redBits);

    const auto drawTex = e.eglGetProcAddress("glDrawTexiOES");
    // Only the first two names are compared with the interface tables; the other four pass null
    // and so read "null" or "an entry".
    util->debugPrint("told: eglGetProcAddress glClear %s, eglSwapBuffers %s, glDrawTexiOES %s, "
                     "glQueryMatrixxOES %s, glGenBuffers %s, eglBindAPI %s",
                     Entry(e.eglGetProcAddress("glClear"), reinterpret_cast<const void*>(g.glClear)),
                     Entry(e.eglGetProcAddress("eglSwapBuffers"), reinterpret_cast<const void*>(e.eglSwapBuffers)),
                     Entry(drawTex, nullptr), Entry(e.eglGetProcAddress("glQueryMatrixxOES"), nullptr),
                     Entry(e.eglGetProcAddress("glGenBuffers"), nullptr),
                     Entry(e.eglGetProcAddress("eglBindAPI"), nullptr));
    if (drawTex) {
        gTold.drawTex = reinterpret_cast<void (*)(GLint, GLint, GLint, GLint, GLint)>(drawTex);
        g.glGenTextures(1, &gTold.texture);
        g.glBindTexture(GL_TEXTURE_2D, gTold.texture);
        // Each row is 6 bytes. Under the default alignment of 4 it would be taken as 8, and the
        // upload would read 8 + 6 = 14 bytes from the 12-byte array.
        g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, kGreen);
        // Only level 0 is uploaded, and the default minifying filter expects mipmaps, so without
        // GL_NEAREST the texture would be incomplete and not be applied.
        g.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        g.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return true;
}

void TearDown() {
    if (gTold.egl) {
        const EGLInterfaceOps& e = *gTold.egl->ops;
        // The texture goes first because deleting it needs the context still current.
        if (gTold.texture) gTold.gl->ops->glDeleteTextures(1, &gTold.texture);
        // A context or surface that is still current is only marked for deletion, so both are
        // unbound before they are destroyed.
        e.eglMakeCurrent(gTold.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (gTold.context != EGL_NO_CONTEXT) e.eglDestroyContext(gTold.dpy, gTold.context);
        if (gTold.surface != EGL_NO_SURFACE) e.eglDestroySurface(gTold.dpy, gTold.surface);
        if (gTold.dpy != EGL_NO_DISPLAY) e.eglTerminate(gTold.dpy);
        gTold.egl->ops->Release(gTold.egl);
    }
    if (gTold.gl) gTold.gl->ops->Release(gTold.gl);
    if (gTold.view) gTold.view->ops->Release(gTold.view);
    if (gTold.screen) gTold.screen->ops->Release(gTold.screen);
    if (gTold.display) gTold.display->ops->Release(gTold.display);
    // With the fields back at their defaults, a second call finds nothing to release, as when
    // HostileOnRelease follows a failed start.
    gTold = Told{};
}

}  // namespace

extern "C" {

void HostileOnStart(Hostile* applet) {
    if (!BringUp(applet)) {
        applet->util->debugPrint("told: the bring-up failed");
        TearDown();
    }
}

void HostileOnFrame(Hostile*) {
    if (gTold.surface == EGL_NO_SURFACE) return;
    const GLInterfaceOps& g = *gTold.gl->ops;
    // Fixed point with 16 fraction bits: 0x10000 is 1.0 and 0x8000 is 0.5.
    g.glClearColorx(0x10000, 0x8000, 0, 0x10000);  // orange
    g.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (gTold.drawTex) {
        g.glEnable(GL_TEXTURE_2D);
        // Window coordinates start at the lower left, so x 0 and half the width cover the left
        // side; a view 240 wide gives 120, and so does one 241 wide.
        gTold.drawTex(0, 0, 0, gTold.view->width / 2, gTold.view->height);
    }
    gTold.egl->ops->eglSwapBuffers(gTold.dpy, gTold.surface);
}

void HostileOnRelease(Hostile*) { TearDown(); }
}
