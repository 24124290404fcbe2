// The one image format of resource files: uncompressed 24-bit BMP.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/image.h"

namespace hsim {

// Largest side a reader accepts: a 24-bit row this wide still fits the
// device-independent view's 16-bit pitch, and GL ES 1.0 needs no more.
inline constexpr int kMaxImageSide = 4096;

// Decodes a BMP file (BITMAPFILEHEADER + BITMAPINFOHEADER or a later
// version of it, 24 bits a pixel, no compression). Both sides must be powers
// of two from 1 to kMaxImageSide. False with `error` set otherwise; nothing
// is read outside `file`.
bool DecodeBmp(std::span<const uint8_t> file, RgbImage* out, std::string* error);

// Where a checked BMP's rows are, for reading them straight into another
// image's rows.
struct BmpLayout {
    int width = 0, height = 0;
    size_t pixelOffset = 0, stride = 0;
    bool topDown = false;
};

// Checks `file` as DecodeBmp does, reading no pixel; false with `error` set.
bool ReadBmpLayout(std::span<const uint8_t> file, BmpLayout* out, std::string* error);

// Row `y` (the top one first) of a BMP ReadBmpLayout accepted, as RGB into
// `rgb` (width * 3 bytes).
void CopyBmpRow(std::span<const uint8_t> file, const BmpLayout& layout, int y, uint8_t* rgb);

// Writes `image` as a bottom-up 24-bit BMP with rows padded to four bytes.
// Any size is written (tests make images that readers must refuse); false
// when the pixels do not match the size or the file would not fit 32 bits.
bool EncodeBmp(const RgbImage& image, std::vector<uint8_t>* out, std::string* error);

}  // namespace hsim
