// A module file's bytes as read at one moment, to load as many times as
// needed whatever happens to the file afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace hsim {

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

}  // namespace hsim
