// Frees a pointer into the module's own data.
#include "../hostile.h"

namespace {
int gTable[8] = {1, 2, 3};
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 3) applet->util->free(&gTable[2]);
}
