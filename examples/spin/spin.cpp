// spin: a lit, textured cube turning in front of the camera, with the frame
// number drawn over the picture in the display's text. Built with the hsim
// kit alone: <hsim/gl.h> and its forwarder library (hsim::gl, or
// pkg-config hsim); the texture comes from spin.bar beside the module.
#include <hsim/gl.h>

namespace {

constexpr GLfixed kOne = 0x10000;  // 1.0 in GL's 16.16 fixed point
constexpr int32_t kFrameMs = 33;   // one frame a timer expiry, 30 a second

// Everything the applet holds; one instance, in static storage, so it
// needs no heap (and so leaks none).
struct Spin {
    Applet applet;  // first: the platform holds this Applet
    uint32_t refs = 0;
    Shell* shell = nullptr;  // one reference held
    Display* display = nullptr;
    GLInterface* gl = nullptr;
    EGLInterface* egl = nullptr;
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint texture = 0;
    uint32_t frame = 0;
} gSpin;
const UtilityTable* gUtil;

// The cube: four corners a face, each with its face's normal and a corner of
// the texture; two triangles a face, counter-clockwise from outside.
GLbyte gPositions[24][3], gNormals[24][3], gTexCoords[24][2];
GLubyte gIndices[36];

void BuildCube() {
    const int corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2, u = (axis + 1) % 3, v = (axis + 2) % 3, sign = face % 2 ? -1 : 1;
        for (int c = 0; c < 4; ++c) {
            const int n = face * 4 + c;
            gPositions[n][axis] = static_cast<GLbyte>(sign);
            gPositions[n][u] = static_cast<GLbyte>(corners[c][0] * sign);  // mirrored on the far side
            gPositions[n][v] = static_cast<GLbyte>(corners[c][1]);
            gNormals[n][axis] = static_cast<GLbyte>(127 * sign);            // bytes: 127 is 1.0
            gTexCoords[n][0] = static_cast<GLbyte>(corners[c][0] > 0);
            gTexCoords[n][1] = static_cast<GLbyte>(corners[c][1] > 0);
        }
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i) gIndices[face * 6 + i] = static_cast<GLubyte>(face * 4 + order[i]);
    }
}

// Texture 1 of spin.bar. hsim's views are stored bottom-up (a negative
// pitch, rows padded to 4 bytes), as glTexImage2D reads them from the
// lowest address: the bottom row.
void LoadTexture() {
    glGenTextures(1, &gSpin.texture);
    glBindTexture(GL_TEXTURE_2D, gSpin.texture);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    Bitmap* bitmap = gSpin.shell->ops->LoadResBitmap(gSpin.shell, "spin.bar", 1, PF_RESTYPE_BITMAP);
    if (!bitmap) return gUtil->debugPrint("spin: no texture in spin.bar");
    void* out = nullptr;
    if (bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &out) == 0) {
        DibView* view = static_cast<DibView*>(out);
        if (view->depth == 24 && view->pitch < 0)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, view->width, view->height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         view->pixels + view->pitch * (view->height - 1));
        view->ops->Release(view);
    }
    bitmap->ops->Release(bitmap);
}

// The frame timer: turn, draw, write the frame number over it, show.
void OnFrame(void*) {
    gSpin.shell->ops->SetTimer(gSpin.shell, kFrameMs, OnFrame, nullptr);
    const uint32_t frame = ++gSpin.frame;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatex(0, 0, -5 * kOne);
    glRotatex(static_cast<GLfixed>(frame * 2 % 360) * kOne, 0, kOne, 0);
    glRotatex(static_cast<GLfixed>(frame * 3 % 360) * kOne, kOne, 0, 0);
    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_BYTE, gIndices);

    static const char16_t kFormat[] = u"frame %d";
    uint16_t text[32];
    gUtil->wideFormat(text, 32, reinterpret_cast<const uint16_t*>(kFormat), static_cast<int>(frame));
    gSpin.display->ops->DrawText(gSpin.display, PF_FONT_NORMAL, text, -1, 4, 4, nullptr, 0);
    gSpin.display->ops->Update(gSpin.display, 1);
    eglSwapBuffers(gSpin.dpy, gSpin.surface);
}

// The display, GL and EGL on the screen's bitmap; the scene's fixed state;
// the first frame's timer. A step that fails says so in the log, and no
// frame follows.
void Start() {
    Shell* shell = gSpin.shell;
    void* out = nullptr;
    if (shell->ops->CreateInstance(shell, PF_CLASS_DISPLAY, &out) == 0) gSpin.display = static_cast<Display*>(out);
    if (shell->ops->CreateInstance(shell, PF_CLASS_GL, &out) == 0) gSpin.gl = static_cast<GLInterface*>(out);
    if (shell->ops->CreateInstance(shell, PF_CLASS_EGL, &out) == 0) gSpin.egl = static_cast<EGLInterface*>(out);
    SetGLInterface(gSpin.gl);  // every gl... and egl... call goes to these from now on
    SetEGLInterface(gSpin.egl);
    if (!gSpin.display || !gSpin.gl || !gSpin.egl) return gUtil->debugPrint("spin: no display, GL or EGL");

    gSpin.dpy = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(gSpin.display));
    EGLConfig config = nullptr;
    EGLint count = 0;
    Bitmap* screen = nullptr;
    void* view = nullptr;
    if (!eglInitialize(gSpin.dpy, nullptr, nullptr) || !eglGetConfigs(gSpin.dpy, &config, 1, &count) ||
        count < 1 || gSpin.display->ops->GetDeviceBitmap(gSpin.display, &screen) != 0)
        return gUtil->debugPrint("spin: EGL did not start");
    // The window is a view of the screen's bitmap; the surface keeps it.
    if (screen->ops->QueryInterface(screen, PF_IID_DIB, &view) == 0) {
        gSpin.surface = eglCreateWindowSurface(gSpin.dpy, config, reinterpret_cast<EGLNativeWindowType>(view), nullptr);
        static_cast<DibView*>(view)->ops->Release(static_cast<DibView*>(view));
    }
    screen->ops->Release(screen);
    gSpin.context = eglCreateContext(gSpin.dpy, config, EGL_NO_CONTEXT, nullptr);
    if (gSpin.surface == EGL_NO_SURFACE || !eglMakeCurrent(gSpin.dpy, gSpin.surface, gSpin.surface, gSpin.context))
        return gUtil->debugPrint("spin: no window surface or context");

    DeviceInfo info = {};
    info.size = sizeof info;
    shell->ops->GetDeviceInfo(shell, &info);
    glViewport(0, 0, info.width, info.height);
    glMatrixMode(GL_PROJECTION);
    const GLfixed halfWidth = static_cast<GLfixed>(int64_t{info.width} * kOne / 2 / info.height);
    glFrustumx(-halfWidth, halfWidth, -kOne / 2, kOne / 2, kOne, 20 * kOne);
    glMatrixMode(GL_MODELVIEW);
    glClearColorx(kOne / 10, kOne / 10, kOne / 5, kOne);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);  // one white light from the upper left, behind the camera
    glEnable(GL_LIGHT0);
    const GLfixed direction[4] = {-kOne, kOne, 2 * kOne, 0};
    glLightxv(GL_LIGHT0, GL_POSITION, direction);
    glEnable(GL_TEXTURE_2D);
    LoadTexture();
    BuildCube();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_BYTE, 0, gPositions);
    glNormalPointer(GL_BYTE, 0, gNormals);
    glTexCoordPointer(2, GL_BYTE, 0, gTexCoords);
    shell->ops->SetTimer(shell, kFrameMs, OnFrame, nullptr);
}

// Gives back everything Start took, whatever step it reached.
void Stop() {
    if (gSpin.texture) glDeleteTextures(1, &gSpin.texture);
    if (gSpin.egl) {
        eglMakeCurrent(gSpin.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (gSpin.context != EGL_NO_CONTEXT) eglDestroyContext(gSpin.dpy, gSpin.context);
        if (gSpin.surface != EGL_NO_SURFACE) eglDestroySurface(gSpin.dpy, gSpin.surface);
        if (gSpin.dpy != EGL_NO_DISPLAY) eglTerminate(gSpin.dpy);
        gSpin.egl->ops->Release(gSpin.egl);
    }
    if (gSpin.gl) gSpin.gl->ops->Release(gSpin.gl);
    if (gSpin.display) gSpin.display->ops->Release(gSpin.display);
}

// ---- The applet and module objects the platform calls -----------------------

uint32_t AppletAddRef(Applet*) { return ++gSpin.refs; }
uint32_t AppletRelease(Applet*) {
    if (--gSpin.refs > 0) return gSpin.refs;
    Stop();
    gSpin.shell->ops->Release(gSpin.shell);
    return 0;
}
bool8 AppletHandleEvent(Applet*, uint32_t code, uint32_t, uint32_t) {
    switch (code & 0xFFFF) {
    case PF_EVT_START: Start(); return 1;
    case PF_EVT_STOP: case PF_EVT_SUSPEND: case PF_EVT_RESUME: return 1;
    default: return 0;  // keys: this applet takes none
    }
}
const AppletOps kAppletOps = {AppletAddRef, AppletRelease, AppletHandleEvent};

uint32_t gModuleRefs;
uint32_t ModuleAddRef(Module*) { return ++gModuleRefs; }
uint32_t ModuleRelease(Module*) { return --gModuleRefs; }
int32_t ModuleCreateInstance(Module*, Shell* shell, uint32_t classId, Applet** out) {
    if (classId != PF_CLASS_APPLET || gSpin.refs != 0) return 1;
    gSpin = Spin{{&kAppletOps}, 1, shell};
    shell->ops->AddRef(shell);
    *out = &gSpin.applet;
    return 0;
}
void ModuleFreeResources(Module*) {}
const ModuleOps kModuleOps = {ModuleAddRef, ModuleRelease, ModuleCreateInstance, ModuleFreeResources};
Module gModule = {&kModuleOps};

}  // namespace

// The module's one entry: keep the utilities, hand over the module object.
HSIM_EXPORT int32_t AEEMod_Load(Shell*, const UtilityTable* util, Module** out) {
    if (!util || !out) return 1;
    gUtil = util;
    gModuleRefs = 1;
    *out = &gModule;
    return 0;
}
