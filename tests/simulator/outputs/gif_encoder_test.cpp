// The GIF encoder read back with giflib's DGifSlurp: what each frame's image
// descriptor covers, which colour map it uses, and how close the composited
// frames come to their sources, with and without dithering.
#include "outputs/gif_encoder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "support/scratch_dir.h"
#include "support/simulator/gif_reader.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

using Paint = std::function<void(int x, int y, uint8_t* px)>;

RgbImage Make(int width, int height, const Paint& paint) {
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) paint(x, y, image.MutableView().Pixel(x, y));
    return image;
}

// Thousands of colours, more than a palette holds, so the quantiser must
// choose; and a flat square of another colour at `squareX`.
RgbImage Gradient(int squareX, int squareY = 10) {
    return Make(64, 48, [&](int x, int y, uint8_t* px) {
        const bool square = x >= squareX && x < squareX + 6 && y >= squareY && y < squareY + 5;
        px[0] = square ? 220 : static_cast<uint8_t>(x * 4);
        px[1] = square ? 30 : static_cast<uint8_t>(y * 5);
        px[2] = square ? 40 : static_cast<uint8_t>(128 + (x + y) % 7);
    });
}

// 320 close colours in tiles that repeat, more than a palette holds but
// each near another, so what a moving square uncovers has colours the frame
// showed elsewhere; and the square at `squareX`.
RgbImage Tiles(int squareX) {
    return Make(64, 48, [&](int x, int y, uint8_t* px) {
        const bool square = x >= squareX && x < squareX + 6 && y >= 10 && y < 15;
        px[0] = square ? 220 : static_cast<uint8_t>(100 + x % 16 * 2);
        px[1] = square ? 30 : static_cast<uint8_t>(50 + y % 5 * 4);
        px[2] = square ? 40 : static_cast<uint8_t>(100 + x / 16 * 4);
    });
}

// Quite other colours: greens and purples.
RgbImage Other() {
    return Make(64, 48, [](int x, int y, uint8_t* px) {
        px[0] = static_cast<uint8_t>(100 + y);
        px[1] = static_cast<uint8_t>(255 - x * 2);
        px[2] = static_cast<uint8_t>(200 - y * 3);
    });
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int code = 0;
        DGifCloseFile(gif, &code);
    }
};
using Slurped = std::unique_ptr<GifFileType, GifCloser>;

class GifEncoderTest : public ::testing::Test {
protected:

    // Encodes `frames`, each shown `delay` + its index hundredths.
    std::string Encode(const std::vector<RgbImage>& frames, GifEncoderOptions options = {}, int* palettes = nullptr) {
        const std::string path = (dir_ / "out.gif").string();
        std::string error;
        auto encoder = GifEncoder::Create(path, frames[0].width, frames[0].height, &error, options);
        EXPECT_TRUE(encoder) << error;
        if (!encoder) return path;
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE(encoder->Add(frames[i], 3 + static_cast<int>(i), &error)) << error;
        if (palettes) *palettes = encoder->PalettesMade();
        EXPECT_TRUE(encoder->Close(&error)) << error;
        return path;
    }

    static Slurped Slurp(const std::string& path) {
        int code = 0;
        Slurped gif(DGifOpenFileName(path.c_str(), &code));
        EXPECT_TRUE(gif) << GifErrorString(code);
        if (gif) {
            EXPECT_EQ(DGifSlurp(gif.get()), GIF_OK) << GifErrorString(gif->Error);
        }
        return gif;
    }

    static std::vector<int> Rect(const GifFileType& gif, int frame) {
        const GifImageDesc& d = gif.SavedImages[frame].ImageDesc;
        return {d.Left, d.Top, d.Width, d.Height};
    }

    test::ScratchDir scratch_{"hsim-gifenc"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(GifEncoderTest, EachFrameIsTheRectangleThatChanged) {
    // The square moves 2 pixels right: the rectangle covers where it was and
    // where it is; then nothing changes; then a corner pixel does.
    RgbImage corner = Gradient(22);
    corner.MutableView().Pixel(63, 47)[0] ^= 0x80;
    const std::string path = Encode({Gradient(20), Gradient(22), Gradient(22), corner});
    const Slurped gif = Slurp(path);
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->ImageCount, 4);
    EXPECT_EQ(Rect(*gif, 0), (std::vector<int>{0, 0, 64, 48}));
    EXPECT_EQ(Rect(*gif, 1), (std::vector<int>{20, 10, 8, 5}));
    EXPECT_EQ(Rect(*gif, 2), (std::vector<int>{0, 0, 1, 1})) << "no change: one transparent pixel";
    EXPECT_EQ(Rect(*gif, 3), (std::vector<int>{63, 47, 1, 1}));
    for (int i = 0; i < 4; ++i) {
        GraphicsControlBlock control{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), i, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, 3 + i) << "frame " << i;
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        if (i == 2) {
            EXPECT_EQ(gif->SavedImages[2].RasterBits[0], control.TransparentColor);
        }
    }
    // Inside the moved square's rectangle the pixels that did not change are
    // transparent: column 20-21 changed, 22-25 kept the square's red.
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif.get(), 1, &control);
    const GifByteType* bits = gif->SavedImages[1].RasterBits;
    EXPECT_NE(bits[0], control.TransparentColor);
    EXPECT_EQ(bits[3], control.TransparentColor);
    EXPECT_NE(bits[7], control.TransparentColor);

    test::DecodedGif decoded;
    std::string error;
    ASSERT_TRUE(test::ReadGif(path, &decoded, &error)) << error;
    EXPECT_TRUE(decoded.loopsForever);
    EXPECT_EQ(decoded.delaysCs, (std::vector<int>{3, 4, 5, 6}));
}

// The composited frames against their sources: a mean difference under 4
// a channel (of 255) over the picture, and the flat square within 6 of its
// colour, whether the colours are dithered or not.
TEST_F(GifEncoderTest, TheFramesComeBackCloseWithAndWithoutDithering) {
    std::vector<RgbImage> source;
    for (int i = 0; i < 6; ++i) source.push_back(Gradient(4 + 8 * i, 10 + 4 * i));
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dithered" : "nearest");
        const std::string path = Encode(source, {dither});
        test::DecodedGif gif;
        std::string error;
        ASSERT_TRUE(test::ReadGif(path, &gif, &error)) << error;
        ASSERT_EQ(gif.frames.size(), source.size());
        for (size_t i = 0; i < source.size(); ++i) {
            EXPECT_LT(test::MeanDifference(gif.frames[i], source[i]), 4.0) << "frame " << i;
            const uint8_t* square = gif.frames[i].View().Pixel(4 + 8 * static_cast<int>(i) + 2, 12 + 4 * static_cast<int>(i));
            EXPECT_NEAR(square[0], 220, 6);
            EXPECT_NEAR(square[1], 30, 6);
            EXPECT_NEAR(square[2], 40, 6);
        }
    }
}

// Without dithering a smooth gradient comes out in bands of one colour;
// dithered, neighbouring pixels scatter between the colours around theirs.
TEST_F(GifEncoderTest, DitheringIsAskedFor) {
    const RgbImage smooth = Make(128, 64, [](int x, int y, uint8_t* px) {
        px[0] = static_cast<uint8_t>(x * 2);
        px[1] = static_cast<uint8_t>(y * 4);
        px[2] = 100;
    });
    auto neighboursThatDiffer = [&](bool dither) {
        test::DecodedGif gif;
        std::string error;
        EXPECT_TRUE(test::ReadGif(Encode({smooth}, {dither}), &gif, &error)) << error;
        int differ = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 1; x < 128; ++x)
                differ += std::memcmp(gif.frames[0].View().Pixel(x, y), gif.frames[0].View().Pixel(x - 1, y), 3) != 0;
        return differ;
    };
    const int nearest = neighboursThatDiffer(false), dithered = neighboursThatDiffer(true);
    EXPECT_GT(dithered, 2 * nearest) << nearest << " against " << dithered;
}

TEST_F(GifEncoderTest, APaletteIsKeptWhileTheColoursFitAndMadeAgainWhenTheyDoNot) {
    // Similar frames, then quite other colours, then one like those.
    RgbImage nearOther = Other();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) --nearOther.MutableView().Pixel(x, y)[1];
    const std::vector<RgbImage> frames = {Tiles(4), Tiles(10), Tiles(16), Other(), nearOther};
    int palettes = 0;
    const std::string path = Encode(frames, {}, &palettes);
    EXPECT_EQ(palettes, 2);
    const Slurped gif = Slurp(path);
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->ImageCount, 5);
    ASSERT_NE(gif->SColorMap, nullptr) << "the first palette is the global map";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gif->SavedImages[i].ImageDesc.ColorMap, nullptr) << "frame " << i;
    const ColorMapObject* remade = gif->SavedImages[3].ImageDesc.ColorMap;
    const ColorMapObject* kept = gif->SavedImages[4].ImageDesc.ColorMap;
    ASSERT_NE(remade, nullptr) << "other colours: a palette of their own";
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->ColorCount, remade->ColorCount);
    EXPECT_EQ(std::memcmp(kept->Colors, remade->Colors, sizeof(GifColorType) * remade->ColorCount), 0)
        << "the next frame keeps it";

    test::DecodedGif decoded;
    std::string error;
    ASSERT_TRUE(test::ReadGif(path, &decoded, &error)) << error;
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_LT(test::MeanDifference(decoded.frames[i], frames[i]), 4.0) << "frame " << i;
}

// A picture of few colours gets them exactly, and a later colour too: a
// palette with room takes it rather than its nearest.
TEST_F(GifEncoderTest, AFewColouredPictureStaysExact) {
    std::vector<RgbImage> frames;
    for (int i = 1; i <= 6; ++i)
        frames.push_back(Make(32, 32, [i](int x, int y, uint8_t* px) {
            const bool marker = x < 10 && y >= 22;
            px[0] = marker ? static_cast<uint8_t>(i) : 0;
            px[1] = marker ? 255 : 0;
            px[2] = marker ? 0 : 96;
        }));
    int palettes = 0;
    const std::string path = Encode(frames, {}, &palettes);
    EXPECT_EQ(palettes, 1);
    test::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(test::ReadGif(path, &gif, &error)) << error;
    ASSERT_EQ(gif.frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(gif.frames[i].rgb, frames[i].rgb) << "frame " << i;
}

}  // namespace
}  // namespace hsim
