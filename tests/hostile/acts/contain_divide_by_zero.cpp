// Divides an integer by zero in the 5th frame.
#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    volatile int zero = 0;
    volatile int quotient = 0;
    if (applet->frame == 5) quotient = 7 / zero;
    (void)quotient;
}
