#include "loaders/arm_loader.h"

#include <vector>

#include "arm/arm_elf.h"
#include "arm/arm_module.h"

namespace hsim {
namespace {

std::vector<ModuleRange> Ranges(const std::vector<arm::ArmModule::HostRange>& ranges) {
    std::vector<ModuleRange> out;
    for (const arm::ArmModule::HostRange& r : ranges) out.push_back({r.begin, r.end});
    return out;
}

// The emulated module: its code is no host code, so it has no symbols the
// host can call, its crashes are the emulator's stops and its frames are
// the emulated pc and return address.
class ArmLoaded final : public LoadedModule {
public:
    explicit ArmLoaded(std::unique_ptr<arm::ArmModule> module) : module_(std::move(module)) {}

    AEEModLoadFn Entry() const override { return module_->Entry(); }
    void KeepLoaded() override { module_->KeepLoaded(); }
    void* Symbol(const char*) const override { return nullptr; }

    uintptr_t Base() const override { return module_->HostBase(); }
    // The emulated module's memory: its segments, stack and objects.
    std::vector<ModuleRange> LoadedSegments() const override { return Ranges(module_->HostRanges()); }
    std::vector<ModuleRange> WritableRanges() const override { return Ranges(module_->WritableHostRanges()); }
    // Its code runs on the emulated core, from no host address: the host
    // calls it through the bridge's own functions, and the core checks the
    // pointers the applet hands it.
    std::vector<ModuleRange> CodeRanges() const override { return {}; }

    void OnCrash(std::function<void(const ModuleCrash&)> handler) override {
        module_->OnCrash([handler = std::move(handler)](const arm::ArmCrash& crash) {
            handler(ModuleCrash{crash.what, crash.at, crash.detail});
        });
    }
    std::function<std::string()> Where() const override {
        return [module = module_.get()] { return module->Where(); };
    }
    std::string CallSite() const override { return module_->CallerWhere(); }
    std::optional<ModuleInstructions> Instructions() const override {
        return ModuleInstructions{module_->ModuleInstructions(), module_->Instructions()};
    }

private:
    std::unique_ptr<arm::ArmModule> module_;
};

}  // namespace

bool ArmLoaderAccepts(std::span<const char> first) { return arm::IsArmElf(first); }

std::unique_ptr<LoadedModule> LoadArmModule(const ModuleFile& file, std::string* error) {
    std::string why;
    std::unique_ptr<arm::ArmModule> module = arm::ArmModule::Load(file.Bytes(), &why);
    if (!module) {
        if (error) *error = "cannot load module: " + file.Path() + ": " + why;
        return nullptr;
    }
    return std::make_unique<ArmLoaded>(std::move(module));
}

}  // namespace hsim
