// The emulated ARM core in the web build: a page runs the module linked into
// its own program and has no emulator to run a handset build on, so no ARM
// module is ever loaded here.
#include "arm/arm_module.h"

namespace hsim::arm {

class Bridge {};

std::unique_ptr<ArmModule> ArmModule::Load(const std::vector<char>&, std::string* error) {
    if (error) *error = "the page runs no handset ARM build, only the module linked into it";
    return nullptr;
}

ArmModule::~ArmModule() = default;
AEEModLoadFn ArmModule::Entry() const { return nullptr; }
void ArmModule::OnCrash(std::function<void(const ArmCrash&)>) {}
void ArmModule::KeepLoaded() {}
std::vector<ArmModule::HostRange> ArmModule::HostRanges() const { return {}; }
std::vector<ArmModule::HostRange> ArmModule::WritableHostRanges() const { return {}; }
uintptr_t ArmModule::HostBase() const { return 0; }
uint64_t ArmModule::Instructions() const { return 0; }
uint64_t ArmModule::ModuleInstructions() const { return 0; }
std::string ArmModule::Where() const { return {}; }
std::string ArmModule::CallerWhere() const { return {}; }

}  // namespace hsim::arm
