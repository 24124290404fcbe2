// PNG files of frames (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/frame.h"

namespace hsim {

// An RGB image in memory, rows top down, tightly packed.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Writes `frame` as an 8-bit RGB PNG; false with `error` set on failure.
bool WritePng(const std::string& path, const Frame& frame, std::string* error);
bool WritePng(const std::string& path, const RgbImage& image, std::string* error);

// Reads an 8-bit RGB or RGBA PNG (alpha dropped); false with `error` set.
bool ReadPng(const std::string& path, RgbImage* image, std::string* error);

}  // namespace hsim
