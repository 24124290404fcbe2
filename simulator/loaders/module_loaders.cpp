#include "loaders/module_loaders.h"

#include "loaders/arm_loader.h"
#include "loaders/system_loader.h"

namespace hsim {
namespace {

// The handset's own build first: it is an ELF file too, which dlopen
// would refuse as of the wrong class.
constexpr LoaderRow kRows[] = {
    {"arm", &ArmLoaderAccepts, &LoadArmModule},
    {"system", &SystemLoaderAccepts, &LoadSystemModule},
};

}  // namespace

std::span<const LoaderRow> LoaderRows() { return kRows; }

std::unique_ptr<LoadedModule> NoRowTakes(const ModuleFile& file, std::string* error) {
    if (error) *error = SystemLoaderRefusal(file);
    return nullptr;
}

}  // namespace hsim
