// Calls _exit(3) in the start event.
#include <unistd.h>

#include "../hostile.h"

extern "C" void HostileOnStart(Hostile*) { _exit(3); }
