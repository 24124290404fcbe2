// A module file loaded by its loader (loaders/module_loaders.h: dlopen of
// a private copy for a native module, the emulated core for a handset
// build), with what a state keeps of it: its writable data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/state_stream.h"
#include "loaders/loaded_module.h"
#include "loaders/module_file.h"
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
    // A load of `file`'s bytes, likewise.
    static std::unique_ptr<ModuleLibrary> Load(std::shared_ptr<const ModuleFile> file, std::string* error);
    // Opens the library at `path` now and keeps it for the next Open of the
    // same path: loaded before anything else maps memory, a module lands at
    // the same address in every run of a process without address
    // randomisation. A library that fails to open is left for Open to say.
    static void Preload(const std::string& path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    AEEModLoadFn Entry() const { return module_->Entry(); }
    // The path it was opened as (the file's, not the private copy's).
    const std::string& Path() const { return file_->Path(); }
    const ModuleFile& File() const { return *file_; }
    std::shared_ptr<const ModuleFile> FileBytes() const { return file_; }
    // The module's own symbol `name` in this load; null when it has none.
    void* Symbol(const char* name) const { return module_->Symbol(name); }
    // Never unload it: its code (and its destructors) cannot be trusted.
    void KeepLoaded() { module_->KeepLoaded(); }
    // What the loaded module answers (see loaders/loaded_module.h): its
    // crashes the host's signals do not see, where its running call is when
    // its code has no host frames, and its instructions when it runs on an
    // emulated core.
    void OnCrash(std::function<void(const ModuleCrash&)> handler) { module_->OnCrash(std::move(handler)); }
    std::function<std::string()> Where() const { return module_->Where(); }
    std::string CallSite() const { return module_->CallSite(); }
    std::optional<ModuleInstructions> Instructions() const { return module_->Instructions(); }

    // Where the module's writable data lies: its writable loaded segments,
    // less what is made read-only after relocation. Found once.
    using Range = ModuleRange;
    const std::vector<Range>& WritableRanges() const;
    // Where the module is loaded, its loaded segments, and its GNU build
    // id in hex (empty when it was linked without one).
    uintptr_t Base() const;
    std::vector<Range> LoadedSegments() const;
    // Where its code runs from, for the host's check of the function
    // pointers it hands the host (see loaders/loaded_module.h).
    std::vector<Range> CodeRanges() const { return module_->CodeRanges(); }
    std::string BuildId() const;
    ModuleImage Capture() const;
    // Puts back an image captured from this library; false with `why` set
    // when it was taken of other ranges (another load of the module).
    bool Restore(const ModuleImage& image, std::string* why) const;
    // Whether Restore would put `image` back.
    bool Check(const ModuleImage& image, std::string* why) const;

private:
    ModuleLibrary(std::unique_ptr<LoadedModule> module, std::shared_ptr<const ModuleFile> file)
        : module_(std::move(module)), file_(std::move(file)) {}
    std::unique_ptr<LoadedModule> module_;
    std::shared_ptr<const ModuleFile> file_;
    mutable bool rangesFound_ = false;
    mutable std::vector<Range> writable_;
};

}  // namespace hsim
