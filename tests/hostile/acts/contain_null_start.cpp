// Writes through a null pointer in the start event.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile*) { *static_cast<volatile int*>(nullptr) = 1; }
