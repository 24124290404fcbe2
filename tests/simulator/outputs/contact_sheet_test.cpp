// The contact sheet picks frames from across the run and lays them out
// half-size in a grid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "outputs/contact_sheet.h"
#include "outputs/png_file.h"
#include "support/png_reader.h"

namespace hsim {
namespace {

// Feeds frames 1..count whose every pixel's red byte is the frame index.
void Feed(ContactSheet& sheet, uint64_t count, std::vector<uint64_t>* readBack) {
    std::vector<uint8_t> pixels(8 * 6 * 3);
    for (uint64_t i = 1; i <= count; ++i) {
        if (!sheet.WantsFrame(i)) continue;
        readBack->push_back(i);
        for (size_t p = 0; p < pixels.size(); p += 3) pixels[p] = static_cast<uint8_t>(i), pixels[p + 1] = 7;
        sheet.OnFrame(Frame{i, {pixels.data(), 8, 6, 8 * 3}});
    }
}

// The red byte of each thumbnail's first pixel, in grid order.
std::vector<int> Thumbs(const std::string& path, int columns, int rows) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(ReadPng(path, &image, &error)) << error;
    std::vector<int> out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int x = 4 + c * (4 + 4), y = 4 + r * (3 + 4);
            out.push_back(image.View().Pixel(x, y)[0]);
        }
    return out;
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string();
}

TEST(ContactSheet, KnownLastFrameShowsTheFramesSpreadUpToIt) {
    const std::string path = TempPath("-sheet-known.png");
    ContactSheet sheet(path, 24, nullptr, 4, 2);
    std::vector<uint64_t> readBack;
    Feed(sheet, 24, &readBack);
    for (uint64_t planned : {6, 12, 18, 24})
        EXPECT_NE(std::find(readBack.begin(), readBack.end(), planned), readBack.end()) << planned;
    ASSERT_TRUE(sheet.Finish());
    EXPECT_EQ(Thumbs(path, 2, 2), (std::vector<int>{6, 12, 18, 24}));
    std::filesystem::remove(path);
}

// The selection kept for a run that ends early takes few frames however
// long the run: it thins itself as the run goes.
TEST(ContactSheet, AKnownLongRunTakesFewFrames) {
    ContactSheet sheet(TempPath("-sheet-long.png"), 100000, nullptr, 12, 4);
    std::vector<uint64_t> readBack;
    Feed(sheet, 100000, &readBack);
    EXPECT_LT(readBack.size(), 500u);
}

// A run that ends before its planned last frame (an interrupt, an applet
// that stops) still gets a sheet: frames from across what ran, in order.
TEST(ContactSheet, ARunEndedEarlyShowsTheFramesSoFar) {
    const std::string path = TempPath("-sheet-early.png");
    ContactSheet sheet(path, 1000, nullptr, 4, 4);
    std::vector<uint64_t> readBack;
    Feed(sheet, 100, &readBack);
    ASSERT_TRUE(sheet.Finish());
    const std::vector<int> thumbs = Thumbs(path, 4, 1);
    for (size_t i = 1; i < thumbs.size(); ++i) EXPECT_LT(thumbs[i - 1], thumbs[i]);
    EXPECT_GE(thumbs.back(), 90) << "the sheet ends near the last frame drawn";
    EXPECT_EQ(thumbs.front(), 1) << "the sheet starts with the first frame";
    std::filesystem::remove(path);
}

TEST(ContactSheet, UnknownLengthSpreadsOverTheRunAndEndsWithTheLastFrame) {
    const std::string path = TempPath("-sheet-open.png");
    ContactSheet sheet(path, std::nullopt, nullptr, 4, 4);
    std::vector<uint64_t> readBack;
    Feed(sheet, 100, &readBack);
    ASSERT_TRUE(sheet.Finish());
    const std::vector<int> thumbs = Thumbs(path, 4, 1);
    EXPECT_EQ(thumbs.back(), 100);
    for (size_t i = 1; i < thumbs.size(); ++i) EXPECT_LT(thumbs[i - 1], thumbs[i]);
    EXPECT_EQ(thumbs.front(), 1) << "the sheet starts with the first frame";
    std::filesystem::remove(path);
}

// Each tile carries its frame's number in its lower left corner: light
// text over the dark frame, different for different numbers, nothing in the
// rest of the tile.
TEST(ContactSheet, EachTileIsLabelledWithItsFrameNumber) {
    const std::string path = TempPath("-sheet-labels.png");
    ContactSheet sheet(path, 20, nullptr, 2, 2);
    std::vector<uint8_t> dark(240 * 320 * 3, 20);
    for (uint64_t i = 1; i <= 20; ++i)
        if (sheet.WantsFrame(i)) sheet.OnFrame(Frame{i, {dark.data(), 240, 320, 240 * 3}});
    ASSERT_TRUE(sheet.Finish());
    RgbImage image;
    std::string error;
    ASSERT_TRUE(ReadPng(path, &image, &error)) << error;
    // Tiles are 120x160 at x = 4 and 128, y = 4; frames 10 and 20.
    auto light = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += image.View().Pixel(x, y)[0] > 160;
        return n;
    };
    auto corner = [&](int tileX) {
        std::vector<uint8_t> pixels;
        for (int y = 4 + 130; y < 4 + 160; ++y)
            for (int x = tileX; x < tileX + 40; ++x) pixels.push_back(image.View().Pixel(x, y)[0]);
        return pixels;
    };
    EXPECT_GT(light(4, 4 + 130, 4 + 40, 4 + 160), 10) << "no label on the first tile";
    EXPECT_GT(light(128, 4 + 130, 128 + 40, 4 + 160), 10) << "no label on the second tile";
    EXPECT_EQ(light(4, 4, 4 + 120, 4 + 120), 0) << "text outside the label's corner";
    EXPECT_NE(corner(4), corner(128)) << "frames 10 and 20 have the same label";
    std::filesystem::remove(path);
}

// Each pixel the rounded mean of its 2x2 block, whichever way the view's rows
// are laid out; an odd last column and row are dropped.
TEST(HalfSize, AveragesEachBlockOfAnyView) {
    RgbImage picture(5, 3);
    std::fill(picture.rgb.begin(), picture.rgb.end(), uint8_t{255});  // the odd column and row
    const int blocks[2][4] = {{10, 20, 30, 40}, {1, 2, 2, 2}};  // means 25 and 1.75
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                picture.MutableView().Pixel(2 * b + i % 2, i / 2)[c] = static_cast<uint8_t>(blocks[b][i] + 100 * c);
    const std::vector<uint8_t> expected = {25, 125, 225, 2, 102, 202};

    struct Layout {
        const char* name;
        int pitch;
        bool bottomUp;
    };
    for (const Layout& layout : {Layout{"packed", 15, false}, {"padded rows", 20, false}, {"bottom-up", 15, true}}) {
        std::vector<uint8_t> storage(static_cast<size_t>(layout.pitch) * 3, 0xEE);
        for (int y = 0; y < 3; ++y) {
            const int stored = layout.bottomUp ? 2 - y : y;
            std::copy_n(picture.View().Row(y), 15, &storage[static_cast<size_t>(stored) * layout.pitch]);
        }
        const RgbView view{storage.data() + (layout.bottomUp ? 2 * layout.pitch : 0), 5, 3,
                           layout.bottomUp ? -layout.pitch : layout.pitch};
        const RgbImage half = HalfSize(view);
        EXPECT_EQ(half.width, 2) << layout.name;
        EXPECT_EQ(half.height, 1) << layout.name;
        EXPECT_EQ(half.rgb, expected) << layout.name;
    }
}

TEST(ContactSheet, NoFrameMeansNoSheetAndAFailure) {
    const std::string path = TempPath("-sheet-none.png");
    ContactSheet sheet(path, std::nullopt, nullptr);
    EXPECT_FALSE(sheet.Finish());
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace hsim
