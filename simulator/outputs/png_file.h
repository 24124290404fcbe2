// PNG files of frames (libpng).
#pragma once

#include <string>

#include "common/image.h"

namespace hsim {

// Writes `image` as an 8-bit RGB PNG; false with `error` set on failure.
bool WritePng(const std::string& path, RgbView image, std::string* error);

}  // namespace hsim
