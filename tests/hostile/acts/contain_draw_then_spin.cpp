// Draws three frames over Mesa, then never returns from the 4th.
#include "contain_gl.h"

extern "C" void HostileOnStart(Hostile* applet) { ContainBringUp(applet); }

extern "C" void HostileOnFrame(Hostile* applet) {
    volatile bool spin = applet->frame == 4;
    while (spin) {
    }
    ContainDrawFrame(applet->frame);
}
