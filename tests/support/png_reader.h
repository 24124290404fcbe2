// Reads back the PNG files a run wrote, so tests can look at their pixels.
#pragma once

#include <string>

#include "simulator/common/image.h"

namespace hsim {

// An 8-bit RGB or RGBA PNG as RGB (alpha dropped); false with `error` set.
bool ReadPng(const std::string& path, hsim::RgbImage* image, std::string* error);

}  // namespace hsim
