// Draws a picture each frame over Mesa and writes through a null pointer in
// the 5th frame, before that frame's swap.
#include "contain_gl.h"

extern "C" void HostileOnStart(Hostile* applet) { ContainBringUp(applet); }

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 5) *static_cast<volatile int*>(nullptr) = 1;
    ContainDrawFrame(applet->frame);
}
