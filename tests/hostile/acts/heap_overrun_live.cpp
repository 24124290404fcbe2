// Writes one byte past a block in frame 4 and frees it only at release: the
// check at the end of the frame finds it.
#include "../hostile.h"

namespace {
unsigned char* gBlock;
}

extern "C" void HostileOnStart(Hostile* applet) {
    gBlock = static_cast<unsigned char*>(applet->util->tag(applet->util->alloc(32), "heap_overrun_live.cpp", 10));
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 4) gBlock[32] = 0;
}

extern "C" void HostileOnRelease(Hostile* applet) { applet->util->free(gBlock); }
