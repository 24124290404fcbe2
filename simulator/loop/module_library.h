// A module file opened with dlopen (RTLD_LOCAL, so its GL and EGL names stay
// its own) and closed with dlclose when this goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/state_stream.h"
#include "platform/platform.h"

namespace hsim {

// The bytes of a module's writable data (its .data and .bss) at one moment.
struct ModuleImage {
    struct Piece {
        uintptr_t at = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Piece> pieces;
    size_t Bytes() const;
    void Encode(StateWriter& out) const;
    static bool Decode(StateReader& in, ModuleImage* image);
};

class ModuleLibrary {
public:
    // The library at `path` with its AEEMod_Load resolved; null with
    // `error` set (one line naming the file) when it cannot be opened or has
    // no such entry.
    static std::unique_ptr<ModuleLibrary> Open(const std::string& path, std::string* error);
    // Opens the library at `path` now and keeps it for the next Open of the
    // same path: loaded before anything else maps memory, a module lands at
    // the same address in every run of a process without address
    // randomisation. A library that fails to open is left for Open to say.
    static void Preload(const std::string& path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    AEEModLoadFn Entry() const { return entry_; }
    const std::string& Path() const { return path_; }
    // Never unload it: its code (and its destructors) cannot be trusted.
    void KeepLoaded() { keep_ = true; }

    // Where the module's writable data lies: its writable loaded segments,
    // less what is made read-only after relocation. Found once.
    struct Range {
        uintptr_t begin, end;
    };
    const std::vector<Range>& WritableRanges() const;
    // Where the module is loaded, and its GNU build id in hex (empty when
    // it was linked without one).
    uintptr_t Base() const;
    std::string BuildId() const;
    ModuleImage Capture() const;
    // Puts back an image captured from this library; false with `why` set
    // when it was taken of other ranges (another load of the module).
    bool Restore(const ModuleImage& image, std::string* why) const;
    // Whether Restore would put `image` back.
    bool Check(const ModuleImage& image, std::string* why) const;

private:
    ModuleLibrary(void* handle, AEEModLoadFn entry, std::string path)
        : handle_(handle), entry_(entry), path_(std::move(path)) {}
    void* handle_;
    AEEModLoadFn entry_;
    std::string path_;
    bool keep_ = false;
    mutable bool rangesFound_ = false;
    mutable std::vector<Range> writable_;
};

}  // namespace hsim
