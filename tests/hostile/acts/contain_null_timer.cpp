// Writes through a null pointer in the 10th frame timer callback.
#include "../hostile.h"

// Out of line and not folded into the hook, so the crash names it.
__attribute__((noinline)) void ContainWriteThroughNull(volatile int* target) { *target = 1; }

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 10) ContainWriteThroughNull(nullptr);
}
