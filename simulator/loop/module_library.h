// A module file opened with dlopen (RTLD_LOCAL, so its GL and EGL names stay
// its own) and closed with dlclose when this goes.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace hsim {

class ModuleLibrary {
public:
    // The library at `path` with its AEEMod_Load resolved; null with
    // `error` set (one line naming the file) when it cannot be opened or has
    // no such entry.
    static std::unique_ptr<ModuleLibrary> Open(const std::string& path, std::string* error);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    AEEModLoadFn Entry() const { return entry_; }
    const std::string& Path() const { return path_; }
    // Never unload it: its code (and its destructors) cannot be trusted.
    void KeepLoaded() { keep_ = true; }

private:
    ModuleLibrary(void* handle, AEEModLoadFn entry, std::string path)
        : handle_(handle), entry_(entry), path_(std::move(path)) {}
    void* handle_;
    AEEModLoadFn entry_;
    std::string path_;
    bool keep_ = false;
};

}  // namespace hsim
