/* An applet with two timers pending at once, 40 ms and 70 ms apart, each
   set again by its own callback. Each frame paints a stripe into the
   device bitmap, in the colour of the callback that ran it, under the last
   frame's, and shows it with Update: no GL and no text, so the page's
   frames are the native ones to the byte, and a frame that ran the other
   timer paints another colour. The web test plays a recording whose timer
   lines pick the later of the two, natively and on the page. */
#include "support/static_applet.h"

enum { kTickMs = 40, kTockMs = 70, kStripe = 8 /* rows a frame paints */ };

static const UtilityTable *gUtil;
static Shell *gShell;
static Display *gDisplay;
static DibView *gView; /* of the device bitmap */
static uint32_t gFrame;

static void Load(Shell *shell, const UtilityTable *util) {
    (void)shell;
    gUtil = util;
}
static void Create(Shell *shell) { gShell = shell; }

static void Paint(uint8_t r, uint8_t g, uint8_t b) {
    const int top = (int)(gFrame * kStripe) % (int)gView->height;
    for (int row = top; row < top + kStripe && row < (int)gView->height; ++row) {
        uint8_t *p = gView->pixels + row * gView->pitch;
        for (uint32_t col = 0; col < gView->width; ++col, p += 3) p[0] = r, p[1] = g, p[2] = b;
    }
    gDisplay->ops->Update(gDisplay, 1);
}

static void Arm(int32_t ms, TimerCallback callback) {
    if (gShell->ops->SetTimer(gShell, ms, callback, 0) != 0) gUtil->debugPrint("two_timers: no timer");
}
static void OnTick(void *data) {
    (void)data;
    Arm(kTickMs, OnTick);
    ++gFrame;
    Paint((uint8_t)(0x80 + gFrame * 5), 0x30, 0x20);
}
static void OnTock(void *data) {
    (void)data;
    Arm(kTockMs, OnTock);
    ++gFrame;
    Paint(0x20, 0x40, (uint8_t)(0x80 + gFrame * 5));
}

static bool8 Start(void) {
    void *object = 0;
    Bitmap *screen = 0;
    if (gShell->ops->CreateInstance(gShell, PF_CLASS_DISPLAY, &object) != 0) return 0;
    gDisplay = (Display *)object;
    if (gDisplay->ops->GetDeviceBitmap(gDisplay, &screen) != 0) return 0;
    if (screen->ops->QueryInterface(screen, PF_IID_DIB, &object) == 0) gView = (DibView *)object;
    screen->ops->Release(screen);
    if (!gView || gView->depth != 24) return 0;
    Arm(kTickMs, OnTick);
    Arm(kTockMs, OnTock);
    return 1;
}

static void Release(void) {
    if (gView) gView->ops->Release(gView);
    if (gDisplay) gDisplay->ops->Release(gDisplay);
}

const StaticAppletHooks kStaticAppletHooks = {Load, Create, Start, 0, Release};
