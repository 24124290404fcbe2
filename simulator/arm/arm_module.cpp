// The loader: a bridge built with every table's thunks, the module's image
// loaded and mapped beside them, and a slot of host entry and timer
// functions of its own.
#include "arm/arm_module.h"

#include "arm/bridge.h"
#include "arm/module_slots.h"
#include "arm/platform_thunks.h"
#include "arm/runtime.h"
#include "arm/utility_thunks.h"

namespace hsim::arm {
namespace {

// Where the module's segments ask to lie in host memory: the same place in
// every process (as a native module lands where it did without address
// randomisation), so a state's module data is put back where it was.
constexpr uintptr_t kImageHostBase = 0x3c0000000000;  // below the objects and the heap
constexpr uintptr_t kImageHostStride = uintptr_t{1} << 32;

}  // namespace

std::unique_ptr<ArmModule> ArmModule::Load(const std::vector<char>& bytes, std::string* error) {
    if (!IsArmElf(bytes)) {
        *error = "not a 32-bit ARM module";
        return nullptr;
    }
    auto bridge = std::make_unique<Bridge>();
    if (!bridge->Start(error)) return nullptr;
    // The thunk page in this order: the objects' tables, the utility table,
    // the GL extensions, the runtime.
    AddPlatformTables(*bridge);
    AddUtilityThunks(*bridge);
    AddExtensionThunks(*bridge);
    AddRuntimeThunks(*bridge);
    const int slot = NextModuleSlot();
    if (!bridge->Finish(bytes, kImageHostBase + static_cast<uintptr_t>(slot) * kImageHostStride, slot, error))
        return nullptr;
    std::unique_ptr<ArmModule> module(new ArmModule);
    module->entrySlot_ = TakeModuleSlot(bridge.get());
    if (module->entrySlot_ < 0) {
        *error = "too many ARM modules loaded at once";
        return nullptr;
    }
    module->bridge_ = std::move(bridge);
    return module;
}

ArmModule::~ArmModule() {
    FreeModuleSlot(entrySlot_);
    // A module that cannot be trusted keeps its memory and its emulator
    // (a hang left it mid-run) to the exit: nothing of it runs again.
    if (bridge_ && bridge_->Kept()) {
        static auto* kept = new std::vector<std::unique_ptr<Bridge>>;
        kept->push_back(std::move(bridge_));
    }
}

AEEModLoadFn ArmModule::Entry() const { return ModuleEntry(entrySlot_); }

void ArmModule::OnCrash(std::function<void(const ArmCrash&)> handler) { bridge_->OnCrash(std::move(handler)); }

void ArmModule::KeepLoaded() { bridge_->KeepLoaded(); }

std::vector<ArmModule::HostRange> ArmModule::WritableHostRanges() const { return bridge_->WritableHostRanges(); }

std::vector<ArmModule::HostRange> ArmModule::HostRanges() const { return bridge_->HostRanges(); }

uintptr_t ArmModule::HostBase() const { return bridge_->HostBase(); }

uint64_t ArmModule::Instructions() const { return bridge_->Core().Instructions(); }
uint64_t ArmModule::ModuleInstructions() const { return bridge_->Core().RangeInstructions(); }

std::string ArmModule::Where() const { return bridge_->Describe(bridge_->Core().Reg(15)); }

std::string ArmModule::CallerWhere() const { return bridge_->Describe(bridge_->Core().Reg(14) & ~1u); }

}  // namespace hsim::arm
