// Frees a block in frame 2 and writes into it in frame 3.
#include "../hostile.h"

namespace {
unsigned char* gBlock;
}

extern "C" void HostileOnStart(Hostile* applet) {
    gBlock = static_cast<unsigned char*>(applet->util->tag(applet->util->alloc(32), "heap_write_after_free.cpp", 9));
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 2) applet->util->free(gBlock);
    if (applet->frame == 3) gBlock[8] = 1;
}
