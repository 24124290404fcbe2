// Where hsim finds its own files: the default module with its resource file,
// and the device profiles. Found from where the running hsim is, never from
// where it was built:
//   build tree   everything beside hsim (build/hsim, build/treasure.so,
//                build/textures.bar, build/devices.txt)
//   installed    PREFIX/bin/hsim, PREFIX/lib/hsim/treasure.so and
//                textures.bar, PREFIX/share/hsim/devices.txt (the folders
//                as the build was configured to install into, taken
//                relative to hsim's, so the whole prefix may move)
// A devices.txt beside hsim marks the build tree's layout.
#pragma once

#include <string>

namespace hsim {

struct DataLocation {
    std::string moduleDir;    // the default module's folder
    std::string devicesFile;  // the device profiles
};

// Worked out from the running hsim's path once. Without /proc/self/exe the
// current folder stands for hsim's.
const DataLocation& HsimData();

// The same from hsim's folder `binDir` (an empty one is the current
// folder); `installedModuleDir` and `installedDataDir` relative to it.
DataLocation LocateData(const std::string& binDir, const std::string& installedModuleDir,
                        const std::string& installedDataDir);

// treasure.so in the module folder.
std::string DefaultModulePath();

}  // namespace hsim
