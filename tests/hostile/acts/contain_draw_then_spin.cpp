// Draws three frames over Mesa, then never returns from the 4th.
#include "../hostile_gl.h"

namespace {
HostileGL gGL;
}  // namespace

extern "C" void HostileOnStart(Hostile* applet) { gGL.BringUp(applet->shell); }

extern "C" void HostileOnFrame(Hostile* applet) {
    volatile bool spin = applet->frame == 4;
    while (spin) {
    }
    gGL.Frame(applet->frame);
}
