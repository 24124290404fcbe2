// The EGL displays, surfaces and contexts the applet holds are hsim's own
// handles, numbered in the order they are made, and mapped to the backend's
// at each call. The backend's are addresses that change from process to
// process; hsim's are the same in every run that makes the same objects in
// the same order, so a state the applet saved (its heap holds the handles)
// means the same in another process. An unknown handle reaches the backend
// as one it has never made, which it refuses as it would any stale handle.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace hsim {

class EglHandles {
public:
    // The layer: wrappers for every entry of `table` that takes or gives a
    // display, surface or context, going on to the target's entries
    // (copied; one target per process). A new target starts the numbering
    // anew.
    static void Fill(EGLInterfaceOps* table);
    static void SetTarget(const EGLInterfaceOps* target);

    // The applet's handles alive now, every kind, in order: what a state of
    // the applet holds in its heap and needs to mean the same again.
    static std::vector<uintptr_t> Live();

    // Where each kind's numbering starts: far apart, so a handle given for
    // another kind is unknown, and all below 2^31, as a 32-bit handset's.
    static constexpr uintptr_t kDisplayBase = 0x10000000;
    static constexpr uintptr_t kSurfaceBase = 0x20000000;
    static constexpr uintptr_t kContextBase = 0x30000000;
};

// One kind's handles: hsim's numbered from a base, never reused in the
// process, each mapped to the backend's while it lives.
struct EglHandleMap {
    uintptr_t base;
    uintptr_t next = 1;
    std::unordered_map<uintptr_t, void*> backend;
    std::unordered_map<void*, uintptr_t> applet;
};

// The handles' part of the process's gfx state (gfx/layers/gfx_state.h).
struct EglHandlesState {
    EglHandleMap displays{EglHandles::kDisplayBase};
    EglHandleMap surfaces{EglHandles::kSurfaceBase};
    EglHandleMap contexts{EglHandles::kContextBase};
    EGLInterfaceOps inner{};
    // What an unknown handle becomes: an address the backend never gave out.
    char unknown[16] = {};
};

}  // namespace hsim
