#include "outputs/gif_encoder.h"

#include <gif_lib.h>
#include <unistd.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/shared_library.h"
#include "common/output_guard.h"
#include "outputs/output_file.h"

namespace hsim {
namespace {

// giflib and libimagequant, loaded for the first GIF, never linked (see
// common/shared_library.h): X(name) for each function hsim calls of each.
#define HSIM_GIF_FUNCTIONS(X)  \
    X(EGifCloseFile)           \
    X(EGifGCBToExtension)      \
    X(EGifOpenFileHandle)      \
    X(EGifPutExtension)        \
    X(EGifPutExtensionBlock)   \
    X(EGifPutExtensionLeader)  \
    X(EGifPutExtensionTrailer) \
    X(EGifPutImageDesc)        \
    X(EGifPutLine)             \
    X(EGifPutScreenDesc)       \
    X(EGifSetGifVersion)       \
    X(GifErrorString)          \
    X(GifFreeMapObject)        \
    X(GifMakeMapObject)

#define HSIM_LIQ_FUNCTIONS(X)   \
    X(liq_attr_create)          \
    X(liq_attr_destroy)         \
    X(liq_get_palette)          \
    X(liq_image_create_rgba)    \
    X(liq_image_destroy)        \
    X(liq_image_quantize)       \
    X(liq_result_destroy)       \
    X(liq_set_dithering_level)  \
    X(liq_set_max_colors)       \
    X(liq_set_speed)            \
    X(liq_write_remapped_image)

struct GifLibraries {
    HSIM_GIF_FUNCTIONS(HSIM_LIBRARY_POINTER)
    HSIM_LIQ_FUNCTIONS(HSIM_LIBRARY_POINTER)
};

// Null with `why` set (the same each time) when either cannot be loaded.
const GifLibraries* LoadGifLibraries(std::string* why) {
    return LoadOnce<GifLibraries>(
        [](std::string* failure) -> const GifLibraries* {
            auto loaded = std::make_unique<GifLibraries>();
            GifLibraries* table = loaded.get();
            const LibrarySlot gifSlots[] = {HSIM_GIF_FUNCTIONS(HSIM_LIBRARY_SLOT)};
            const LibrarySlot liqSlots[] = {HSIM_LIQ_FUNCTIONS(HSIM_LIBRARY_SLOT)};
            if (LoadLibraryFunctions("libgif.so.7", gifSlots, failure) &&
                LoadLibraryFunctions("libimagequant.so.0", liqSlots, failure))
                return loaded.release();
            return nullptr;
        },
        why);
}

// Loaded by GifEncoder::Create, which every other call comes after.
const GifLibraries& Lib() {
    static const GifLibraries* const libraries = LoadGifLibraries(nullptr);
    return *libraries;
}

struct AttrDeleter {
    void operator()(liq_attr* a) const { Lib().liq_attr_destroy(a); }
};
struct ImageDeleter {
    void operator()(liq_image* i) const { Lib().liq_image_destroy(i); }
};
struct ResultDeleter {
    void operator()(liq_result* r) const { Lib().liq_result_destroy(r); }
};
struct MapDeleter {
    void operator()(ColorMapObject* m) const { Lib().GifFreeMapObject(m); }
};

std::string GifError(const std::string& path, int code) {
    const char* text = Lib().GifErrorString(code);
    return path + ": " + (text ? text : "GIF error " + std::to_string(code));
}

// When a kept palette no longer fits a frame. Distances are squared, summed
// over the three channels, from a changed pixel to its nearest palette
// colour. The palette libimagequant makes from the game's first frame keeps
// a mean of 3 to 12 over its later frames. A whole frame 3 % darker than
// its palette (a mean of 28) still looks the same; 6 % darker (73) the
// water's texture flattens, 10 % (115) it turns blotchy. A mean hides a
// small object of a new colour (a pick-up coming into view): a share of
// pixels far from every colour counts too (the game's frames: under 0.1 %).
constexpr double kMaxMeanDistance = 40;  // about 3.7 a channel
constexpr int kFarDistance = 3 * 24 * 24;
constexpr double kMaxFarShare = 0.002;  // 0.2 % of the changed pixels
// And a flat area a little off: an 8x8 area's worth of pixels of one colour
// more than 4 from their entry in a channel (the game's frames: at most 38
// pixels of one colour even 2 off, scattered over the water).
constexpr int kOffChannel = 4;
constexpr int kOffDistance = kOffChannel * kOffChannel;
constexpr int kMaxOffArea = 64;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// The bounding box of the pixels where `image` differs from `previous`.
Rect ChangedRect(const RgbImage& image, const std::vector<uint8_t>& previous) {
    const int width = image.width;
    const size_t row = static_cast<size_t>(width) * 3;
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* a = image.rgb.data() + y * row;
        const uint8_t* b = previous.data() + y * row;
        if (std::memcmp(a, b, row) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        for (int x = 0; x < left; ++x)
            if (std::memcmp(a + x * 3, b + x * 3, 3) != 0) {
                left = x;
                break;
            }
        for (int x = width - 1; x > right; --x)
            if (std::memcmp(a + x * 3, b + x * 3, 3) != 0) {
                right = x;
                break;
            }
    }
    if (top < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// A frame's palette: up to 256 colours, one of them the transparent entry
// that unchanged pixels take.
struct Palette {
    std::array<GifColorType, 256> colours{};
    int count = 0;
    int transparent = 0;
    std::unique_ptr<ColorMapObject, MapDeleter> map;  // as GIF writes it: a power of two long

    // The nearest colour, remembered by exact colour: a frame's pixels
    // repeat the colours of the frames before. Each slot holds a colour
    // (high 24 bits) and its entry: every slot starts as black's, so none
    // is ever wrong.
    static constexpr int kCacheBits = 16;
    std::vector<uint32_t> cache;

    int Search(int r, int g, int b) const {
        int best = -1, bestDistance = 1 << 30;
        for (int i = 0; i < count; ++i) {
            if (i == transparent) continue;
            const int dr = r - colours[i].Red, dg = g - colours[i].Green, db = b - colours[i].Blue;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best < 0 ? transparent : best;  // a palette of nothing but the transparent entry
    }

    void StartCache() { cache.assign(1u << kCacheBits, static_cast<uint32_t>(Search(0, 0, 0))); }

    static uint32_t Slot(uint32_t rgb) { return (rgb * 2654435761u) >> (32 - kCacheBits); }

    int Nearest(int r, int g, int b) {
        const uint32_t rgb = static_cast<uint32_t>(r << 16 | g << 8 | b);
        const uint32_t held = cache[Slot(rgb)];
        if (held >> 8 == rgb) return static_cast<int>(held & 0xFF);
        const int best = Search(r, g, b);
        cache[Slot(rgb)] = rgb << 8 | static_cast<uint32_t>(best);
        return best;
    }

    // A new entry of exactly this colour. The cache may then hold a colour
    // whose nearest is the new entry: StartCache once the entries are in.
    void Add(const uint8_t* rgb) {
        colours[count] = {rgb[0], rgb[1], rgb[2]};
        const uint32_t key = static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
        cache[Slot(key)] = key << 8 | static_cast<uint32_t>(count);
        ++count;
    }

    int FurthestChannel(int entry, const uint8_t* rgb) const {
        return std::max({std::abs(rgb[0] - colours[entry].Red), std::abs(rgb[1] - colours[entry].Green),
                         std::abs(rgb[2] - colours[entry].Blue)});
    }

    int Distance(int entry, const uint8_t* rgb) const {
        const int dr = rgb[0] - colours[entry].Red, dg = rgb[1] - colours[entry].Green,
                  db = rgb[2] - colours[entry].Blue;
        return dr * dr + dg * dg + db * db;
    }

    std::unique_ptr<Palette> Clone() const {
        auto copy = std::make_unique<Palette>();
        copy->colours = colours;
        copy->count = count;
        copy->transparent = transparent;
        copy->cache = cache;
        return copy;
    }

    bool MakeMap() {
        int size = 2;  // GIF palettes come in powers of two
        while (size < count) size *= 2;
        map.reset(Lib().GifMakeMapObject(size, nullptr));
        if (!map) return false;
        std::copy(colours.begin(), colours.begin() + count, map->Colors);
        return true;
    }
};

// How many changed pixels of each colour its nearest entry is off from,
// for one frame: an open-addressed table whose used slots are cleared.
class OffColours {
public:
    // Counts one more pixel of `rgb`; the count so far. A frame off in very
    // many colours is not flat: past half the table, nothing is counted.
    int Count(uint32_t rgb) {
        if (used_.size() >= kSlots / 2) return 0;
        for (uint32_t slot = (rgb * 2654435761u) >> (32 - kBits);; slot = (slot + 1) & (kSlots - 1)) {
            if (keys_[slot] == 0) {
                keys_[slot] = rgb | 0x1000000u;
                used_.push_back(slot);
            }
            if (keys_[slot] == (rgb | 0x1000000u)) return ++counts_[slot];
        }
    }
    void Clear() {
        for (const uint32_t slot : used_) keys_[slot] = counts_[slot] = 0;
        used_.clear();
    }

private:
    static constexpr int kBits = 13;
    static constexpr uint32_t kSlots = 1u << kBits;
    std::vector<uint32_t> keys_ = std::vector<uint32_t>(kSlots, 0);
    std::vector<uint32_t> counts_ = std::vector<uint32_t>(kSlots, 0);
    std::vector<uint32_t> used_;
};

}  // namespace

struct GifEncoder::State {
    GifFileType* gif = nullptr;
    OutputTarget output;    // written, then renamed over the path when whole
    int fd = -1;            // giflib's, kept to check it is still the file at the end
    bool failed = false;    // a frame could not be written: no file at all
    bool started = false;   // the screen descriptor, with the first palette as the global map
    int palettesMade = 0;
    std::unique_ptr<liq_attr, AttrDeleter> attr;
    std::unique_ptr<Palette> global;  // the first frame's
    std::unique_ptr<Palette> local;   // the newest one made after it, if any
    Palette* current = nullptr;       // the one the last frame used
    std::vector<uint8_t> previous;    // the last frame's source pixels, RGB
    std::vector<uint8_t> rgba;        // the changed rectangle, unchanged pixels transparent
    std::vector<uint8_t> indices;
    std::vector<int> errors;          // error diffusion: two rows of three channels
    OffColours off;
};

GifEncoder::GifEncoder(std::string path, int width, int height, GifEncoderOptions options)
    : path_(std::move(path)), width_(width), height_(height), options_(options), state_(std::make_unique<State>()) {}

// Not closed: abandoned, so no half file is left.
GifEncoder::~GifEncoder() {
    state_->failed = true;
    std::string ignored;
    Close(&ignored);
}

int GifEncoder::PalettesMade() const { return state_->palettesMade; }

std::unique_ptr<GifEncoder> GifEncoder::Create(const std::string& path, int width, int height, std::string* error,
                                               GifEncoderOptions options) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        *error = path + ": a GIF cannot be " + std::to_string(width) + "x" + std::to_string(height);
        return nullptr;
    }
    if (std::string why; !LoadGifLibraries(&why)) {
        *error = path + ": cannot make a GIF (" + why + ")";
        return nullptr;
    }
    std::unique_ptr<GifEncoder> encoder(new GifEncoder(path, width, height, options));
    State& s = *encoder->state_;
    // Opened here rather than by giflib, which would make the file readable
    // by its owner only.
    std::string reason;
    const int fd = OpenOutput(path, &s.output, &reason);
    if (fd < 0) {
        *error = path + ": " + reason;
        return nullptr;
    }
    int code = 0;
    s.fd = fd;
    s.gif = Lib().EGifOpenFileHandle(fd, &code);
    if (!s.gif) {
        close(fd);
        FinishOutput(s.output, false, &reason);
        *error = GifError(path, code);
        return nullptr;
    }
    Lib().EGifSetGifVersion(s.gif, true);
    s.attr.reset(Lib().liq_attr_create());
    // One entry stays free for the transparent one.
    Lib().liq_set_max_colors(s.attr.get(), 255);
    // The fastest setting: files within one per cent of the default's in
    // size, made ten times faster.
    Lib().liq_set_speed(s.attr.get(), 10);
    return encoder;
}

namespace {

// The screen descriptor, with `global` as the file's colour map (null:
// none), and the application extension that makes viewers loop: count 0 is
// forever.
bool WriteHeader(GifFileType* gif, int width, int height, const ColorMapObject* global) {
    static const char kNetscape[] = "NETSCAPE2.0";
    const GifByteType loop[3] = {1, 0, 0};
    return Lib().EGifPutScreenDesc(gif, width, height, 8, 0, global) == GIF_OK &&
           Lib().EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           Lib().EGifPutExtensionBlock(gif, 11, kNetscape) == GIF_OK && Lib().EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
           Lib().EGifPutExtensionTrailer(gif) == GIF_OK;
}

// How well a palette fits a rectangle's changed pixels.
struct Fit {
    double meanDistance = 0;
    double farShare = 0;
    bool flatOff = false;
    bool Good() const { return meanDistance <= kMaxMeanDistance && farShare <= kMaxFarShare && !flatOff; }
};

// Maps the changed pixels of the `width` x `height` RGBA rectangle to their
// nearest colours of `palette` into `indices` (the unchanged ones to its
// transparent entry), and says how far they were.
Fit MapNearest(Palette& palette, const std::vector<uint8_t>& rgba, int width, int height,
               std::vector<uint8_t>* indices, OffColours* off) {
    const size_t pixels = static_cast<size_t>(width) * height;
    indices->resize(pixels);
    uint64_t sum = 0;
    size_t changed = 0, far = 0;
    off->Clear();
    bool flatOff = false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* px = &rgba[i * 4];
        if (px[3] == 0) {
            (*indices)[i] = static_cast<uint8_t>(palette.transparent);
            continue;
        }
        const int entry = palette.Nearest(px[0], px[1], px[2]);
        (*indices)[i] = static_cast<uint8_t>(entry);
        const int d = palette.Distance(entry, px);
        sum += static_cast<uint64_t>(d);
        far += d > kFarDistance;
        ++changed;
        if (d > kOffDistance && palette.FurthestChannel(entry, px) > kOffChannel && !flatOff)
            flatOff = off->Count(static_cast<uint32_t>(px[0] << 16 | px[1] << 8 | px[2])) >= kMaxOffArea;
    }
    if (changed == 0) return {};
    const double n = static_cast<double>(changed);
    return {static_cast<double>(sum) / n, static_cast<double>(far) / n, flatOff};
}

// Whether a changed pixel of the rectangle has no entry of its very colour.
bool LacksAColour(Palette& palette, const std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i + 3] != 0 && palette.Distance(palette.Nearest(rgba[i], rgba[i + 1], rgba[i + 2]), &rgba[i]) != 0)
            return true;
    return false;
}

// Gives the changed pixels' colours that `palette` lacks entries of their
// own, while it has room.
void AddColours(Palette& palette, const std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i < rgba.size() && palette.count < 256; i += 4) {
        const uint8_t* px = &rgba[i];
        if (px[3] == 0 || palette.Distance(palette.Nearest(px[0], px[1], px[2]), px) == 0) continue;
        palette.Add(px);
    }
    palette.StartCache();
}

// Floyd-Steinberg onto `palette` over the changed pixels only: an unchanged
// pixel shows the frame before, so no error goes into it.
void MapDithered(Palette& palette, const std::vector<uint8_t>& rgba, int width, int height,
                 std::vector<uint8_t>* indices, std::vector<int>* errors) {
    indices->resize(static_cast<size_t>(width) * height);
    const size_t rowLength = static_cast<size_t>(width + 2) * 3;
    errors->assign(rowLength * 2, 0);
    int* here = errors->data();
    int* below = here + rowLength;
    for (int y = 0; y < height; ++y) {
        std::fill(below, below + rowLength, 0);
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            const uint8_t* px = &rgba[i * 4];
            if (px[3] == 0) {
                (*indices)[i] = static_cast<uint8_t>(palette.transparent);
                continue;
            }
            int want[3];
            for (int c = 0; c < 3; ++c) want[c] = std::clamp(px[c] + here[(x + 1) * 3 + c] / 16, 0, 255);
            const int entry = palette.Nearest(want[0], want[1], want[2]);
            (*indices)[i] = static_cast<uint8_t>(entry);
            const int got[3] = {palette.colours[entry].Red, palette.colours[entry].Green,
                                palette.colours[entry].Blue};
            for (int c = 0; c < 3; ++c) {
                const int e = want[c] - got[c];
                here[(x + 2) * 3 + c] += e * 7;
                below[x * 3 + c] += e * 3;
                below[(x + 1) * 3 + c] += e * 5;
                below[(x + 2) * 3 + c] += e;
            }
        }
        std::swap(here, below);
    }
}

}  // namespace

bool GifEncoder::Add(const RgbImage& image, int delayCs, std::string* error) {
    const WriteSignalsHeld held;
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
    // Only the rectangle that changed is written, and in it the pixels that
    // did not change are left transparent, so they keep what the frame
    // before showed: static parts do not shimmer from one palette to the
    // next, and the file stays small. A frame with no change at all is one
    // transparent pixel, which keeps its delay.
    const bool first = s.previous.empty();
    const Rect rect = first ? Rect{0, 0, width_, height_} : ChangedRect(image, s.previous);
    Palette* palette = nullptr;
    if (rect.Empty()) {
        palette = s.global.get();
        s.indices.assign(1, static_cast<uint8_t>(palette->transparent));
    } else {
        const size_t row = static_cast<size_t>(width_) * 3;
        s.rgba.resize(static_cast<size_t>(rect.width) * rect.height * 4);
        uint8_t* dst = s.rgba.data();
        for (int y = rect.top; y < rect.top + rect.height; ++y) {
            const uint8_t* src = image.rgb.data() + y * row + rect.left * 3;
            const uint8_t* old = first ? nullptr : s.previous.data() + y * row + rect.left * 3;
            for (int x = 0; x < rect.width; ++x, src += 3, dst += 4) {
                std::memcpy(dst, src, 3);
                dst[3] = first || std::memcmp(src, old + x * 3, 3) != 0 ? 255 : 0;
            }
        }
        // A palette with room was exact for the frame it was made from (the
        // quantiser needed no more colours), and takes a new colour exactly
        // rather than its nearest (the first palette's map is written: a
        // copy of it takes them).
        if (s.current && s.current->count < 256 && LacksAColour(*s.current, s.rgba)) {
            if (s.current == s.global.get()) {
                s.local = s.global->Clone();
                s.current = s.local.get();
            }
            AddColours(*s.current, s.rgba);
            if (!s.current->MakeMap()) {
                *error = path_ + ": out of memory";
                return false;
            }
        }
        // The palette the last frame used, or else the first one, while it
        // still fits.
        if (s.current && MapNearest(*s.current, s.rgba, rect.width, rect.height, &s.indices, &s.off).Good())
            palette = s.current;
        else if (s.current != s.global.get() && s.global &&
                 MapNearest(*s.global, s.rgba, rect.width, rect.height, &s.indices, &s.off).Good())
            palette = s.global.get();
        if (!palette) {
            // A new palette for this rectangle.
            std::unique_ptr<liq_image, ImageDeleter> liqImage(
                Lib().liq_image_create_rgba(s.attr.get(), s.rgba.data(), rect.width, rect.height, 0));
            liq_result* raw = nullptr;
            if (!liqImage || Lib().liq_image_quantize(liqImage.get(), s.attr.get(), &raw) != LIQ_OK) {
                *error = path_ + ": the frame's colours could not be quantised";
                return false;
            }
            std::unique_ptr<liq_result, ResultDeleter> result(raw);
            Lib().liq_set_dithering_level(result.get(), options_.dither ? 1.0f : 0.0f);
            s.indices.resize(static_cast<size_t>(rect.width) * rect.height);
            if (Lib().liq_write_remapped_image(result.get(), liqImage.get(), s.indices.data(), s.indices.size()) !=
                LIQ_OK) {
                *error = path_ + ": the frame could not be mapped to its palette";
                return false;
            }
            auto made = std::make_unique<Palette>();
            const liq_palette* colours = Lib().liq_get_palette(result.get());
            made->count = static_cast<int>(colours->count);
            made->transparent = -1;
            std::array<bool, 256> clear{};
            for (int i = 0; i < made->count; ++i) {
                const liq_color& c = colours->entries[i];
                made->colours[i] = {c.r, c.g, c.b};
                clear[i] = c.a == 0;
                if (clear[i] && made->transparent < 0) made->transparent = i;
            }
            // A rectangle that changed all over gets no transparent colour
            // from the quantiser: the palette keeps one for the frames
            // after, which may use it.
            if (made->transparent < 0) {
                made->transparent = made->count++;
                made->colours[made->transparent] = {0, 0, 0};
            }
            // At its fastest the quantiser drops each channel's lowest bit:
            // each entry becomes the mean of the pixels mapped to it, so a
            // picture of few colours gets them exactly. (Dithered pixels are
            // mapped to entries other than their nearest: left as they are.)
            if (!options_.dither) {
                std::array<std::array<uint64_t, 4>, 256> sums{};
                for (size_t i = 0; i < s.indices.size(); ++i) {
                    const uint8_t* px = &s.rgba[i * 4];
                    if (px[3] == 0 || clear[s.indices[i]]) continue;
                    auto& sum = sums[s.indices[i]];
                    for (int c = 0; c < 3; ++c) sum[c] += px[c];
                    ++sum[3];
                }
                for (int e = 0; e < made->count; ++e)
                    if (const uint64_t n = sums[e][3]; n != 0 && !clear[e])
                        made->colours[e] = {static_cast<GifByteType>((sums[e][0] + n / 2) / n),
                                            static_cast<GifByteType>((sums[e][1] + n / 2) / n),
                                            static_cast<GifByteType>((sums[e][2] + n / 2) / n)};
            }
            made->StartCache();
            if (!made->MakeMap()) {
                *error = path_ + ": out of memory";
                return false;
            }
            // The quantiser may give more than one entry for "transparent":
            // all unchanged pixels go to the one kept, and a changed pixel
            // never shows through.
            for (size_t i = 0; i < s.indices.size(); ++i) {
                if (!clear[s.indices[i]]) continue;
                const uint8_t* px = &s.rgba[i * 4];
                s.indices[i] = static_cast<uint8_t>(px[3] == 0 ? made->transparent
                                                              : made->Nearest(px[0], px[1], px[2]));
            }
            ++s.palettesMade;
            if (first) {
                s.global = std::move(made);
                palette = s.global.get();
            } else {
                s.local = std::move(made);
                palette = s.local.get();
            }
        } else if (options_.dither) {
            MapDithered(*palette, s.rgba, rect.width, rect.height, &s.indices, &s.errors);
        }
        s.current = palette;
    }
    s.previous.assign(image.rgb.begin(), image.rgb.end());

    const Rect at = rect.Empty() ? Rect{0, 0, 1, 1} : rect;
    bool ok = true;
    if (!s.started) {
        ok = WriteHeader(s.gif, width_, height_, s.global->map.get());
        s.started = true;
    }
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delayCs;
    control.TransparentColor = palette->transparent;
    GifByteType extension[4];
    const size_t length = Lib().EGifGCBToExtension(&control, extension);
    const ColorMapObject* localMap = palette == s.global.get() ? nullptr : palette->map.get();
    // giflib keeps a copy of the last local map, and forgets it without
    // freeing it when a frame has none.
    if (!localMap && s.gif->Image.ColorMap) {
        Lib().GifFreeMapObject(s.gif->Image.ColorMap);
        s.gif->Image.ColorMap = nullptr;
    }
    ok = ok && Lib().EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
         Lib().EGifPutImageDesc(s.gif, at.left, at.top, at.width, at.height, false, localMap) == GIF_OK &&
         Lib().EGifPutLine(s.gif, s.indices.data(), at.width * at.height) == GIF_OK;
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
    const WriteSignalsHeld held;
    // No frame: still a well-formed (empty) file.
    if (!s.started && !s.failed) s.failed = !WriteHeader(s.gif, width_, height_, nullptr);
    std::string reason;
    // Looked at before giflib's last bytes go: a file put on the
    // descriptor since would take them.
    const bool still = s.failed || StillOutput(s.output, s.fd, &reason);
    int code = 0;
    const bool closed = Lib().EGifCloseFile(s.gif, &code) == GIF_OK;
    s.gif = nullptr;
    if (!still) {
        FinishOutput(s.output, false, &reason);
        *error = path_ + ": " + reason;
        return false;
    }
    if (!closed) *error = GifError(path_, code);
    const bool ok = closed && !s.failed;
    if (!FinishOutput(s.output, ok, &reason) && ok) {
        *error = path_ + ": " + reason;
        return false;
    }
    return ok;
}

}  // namespace hsim
