// The floors of hsim's captures: the library calls a capture makes, alone,
// on the frames a run drew, with the settings the simulator's outputs use
// (simulator/outputs/png_file.cpp and gif_encoder.cpp).
//
//     capture_floor png SRC_DIR COUNT OUT_DIR     libpng writes COUNT files
//     capture_floor gif SRC_DIR COUNT OUT.gif     libimagequant + giflib
//     capture_floor readback WxH COUNT            glFinish + glReadPixels + flip
//
// SRC_DIR holds a run's frame-NNNNNN.png (from --png-dir); they are decoded
// before the work and used in turn. A COUNT of 0 does everything but the
// work, so a run of COUNT less a run of 0 is the work's own time.
#include <GLES/gl.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <libimagequant.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_egl.h"

namespace {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "capture_floor: %s\n", what.c_str());
    std::exit(2);
}

std::vector<Frame> LoadFrames(const std::string& dir) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".png") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    std::vector<Frame> frames;
    for (const std::string& path : paths) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) Die(path + ": " + image.message);
        image.format = PNG_FORMAT_RGB;
        Frame f;
        f.width = static_cast<int>(image.width);
        f.height = static_cast<int>(image.height);
        f.rgb.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr)) Die(path + ": " + image.message);
        frames.push_back(std::move(f));
    }
    if (frames.empty()) Die("no frames in " + dir);
    return frames;
}

// As png_file.cpp: a temporary file, zlib level 1, the SUB filter, renamed.
void WritePng(const std::string& path, const Frame& f) {
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) Die("cannot write " + temporary);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) Die("libpng failed on " + path);
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < f.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&f.rgb[static_cast<size_t>(y) * f.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file) != 0 || std::fclose(file) != 0) Die("cannot write " + temporary);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) Die("cannot rename " + temporary);
}

// The library calls gif_encoder.cpp makes for a game's run, alone: one
// palette from libimagequant for the first frame (no dithering), the file's
// global map; then each frame only the rectangle that changed, unchanged
// pixels in it transparent, through giflib. The colour of a pixel is looked
// up in a table made once (the encoder's own lookup is hsim's, not the
// libraries').
class Gif {
public:
    static constexpr int kTransparent = 255;

    Gif(const std::string& path, int width, int height) : path_(path), width_(width), height_(height) {
        const int fd = open((path + ".tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        int code = 0;
        gif_ = fd < 0 ? nullptr : EGifOpenFileHandle(fd, &code);
        if (!gif_) Die("cannot write " + path);
        EGifSetGifVersion(gif_, true);
        attr_ = liq_attr_create();
        liq_set_max_colors(attr_, 255);
        liq_set_speed(attr_, 10);
    }
    ~Gif() {
        int code = 0;
        if (EGifCloseFile(gif_, &code) != GIF_OK) Die("giflib failed closing " + path_);
        if (map_) GifFreeMapObject(map_);
        liq_attr_destroy(attr_);
        std::rename((path_ + ".tmp").c_str(), path_.c_str());
    }
    Gif(const Gif&) = delete;
    Gif& operator=(const Gif&) = delete;

    void Add(const Frame& f, int delayCs) {
        if (previous_.empty()) Start(f);
        // The box of the pixels that changed.
        int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
                if (!first_ && std::memcmp(&f.rgb[i], &previous_[i], 3) == 0) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        if (x1 < 0) x0 = x1 = y0 = y1 = 0;
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        indices_.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = (static_cast<size_t>(y0 + y) * width_ + x0 + x) * 3;
                const uint8_t* p = &f.rgb[i];
                const bool same = !first_ && std::memcmp(p, &previous_[i], 3) == 0;
                indices_[static_cast<size_t>(y) * w + x] =
                    same ? kTransparent : lookup_[(p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3];
            }
        first_ = false;
        previous_ = f.rgb;
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = delayCs;
        control.TransparentColor = kTransparent;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
                  EGifPutImageDesc(gif_, x0, y0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; ++y) ok = EGifPutLine(gif_, &indices_[static_cast<size_t>(y) * w], w) == GIF_OK;
        if (!ok) Die("giflib failed on " + path_);
    }

private:
    // The first frame's palette as the global map, and the lookup of it.
    void Start(const Frame& f) {
        const size_t pixels = static_cast<size_t>(width_) * height_;
        std::vector<uint8_t> rgba(pixels * 4, 255);
        for (size_t i = 0; i < pixels; ++i) std::memcpy(&rgba[i * 4], &f.rgb[i * 3], 3);
        liq_image* image = liq_image_create_rgba(attr_, rgba.data(), width_, height_, 0);
        liq_result* result = nullptr;
        if (!image || liq_image_quantize(image, attr_, &result) != LIQ_OK) Die("quantising failed");
        liq_set_dithering_level(result, 0.0f);
        const liq_palette* palette = liq_get_palette(result);
        map_ = GifMakeMapObject(256, nullptr);
        for (unsigned i = 0; i < palette->count; ++i)
            map_->Colors[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
        lookup_.resize(1 << 16);
        for (uint32_t c = 0; c < lookup_.size(); ++c) {
            const int r = static_cast<int>(c >> 11) << 3, g = static_cast<int>(c >> 5 & 63) << 2,
                      b = static_cast<int>(c & 31) << 3;
            int best = 0, bestDistance = INT32_MAX;
            for (unsigned i = 0; i < palette->count; ++i) {
                const liq_color& e = palette->entries[i];
                const int d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
                if (d < bestDistance) bestDistance = d, best = static_cast<int>(i);
            }
            lookup_[c] = static_cast<uint8_t>(best);
        }
        liq_result_destroy(result);
        liq_image_destroy(image);
        static const char kNetscape[] = "NETSCAPE2.0";
        const GifByteType loop[3] = {1, 0, 0};
        if (EGifPutScreenDesc(gif_, width_, height_, 8, 0, map_) != GIF_OK ||
            EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif_, 11, kNetscape) != GIF_OK || EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK ||
            EGifPutExtensionTrailer(gif_) != GIF_OK)
            Die("giflib failed on " + path_);
    }

    std::string path_;
    int width_, height_;
    GifFileType* gif_ = nullptr;
    liq_attr* attr_ = nullptr;
    ColorMapObject* map_ = nullptr;
    bool first_ = true;
    std::vector<uint8_t> previous_, indices_, lookup_;
};

// What a read-back frame costs: wait for the drawing, read RGBA, turn the
// rows over and drop alpha into an RGB picture.
void Readback(int width, int height, long count) {
    bench::EglTarget target(width, height);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (long i = 0; i < count; ++i) {
        glClearColor(static_cast<float>(i % 7) / 7.0f, 0.5f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        target.Swap();
        glFinish();
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = &rgba[static_cast<size_t>(height - 1 - y) * width * 4];
            uint8_t* dst = &rgb[static_cast<size_t>(y) * width * 3];
            for (int x = 0; x < width; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
        }
    }
    if (count > 0 && rgb[0] == 0 && rgb[1] == 0) Die("the read-back frame is empty");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) Die("usage: capture_floor png|gif SRC_DIR COUNT OUT | readback WxH COUNT");
    const std::string mode = argv[1];
    const long count = std::atol(argv[3]);
    if (mode == "readback") {
        int width = 0, height = 0;
        bench::ParseSize(argv[2], &width, &height);
        Readback(width, height, count);
        return 0;
    }
    if (argc != 5) Die("png and gif need SRC_DIR COUNT OUT");
    const std::vector<Frame> frames = LoadFrames(argv[2]);
    if (mode == "png") {
        std::filesystem::create_directories(argv[4]);
        for (long i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%06ld.png", i + 1);
            WritePng(argv[4] + std::string(name), frames[static_cast<size_t>(i) % frames.size()]);
        }
    } else if (mode == "gif") {
        if (count > 0) {
            Gif gif(argv[4], frames[0].width, frames[0].height);
            for (long i = 0; i < count; ++i) gif.Add(frames[static_cast<size_t>(i) % frames.size()], 3);
        }
    } else {
        Die("unknown mode " + mode);
    }
    return 0;
}
