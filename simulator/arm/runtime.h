// The C runtime a module imports: the C library's and libm's functions,
// each library's a file of its own that ends with its table of names.
// They are called as the applet's code calls them, on the bridge whose
// call runs.
#pragma once

#include <cstdint>
#include <span>

#include "arm/bridge.h"
#include "arm/calling_convention.h"

namespace hsim::arm {

struct RuntimeEntry {
    const char* name;
    Thunk thunk;
};

template <auto Fn>
void RuntimeThunk(Bridge& b) {
    Invoke<Mode::kRuntime>(b, Fn);
}

// The `n` bytes at the applet's `at`, or null after a fault naming `what`
// when they run outside its memory.
uint8_t* Span(Address at, uint32_t n, const char* what);

std::span<const RuntimeEntry> LibcFunctions();
std::span<const RuntimeEntry> LibmFunctions();

// Every library's functions, for the module's imports.
void AddRuntimeThunks(Bridge& b);

}  // namespace hsim::arm
