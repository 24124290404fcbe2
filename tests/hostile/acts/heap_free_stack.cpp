// Frees the address of a local variable.
#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame != 3) return;
    volatile int local = 0;
    applet->util->free(const_cast<int*>(&local));
}
