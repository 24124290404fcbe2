// The page's loaders: a table with no rows. A page has no dlopen of native
// code and no emulator to run a handset build on; every file is the module
// linked into the page's program, whose writable data is the program's,
// mixed with the simulator's, so no range of it is known.
#include "loaders/module_loaders.h"

extern "C" int32_t AEEMod_Load(Shell* shell, const UtilityTable* utility, Module** out);

namespace hsim {
namespace {

class LinkedModule final : public LoadedModule {
public:
    AEEModLoadFn Entry() const override { return AEEMod_Load; }
    void KeepLoaded() override {}
    void* Symbol(const char*) const override { return nullptr; }
    uintptr_t Base() const override { return 0; }
    std::vector<ModuleRange> LoadedSegments() const override { return {}; }
    std::vector<ModuleRange> WritableRanges() const override { return {}; }
    std::vector<ModuleRange> CodeRanges() const override { return {}; }
    void OnCrash(std::function<void(const ModuleCrash&)>) override {}
    std::function<std::string()> Where() const override { return nullptr; }
    std::string CallSite() const override { return {}; }
    std::optional<ModuleInstructions> Instructions() const override { return std::nullopt; }
};

}  // namespace

std::span<const LoaderRow> LoaderRows() { return {}; }

std::unique_ptr<LoadedModule> NoRowTakes(const ModuleFile&, std::string*) { return std::make_unique<LinkedModule>(); }

}  // namespace hsim
