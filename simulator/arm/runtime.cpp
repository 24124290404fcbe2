/*
 * Turns an applet address and length into a checked host pointer for the C runtime's functions,
 * and registers both libraries' name and thunk pairs on a bridge.
 */
#include "arm/runtime.h"

#include <string>

namespace hsim::arm {

uint8_t* Span(Address at, uint32_t n, const char* what) {
    // No bytes: any address will do, and none is touched.
    static uint8_t none;
    // Non-null, so callers can tell an empty range from a failed one.
    if (n == 0) return &none;
    uint8_t* p = Bridge::Running().Host(at, n);
    if (!p)
        Bridge::Running().Fault(std::string(what) + ": " + std::to_string(n) + " bytes at " + Hex(at) +
                                " run outside the applet's memory");
    return p;
}

// ---- the libraries --------------------------------------------------------------

void AddRuntimeThunks(Bridge& b) {
    for (std::span<const RuntimeEntry> library : {LibcFunctions(), LibmFunctions()})
        for (const RuntimeEntry& entry : library) b.AddRuntime(entry.name, entry.thunk);
}

}  // namespace hsim::arm
