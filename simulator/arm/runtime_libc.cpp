// The C library's functions a module imports: memory and strings (with the
// ARM EABI's helpers), and the two that end a program.
#include <cstring>
#include <string>

#include "arm/runtime.h"

namespace hsim::arm {
namespace {

// Both ranges are resolved before a byte moves, so a bad source leaves the destination untouched.
// The copy is a memmove because the memmove entries share this function and their ranges may
// overlap.
uint32_t RtMemcpy(uint32_t d, uint32_t s, uint32_t n) {
    uint8_t* to = Span(d, n, "memcpy");
    const uint8_t* from = Span(s, n, "memcpy");
    if (to && from && n) std::memmove(to, from, n);
    return d;
}
uint32_t RtMemset(uint32_t d, uint32_t c, uint32_t n) {
    // Only the low byte of `c` counts: 0x1FF fills with 0xFF.
    if (uint8_t* to = Span(d, n, "memset"); to && n) std::memset(to, static_cast<int>(c), n);
    return d;
}
int32_t RtMemcmp(uint32_t a, uint32_t b, uint32_t n) {
    const uint8_t* x = Span(a, n, "memcmp");
    const uint8_t* y = Span(b, n, "memcmp");
    // A range that failed its check compares as equal, as does an empty one.
    return x && y && n ? std::memcmp(x, y, n) : 0;
}
uint32_t RtStrlen(uint32_t s) {
    const char* p = Bridge::Running().String(s, "strlen");
    return p ? static_cast<uint32_t>(std::strlen(p)) : 0;
}
int32_t RtStrcmp(uint32_t a, uint32_t b) {
    const char* x = Bridge::Running().String(a, "strcmp");
    const char* y = Bridge::Running().String(b, "strcmp");
    return x && y ? std::strcmp(x, y) : 0;
}
// __aeabi_memcpy and friends: the helpers' own argument orders.
void RtAeabiMemcpy(uint32_t d, uint32_t s, uint32_t n) { RtMemcpy(d, s, n); }
// The helper takes the length before the fill value: (d, 16, 0xFF) becomes RtMemset(d, 0xFF, 16).
void RtAeabiMemset(uint32_t d, uint32_t n, uint32_t c) { RtMemset(d, c, n); }
void RtAeabiMemclr(uint32_t d, uint32_t n) { RtMemset(d, 0, n); }
// The 0 only satisfies the signature; the outcome is the fault handed to the running bridge.
int32_t RtRaise(int32_t signal) {
    Bridge::Running().Fault("the applet raised signal " + std::to_string(signal));
    return 0;
}
void RtAbort() { Bridge::Running().Fault("the applet called abort()"); }

}  // namespace

#define HS_RT(name, fn) {name, &RuntimeThunk<&fn>}
// The helpers' 4 and 8 variants promise aligned pointers, which the host's functions do not need,
// so they share the plain version's thunk.
const RuntimeEntry kLibc[] = {
    HS_RT("memcpy", RtMemcpy),   HS_RT("memmove", RtMemcpy),    HS_RT("memset", RtMemset),
    HS_RT("memcmp", RtMemcmp),   HS_RT("strlen", RtStrlen),     HS_RT("strcmp", RtStrcmp),
    HS_RT("__aeabi_memcpy", RtAeabiMemcpy), HS_RT("__aeabi_memcpy4", RtAeabiMemcpy),
    HS_RT("__aeabi_memcpy8", RtAeabiMemcpy), HS_RT("__aeabi_memmove", RtAeabiMemcpy),
    HS_RT("__aeabi_memmove4", RtAeabiMemcpy), HS_RT("__aeabi_memmove8", RtAeabiMemcpy),
    HS_RT("__aeabi_memset", RtAeabiMemset), HS_RT("__aeabi_memset4", RtAeabiMemset),
    HS_RT("__aeabi_memset8", RtAeabiMemset), HS_RT("__aeabi_memclr", RtAeabiMemclr),
    HS_RT("__aeabi_memclr4", RtAeabiMemclr), HS_RT("__aeabi_memclr8", RtAeabiMemclr),
    HS_RT("raise", RtRaise),     HS_RT("abort", RtAbort),
};
#undef HS_RT

// The span views a static array, so it stays valid for the whole process.
std::span<const RuntimeEntry> LibcFunctions() { return kLibc; }

}  // namespace hsim::arm
