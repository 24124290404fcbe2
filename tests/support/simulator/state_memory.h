// What a state of the applet holds of its memory and time, for tests that
// compare two moments of a run.
#pragma once

#include <cstdint>
#include <vector>

#include "loop/applet_state.h"

namespace hsim::test {

struct StateMemory {
    std::vector<uint8_t> heap;
    std::vector<std::vector<uint8_t>> module;
    uint64_t frame = 0;
    int64_t nowUs = 0;
    bool operator==(const StateMemory&) const = default;
};

inline StateMemory MemoryOf(const AppletState& state) {
    StateMemory m{state.heap.arena.bytes, {}, state.frame, state.nowUs};
    for (const auto& piece : state.module.pieces) m.module.push_back(piece.bytes);
    return m;
}

}  // namespace hsim::test
