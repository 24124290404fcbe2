// Bitmaps from the simulator's resource files ("textures.bar").
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/platform.h"

namespace hsim {

// Loads image `id` of resource file `fileName` inside `dir` as a referenced
// Bitmap (see core/bitmap.h). Null, with one line in the log, for a name
// that is not a plain file name, a missing or malformed file, a missing
// identifier, a type other than a bitmap, or an unsupported image.
Bitmap* LoadResourceBitmap(const std::filesystem::path& dir, const char* fileName, uint16_t id,
                           uint32_t type);

}  // namespace hsim
