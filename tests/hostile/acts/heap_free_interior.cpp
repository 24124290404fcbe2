// Frees a pointer 8 bytes into a block (the block itself is freed rightly
// at release).
#include "../hostile.h"

namespace {
unsigned char* gBlock;
}

extern "C" void HostileOnStart(Hostile* applet) {
    gBlock = static_cast<unsigned char*>(applet->util->tag(applet->util->alloc(32), "heap_free_interior.cpp", 10));
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 3) applet->util->free(gBlock + 8);
}

extern "C" void HostileOnRelease(Hostile* applet) { applet->util->free(gBlock); }
