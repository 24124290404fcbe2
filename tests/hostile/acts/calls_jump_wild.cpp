// Calls through a function pointer that points at nothing in the 3rd frame:
// the jump lands where no code can be read.
#include <cstdint>

#include "../hostile.h"

// Out of line, so the report names the frame that made the jump.
__attribute__((noinline)) void CallsJumpThrough(uintptr_t address) {
    reinterpret_cast<void (*)()>(address)();
    asm volatile("");  // not a tail call: this frame stays on the stack
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 3) CallsJumpThrough(0xdeadbeef);
}
