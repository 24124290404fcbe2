// dots: a 2D applet. The arrow keys move a marker over a grid of dots, and
// every dot it has been on stays lit. Each frame writes the whole picture
// into the device bitmap's pixels, draws a line of text over it and shows
// it with the display's Update: no GL, no EGL. Built with <hsim/platform.h>
// alone; the lit dots are one byte a cell from the platform's heap.
#include <hsim/platform.h>

namespace {

constexpr int32_t kFrameMs = 33;  // one frame a timer expiry, 30 a second
constexpr int kCell = 20;         // pixels a dot's cell is wide and high
constexpr int kBar = 20;          // the text line's bar at the top

// Everything the applet holds, in static storage: one instance.
struct Dots {
    Applet applet;  // first: the platform holds this Applet
    uint32_t refs = 0;
    Shell* shell = nullptr;  // one reference held
    Display* display = nullptr;
    DibView* view = nullptr;  // of the device bitmap: the pixels the screen shows
    uint8_t* lit = nullptr;   // a byte a cell: 0 dark, else 1 + the move that last reached it
    int columns = 0, rows = 0, left = 0, top = 0;
    int x = 0, y = 0;  // the marker's cell
    int moves = 0, litCount = 0;
} gDots;
const UtilityTable* gUtil;

// A rectangle of one colour, clipped to the screen. A row is `pitch` bytes
// from the one above it (negative where rows are stored bottom-up), three
// bytes a pixel: red, green, blue.
void Fill(int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    const DibView* v = gDots.view;
    const int x0 = x < 0 ? 0 : x, x1 = x + width > v->width ? v->width : x + width;
    const int y0 = y < 0 ? 0 : y, y1 = y + height > v->height ? v->height : y + height;
    for (int row = y0; row < y1; ++row) {
        uint8_t* p = v->pixels + static_cast<ptrdiff_t>(row) * v->pitch + x0 * 3;
        for (int col = x0; col < x1; ++col, p += 3) p[0] = r, p[1] = g, p[2] = b;
    }
}

// The marker's cell lights up, in the colour of the move that reached it.
void Light(int x, int y) {
    uint8_t& cell = gDots.lit[y * gDots.columns + x];
    if (!cell) ++gDots.litCount;
    cell = static_cast<uint8_t>(gDots.moves % 255 + 1);
}

// The frame timer: the background a row at a time, the dots, the marker, the
// text bar; then Update shows the bitmap with the text written into it.
void OnFrame(void*) {
    if (gDots.shell->ops->SetTimer(gDots.shell, kFrameMs, OnFrame, nullptr) != 0)
        gUtil->debugPrint("dots: no timer for the next frame");
    const DibView* v = gDots.view;
    for (int row = kBar; row < v->height; ++row)  // dark blue, lighter downwards
        Fill(0, row, v->width, 1, 8, static_cast<uint8_t>(16 + row * 48 / v->height), 48);
    static const uint8_t kColours[6][3] = {{255, 90, 90}, {255, 200, 60}, {90, 220, 90},
                                           {60, 200, 255}, {150, 120, 255}, {255, 110, 220}};
    for (int cy = 0; cy < gDots.rows; ++cy)
        for (int cx = 0; cx < gDots.columns; ++cx) {
            const int px = gDots.left + cx * kCell + kCell / 2, py = gDots.top + cy * kCell + kCell / 2;
            const uint8_t order = gDots.lit[cy * gDots.columns + cx];
            const uint8_t* c = kColours[order % 6];
            if (order) Fill(px - 4, py - 4, 8, 8, c[0], c[1], c[2]);
            else Fill(px - 1, py - 1, 2, 2, 110, 110, 140);
        }
    const int mx = gDots.left + gDots.x * kCell, my = gDots.top + gDots.y * kCell;
    for (int inset = 1; inset < 3; ++inset) {  // a white ring two pixels thick
        const int size = kCell - 2 * inset;
        Fill(mx + inset, my + inset, size, 1, 255, 255, 255);
        Fill(mx + inset, my + kCell - 1 - inset, size, 1, 255, 255, 255);
        Fill(mx + inset, my + inset, 1, size, 255, 255, 255);
        Fill(mx + kCell - 1 - inset, my + inset, 1, size, 255, 255, 255);
    }
    Fill(0, 0, v->width, kBar, 24, 24, 40);

    static const char16_t kFormat[] = u"dots  at %d,%d  lit %d";
    uint16_t text[48];
    gUtil->wideFormat(text, 48, reinterpret_cast<const uint16_t*>(kFormat), gDots.x, gDots.y, gDots.litCount);
    gDots.display->ops->DrawText(gDots.display, PF_FONT_NORMAL, text, -1, 4, 3, nullptr, 0);
    gDots.display->ops->Update(gDots.display, 1);
}

// The display, a view of its device bitmap, the grid and the first frame's
// timer. A step that fails says so in the log, and no frame follows.
void Start() {
    Shell* shell = gDots.shell;
    void* out = nullptr;
    if (shell->ops->CreateInstance(shell, PF_CLASS_DISPLAY, &out) != 0) return gUtil->debugPrint("dots: no display");
    gDots.display = static_cast<Display*>(out);
    Bitmap* screen = nullptr;
    if (gDots.display->ops->GetDeviceBitmap(gDots.display, &screen) != 0)
        return gUtil->debugPrint("dots: no device bitmap");
    // The view keeps the bitmap and its pixels: the bitmap itself can go.
    if (screen->ops->QueryInterface(screen, PF_IID_DIB, &out) == 0) gDots.view = static_cast<DibView*>(out);
    screen->ops->Release(screen);
    if (!gDots.view || gDots.view->depth != 24) return gUtil->debugPrint("dots: no 24-bit view of the screen");

    gDots.columns = gDots.view->width / kCell;
    gDots.rows = (gDots.view->height - kBar) / kCell;
    gDots.left = (gDots.view->width - gDots.columns * kCell) / 2;
    gDots.top = kBar + (gDots.view->height - kBar - gDots.rows * kCell) / 2;
    if (gDots.columns < 1 || gDots.rows < 1) return gUtil->debugPrint("dots: the screen has no room for a dot");
    const uint32_t cells = static_cast<uint32_t>(gDots.columns * gDots.rows);
    gDots.lit = static_cast<uint8_t*>(gUtil->alloc(cells));  // zero-filled: all dark
    if (!gDots.lit) return gUtil->debugPrint("dots: no memory for %u cells", cells);
    gUtil->tag(gDots.lit, __FILE__, __LINE__);
    gDots.x = gDots.columns / 2;
    gDots.y = gDots.rows / 2;
    Light(gDots.x, gDots.y);
    if (shell->ops->SetTimer(shell, kFrameMs, OnFrame, nullptr) != 0) gUtil->debugPrint("dots: no frame timer");
}

// One cell a press, kept on the grid; the cell it lands on lights up.
bool8 OnKey(uint16_t key) {
    const int dx = key == PF_KEY_RIGHT ? 1 : key == PF_KEY_LEFT ? -1 : 0;
    const int dy = key == PF_KEY_DOWN ? 1 : key == PF_KEY_UP ? -1 : 0;
    if (!dx && !dy) return 0;
    if (!gDots.lit) return 1;  // not started: nothing to move
    const int x = gDots.x + dx, y = gDots.y + dy;
    if (x < 0 || x >= gDots.columns || y < 0 || y >= gDots.rows) return 1;
    gDots.x = x, gDots.y = y;
    ++gDots.moves;
    Light(x, y);
    return 1;
}

// ---- The applet and module objects the platform calls -----------------------

uint32_t AppletAddRef(Applet*) { return ++gDots.refs; }
uint32_t AppletRelease(Applet*) {
    if (--gDots.refs > 0) return gDots.refs;
    gUtil->free(gDots.lit);  // everything Start took, whatever step it reached
    if (gDots.view) gDots.view->ops->Release(gDots.view);
    if (gDots.display) gDots.display->ops->Release(gDots.display);
    gDots.shell->ops->Release(gDots.shell);
    return 0;
}
bool8 AppletHandleEvent(Applet*, uint32_t code, uint32_t param1, uint32_t) {
    switch (code & 0xFFFF) {
    case PF_EVT_START: Start(); return 1;
    case PF_EVT_STOP: case PF_EVT_SUSPEND: case PF_EVT_RESUME: return 1;
    case PF_EVT_KEY_PRESS: return OnKey(static_cast<uint16_t>(param1));
    default: return 0;
    }
}
const AppletOps kAppletOps = {AppletAddRef, AppletRelease, AppletHandleEvent};

uint32_t gModuleRefs;
uint32_t ModuleAddRef(Module*) { return ++gModuleRefs; }
uint32_t ModuleRelease(Module*) { return --gModuleRefs; }
int32_t ModuleCreateInstance(Module*, Shell* shell, uint32_t classId, Applet** out) {
    if (classId != PF_CLASS_APPLET || gDots.refs != 0) return 1;
    gDots = Dots{{&kAppletOps}, 1, shell};
    shell->ops->AddRef(shell);
    *out = &gDots.applet;
    return 0;
}
void ModuleFreeResources(Module*) {}
const ModuleOps kModuleOps = {ModuleAddRef, ModuleRelease, ModuleCreateInstance, ModuleFreeResources};
Module gModule = {&kModuleOps};

}  // namespace

// The module's one entry: keep the utilities, hand over the module object.
// Only this leaves the module (it is built with hidden visibility).
extern "C" __attribute__((visibility("default"))) int32_t AEEMod_Load(Shell*, const UtilityTable* util,
                                                                      Module** out) {
    if (!util || !out) return 1;
    gUtil = util;
    gModuleRefs = 1;
    *out = &gModule;
    return 0;
}
