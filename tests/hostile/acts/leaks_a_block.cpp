// Allocates one tagged block at start and never frees it.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    void* block = applet->util->alloc(32);
    applet->util->tag(block, "leaks_a_block.cpp", 7);
}
