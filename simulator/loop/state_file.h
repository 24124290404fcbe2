// A state of the applet in a file (--save-state, --load-state): a few lines
// of text saying what it is a state of, then the state's fields and their
// hash. A state loads only into a run of the same hsim and module builds on
// the same device, with the module where it was; each difference is refused
// with one line saying which.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "loop/applet_state.h"

namespace hsim {

// What a state is a state of.
struct StateIdentity {
    std::string moduleBuildId;  // hex; empty when the module has none
    std::string device;
    uint64_t moduleBase = 0;    // where the module was loaded
    // hsim's own build: the applet's memory holds pointers into hsim's
    // image (the tables of the objects it was handed), which another build
    // lays out elsewhere.
    std::string hsimBuild;

    // Empty when `loaded` (from a file) fits this run; else why not.
    std::string Mismatch(const StateIdentity& loaded) const;
};

// This hsim's build: its executable's build id, or a hash of the file when
// it has none (hex).
const std::string& HsimBuild();

std::vector<uint8_t> EncodeState(const AppletState& state, const StateIdentity& identity);
// False with `error` set (one line) when `bytes` are not a whole state
// file of this version.
bool DecodeState(const std::vector<uint8_t>& bytes, AppletState* state, StateIdentity* identity, std::string* error);

// Also gives the hash a recording names the file by: 64-bit XXH3 of its
// bytes, 16 hex digits.
bool ReadStateFile(const std::string& path, AppletState* state, StateIdentity* identity, std::string* fileHash,
                   std::string* error);

}  // namespace hsim
