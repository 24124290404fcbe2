// Draws text at x = INT32_MIN (and at the far corners) every frame.
#include <climits>

#include "../hostile_gl.h"

namespace {
// Brings GL up at start and then, in each frame, draws a short text at four extreme positions,
// updates the display and runs the GL frame.
HostileGL gGL;
const uint16_t kText[] = {'W', 'i', 'd', 'e', ' ', 't', 'e', 'x', 't', 0};
}

extern "C" void HostileOnStart(Hostile* applet) {
    if (!gGL.BringUp(applet->shell)) applet->util->debugPrint("mem_text_at_int_min: no bring-up");
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (!gGL.display) return;
    // At INT32_MAX, adding even one pixel of text width overflows 32 bits.
    const int32_t places[][2] = {{INT32_MIN, 10}, {10, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
    for (const auto& p : places) gGL.display->ops->DrawText(gGL.display, PF_FONT_NORMAL, kText, -1, p[0], p[1], nullptr, 0);
    gGL.display->ops->Update(gGL.display, 0);
    gGL.Frame(applet->frame);
}

extern "C" void HostileOnRelease(Hostile*) { gGL.TearDown(); }
