#include "outputs/gif_encoder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>
#include <libimagequant.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "outputs/output_file.h"

namespace hsim {
namespace {

struct AttrDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct ImageDeleter {
    void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct ResultDeleter {
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};
struct MapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

std::string GifError(const std::string& path, int code) {
    const char* text = GifErrorString(code);
    return path + ": " + (text ? text : "GIF error " + std::to_string(code));
}

}  // namespace

struct GifEncoder::State {
    GifFileType* gif = nullptr;
    std::string temporary;  // written, then renamed over the path when whole
    bool failed = false;    // a frame could not be written: no file at all
    std::unique_ptr<liq_attr, AttrDeleter> attr;
    std::vector<uint8_t> previous;  // the last frame's source pixels, RGB
    std::vector<uint8_t> rgba;      // the frame handed to the quantiser
    std::vector<uint8_t> indices;
};

GifEncoder::GifEncoder(std::string path, int width, int height)
    : path_(std::move(path)), width_(width), height_(height), state_(std::make_unique<State>()) {}

// Not closed: abandoned, so no half file is left.
GifEncoder::~GifEncoder() {
    state_->failed = true;
    std::string ignored;
    Close(&ignored);
}

std::unique_ptr<GifEncoder> GifEncoder::Create(const std::string& path, int width, int height, std::string* error) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        *error = path + ": a GIF cannot be " + std::to_string(width) + "x" + std::to_string(height);
        return nullptr;
    }
    std::unique_ptr<GifEncoder> encoder(new GifEncoder(path, width, height));
    State& s = *encoder->state_;
    // Opened here rather than by giflib, which would make the file readable
    // by its owner only.
    s.temporary = TemporaryBeside(path);
    const int fd = open(s.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    int code = 0;
    s.gif = EGifOpenFileHandle(fd, &code);
    if (!s.gif) {
        close(fd);
        unlink(s.temporary.c_str());
        *error = GifError(path, code);
        return nullptr;
    }
    EGifSetGifVersion(s.gif, true);
    // No global palette: every frame brings its own.
    bool ok = EGifPutScreenDesc(s.gif, width, height, 8, 0, nullptr) == GIF_OK;
    // The application extension that makes viewers loop: count 0 is forever.
    static const char kNetscape[] = "NETSCAPE2.0";
    const GifByteType loop[3] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(s.gif, 11, kNetscape) == GIF_OK && EGifPutExtensionBlock(s.gif, 3, loop) == GIF_OK &&
         EGifPutExtensionTrailer(s.gif) == GIF_OK;
    if (!ok) {
        *error = GifError(path, s.gif->Error);
        s.failed = true;
        return nullptr;
    }
    s.attr.reset(liq_attr_create());
    liq_set_max_colors(s.attr.get(), 256);
    // The fastest setting: files within one per cent of the default's in
    // size, made ten times faster.
    liq_set_speed(s.attr.get(), 10);
    return encoder;
}

bool GifEncoder::Add(const RgbImage& image, int delayCs, std::string* error) {
    State& s = *state_;
    if (!s.gif) {
        *error = path_ + ": already closed";
        return false;
    }
    if (image.width != width_ || image.height != height_) {
        *error = path_ + ": a frame of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                 " in a " + std::to_string(width_) + "x" + std::to_string(height_) + " GIF";
        return false;
    }
    const size_t pixels = static_cast<size_t>(width_) * height_;
    // Pixels that did not change are left transparent, so they keep what the
    // frame before showed: the palette goes to what moved, static parts do
    // not shimmer from one palette to the next, and the file stays small.
    const bool first = s.previous.empty();
    s.rgba.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* src = &image.rgb[i * 3];
        uint8_t* dst = &s.rgba[i * 4];
        std::memcpy(dst, src, 3);
        dst[3] = first || std::memcmp(src, &s.previous[i * 3], 3) != 0 ? 255 : 0;
    }
    s.previous = image.rgb;

    std::unique_ptr<liq_image, ImageDeleter> liqImage(
        liq_image_create_rgba(s.attr.get(), s.rgba.data(), width_, height_, 0));
    liq_result* raw = nullptr;
    if (!liqImage || liq_image_quantize(liqImage.get(), s.attr.get(), &raw) != LIQ_OK) {
        *error = path_ + ": the frame's colours could not be quantised";
        return false;
    }
    std::unique_ptr<liq_result, ResultDeleter> result(raw);
    liq_set_dithering_level(result.get(), 0.5f);
    s.indices.resize(pixels);
    if (liq_write_remapped_image(result.get(), liqImage.get(), s.indices.data(), s.indices.size()) != LIQ_OK) {
        *error = path_ + ": the frame could not be mapped to its palette";
        return false;
    }
    const liq_palette* palette = liq_get_palette(result.get());
    int transparent = NO_TRANSPARENT_COLOR;
    // GIF palettes come in powers of two.
    int size = 2;
    while (size < static_cast<int>(palette->count)) size *= 2;
    std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(size, nullptr));
    if (!map) {
        *error = path_ + ": out of memory";
        return false;
    }
    // The quantiser may give more than one entry for "transparent": all
    // pixels of any of them go to the first.
    bool severalTransparent = false;
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        map->Colors[i] = {c.r, c.g, c.b};
        if (c.a != 0) continue;
        if (transparent == NO_TRANSPARENT_COLOR) transparent = static_cast<int>(i);
        else severalTransparent = true;
    }
    if (severalTransparent)
        for (uint8_t& index : s.indices)
            if (palette->entries[index].a == 0) index = static_cast<uint8_t>(transparent);

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delayCs;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    bool ok = EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
              EGifPutImageDesc(s.gif, 0, 0, width_, height_, false, map.get()) == GIF_OK;
    for (int y = 0; ok && y < height_; ++y)
        ok = EGifPutLine(s.gif, &s.indices[static_cast<size_t>(y) * width_], width_) == GIF_OK;
    if (!ok) {
        *error = GifError(path_, s.gif->Error);
        s.failed = true;
        return false;
    }
    return true;
}

bool GifEncoder::Close(std::string* error) {
    State& s = *state_;
    if (!s.gif) return true;
    int code = 0;
    const bool closed = EGifCloseFile(s.gif, &code) == GIF_OK;
    s.gif = nullptr;
    if (!closed) *error = GifError(path_, code);
    const bool ok = closed && !s.failed;
    if (ok && std::rename(s.temporary.c_str(), path_.c_str()) != 0) {
        *error = path_ + ": " + std::strerror(errno);
        unlink(s.temporary.c_str());
        return false;
    }
    if (!ok) unlink(s.temporary.c_str());
    return ok;
}

}  // namespace hsim
