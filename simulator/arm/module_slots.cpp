#include "arm/module_slots.h"

#include <array>
#include <cstddef>
#include <utility>

#include "arm/bridge.h"

namespace hsim::arm {
namespace {

Bridge* gSlots[kModuleSlots] = {};

template <int I>
int32_t EntryThunk(Shell* shell, const UtilityTable*, Module** out) {
    return gSlots[I]->Load(shell, out);
}

// A timer's host data is the applet's (callback, data) pair itself, so the
// host's rule (the same callback and data replace a pending request) holds
// as it is, and a state's timers mean the same in another process.
template <int I>
void FireTimer(void* packed) {
    const auto pair = reinterpret_cast<uintptr_t>(packed);
    if (Bridge* b = gSlots[I])
        b->Run(static_cast<Address>(pair >> 32), {static_cast<Address>(pair)}, "the applet's timer callback");
}

template <int... I>
constexpr std::array<AEEModLoadFn, kModuleSlots> MakeEntries(std::integer_sequence<int, I...>) {
    return {&EntryThunk<I>...};
}
template <int... I>
constexpr std::array<TimerCallback, kModuleSlots> MakeTimerFires(std::integer_sequence<int, I...>) {
    return {&FireTimer<I>...};
}
constexpr auto kEntries = MakeEntries(std::make_integer_sequence<int, kModuleSlots>());
constexpr auto kTimerFires = MakeTimerFires(std::make_integer_sequence<int, kModuleSlots>());

}  // namespace

int NextModuleSlot() {
    for (int i = 0; i < kModuleSlots; ++i)
        if (!gSlots[i]) return i;
    return kModuleSlots;
}

int TakeModuleSlot(Bridge* bridge) {
    const int slot = NextModuleSlot();
    if (slot == kModuleSlots) return -1;
    gSlots[slot] = bridge;
    return slot;
}

void FreeModuleSlot(int slot) {
    if (slot >= 0) gSlots[slot] = nullptr;
}

AEEModLoadFn ModuleEntry(int slot) { return kEntries[static_cast<size_t>(slot)]; }

TimerCallback TimerFire(int slot) { return kTimerFires[static_cast<size_t>(slot)]; }

}  // namespace hsim::arm
