/*
 * Locates the device list and the module directory from the running executable's own directory,
 * preferring a device list beside it over the installed layout.
 */
#include "app/data_location.h"

#include <filesystem>
#include <system_error>

namespace hsim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDevicesFile = "devices.txt";

}  // namespace

DataLocation LocateData(const std::string& binDir, const std::string& installedModuleDir,
                        const std::string& installedDataDir) {
    const fs::path bin = binDir.empty() ? fs::path(".") : fs::path(binDir);
    std::error_code ec;
    // A failed check counts as absent, so it selects the installed paths, which are returned
    // untested.
    if (fs::exists(bin / kDevicesFile, ec)) return {bin.string(), (bin / kDevicesFile).string()};
    // Folds dots textually: /opt/bin with ../lib gives /opt/lib.
    return {(bin / installedModuleDir).lexically_normal().string(),
            (bin / installedDataDir / kDevicesFile).lexically_normal().string()};
}

const DataLocation& HsimData() {
    static const DataLocation location = [] {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        // An unreadable link passes an empty string, which LocateData turns into the current
        // directory.
        return LocateData(ec ? std::string() : self.parent_path().string(), HSIM_INSTALLED_MODULE_DIR,
                          HSIM_INSTALLED_DATA_DIR);
    }();
    return location;
}

std::string DefaultModulePath() { return (fs::path(HsimData().moduleDir) / "treasure.so").string(); }

}  // namespace hsim
