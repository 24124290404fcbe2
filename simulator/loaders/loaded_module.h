// A module as a loader loaded it: what the loop asks of it, each loader
// answering its own way (the system loader of a native module it opened
// with dlopen, the ARM loader of a handset build it runs on the emulated
// core).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace hsim {

// Host memory [begin, end).
struct ModuleRange {
    uintptr_t begin, end;
};

// Why a call into the module did not return, as the crash report tells it.
struct ModuleCrash {
    std::string what;                 // "a read of unmapped memory at 0x0"
    std::string at;                   // "pc 0x10234 (Game::Step+0x1a)"
    std::vector<std::string> detail;  // the instruction and the registers
};

// Instructions executed so far: those in the module, and all of them.
struct ModuleInstructions {
    uint64_t module = 0, total = 0;
};

class LoadedModule {
public:
    virtual ~LoadedModule() = default;

    // The module's AEEMod_Load, as the host calls it.
    virtual AEEModLoadFn Entry() const = 0;
    // Never unload it: its code (and its destructors) cannot be trusted.
    virtual void KeepLoaded() = 0;
    // The module's own symbol `name`; null when it has none or its code is
    // not the host's.
    virtual void* Symbol(const char* name) const = 0;

    // Where the module is loaded, the host memory it has (its segments,
    // and whatever else is its), and its writable data (what a state keeps).
    virtual uintptr_t Base() const = 0;
    virtual std::vector<ModuleRange> LoadedSegments() const = 0;
    virtual std::vector<ModuleRange> WritableRanges() const = 0;
    // The host memory the module's code runs from, which a function pointer
    // it hands the host must point into; empty for a module whose code is
    // no host code.
    virtual std::vector<ModuleRange> CodeRanges() const = 0;

    // Told when a call into the module does not return in a way the host's
    // signals do not see (it ends the call: it does not return); a native
    // module's crash is a signal, and it is never told.
    virtual void OnCrash(std::function<void(const ModuleCrash&)> handler) = 0;
    // Where the call running now is, for a module whose code has no host
    // frames ("pc 0x10234 (Name+0x1a)"); null when the host's frames tell it.
    virtual std::function<std::string()> Where() const = 0;
    // Likewise of where the module called the platform function running
    // now; empty when the host's frames tell it.
    virtual std::string CallSite() const = 0;
    // Instructions executed so far, for a module run on an emulated core.
    virtual std::optional<ModuleInstructions> Instructions() const = 0;
};

}  // namespace hsim
