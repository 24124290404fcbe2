// The base of the frame applets, on the static applet skeleton: the
// display, the device bitmap and its view from the start event to the
// release, EGL on the view when asked, and the helpers.
#include "frames_applet.h"

#include "support/static_applet.h"

namespace {

// The hooks at the end take no applet pointer, so they all reach this one instance. Timers carry
// its address as their data, which is why resetting it assigns in place.
FramesApplet gApplet;

// Holding nothing of its own yet: as loaded, and again after the release.
FramesApplet Fresh(Shell* shell, const UtilityTable* util) {
    // Values go by position, in the order FramesApplet declares its fields, so a field added or
    // moved there must be matched here.
    return FramesApplet{shell, util, nullptr, nullptr, nullptr, nullptr, nullptr,
                        EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_CONTEXT, 0};
}

// A failure returns at once and undoes nothing. Each handle is stored in the applet as soon as it
// is obtained, so TearDown can tell how far this got.
bool BringUpGL(FramesApplet* a) {
    void* object = nullptr;
    if (a->shell->ops->CreateInstance(a->shell, PF_CLASS_GL, &object) != 0) return false;
    a->gl = static_cast<GLInterface*>(object);
    if (a->shell->ops->CreateInstance(a->shell, PF_CLASS_EGL, &object) != 0) return false;
    a->egl = static_cast<EGLInterface*>(object);
    const EGLInterfaceOps& egl = *a->egl->ops;
    a->dpy = egl.eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(a->display));
    EGLint major = 0, minor = 0, count = 0;
    EGLConfig config = nullptr;
    // eglGetConfigs can succeed and still report no configs, which would leave config null, hence
    // the test of count.
    if (a->dpy == EGL_NO_DISPLAY || !egl.eglInitialize(a->dpy, &major, &minor) ||
        !egl.eglGetConfigs(a->dpy, &config, 1, &count) || count < 1)
        return false;
    a->surface = egl.eglCreateWindowSurface(a->dpy, config, reinterpret_cast<EGLNativeWindowType>(a->view), nullptr);
    if (a->surface == EGL_NO_SURFACE) return false;
    a->context = egl.eglCreateContext(a->dpy, config, EGL_NO_CONTEXT, nullptr);
    if (a->context == EGL_NO_CONTEXT) return false;
    if (!egl.eglMakeCurrent(a->dpy, a->surface, a->surface, a->context)) return false;
    // GL calls act on the current context, so this has to follow eglMakeCurrent.
    a->gl->ops->glViewport(0, 0, a->view->width, a->view->height);
    return true;
}

bool Start(FramesApplet* a) {
    void* object = nullptr;
    if (a->shell->ops->CreateInstance(a->shell, PF_CLASS_DISPLAY, &object) != 0) return false;
    a->display = static_cast<Display*>(object);
    if (a->display->ops->GetDeviceBitmap(a->display, &a->screen) != 0) return false;
    if (a->screen->ops->QueryInterface(a->screen, PF_IID_DIB, &object) != 0) return false;
    a->view = static_cast<DibView*>(object);
    // GL comes after the view because the window surface is made on it, and before FramesOnStart
    // so that the applet's hook can already draw.
    if (FramesWantsGL() && !BringUpGL(a)) {
        a->util->debugPrint("frames: GL bring-up failed");
        return false;
    }
    FramesOnStart(a);
    return true;
}

// Releases in reverse order of dependence, testing each field so that a start that stopped halfway
// is handled too. The final reset makes a second call find nothing to release.
void TearDown(FramesApplet* a) {
    if (a->egl) {
        const EGLInterfaceOps& egl = *a->egl->ops;
        if (a->dpy != EGL_NO_DISPLAY) {
            // EGL puts off destroying a context or surface that is still current, so both are
            // unbound first.
            egl.eglMakeCurrent(a->dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (a->context != EGL_NO_CONTEXT) egl.eglDestroyContext(a->dpy, a->context);
            if (a->surface != EGL_NO_SURFACE) egl.eglDestroySurface(a->dpy, a->surface);
            egl.eglTerminate(a->dpy);
        }
        a->egl->ops->Release(a->egl);
    }
    if (a->gl) a->gl->ops->Release(a->gl);
    if (a->view) a->view->ops->Release(a->view);
    if (a->screen) a->screen->ops->Release(a->screen);
    if (a->display) a->display->ops->Release(a->display);
    *a = Fresh(a->shell, a->util);
}

void Load(Shell* shell, const UtilityTable* util) { gApplet = Fresh(shell, util); }
void Create(Shell* shell) { gApplet.shell = shell; }
bool8 OnStart() { return Start(&gApplet); }
bool8 OnKey(uint16_t key) { return FramesOnKey(&gApplet, key); }
void OnRelease() { TearDown(&gApplet); }

// Scales 0..255 to 16.16 fixed point, rounding to nearest: 255 gives exactly 65536 (1.0) and 128
// gives 32897.
GLfixed Channel(uint8_t c) { return static_cast<GLfixed>((c * 65536 + 127) / 255); }

}  // namespace

bool FramesSetTimer(FramesApplet* applet, int32_t ms, TimerCallback callback) {
    return applet->shell->ops->SetTimer(applet->shell, ms, callback, applet) == 0;
}

void FramesFill(FramesApplet* applet, int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    const DibView* view = applet->view;
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // The right edge comes from the unclipped x, so x = -5 with width 20 fills columns 0 to 14. A
    // rectangle wholly outside leaves an empty range and writes nothing.
    const int x1 = x + width > view->width ? view->width : x + width;
    const int y1 = y + height > view->height ? view->height : y + height;
    for (int row = y0; row < y1; ++row) {
        // Rows are pitch bytes apart, which need not equal width * 3.
        uint8_t* p = view->pixels + static_cast<long>(row) * view->pitch + x0 * 3;
        for (int col = x0; col < x1; ++col, p += 3) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}

void FramesText(FramesApplet* applet, const char* ascii, int x, int y) {
    uint16_t text[64];
    int n = 0;
    // Stops at 63 characters to leave room for the terminator; longer text is cut.
    for (; ascii[n] && n < 63; ++n) text[n] = static_cast<uint8_t>(ascii[n]);
    text[n] = 0;
    applet->display->ops->DrawText(applet->display, PF_FONT_NORMAL, text, -1, x, y, nullptr, 0);
}

void FramesUpdate(FramesApplet* applet) { applet->display->ops->Update(applet->display, 1); }

void FramesClear(FramesApplet* applet, uint8_t r, uint8_t g, uint8_t b) {
    const GLInterfaceOps& gl = *applet->gl->ops;
    gl.glClearColorx(Channel(r), Channel(g), Channel(b), 0x10000);
    gl.glClear(GL_COLOR_BUFFER_BIT);
}

void FramesSwap(FramesApplet* applet) { applet->egl->ops->eglSwapBuffers(applet->dpy, applet->surface); }

void FramesNumber(char* out, const char* prefix, uint32_t value) {
    int n = 0;
    // At most 20 prefix characters, 10 digits and the terminator make 31 bytes, within the 32 the
    // caller provides.
    for (; prefix[n] && n < 20; ++n) out[n] = prefix[n];
    char digits[11];
    int d = 0;
    do {
        // Digits come out lowest first, 47 as '7' then '4', and are copied back in reverse. The do
        // loop makes 0 print as "0".
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && d < 10);
    while (d) out[n++] = digits[--d];
    out[n] = 0;
}

extern "C" {

// Weak defaults let an applet leave out hooks it does not need: paint2d defines no FramesWantsGL
// and so runs without GL.
__attribute__((weak)) bool FramesWantsGL() { return false; }
__attribute__((weak)) void FramesOnStart(FramesApplet*) {}
__attribute__((weak)) bool FramesOnKey(FramesApplet*, uint16_t) { return false; }

}

const StaticAppletHooks kStaticAppletHooks = {Load, Create, OnStart, OnKey, OnRelease};
