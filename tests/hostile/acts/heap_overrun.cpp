// Writes the 32 bytes just past a block, then frees it.
#include <cstring>

#include "../hostile.h"

namespace {
unsigned char* gBlock;
}

extern "C" void HostileOnStart(Hostile* applet) {
    gBlock = static_cast<unsigned char*>(applet->util->tag(applet->util->alloc(32), "heap_overrun.cpp", 11));
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame != 3) return;
    std::memset(gBlock + 32, 'A', 32);
    applet->util->free(gBlock);
}
