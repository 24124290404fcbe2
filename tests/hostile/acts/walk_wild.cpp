// Faults in its 3rd frame with a stack the unwinder cannot follow, the way
// HSIM_ACT_WALK says: "return" (the faulting function overwrote its own
// return address with 0xdeadbeef), "frame" (its frame pointer, which its
// unwind information says the frame is found by, points at nothing), "0x1000"
// (a call through 0x1000) or "data" (a call into the applet's own data).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../hostile.h"

extern "C" void WildReturnFault();
extern "C" void WildFrameFault();

// Written out, so that the stack is exactly as described whatever the
// compiler would make of it.
asm(R"(
    .text
    .p2align 4
    .type WildReturnFault, @function
WildReturnFault:
    .cfi_startproc
    movabsq $0xdeadbeef, %rax
    movq %rax, (%rsp)
    movl $1, 0
    ret
    .cfi_endproc
    .size WildReturnFault, .-WildReturnFault

    .p2align 4
    .type WildFrameFault, @function
WildFrameFault:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movabsq $0xdead0000, %rbp
    movl $1, 0
    popq %rbp
    ret
    .cfi_endproc
    .size WildFrameFault, .-WildFrameFault
)");

namespace {

bool WalkIs(const char* walk) {
    const char* asked = std::getenv("HSIM_ACT_WALK");
    return asked && std::strcmp(asked, walk) == 0;
}

uint8_t gData[64];

}  // namespace

// Out of line, so the report has the applet's frame that made the call.
__attribute__((noinline)) void CallThrough(uintptr_t address) {
    reinterpret_cast<void (*)()>(address)();
    asm volatile("");  // not a tail call: this frame stays on the stack
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame != 3) return;
    if (WalkIs("return")) WildReturnFault();
    if (WalkIs("frame")) WildFrameFault();
    if (WalkIs("0x1000")) CallThrough(0x1000);
    if (WalkIs("data")) CallThrough(reinterpret_cast<uintptr_t>(&gData[8]));
}
