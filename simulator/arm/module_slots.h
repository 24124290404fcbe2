// Module load entries and timer callbacks: host functions of each loaded
// ARM module's own. A native module's AEEMod_Load and timer callbacks are
// its code's addresses; an emulated module's are host functions, one of
// each a slot, that find the module's bridge by their slot.
#pragma once

#include "platform/platform.h"

namespace hsim::arm {

class Bridge;

inline constexpr int kModuleSlots = 8;

// A free slot for `bridge`, or -1 when every slot is taken.
int TakeModuleSlot(Bridge* bridge);
void FreeModuleSlot(int slot);
// The slot a module would take now (kModuleSlots when none is free): where
// its image asks to lie in host memory.
int NextModuleSlot();

// The AEEMod_Load of slot `slot`'s module.
AEEModLoadFn ModuleEntry(int slot);
// The callback of slot `slot`'s module's timers.
TimerCallback TimerFire(int slot);

}  // namespace hsim::arm
