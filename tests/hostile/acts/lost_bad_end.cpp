// Draws a picture each frame over Mesa and ends badly in its 20th, the way
// HSIM_LOST_END names (crash, hang, exit or heap; anything else draws on
// until hsim is stopped): one act for every end of the nothing-lost table.
#include <cstdlib>
#include <cstring>

#include "../hostile_gl.h"

namespace {
HostileGL gGL;
unsigned char* gBlock;

bool EndIs(const char* end) {
    const char* asked = std::getenv("HSIM_LOST_END");
    return asked && std::strcmp(asked, end) == 0;
}
}  // namespace

extern "C" void HostileOnStart(Hostile* applet) {
    gGL.BringUp(applet->shell);
    gBlock = static_cast<unsigned char*>(applet->util->tag(applet->util->alloc(32), "lost_bad_end.cpp", 21));
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 20) {
        if (EndIs("crash")) *static_cast<volatile int*>(nullptr) = 1;
        volatile bool spin = EndIs("hang");
        while (spin) {
        }
        if (EndIs("exit")) std::exit(0);
        // One byte past the block: the check at the frame's end finds it.
        if (EndIs("heap")) gBlock[32] = 0;
    }
    gGL.Frame(applet->frame);
}

extern "C" void HostileOnRelease(Hostile* applet) {
    applet->util->free(gBlock);
    gGL.TearDown();
}
