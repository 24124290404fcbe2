// Where hsim looks for its own files, from its folder: the build tree's
// layout (everything beside hsim, marked by devices.txt) or the installed one.
#include "app/data_location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace hsim {
namespace {

namespace fs = std::filesystem;

TEST(DataLocation, BesideHsimInTheBuildTreeElseRelativeToItAsInstalled) {
    const fs::path prefix = fs::temp_directory_path() / ("hsim-data-" + std::to_string(getpid()));
    fs::remove_all(prefix);
    fs::create_directories(prefix / "bin");
    const std::string bin = (prefix / "bin").string();

    const DataLocation installed = LocateData(bin, "../lib/hsim", "../share/hsim");
    EXPECT_EQ(installed.moduleDir, (prefix / "lib/hsim").string());
    EXPECT_EQ(installed.devicesFile, (prefix / "share/hsim/devices.txt").string());

    std::ofstream(prefix / "bin/devices.txt") << "";
    const DataLocation build = LocateData(bin, "../lib/hsim", "../share/hsim");
    EXPECT_EQ(build.moduleDir, bin);
    EXPECT_EQ(build.devicesFile, (prefix / "bin/devices.txt").string());
    fs::remove_all(prefix);
}

}  // namespace
}  // namespace hsim
