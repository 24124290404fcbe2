// Bitmaps from the simulator's resource files ("textures.bar").
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resources/bar_file.h"

namespace hsim {

// The resource folder of one run. Each file is read and checked once, on
// its first load: a file that cannot be used (missing, malformed) is
// reported in one line then, and later loads from it are refused quietly.
// A missing identifier or a bad image is reported at each load that asks.
class ResourceFolder {
public:
    explicit ResourceFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}

    // Image `id` of resource file `fileName` in the folder as a referenced
    // Bitmap (see objects/bitmap.h). Null, with one line in the log, for a
    // name that is not a plain file name, a missing or malformed file, a
    // missing identifier, a type other than a bitmap, or an unsupported image.
    Bitmap* LoadBitmap(const char* fileName, uint16_t id, uint32_t type);

    // Each file named is kept, missing or not, so an applet asking for ever
    // new names would grow the folder without end: past this many names a
    // new one is refused (said once a run).
    static constexpr size_t kMaxFiles = 64;

private:
    struct File {
        bool usable = false;
        std::vector<uint8_t> bytes;
        std::vector<BarEntry> entries;
    };
    // Null when the name is new and kMaxFiles are kept.
    const File* Open(const std::string& name);

    std::filesystem::path dir_;
    std::map<std::string, File> files_;
    bool capSaid_ = false;
};

}  // namespace hsim
