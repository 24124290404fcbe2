#include "outputs/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "outputs/output_file.h"

namespace hsim {
namespace {

// libpng reports through a callback and longjmp; the message is kept for the
// one error line.
void OnPngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The libpng calls, apart from every object they fill: after a longjmp back
// to setjmp only state outside this frame is still well defined.
bool EncodeRows(png_structp png, png_infop info, std::FILE* file, RgbView image) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Frames are written by the hundred: zlib's fastest level with the SUB
    // filter alone takes a third of the default's time for the game's frames,
    // and their files come out no larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(image.Row(y)));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool WritePng(const std::string& path, RgbView image, std::string* error) {
    return WriteOutputFile(
        path,
        [&](std::FILE* file, std::string* reason) {
            *reason = "out of memory";
            png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, reason, OnPngError, OnPngWarning);
            png_infop info = png ? png_create_info_struct(png) : nullptr;
            const bool ok = info && EncodeRows(png, info, file, image);
            png_destroy_write_struct(&png, info ? &info : nullptr);
            if (ok) reason->clear();
            return ok;
        },
        error);
}

}  // namespace hsim
