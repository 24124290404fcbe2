#include "loaders/module_loaders.h"

#include "loaders/arm_loader.h"
#include "loaders/native_check.h"
#include "loaders/system_loader.h"

namespace hsim {
namespace {

// A native module's file checked before dlopen sees it: ld.so trusts what
// the file says, and a damaged one would fault inside it, before anything
// of the module runs under hsim's containment.
std::unique_ptr<LoadedModule> LoadCheckedSystemModule(const ModuleFile& file, std::string* error) {
    if (const std::string wrong = CheckNativeModule(file.Bytes()); !wrong.empty()) {
        if (error) *error = "cannot load module: " + AsFile(file.Path()) + ": " + wrong;
        return nullptr;
    }
    return LoadSystemModule(file, error);
}

// The handset's own build first: it is an ELF file too, which dlopen
// would refuse as of the wrong class.
constexpr LoaderRow kRows[] = {
    {"arm", &ArmLoaderAccepts, &LoadArmModule},
    {"system", &SystemLoaderAccepts, &LoadCheckedSystemModule},
};

}  // namespace

std::span<const LoaderRow> LoaderRows() { return kRows; }

std::unique_ptr<LoadedModule> NoRowTakes(const ModuleFile& file, std::string* error) {
    if (error) *error = SystemLoaderRefusal(file);
    return nullptr;
}

}  // namespace hsim
