// Recurses without end in the 3rd frame: the stack runs out.
#include "../hostile.h"

namespace {
volatile bool gDeeper = true;  // always true; the compiler cannot know
}

__attribute__((noinline)) int ContainRecurse(int depth) {
    volatile char page[1024];
    page[0] = static_cast<char>(depth);
    // The add after the call keeps it from becoming a loop.
    return gDeeper ? ContainRecurse(depth + 1) + page[0] : 0;
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 3) ContainRecurse(0);
}
