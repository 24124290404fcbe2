// Frees a block in frame 2 and tags it in frame 3.
#include "../hostile.h"

namespace {
void* gBlock;
}

extern "C" void HostileOnStart(Hostile* applet) {
    gBlock = applet->util->tag(applet->util->alloc(32), "heap_tag_freed.cpp", 9);
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 2) applet->util->free(gBlock);
    if (applet->frame == 3) applet->util->tag(gBlock, "heap_tag_freed.cpp", 14);
}
