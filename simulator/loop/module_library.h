// A module file opened with dlopen (or, for a 32-bit ARM file, loaded into
// the emulated handset: see arm/arm_module.h) (RTLD_LOCAL, so its GL and EGL names stay
// its own) and closed with dlclose when this goes.
//
// What is loaded is always a private copy of the file's bytes, never the
// file itself: a build that rewrites the file while hsim runs cannot touch
// the code that is running, and a restart or a reload loads the bytes read
// then. The copy keeps the file's name (messages and backtraces name
// "treasure.so"), in a folder of its own under $TMPDIR; both are removed as
// soon as dlopen has mapped it, and a descriptor kept open lets the crash
// report's symbol reader still read it (see ModuleCopyDescriptor).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arm/arm_module.h"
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

// A module file's bytes as read at one moment, to load as many times as
// needed whatever happens to the file afterwards.
class ModuleFile {
public:
    // Null with `error` set to the line the module's load gives for a file
    // that cannot be opened (the very message dlopen gives for it).
    static std::shared_ptr<const ModuleFile> Read(const std::string& path, std::string* error);

    const std::string& Path() const { return path_; }
    const std::vector<char>& Bytes() const { return bytes_; }
    // The GNU build id of its ELF note, in lower-case hexadecimal; empty
    // when the file has none.
    std::string BuildId() const;

private:
    ModuleFile(std::string path, std::vector<char> bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}
    std::string path_;
    std::vector<char> bytes_;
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

    AEEModLoadFn Entry() const { return entry_; }
    // The path it was opened as (the file's, not the private copy's).
    const std::string& Path() const { return file_->Path(); }
    const ModuleFile& File() const { return *file_; }
    std::shared_ptr<const ModuleFile> FileBytes() const { return file_; }
    // The module's own symbol `name` in this load; null when it has none.
    void* Symbol(const char* name) const;
    // Never unload it: its code (and its destructors) cannot be trusted.
    void KeepLoaded() { keep_ = true; }
    // The handset's own build, run by the emulated ARM core (null for a
    // native module, which dlopen loaded).
    arm::ArmModule* Arm() const { return arm_.get(); }

    // Where the module's writable data lies: its writable loaded segments,
    // less what is made read-only after relocation. Found once.
    struct Range {
        uintptr_t begin, end;
    };
    const std::vector<Range>& WritableRanges() const;
    // Where the module is loaded, its loaded segments, and its GNU build
    // id in hex (empty when it was linked without one).
    uintptr_t Base() const;
    std::vector<Range> LoadedSegments() const;
    std::string BuildId() const;
    ModuleImage Capture() const;
    // Puts back an image captured from this library; false with `why` set
    // when it was taken of other ranges (another load of the module).
    bool Restore(const ModuleImage& image, std::string* why) const;
    // Whether Restore would put `image` back.
    bool Check(const ModuleImage& image, std::string* why) const;

private:
    ModuleLibrary(void* handle, AEEModLoadFn entry, std::shared_ptr<const ModuleFile> file, std::string copyPath,
                  int copyFd)
        : handle_(handle), entry_(entry), file_(std::move(file)), copyPath_(std::move(copyPath)), copyFd_(copyFd) {}
    void* handle_;
    std::unique_ptr<arm::ArmModule> arm_;
    AEEModLoadFn entry_;
    std::shared_ptr<const ModuleFile> file_;
    std::string copyPath_;  // where the copy was loaded from (gone now)
    int copyFd_;            // the copy, open for the symbol reader
    bool keep_ = false;
    mutable bool rangesFound_ = false;
    mutable std::vector<Range> writable_;
};

// For a file name as /proc/self/maps gives it ("PATH (deleted)" for the
// removed private copy): a new descriptor of that copy while it is loaded,
// which the caller owns; -1 for any other name.
int ModuleCopyDescriptor(const std::string& mapsName);

}  // namespace hsim
