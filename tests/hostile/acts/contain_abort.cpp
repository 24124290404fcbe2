// Calls abort() in the 4th frame.
#include <cstdlib>

#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 4) std::abort();
}
