// --watch: tells when the module's file has been written anew. A build
// rarely writes the file in place: it writes a new one and renames it over
// the old, or writes and closes it, so the folder is watched (inotify) and
// only a complete file counts: one closed after writing, or one moved in
// under the module's name. Whether the bytes are a module dlopen accepts is
// for the load to say.
#pragma once

#include <memory>
#include <string>

namespace hsim {

class ModuleWatch {
public:
    // Watches the folder of `path`; null with `error` set when it cannot.
    static std::unique_ptr<ModuleWatch> Start(const std::string& path, std::string* error);
    ~ModuleWatch();
    ModuleWatch(const ModuleWatch&) = delete;
    ModuleWatch& operator=(const ModuleWatch&) = delete;

    // Never waits: whether the file was completed anew since the last call
    // (several changes since then count as one).
    bool Changed();

private:
    ModuleWatch(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_;
    std::string name_;
};

}  // namespace hsim
