// The module in the web build: linked into the page's program, not loaded
// (a page has no dlopen of native code), so every "load" gives the one
// linked entry. Its writable data is the program's, mixed with the
// simulator's, so no range of it is known: a state of the applet cannot be
// taken here.
#include "loop/module_library.h"

extern "C" int32_t AEEMod_Load(Shell* shell, const UtilityTable* utility, Module** out);

namespace hsim {

std::shared_ptr<const ModuleFile> ModuleFile::Read(const std::string& path, std::string*) {
    return std::shared_ptr<const ModuleFile>(new ModuleFile(path, {}));
}

std::string ModuleFile::BuildId() const { return {}; }

void ModuleLibrary::Preload(const std::string&) {}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Open(const std::string& path, std::string* error) {
    return Load(ModuleFile::Read(path, error), error);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(std::shared_ptr<const ModuleFile> file, std::string*) {
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(nullptr, AEEMod_Load, std::move(file), {}, -1));
}

ModuleLibrary::~ModuleLibrary() = default;

void* ModuleLibrary::Symbol(const char*) const { return nullptr; }

int ModuleCopyDescriptor(const std::string&) { return -1; }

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
