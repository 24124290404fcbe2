// Never returns from the 2nd frame timer callback.
#include "../hostile.h"

__attribute__((noinline)) void ContainSpin() {
    volatile unsigned spins = 0;
    for (;;) spins = spins + 1;
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 2) ContainSpin();
}
