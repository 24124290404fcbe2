// Rewrites the height, pitch and pixels of its window's view after the
// surface is made, and goes on drawing.
#include "../hostile_gl.h"

namespace {
HostileGL gGL;
uint8_t gElsewhere[16];
}

extern "C" void HostileOnStart(Hostile* applet) {
    if (!gGL.BringUp(applet->shell)) applet->util->debugPrint("mem_view_geometry: no bring-up");
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 3 && gGL.view) {
        gGL.view->height = 32000;
        gGL.view->width = 32000;
        gGL.view->pitch = -32000;
        gGL.view->pixels = gElsewhere;
    }
    gGL.Frame(applet->frame);
}

extern "C" void HostileOnRelease(Hostile*) { gGL.TearDown(); }
