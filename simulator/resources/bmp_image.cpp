/*
 * Converts between 24-bit BMP files and RGB images whose first row is the top one. ReadBmpLayout
 * checks the headers and yields a layout; CopyBmpRow trusts that layout and checks nothing, so it
 * must be given the same file. DecodeBmp joins the two, row by row. EncodeBmp writes the reverse
 * conversion and takes sizes that ReadBmpLayout refuses.
 */
#include "resources/bmp_image.h"

#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "resources/byte_order.h"
#include "resources/format_error.h"

namespace hsim {
namespace {

constexpr size_t kFileHeaderSize = 14;
// The smallest info header accepted when reading, and the exact one written.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;

// A power of two has a single bit set, which n - 1 clears: 64 & 63 is 0, but 96 & 95 is 64. Zero
// would pass the bit test, hence n > 0.
bool IsPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Bytes from one stored row to the next, rounded up to a multiple of four: width 2 takes 6 bytes
// and gets 8, width 4 takes exactly 12. The 64-bit width keeps the product from overflowing an
// int.
size_t RowStride(int64_t width) { return static_cast<size_t>((width * 3 + 3) & ~int64_t{3}); }

#if defined(__x86_64__)
// Five pixels at a time, blue and red swapped in one byte shuffle: a byte at
// a time, the game's six textures took a millisecond of every start. Reads
// and writes 16 bytes for 15, so it stops while six pixels are left.
__attribute__((target("ssse3"))) int SwapRedBlueSsse3(const uint8_t* src, uint8_t* dst, int width) {
    // Byte 15 belongs to the sixth pixel and is copied unswapped; the next step or the caller's
    // loop overwrites it.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    // With only five pixels left, the 16-byte load and store would run one byte past the row's
    // pixels. A width of 16 takes steps at 0, 5 and 10 and returns 15, leaving one pixel; widths
    // below 6 return 0.
    for (; x + 6 <= width; x += 5) {
        const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(bgr, order));
    }
    return x;
}

// The pixels of the row start it swapped; the rest are the caller's.
int SwapRedBlueFast(const uint8_t* src, uint8_t* dst, int width) {
    // The processor is asked once, on the first call, and the answer is kept for later rows.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3 ? SwapRedBlueSsse3(src, dst, width) : 0;
}
#else
// Returning 0 leaves the whole row to the caller's byte loop.
int SwapRedBlueFast(const uint8_t*, uint8_t*, int) { return 0; }
#endif

}  // namespace

bool ReadBmpLayout(std::span<const uint8_t> file, BmpLayout* out, std::string* error) {
    if (file.size() < kFileHeaderSize + kInfoHeaderSize)
        return Fail(error, "BMP too short for its headers (%zu bytes)", file.size());
    if (file[0] != 'B' || file[1] != 'M') return Fail(error, "not a BMP file (no \"BM\" signature)");
    const uint32_t pixelOffset = ReadU32(file, 10);
    const uint32_t infoSize = ReadU32(file, 14);
    // Later header versions are longer but begin with the same 40 bytes, so the fields below sit
    // at the same offsets in them.
    if (infoSize < kInfoHeaderSize) return Fail(error, "unsupported BMP info header of %u bytes", infoSize);
    if (infoSize > file.size() - kFileHeaderSize)
        return Fail(error, "BMP info header of %u bytes runs past the end (%zu bytes)", infoSize,
                    file.size());

    const int32_t width = static_cast<int32_t>(ReadU32(file, 18));
    const int32_t rawHeight = static_cast<int32_t>(ReadU32(file, 22));
    const uint16_t planes = ReadU16(file, 26);
    const uint16_t depth = ReadU16(file, 28);
    const uint32_t compression = ReadU32(file, 30);
    if (planes != 1) return Fail(error, "BMP has %u planes, expected 1", planes);
    if (depth != 24) return Fail(error, "BMP depth is %u bits, only 24 is supported", depth);
    if (compression != kUncompressed)
        return Fail(error, "BMP is compressed (method %u), only uncompressed is supported", compression);

    // A negative height marks rows stored top down.
    const bool topDown = rawHeight < 0;
    // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
    if (width <= 0 || height == 0)
        return Fail(error, "BMP size %d x %lld is empty", width, static_cast<long long>(height));
    // Comes before the size arithmetic below: at the limit a row is 12288 bytes and the pixels
    // 50331648.
    if (width > kMaxImageSide || height > kMaxImageSide)
        return Fail(error, "BMP size %d x %lld exceeds %d pixels a side", width,
                    static_cast<long long>(height), kMaxImageSide);
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
        return Fail(error, "BMP size %d x %lld is not a power of two each side", width,
                    static_cast<long long>(height));

    const size_t stride = RowStride(width);
    // A gap between headers and pixels is allowed, an overlap is not.
    if (pixelOffset < kFileHeaderSize + infoSize)
        return Fail(error, "BMP pixel data at offset %u overlaps its headers", pixelOffset);
    // Both factors are bounded above, so the product cannot overflow.
    const uint64_t pixelBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (pixelOffset > file.size() || pixelBytes > file.size() - pixelOffset)
        return Fail(error, "BMP pixel data needs %llu bytes at offset %u, file has %zu",
                    static_cast<unsigned long long>(pixelBytes), pixelOffset, file.size());

    *out = {width, static_cast<int>(height), pixelOffset, stride, topDown};
    return true;
}

void CopyBmpRow(std::span<const uint8_t> file, const BmpLayout& layout, int y, uint8_t* rgb) {
    // `y` counts from the top and must lie in 0 to height - 1. In a bottom-up file of height 4,
    // row 0 is the stored row 3.
    const int stored = layout.topDown ? y : layout.height - 1 - y;
    const uint8_t* src = file.data() + layout.pixelOffset + static_cast<size_t>(stored) * layout.stride;
    const int done = SwapRedBlueFast(src, rgb, layout.width);
    // BMP stores blue, green, red.
    for (int x = done; x < layout.width; ++x) {
        rgb[3 * x] = src[3 * x + 2];
        rgb[3 * x + 1] = src[3 * x + 1];
        rgb[3 * x + 2] = src[3 * x];
    }
}

bool DecodeBmp(std::span<const uint8_t> file, RgbImage* out, std::string* error) {
    BmpLayout layout;
    if (!ReadBmpLayout(file, &layout, error)) return false;
    // Decoded into a local image, so `out` keeps its old content when the headers are refused.
    RgbImage image(layout.width, layout.height);
    const MutableRgbView pixels = image.MutableView();
    for (int y = 0; y < image.height; ++y) CopyBmpRow(file, layout, y, pixels.Row(y));
    *out = std::move(image);
    return true;
}

bool EncodeBmp(const RgbImage& image, std::vector<uint8_t>* out, std::string* error) {
    if (image.width <= 0 || image.height <= 0)
        return Fail(error, "image size %d x %d is empty", image.width, image.height);
    // Multiplied in 64 bits, where even two sides of the largest int times 3 still fit. The match
    // matters because the loop below reads width * 3 bytes of each row.
    const uint64_t expected = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) * 3;
    if (image.rgb.size() != expected)
        return Fail(error, "image of %d x %d has %zu bytes of pixels, expected %llu", image.width,
                    image.height, image.rgb.size(), static_cast<unsigned long long>(expected));
    const size_t stride = RowStride(image.width);
    const uint64_t pixelBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(image.height);
    // A 2 x 2 image has a stride of 8 and 16 bytes of pixels, so the file is 14 + 40 + 16 = 70
    // bytes.
    const uint64_t fileSize = kFileHeaderSize + kInfoHeaderSize + pixelBytes;
    if (fileSize > std::numeric_limits<uint32_t>::max())
        return Fail(error, "image of %d x %d is too large for a BMP file", image.width, image.height);

    std::vector<uint8_t> bmp;
    bmp.reserve(static_cast<size_t>(fileSize));
    bmp.push_back('B');
    bmp.push_back('M');
    PutU32(bmp, static_cast<uint32_t>(fileSize));
    PutU32(bmp, 0);  // two reserved words
    // The pixels follow the headers directly, at byte 54, as there is no palette.
    PutU32(bmp, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize));
    PutU32(bmp, kInfoHeaderSize);
    PutU32(bmp, static_cast<uint32_t>(image.width));
    PutU32(bmp, static_cast<uint32_t>(image.height));  // positive: bottom row first
    PutU16(bmp, 1);                                     // planes
    PutU16(bmp, 24);                                    // bits a pixel
    PutU32(bmp, kUncompressed);
    PutU32(bmp, static_cast<uint32_t>(pixelBytes));
    PutU32(bmp, 2835);  // 72 dots an inch, in dots a metre
    PutU32(bmp, 2835);
    PutU32(bmp, 0);  // palette entries
    PutU32(bmp, 0);  // important colours
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    const RgbView pixels = image.View();
    // Runs from the last row up, to agree with the positive height written above.
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* src = pixels.Row(y);
        for (int x = 0; x < image.width; ++x, src += 3) {
            bmp.push_back(src[2]);
            bmp.push_back(src[1]);
            bmp.push_back(src[0]);
        }
        // Zero padding up to the stride: two bytes for width 2, none for width 4.
        bmp.resize(bmp.size() + (stride - rowBytes), 0);
    }
    *out = std::move(bmp);
    return true;
}

}  // namespace hsim
