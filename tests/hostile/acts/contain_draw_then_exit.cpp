// Draws three frames over Mesa, then calls exit(0) in the 4th, before its
// swap.
#include <cstdlib>

#include "../hostile_gl.h"

namespace {
HostileGL gGL;
}  // namespace

extern "C" void HostileOnStart(Hostile* applet) { gGL.BringUp(applet->shell); }

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 4) std::exit(0);
    gGL.Frame(applet->frame);
}
