// Writes 8 bytes past a block as the applet is released, after the last
// frame's check, and never frees the block.
#include <cstring>

#include "../hostile.h"

namespace {
unsigned char* gBlock;
}

extern "C" void HostileOnStart(Hostile* applet) {
    gBlock = static_cast<unsigned char*>(applet->util->tag(applet->util->alloc(32), "heap_overrun_leaked.cpp", 12));
}

extern "C" void HostileOnRelease(Hostile*) { std::memset(gBlock + 32, 'A', 8); }
