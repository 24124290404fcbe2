// The textures.bar the build wrote: six images the game can upload, the
// water tiling without a seam, and the painting reproducible.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resources/bar_file.h"
#include "resources/bmp_image.h"
#include "resources/file_bytes.h"
#include "support/resource_fixtures.h"
#include "support/run_tool.h"

namespace {

std::vector<uint8_t> ReadBuilt(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(hsim::ReadFileBytes(path, 16 << 20, &bytes, &error)) << error;
    return bytes;
}

hsim::RgbImage BuiltImage(uint16_t id) {
    const std::vector<uint8_t> file = ReadBuilt(TEXTURES_BAR);
    std::vector<hsim::BarEntry> entries;
    std::string error;
    hsim::RgbImage image;
    EXPECT_TRUE(hsim::ParseBar(file, &entries, &error)) << error;
    const hsim::BarEntry* entry = hsim::FindBarEntry(entries, id);
    EXPECT_NE(entry, nullptr) << id;
    if (entry) {
        EXPECT_TRUE(hsim::DecodeBmp(hsim::BarEntryData(file, *entry), &image, &error)) << id << ": " << error;
    }
    return image;
}

bool IsTextureSide(int n) { return n >= 64 && n <= 256 && (n & (n - 1)) == 0; }

TEST(Textures, HoldTheSixImagesAtUploadableSizes) {
    const std::vector<uint8_t> file = ReadBuilt(TEXTURES_BAR);
    std::vector<hsim::BarEntry> entries;
    std::string error;
    ASSERT_TRUE(hsim::ParseBar(file, &entries, &error)) << error;
    std::vector<int> ids;
    for (const hsim::BarEntry& entry : entries) {
        ids.push_back(entry.id);
        EXPECT_EQ(entry.type, PF_RESTYPE_BITMAP) << entry.id;
        hsim::RgbImage image;
        ASSERT_TRUE(hsim::DecodeBmp(hsim::BarEntryData(file, entry), &image, &error)) << entry.id << ": " << error;
        EXPECT_TRUE(IsTextureSide(image.width) && IsTextureSide(image.height))
            << entry.id << ": " << image.width << "x" << image.height;
    }
    EXPECT_EQ(ids, (std::vector<int>{5001, 5002, 5003, 5004, 5005, 5006}));
}

// Mean absolute difference between pixel rows (or columns) a and b.
double MeanStep(const hsim::RgbImage& image, bool columns, int a, int b) {
    const int across = columns ? image.height : image.width;
    double sum = 0;
    for (int i = 0; i < across; ++i) {
        const size_t pa = columns ? static_cast<size_t>(i) * image.width + a : static_cast<size_t>(a) * image.width + i;
        const size_t pb = columns ? static_cast<size_t>(i) * image.width + b : static_cast<size_t>(b) * image.width + i;
        for (int c = 0; c < 3; ++c) sum += std::abs(image.rgb[pa * 3 + c] - image.rgb[pb * 3 + c]);
    }
    return sum / (across * 3);
}

// Repeated edge to edge, the step across the wrap is no larger than the
// steps between neighbouring pixels inside the image.
TEST(Textures, WaterTilesWithoutASeam) {
    const hsim::RgbImage water = BuiltImage(5001);
    ASSERT_GT(water.width, 0);
    for (bool columns : {true, false}) {
        const int n = columns ? water.width : water.height;
        double inside = 0;
        for (int i = 0; i + 1 < n; ++i) inside += MeanStep(water, columns, i, i + 1);
        inside /= n - 1;
        EXPECT_GT(inside, 0.5) << "the water has some detail";
        EXPECT_LT(MeanStep(water, columns, n - 1, 0), 2 * inside) << (columns ? "left-right" : "top-bottom");
    }
}

TEST(Textures, WaterIsBlue) {
    const hsim::RgbImage water = BuiltImage(5001);
    long sums[3] = {0, 0, 0};
    for (size_t i = 0; i < water.rgb.size(); ++i) sums[i % 3] += water.rgb[i];
    EXPECT_GT(sums[2], sums[1]);
    EXPECT_GT(sums[1], sums[0]);
}

TEST(Textures, TexgenPaintsTheSameBytesEveryRun) {
    restest::ScratchDir dir;
    const auto run = tooltest::RunTool(TEXGEN_PATH, {dir.path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    for (int id = 5001; id <= 5006; ++id) {
        const std::string name = std::to_string(id) + ".bmp";
        EXPECT_EQ(ReadBuilt(dir.path() / name), ReadBuilt(std::filesystem::path(TEXTURES_DIR) / name)) << name;
    }
}

TEST(Textures, TexgenWantsOneFolder) {
    const auto run = tooltest::RunTool(TEXGEN_PATH, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("usage: texgen OUTDIR"), std::string::npos) << run.output;
}

}  // namespace
