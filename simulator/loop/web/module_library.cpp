// The module library in the web build: the page's loader table has no
// rows, so every load is the module linked into the page's program (see
// loaders/web/module_loaders.cpp). Its writable data is the program's,
// mixed with the simulator's, so no range of it is known: a state of the
// applet cannot be taken here.
#include "loop/module_library.h"

#include "loaders/module_loaders.h"

namespace hsim {

void ModuleLibrary::Preload(const std::string&) {}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Open(const std::string& path, std::string* error) {
    return Load(ModuleFile::Read(path, error), error);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(std::shared_ptr<const ModuleFile> file, std::string* error) {
    std::unique_ptr<LoadedModule> module = LoadModule(*file, error);
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(std::move(module), std::move(file)));
}

ModuleLibrary::~ModuleLibrary() = default;

const std::vector<ModuleLibrary::Range>& ModuleLibrary::WritableRanges() const { return writable_; }

uintptr_t ModuleLibrary::Base() const { return 0; }

std::vector<ModuleLibrary::Range> ModuleLibrary::LoadedSegments() const { return {}; }

std::string ModuleLibrary::BuildId() const { return {}; }

ModuleImage ModuleLibrary::Capture() const { return {}; }

bool ModuleLibrary::Restore(const ModuleImage&, std::string* why) const {
    if (why) *why = "the web build keeps no state of the module's data";
    return false;
}

bool ModuleLibrary::Check(const ModuleImage& image, std::string* why) const { return Restore(image, why); }

}  // namespace hsim
