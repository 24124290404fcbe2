// Draws a picture each frame over Mesa and writes through a null pointer in
// the 5th frame, before that frame's swap.
#include "../hostile_gl.h"

namespace {
HostileGL gGL;
}  // namespace

extern "C" void HostileOnStart(Hostile* applet) { gGL.BringUp(applet->shell); }

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 5) *static_cast<volatile int*>(nullptr) = 1;
    gGL.Frame(applet->frame);
}
