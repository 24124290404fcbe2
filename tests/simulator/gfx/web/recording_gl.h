// A float GL that records every call it gets, for the GL ES layer's tests
// and its page's limits': the name, the numbers (pointers as addresses) and,
// for the vector and matrix calls, the floats pointed to.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "gfx/web/gles_layer.h"

namespace hsim {

struct Call {
    std::string name;
    std::vector<double> args;    // numbers, pointers as their addresses
    std::vector<float> values;   // the floats a vector or matrix call points to
};
extern std::vector<Call> gCalls;

template <typename T>
double Number(T v) {
    if constexpr (std::is_pointer_v<T>) return static_cast<double>(reinterpret_cast<uintptr_t>(v));
    else return static_cast<double>(v);
}

// Every entry set, each recording into gCalls.
FloatGL RecordingGL();

}  // namespace hsim
