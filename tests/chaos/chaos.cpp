// chaos: an applet whose whole behaviour is drawn from the run's random
// source, to try hsim's promises together rather than one at a time.
// Several timers of random periods are re-armed, replaced and left to lapse;
// blocks of random sizes are allocated, kept across frames and freed; each
// frame either draws with GL in random state (lighting, blending, fog,
// textures, client arrays and indices in its heap) or writes the device
// bitmap's pixels and shows them with the display's Update alone; text goes
// over both; keys change the colours and where the text goes.
//
// Every choice comes from the utility table's random(), which --seed sets:
// one hsim seed then drives the applet and the run alike, a recording
// carries it, a saved state carries where the source stands, and the
// handset's ARM build draws the same bytes (a seed from the environment
// would reach neither the ARM build nor a replay). Built with the kit alone,
// as an author builds an applet; it takes the screen's size from the device,
// whatever it is. Two draws are never arguments of one call: the order in
// which a call's arguments are worked out is the compiler's, and differs
// between the native and the ARM build.
#include <hsim/gl.h>

namespace {

constexpr GLfixed kOne = 0x10000;
constexpr int kTimerSlots = 4;     // each with two callbacks: up to 8 timers
constexpr int kKeptBlocks = 24;    // blocks kept across frames
constexpr uint32_t kKeptMax = 3000;  // bytes of one kept block at most
constexpr int kTextures = 3;

const UtilityTable* gUtil;

// A block of the heap, with the byte its contents were filled from so that
// a block that changed under the applet is told at its free.
struct Block {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint8_t fill = 0;
};

struct Chaos {
    Applet applet;  // first: the platform holds this Applet
    uint32_t refs = 0;
    Shell* shell = nullptr;  // one reference held
    Display* display = nullptr;
    GLInterface* gl = nullptr;
    EGLInterface* egl = nullptr;
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    bool drawing = false;  // the bring-up reached a current context
    uint16_t width = 0, height = 0;
    GLuint textures[kTextures] = {};
    GLenum formats[kTextures] = {};  // each texture's, which a sub-image must match
    int slots[kTimerSlots] = {};  // the timers' data: one address each
    Block kept[kKeptBlocks];
    uint32_t frame = 0;
    // What the keys change.
    uint8_t hue = 0;
    int32_t textX = 4, textY = 4;
    uint32_t presses = 0;
} gChaos;

uint32_t Rand() {
    uint8_t b[4];
    gUtil->random(b, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
uint32_t Below(uint32_t n) { return n ? Rand() % n : 0; }
bool Chance(uint32_t percent) { return Below(100) < percent; }
GLfixed Fixed(int32_t lo, int32_t hi) {  // a random 16.16 value in [lo, hi]
    return static_cast<GLfixed>(lo * kOne + static_cast<int32_t>(Below(static_cast<uint32_t>((hi - lo) * kOne) + 1)));
}
template <typename T, int N>
T Pick(const T (&values)[N]) {
    return values[Below(N)];
}

// ---- The heap ----------------------------------------------------------------

bool Fill(Block& block, uint32_t size) {
    block.bytes = static_cast<uint8_t*>(gUtil->alloc(size));
    if (!block.bytes) return false;  // the device's heap is full: go on without
    if (Chance(50)) gUtil->tag(block.bytes, __FILE__, __LINE__);
    block.size = size;
    block.fill = static_cast<uint8_t>(Rand());
    for (uint32_t i = 0; i < size; ++i) block.bytes[i] = static_cast<uint8_t>(block.fill + i);
    return true;
}

void Drop(Block& block) {
    if (!block.bytes) return;
    for (uint32_t i = 0; i < block.size; ++i)
        if (block.bytes[i] != static_cast<uint8_t>(block.fill + i)) {
            gUtil->debugPrint("chaos: a kept block of %u bytes changed at byte %u", block.size, i);
            break;
        }
    gUtil->free(block.bytes);
    block = Block{};
}

// Some blocks made, some given back, the rest kept for later frames.
void ChurnHeap() {
    for (uint32_t n = Below(6); n > 0; --n) {
        Block& block = gChaos.kept[Below(kKeptBlocks)];
        if (block.bytes)
            Drop(block);
        else
            Fill(block, 1 + Below(kKeptMax));
    }
}

// ---- Timers ------------------------------------------------------------------

void OnTick(void* data);
void OnTock(void* data);

// A slot's timer set to a random period, 0 to 2000 ms, with one of the two
// callbacks: the same callback and slot replaces the one pending. The
// platform cancels nothing: a timer that is not set again lapses.
void Arm(int slot) {
    const int32_t ms = Chance(10) ? 0 : static_cast<int32_t>(Below(2001));
    gChaos.shell->ops->SetTimer(gChaos.shell, ms, Chance(50) ? OnTick : OnTock, &gChaos.slots[slot]);
}

// ---- Drawing -----------------------------------------------------------------

void DrawTextLine() {
    static const char16_t kFormat[] = u"#%d %s %c";
    static const char16_t* const kWords[] = {u"chaos", u"caf\u00e9", u"\u03bb x", u"", u"tick tock",
                                             u"\U0001F600 wide"};
    uint16_t text[48];
    const char16_t* word = Pick(kWords);
    const int letter = 'A' + static_cast<int>(Below(26));
    gUtil->wideFormat(text, 48, reinterpret_cast<const uint16_t*>(kFormat), static_cast<int>(gChaos.frame),
                      reinterpret_cast<const uint16_t*>(word), letter);
    const Rect background = {static_cast<int16_t>(gChaos.textX), static_cast<int16_t>(gChaos.textY), 90, 16};
    gChaos.display->ops->DrawText(gChaos.display, PF_FONT_NORMAL, text, -1, gChaos.textX, gChaos.textY,
                                  Chance(30) ? &background : nullptr, 0);
    // Now and then a second line anywhere, partly or wholly off the screen.
    if (Chance(25)) {
        const int32_t at[3] = {static_cast<int32_t>(Below(8)), static_cast<int32_t>(Below(gChaos.width + 80u)) - 40,
                               static_cast<int32_t>(Below(gChaos.height + 80u)) - 40};
        gChaos.display->ops->DrawText(gChaos.display, PF_FONT_NORMAL, text, at[0], at[1], at[2], nullptr, 0);
    }
}

// A frame of pixels: rectangles written into the device bitmap's view, shown
// by Update with no GL call.
void Draw2D() {
    // Said where GL is up, for the tests to tell these frames from GL's.
    if (gChaos.drawing) gUtil->debugPrint("chaos: pixels");
    Bitmap* bitmap = nullptr;
    void* out = nullptr;
    if (gChaos.display->ops->GetDeviceBitmap(gChaos.display, &bitmap) != 0 || !bitmap) return;
    if (bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &out) == 0 && out) {
        DibView* view = static_cast<DibView*>(out);
        if (view->depth == 24)
            for (uint32_t n = 1 + Below(6); n > 0; --n) {
                const uint32_t x0 = Below(view->width), y0 = Below(view->height);
                const uint32_t x1 = x0 + Below(view->width - x0) + 1, y1 = y0 + Below(view->height - y0) + 1;
                const uint8_t r = static_cast<uint8_t>(Rand() + gChaos.hue), g = static_cast<uint8_t>(Rand()),
                              b = static_cast<uint8_t>(Rand());
                for (uint32_t y = y0; y < y1; ++y) {
                    uint8_t* row = view->pixels + static_cast<int32_t>(y) * view->pitch;
                    for (uint32_t x = x0; x < x1; ++x) {
                        row[x * 3] = r;
                        row[x * 3 + 1] = g;
                        row[x * 3 + 2] = b;
                    }
                }
            }
        DrawTextLine();
        gChaos.display->ops->Update(gChaos.display, 1);
        view->ops->Release(view);
    }
    bitmap->ops->Release(bitmap);
}

bool Toggle(GLenum cap, uint32_t percent) {
    const bool on = Chance(percent);
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
    return on;
}

// A texture's pixels, random, from a block of the heap given back at once.
void UploadTexture(int index, bool whole) {
    static const int kSizes[] = {8, 16, 32, 64};
    const int w = Pick(kSizes), h = Pick(kSizes);
    static const GLenum kFormats[] = {GL_RGB, GL_RGBA, GL_LUMINANCE};
    const GLenum format = whole ? Pick(kFormats) : gChaos.formats[index];
    Block block;
    if (!Fill(block, static_cast<uint32_t>(w * h * 4))) return;
    for (uint32_t i = 0; i < block.size; ++i) block.bytes[i] = static_cast<uint8_t>(Rand() >> 24);
    glBindTexture(GL_TEXTURE_2D, gChaos.textures[index]);
    if (whole) {
        glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, Chance(50) ? GL_LINEAR : GL_NEAREST);
        glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, Chance(50) ? GL_LINEAR : GL_NEAREST);
        glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Chance(50) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, block.bytes);
        gChaos.formats[index] = format;
    } else {
        // Into a texture whose size this frame does not know: a corner of
        // the smallest size any of them has.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, format, GL_UNSIGNED_BYTE, block.bytes);
    }
    // Its block changed since Fill: give it back without the check.
    gUtil->free(block.bytes);
}

// One batch of primitives from client arrays in one heap block: positions
// (fixed or short), and at random colours, normals, texture coordinates and
// indices. The block is kept for a later frame now and then.
void DrawBatch() {
    static const GLenum kModes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_LINES,
                                    GL_LINE_STRIP, GL_LINE_LOOP,     GL_POINTS};
    const GLenum mode = Pick(kModes);
    const uint32_t vertices = 3 + Below(58);
    const bool shortPositions = Chance(40), colours = Chance(60), normals = Chance(50), texcoords = Chance(50);
    const bool indexed = Chance(50), shortIndices = Chance(50);
    const uint32_t indexCount = 3 + Below(90);
    // The layout: positions, colours, normals, texture coordinates, indices.
    const uint32_t positionBytes = vertices * (shortPositions ? 6u : 12u);
    const uint32_t colourAt = (positionBytes + 3) & ~3u, normalAt = colourAt + vertices * 4;
    const uint32_t texAt = (normalAt + vertices * 3 + 3) & ~3u, indexAt = texAt + vertices * 8;
    Block block;
    if (!Fill(block, indexAt + indexCount * 2)) return;
    uint8_t* base = block.bytes;
    for (uint32_t v = 0; v < vertices; ++v) {
        if (shortPositions) {
            int16_t* p = reinterpret_cast<int16_t*>(base) + v * 3;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<int16_t>(static_cast<int32_t>(Below(5)) - 2);
        } else {
            GLfixed* p = reinterpret_cast<GLfixed*>(base) + v * 3;
            for (int c = 0; c < 3; ++c) p[c] = Fixed(-2, 2);
        }
        uint8_t* colour = base + colourAt + v * 4;
        for (int c = 0; c < 4; ++c) colour[c] = static_cast<uint8_t>(Rand() + (c == 0 ? gChaos.hue : 0));
        int8_t* normal = reinterpret_cast<int8_t*>(base + normalAt) + v * 3;
        for (int c = 0; c < 3; ++c) normal[c] = static_cast<int8_t>(Rand());
        GLfixed* tex = reinterpret_cast<GLfixed*>(base + texAt) + v * 2;
        tex[0] = Fixed(-1, 2);
        tex[1] = Fixed(-1, 2);
    }
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (shortIndices)
            reinterpret_cast<uint16_t*>(base + indexAt)[i] = static_cast<uint16_t>(Below(vertices));
        else
            base[indexAt + i] = static_cast<uint8_t>(Below(vertices));
    }

    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, shortPositions ? GL_SHORT : GL_FIXED, 0, base);
    if (colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, base + colourAt);
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
        const GLfixed c[4] = {Fixed(0, 1), Fixed(0, 1), Fixed(0, 1), Fixed(0, 1)};
        glColor4x(c[0], c[1], c[2], c[3]);
    }
    if (normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, base + normalAt);
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
        glNormal3x(0, 0, kOne);
    }
    if (texcoords) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FIXED, 0, base + texAt);
    } else {
        // GL leaves the current values of an array's draw undefined: set
        // what a draw without the array reads.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        const GLfixed st[2] = {Fixed(0, 1), Fixed(0, 1)};
        glMultiTexCoord4x(GL_TEXTURE0, st[0], st[1], 0, kOne);
    }
    if (mode == GL_POINTS) glPointSizex(Fixed(1, 6));
    if (mode == GL_LINES || mode == GL_LINE_STRIP || mode == GL_LINE_LOOP) glLineWidthx(Fixed(1, 4));
    if (indexed)
        glDrawElements(mode, static_cast<GLsizei>(indexCount), shortIndices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE,
                       base + indexAt);
    else
        glDrawArrays(mode, 0, static_cast<GLsizei>(vertices));
    // The arrays point into a block that may be freed: no draw reads them
    // before the next batch points them anew.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    Block& slot = gChaos.kept[Below(kKeptBlocks)];
    if (Chance(20) && !slot.bytes) {
        // Kept as it now stands; its first byte is checked at its free.
        slot.bytes = block.bytes;
        slot.size = 1;
        slot.fill = block.bytes[0];
    } else {
        gUtil->free(block.bytes);
    }
}

void DrawGL() {
    const GLfixed clear[2] = {Fixed(0, 1), Fixed(0, 1)};
    glClearColorx(static_cast<GLfixed>((gChaos.hue * kOne) / 255), clear[0], clear[1], kOne);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Toggle(GL_DEPTH_TEST, 60);
    Toggle(GL_CULL_FACE, 30);
    if (Chance(50)) glFrontFace(Chance(50) ? GL_CCW : GL_CW);
    glShadeModel(Chance(50) ? GL_SMOOTH : GL_FLAT);
    static const GLenum kSources[] = {GL_ONE, GL_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO};
    static const GLenum kDestinations[] = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_COLOR, GL_ZERO};
    Toggle(GL_BLEND, 40);
    const GLenum source = Pick(kSources);
    glBlendFunc(source, Pick(kDestinations));
    Toggle(GL_ALPHA_TEST, 20);
    glAlphaFuncx(GL_GREATER, Fixed(0, 1));
    // Said, as the frames of pixels are, for the tests.
    if (Toggle(GL_LIGHTING, 40)) gUtil->debugPrint("chaos: lit");
    Toggle(GL_LIGHT0, 80);
    const GLfixed light[4] = {Fixed(-2, 2), Fixed(-2, 2), Fixed(0, 3), Chance(50) ? 0 : kOne};
    glLightxv(GL_LIGHT0, GL_POSITION, light);
    const GLfixed diffuse[4] = {Fixed(0, 1), Fixed(0, 1), Fixed(0, 1), kOne};
    glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, diffuse);
    Toggle(GL_FOG, 20);
    glFogx(GL_FOG_MODE, Chance(50) ? GL_LINEAR : GL_EXP);
    glFogx(GL_FOG_END, Fixed(2, 10));
    Toggle(GL_TEXTURE_2D, 50);
    glBindTexture(GL_TEXTURE_2D, gChaos.textures[Below(kTextures)]);
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, Chance(50) ? GL_MODULATE : GL_REPLACE);
    if (Chance(10)) {
        const int texture = static_cast<int>(Below(kTextures));
        UploadTexture(texture, Chance(30));
    }
    Toggle(GL_SCISSOR_TEST, 15);
    const GLint box[4] = {static_cast<GLint>(Below(gChaos.width)), static_cast<GLint>(Below(gChaos.height)),
                          static_cast<GLint>(Below(gChaos.width) + 1), static_cast<GLint>(Below(gChaos.height) + 1)};
    glScissor(box[0], box[1], box[2], box[3]);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const GLfixed aspect = static_cast<GLfixed>(int64_t{gChaos.width} * kOne / gChaos.height);
    if (Chance(70))
        glFrustumx(-aspect / 2, aspect / 2, -kOne / 2, kOne / 2, kOne, 20 * kOne);
    else
        glOrthox(-2 * aspect, 2 * aspect, -2 * kOne, 2 * kOne, -10 * kOne, 10 * kOne);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfixed move[3] = {Fixed(-1, 1), Fixed(-1, 1), -Fixed(4, 8)};
    glTranslatex(move[0], move[1], move[2]);
    for (uint32_t n = 1 + Below(3); n > 0; --n) {
        glPushMatrix();
        const GLfixed turn[3] = {Fixed(0, 359), Fixed(-1, 1), Fixed(-1, 1)};
        glRotatex(turn[0], turn[1], turn[2], kOne);
        if (Chance(30)) {
            const GLfixed scale[2] = {Fixed(0, 2) + kOne / 4, Fixed(0, 2) + kOne / 4};
            glScalex(scale[0], scale[1], kOne);
        }
        DrawBatch();
        glPopMatrix();
    }
    DrawTextLine();
    eglSwapBuffers(gChaos.dpy, gChaos.surface);
}

// ---- Frames ------------------------------------------------------------------

// Every timer is a frame: the heap churns, other timers are set or replaced,
// this one set again (slot 0's always, so the run goes on), then the frame
// drawn with GL or in pixels.
void OnFrame(int* slot) {
    const int self = static_cast<int>(slot - gChaos.slots);
    ++gChaos.frame;
    if (self == 0 || Chance(70)) Arm(self);
    if (Chance(30)) Arm(static_cast<int>(Below(kTimerSlots)));
    ChurnHeap();
    if (gChaos.drawing && Chance(75))
        DrawGL();
    else
        Draw2D();
}
void OnTick(void* data) { OnFrame(static_cast<int*>(data)); }
void OnTock(void* data) { OnFrame(static_cast<int*>(data)); }

// ---- Start and stop ----------------------------------------------------------

// The display always; GL and EGL as spin brings them up. A GL step that
// fails leaves the pixel frames alone.
void Start() {
    Shell* shell = gChaos.shell;
    void* out = nullptr;
    if (shell->ops->CreateInstance(shell, PF_CLASS_DISPLAY, &out) != 0 || !out)
        return gUtil->debugPrint("chaos: no display");
    gChaos.display = static_cast<Display*>(out);
    DeviceInfo info = {};
    info.size = sizeof info;
    shell->ops->GetDeviceInfo(shell, &info);
    gChaos.width = info.width ? info.width : 1;
    gChaos.height = info.height ? info.height : 1;
    gUtil->debugPrint("chaos: %ux%u", gChaos.width, gChaos.height);
    for (int slot = 0; slot < kTimerSlots; ++slot) Arm(slot);

    if (shell->ops->CreateInstance(shell, PF_CLASS_GL, &out) == 0) gChaos.gl = static_cast<GLInterface*>(out);
    if (shell->ops->CreateInstance(shell, PF_CLASS_EGL, &out) == 0) gChaos.egl = static_cast<EGLInterface*>(out);
    if (!gChaos.gl || !gChaos.egl) return gUtil->debugPrint("chaos: no GL or EGL: pixels only");
    SetGLInterface(gChaos.gl);
    SetEGLInterface(gChaos.egl);
    gChaos.dpy = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(gChaos.display));
    EGLConfig config = nullptr;
    EGLint count = 0;
    Bitmap* screen = nullptr;
    void* view = nullptr;
    if (!eglInitialize(gChaos.dpy, nullptr, nullptr) || !eglGetConfigs(gChaos.dpy, &config, 1, &count) ||
        count < 1 || gChaos.display->ops->GetDeviceBitmap(gChaos.display, &screen) != 0)
        return gUtil->debugPrint("chaos: EGL did not start: pixels only");
    if (screen->ops->QueryInterface(screen, PF_IID_DIB, &view) == 0) {
        gChaos.surface =
            eglCreateWindowSurface(gChaos.dpy, config, reinterpret_cast<EGLNativeWindowType>(view), nullptr);
        static_cast<DibView*>(view)->ops->Release(static_cast<DibView*>(view));
    }
    screen->ops->Release(screen);
    gChaos.context = eglCreateContext(gChaos.dpy, config, EGL_NO_CONTEXT, nullptr);
    if (gChaos.surface == EGL_NO_SURFACE || !eglMakeCurrent(gChaos.dpy, gChaos.surface, gChaos.surface, gChaos.context))
        return gUtil->debugPrint("chaos: no window surface or context: pixels only");
    gChaos.drawing = true;
    glViewport(0, 0, gChaos.width, gChaos.height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(kTextures, gChaos.textures);
    for (int t = 0; t < kTextures; ++t) UploadTexture(t, true);
}

// Gives back everything Start and the frames took, whatever step it reached.
void Stop() {
    for (Block& block : gChaos.kept) Drop(block);
    if (gChaos.drawing) glDeleteTextures(kTextures, gChaos.textures);
    if (gChaos.egl) {
        eglMakeCurrent(gChaos.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (gChaos.context != EGL_NO_CONTEXT) eglDestroyContext(gChaos.dpy, gChaos.context);
        if (gChaos.surface != EGL_NO_SURFACE) eglDestroySurface(gChaos.dpy, gChaos.surface);
        if (gChaos.dpy != EGL_NO_DISPLAY) eglTerminate(gChaos.dpy);
        gChaos.egl->ops->Release(gChaos.egl);
    }
    if (gChaos.gl) gChaos.gl->ops->Release(gChaos.gl);
    if (gChaos.display) gChaos.display->ops->Release(gChaos.display);
}

// Keys: up and down turn the colours, left and right move the text, any
// other key sends the text down a line.
bool8 OnKey(uint32_t key) {
    ++gChaos.presses;
    switch (key) {
    case PF_KEY_UP: gChaos.hue = static_cast<uint8_t>(gChaos.hue + 40); break;
    case PF_KEY_DOWN: gChaos.hue = static_cast<uint8_t>(gChaos.hue - 40); break;
    case PF_KEY_LEFT: gChaos.textX -= 12; break;
    case PF_KEY_RIGHT: gChaos.textX += 12; break;
    default: gChaos.textY = (gChaos.textY + 16) % (gChaos.height ? gChaos.height : 1); break;
    }
    return 1;
}

// ---- The applet and module objects the platform calls -------------------------

uint32_t AppletAddRef(Applet*) { return ++gChaos.refs; }
uint32_t AppletRelease(Applet*) {
    if (--gChaos.refs > 0) return gChaos.refs;
    Stop();
    gChaos.shell->ops->Release(gChaos.shell);
    return 0;
}
bool8 AppletHandleEvent(Applet*, uint32_t code, uint32_t param1, uint32_t) {
    switch (code & 0xFFFF) {
    case PF_EVT_START: Start(); return 1;
    case PF_EVT_KEY_PRESS: return OnKey(param1 & 0xFFFF);
    case PF_EVT_KEY_RELEASE: case PF_EVT_STOP: case PF_EVT_SUSPEND: case PF_EVT_RESUME: return 1;
    default: return 0;
    }
}
const AppletOps kAppletOps = {AppletAddRef, AppletRelease, AppletHandleEvent};

uint32_t gModuleRefs;
uint32_t ModuleAddRef(Module*) { return ++gModuleRefs; }
uint32_t ModuleRelease(Module*) { return --gModuleRefs; }
int32_t ModuleCreateInstance(Module*, Shell* shell, uint32_t classId, Applet** out) {
    if (classId != PF_CLASS_APPLET || gChaos.refs != 0) return 1;
    gChaos = Chaos{};
    gChaos.applet.ops = &kAppletOps;
    gChaos.refs = 1;
    gChaos.shell = shell;
    shell->ops->AddRef(shell);
    *out = &gChaos.applet;
    return 0;
}
void ModuleFreeResources(Module*) {}
const ModuleOps kModuleOps = {ModuleAddRef, ModuleRelease, ModuleCreateInstance, ModuleFreeResources};
Module gModule = {&kModuleOps};

}  // namespace

HSIM_EXPORT int32_t AEEMod_Load(Shell*, const UtilityTable* util, Module** out) {
    if (!util || !out) return 1;
    gUtil = util;
    gModuleRefs = 1;
    *out = &gModule;
    return 0;
}
