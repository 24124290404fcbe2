// A handset build of an applet (a 32-bit ARM shared object) loaded into an
// emulated ARM address space and run there against the same platform as a
// native module: the loop sees host-side Module and Applet objects whose
// operations run the emulator, and the applet sees the shell, display,
// bitmaps, views, GL and EGL laid out for 32 bits, whose every entry is a
// thunk that calls the host's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace hsim::arm {

class Bridge;

// Why an ARM call did not return, as the crash report tells it.
struct ArmCrash {
    std::string what;                 // "a read of unmapped memory at 0x0"
    std::string at;                   // "pc 0x10234 (Game::Step+0x1a)"
    std::vector<std::string> detail;  // the instruction and the registers
};

class ArmModule {
public:
    // Null with `error` set (one line, without the file's name) when the
    // bytes are no loadable ARM module or import what the handset lacks.
    static std::unique_ptr<ArmModule> Load(const std::vector<char>& bytes, std::string* error);
    ~ArmModule();
    ArmModule(const ArmModule&) = delete;
    ArmModule& operator=(const ArmModule&) = delete;

    // A host function that runs the module's AEEMod_Load.
    AEEModLoadFn Entry() const;
    // Told when an ARM call does not return; it ends the call (does not
    // return) when a call into the applet is running.
    void OnCrash(std::function<void(const ArmCrash&)> handler);
    // Its code cannot be trusted again: no finaliser runs.
    void KeepLoaded();

    // Host memory of the module's segments, its stack and its objects.
    struct HostRange {
        uintptr_t begin, end;
    };
    std::vector<HostRange> HostRanges() const;
    // Those of its writable data (its .data and .bss): what a state keeps.
    std::vector<HostRange> WritableHostRanges() const;
    uintptr_t HostBase() const;

    // Instructions executed so far: all of them, and those in the module.
    uint64_t Instructions() const;
    uint64_t ModuleInstructions() const;

    // "pc 0x10234 (Name+0x1a)" for the call running now.
    std::string Where() const;
    // Likewise of where the applet called the platform function running
    // now: the call's return address.
    std::string CallerWhere() const;

private:
    ArmModule() = default;
    std::unique_ptr<Bridge> bridge_;
    int entrySlot_ = -1;
};

}  // namespace hsim::arm
