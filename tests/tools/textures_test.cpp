// The textures.bar the build wrote: the images of the list of the textures,
// at its sizes, which the game can upload; the water tiling without a seam,
// and the painting reproducible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "module/content/texture_list.h"
#include "platform/platform.h"
#include "resources/bar_file.h"
#include "resources/bmp_image.h"
#include "resources/file_bytes.h"
#include "support/resource_fixtures.h"
#include "support/run_tool.h"

namespace {

// Checks the built resource file and the texgen program against one table, kListed, which is
// expanded from the module's own texture list. Images are read from the resource file or from a
// fresh texgen run, decoded, and reduced to "id WxH" strings, so a whole set is compared at once.
// The water image is also measured pixel by pixel for its wrap and its colour. The paths of the
// built files and of texgen come in as macros, so both must be built before the tests run.
std::vector<uint8_t> ReadBuilt(const std::filesystem::path& path) { return restest::ReadBytes(path, 16 << 20); }

hsim::RgbImage BuiltImage(uint16_t id) {
    const std::vector<uint8_t> file = ReadBuilt(TEXTURES_BAR);
    std::vector<hsim::BarEntry> entries;
    std::string error;
    hsim::RgbImage image;
    // The checks here are EXPECT because ASSERT needs a function returning void. After a failure
    // the image is still returned, empty when the identifier was not found, so callers must cope
    // with that.
    EXPECT_TRUE(hsim::ParseBar(file, &entries, &error)) << error;
    const hsim::BarEntry* entry = hsim::FindBarEntry(entries, id);
    EXPECT_NE(entry, nullptr) << id;
    if (entry) {
        EXPECT_TRUE(hsim::DecodeBmp(hsim::BarEntryData(file, *entry), &image, &error)) << id << ": " << error;
    }
    return image;
}

// A power of two shares no bit with the number below it: 128 & 127 is 0, while 96 & 95 is 64 and
// is refused.
bool IsTextureSide(int n) { return n >= 64 && n <= 256 && (n & (n - 1)) == 0; }

struct Listed {
    int id, width, height;
};

// The list of the textures, in its order.
constexpr Listed kListed[] = {
#define TEXTURES_TEST_ENTRY(constant, id, name, width, height) {id, width, height},
    TEXTURE_LIST(TEXTURES_TEST_ENTRY)
#undef TEXTURES_TEST_ENTRY
};

// "id WxH" of a texture, so a mismatch shows which one and how.
std::string Describe(const std::string& id, int width, int height) {
    return id + " " + std::to_string(width) + "x" + std::to_string(height);
}

std::vector<std::string> DescribeListed() {
    std::vector<std::string> out;
    for (const Listed& t : kListed) out.push_back(Describe(std::to_string(t.id), t.width, t.height));
    return out;
}

TEST(Textures, HoldTheListsImagesAtItsUploadableSizes) {
    const std::vector<uint8_t> file = ReadBuilt(TEXTURES_BAR);
    std::vector<hsim::BarEntry> entries;
    std::string error;
    ASSERT_TRUE(hsim::ParseBar(file, &entries, &error)) << error;
    std::vector<std::string> held;
    for (const hsim::BarEntry& entry : entries) {
        EXPECT_EQ(entry.type, PF_RESTYPE_BITMAP) << entry.id;
        hsim::RgbImage image;
        ASSERT_TRUE(hsim::DecodeBmp(hsim::BarEntryData(file, entry), &image, &error)) << entry.id << ": " << error;
        EXPECT_TRUE(IsTextureSide(image.width) && IsTextureSide(image.height))
            << entry.id << ": " << image.width << "x" << image.height;
        held.push_back(Describe(std::to_string(entry.id), image.width, image.height));
    }
    // Compares order as well as content, so a missing, extra, repeated or moved entry fails.
    EXPECT_EQ(held, DescribeListed());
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
    const hsim::RgbImage water = BuiltImage(TEX_WATER);
    // Stops here on an empty image, which would leave nothing to average below.
    ASSERT_GT(water.width, 0);
    for (bool columns : {true, false}) {
        const int n = columns ? water.width : water.height;
        double inside = 0;
        for (int i = 0; i + 1 < n; ++i) inside += MeanStep(water, columns, i, i + 1);
        // A side of n pixels has n - 1 steps between neighbours; the step from n - 1 back to 0 is
        // the wrap, measured apart.
        inside /= n - 1;
        EXPECT_GT(inside, 0.5) << "the water has some detail";
        // The limit is twice the mean inside step: with a mean of 3, a wrap step of 5 passes and
        // one of 6 fails.
        EXPECT_LT(MeanStep(water, columns, n - 1, 0), 2 * inside) << (columns ? "left-right" : "top-bottom");
    }
}

TEST(Textures, WaterIsBlue) {
    const hsim::RgbImage water = BuiltImage(TEX_WATER);
    long sums[3] = {0, 0, 0};
    // The bytes run red, green, blue, so i % 3 picks the channel. The comparisons are strict, so
    // an empty image, with all sums 0, fails as well.
    for (size_t i = 0; i < water.rgb.size(); ++i) sums[i % 3] += water.rgb[i];
    EXPECT_GT(sums[2], sums[1]);
    EXPECT_GT(sums[1], sums[0]);
}

TEST(Textures, TexgenPaintsTheSameBytesEveryRun) {
    restest::ScratchDir dir;
    const auto run = tooltest::RunTool(TEXGEN_PATH, {dir.path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const Listed& texture : kListed) {
        const std::string name = std::to_string(texture.id) + ".bmp";
        // Compares whole files, headers included. Two unreadable files would compare equal as
        // empty, but ReadBuilt already fails the test for each.
        EXPECT_EQ(ReadBuilt(dir.path() / name), ReadBuilt(std::filesystem::path(TEXTURES_DIR) / name)) << name;
    }
}

// texgen paints one BMP for each texture of the list, at the list's size,
// and nothing else.
TEST(Textures, TexgenPaintsEachListedTextureAtItsListedSize) {
    restest::ScratchDir dir;
    const auto run = tooltest::RunTool(TEXGEN_PATH, {dir.path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> painted;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(file.path().extension(), ".bmp") << file.path();
        hsim::RgbImage image;
        std::string error;
        EXPECT_TRUE(hsim::DecodeBmp(ReadBuilt(file.path()), &image, &error)) << file.path() << ": " << error;
        painted.push_back(Describe(file.path().stem().string(), image.width, image.height));
    }
    // A directory is walked in no set order, so both lists are sorted. They sort as text, which
    // may put 10 before 2, but alike on both sides.
    std::sort(painted.begin(), painted.end());
    std::vector<std::string> listed = DescribeListed();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(painted, listed);
}

TEST(Textures, TexgenWantsOneFolder) {
    const auto run = tooltest::RunTool(TEXGEN_PATH, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("usage: texgen OUTDIR"), std::string::npos) << run.output;
}

}  // namespace
