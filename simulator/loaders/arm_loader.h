// The ARM loader: a handset build (a 32-bit ARM shared object) loaded into
// the emulated core (see arm/arm_module.h) and answering as a loaded module.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "loaders/loaded_module.h"
#include "loaders/module_file.h"

namespace hsim {

bool ArmLoaderAccepts(std::span<const char> first);
std::unique_ptr<LoadedModule> LoadArmModule(const ModuleFile& file, std::string* error);

}  // namespace hsim
