// Writes through a null pointer in the applet's release.
#include "../hostile.h"

extern "C" void HostileOnRelease(Hostile*) { *static_cast<volatile int*>(nullptr) = 1; }
