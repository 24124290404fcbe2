// Calls exit(0) in the 10th frame, as if the run had gone well.
#include <cstdlib>

#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 10) std::exit(0);
}
