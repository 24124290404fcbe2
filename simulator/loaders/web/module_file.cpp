// A module file in the page: there is none to read (the module is linked
// into the program), so every path is a file of no bytes.
#include "loaders/module_file.h"

namespace hsim {

std::shared_ptr<const ModuleFile> ModuleFile::Read(const std::string& path, std::string*) {
    return std::shared_ptr<const ModuleFile>(new ModuleFile(path, {}));
}

std::string ModuleFile::BuildId() const { return {}; }

}  // namespace hsim
