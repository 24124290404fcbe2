// The contact sheet picks frames from across the run and lays them out
// half-size in a grid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "outputs/contact_sheet.h"
#include "outputs/png_file.h"

namespace hsim {
namespace {

// Feeds frames 1..count whose every pixel's red byte is the frame index.
void Feed(ContactSheet& sheet, uint64_t count, std::vector<uint64_t>* readBack) {
    std::vector<uint8_t> pixels(8 * 6 * 3);
    for (uint64_t i = 1; i <= count; ++i) {
        if (!sheet.WantsFrame(i)) continue;
        readBack->push_back(i);
        for (size_t p = 0; p < pixels.size(); p += 3) pixels[p] = static_cast<uint8_t>(i), pixels[p + 1] = 7;
        sheet.OnFrame(Frame{i, 8, 6, 8 * 3, pixels.data()});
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
            out.push_back(image.rgb[(static_cast<size_t>(y) * image.width + x) * 3]);
        }
    return out;
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string();
}

TEST(ContactSheet, KnownLastFrameReadsBackOnlyTheFramesItShows) {
    const std::string path = TempPath("-sheet-known.png");
    ContactSheet sheet(path, 24, nullptr, 4, 2);
    std::vector<uint64_t> readBack;
    Feed(sheet, 24, &readBack);
    EXPECT_EQ(readBack, (std::vector<uint64_t>{6, 12, 18, 24}));
    ASSERT_TRUE(sheet.Finish());
    EXPECT_EQ(Thumbs(path, 2, 2), (std::vector<int>{6, 12, 18, 24}));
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
    EXPECT_LT(thumbs.front(), 50) << "the first picture comes from early in the run";
    std::filesystem::remove(path);
}

TEST(ContactSheet, NoFrameMeansNoSheetAndAFailure) {
    const std::string path = TempPath("-sheet-none.png");
    ContactSheet sheet(path, std::nullopt, nullptr);
    EXPECT_FALSE(sheet.Finish());
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace hsim
