/*
 * Decodes a PNG file into RGB through libpng's simplified API, handing the image over only once
 * the whole read has succeeded.
 */
#include "support/png_reader.h"

#include <png.h>

#include <cstring>

namespace hsim {

bool ReadPng(const std::string& path, hsim::RgbImage* image, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        if (error) *error = "cannot read " + path + ": " + png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    hsim::RgbImage result(static_cast<int>(png.width), static_cast<int>(png.height));
    // Stride 0 tells libpng that the rows are tightly packed, here three bytes a pixel.
    if (!png_image_finish_read(&png, nullptr, result.rgb.data(), 0, nullptr)) {
        if (error) *error = "cannot read " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    *image = std::move(result);
    return true;
}

}  // namespace hsim
