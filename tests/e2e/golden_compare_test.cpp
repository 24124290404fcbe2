// The golden-frame comparison on a golden frame and changed copies of it, and the choice of its exact form.
#include "golden_compare.h"
#include "support/files.h"
#include "support/png_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>


namespace e2e {
namespace {

namespace fs = std::filesystem;

// A failed read is only recorded here, because gtest's ASSERT macros need a function returning
// void; the caller still gets an image and must check it before indexing.
hsim::RgbImage Golden() {
    hsim::RgbImage image;
    std::string error;
    EXPECT_TRUE(hsim::ReadPng((fs::path(GOLDEN_DIR) / "frame-000240.png").string(), &image, &error)) << error;
    return image;
}

// Pixels are stored row by row, three bytes each: in a 240-wide image, (120, 200) starts at byte
// (200 * 240 + 120) * 3 = 144360. Nothing checks the range, so x and y must lie inside the image.
uint8_t* At(hsim::RgbImage& image, int x, int y) {
    return &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
}

// Moves the picture 6 pixels to the right at the first `count` pixels where
// that changes a channel by more than 24: an object drawn a little off.
std::function<void(hsim::RgbImage&)> Shifted(int count) {
    return [count](hsim::RgbImage& image) {
        // Both the test for an edge and the copied pixels come from this untouched copy. Reading
        // from the image being changed would let a moved pixel become the source for the one 6 to
        // its right and smear it along the row.
        const hsim::RgbImage before = image;
        auto from = [&](int x, int y) { return &before.rgb[(static_cast<size_t>(y) * before.width + x) * 3]; };
        int moved = 0;
        for (int y = 0; y < image.height && moved < count; ++y)
            for (int x = 6; x < image.width && moved < count; ++x) {
                const uint8_t *here = from(x, y), *left = from(x - 6, y);
                int worst = 0;
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(here[c] - left[c]));
                // Skipping small changes makes each moved pixel count both as changed and as off
                // by more than 24, so `count` is the exact number for either figure.
                if (worst <= 24) continue;
                std::copy(left, left + 3, At(image, x, y));
                ++moved;
            }
        // A failure here leaves only this lambda; the test body that called it runs on.
        ASSERT_EQ(moved, count) << "the golden frame has too few edges for this case";
    };
}

struct Change {
    const char* name;
    std::function<void(hsim::RgbImage&)> apply;
    int64_t changed;  // pixels changed
    // Whether Judge must return an empty string in each mode.
    bool passesStrict, passesTolerant;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Change;
// failures then show the case's name instead of raw bytes.
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class GoldenCompare : public testing::TestWithParam<Change> {};

TEST_P(GoldenCompare, ExactOnlyForIdenticalPixels) {
    const Change& c = GetParam();
    const hsim::RgbImage golden = Golden();
    // The cases below hard-code this width in their pixel positions, row size and pixel total.
    ASSERT_EQ(golden.width, 240);
    hsim::RgbImage frame = golden;
    c.apply(frame);
    const Difference d = Compare(frame, golden);
    const int64_t pixels = int64_t{golden.width} * golden.height;
    // With different sizes there is no pixel count to hold Compare to, so the case's `changed`
    // goes unchecked.
    if (d.sameSize) {
        EXPECT_EQ(d.changed, c.changed);
    }
    const std::string strict = Judge(d, pixels, true), tolerant = Judge(d, pixels, false);
    EXPECT_EQ(strict.empty(), c.passesStrict) << strict;
    EXPECT_EQ(tolerant.empty(), c.passesTolerant) << tolerant;
    if (d.sameSize && d.changed > 0) {
        EXPECT_NE(strict.find(std::to_string(c.changed) + " pixel(s) differ"), std::string::npos) << strict;
    }
}

// The two shifts sit either side of the tolerant limit: 240 * 320 = 76800 pixels, and one in 200
// of them is 384, so 233 passes and 400 fails. EveryChannelTwoOff has no pixel off by more than 24
// and fails on its mean of 2 alone, which is above 1.5.
INSTANTIATE_TEST_SUITE_P(
    Changes, GoldenCompare,
    testing::Values(
        Change{"Identical", [](hsim::RgbImage&) {}, 0, true, true},
        Change{"OneChannelOneStep", [](hsim::RgbImage& f) { At(f, 120, 200)[0] ^= 1; }, 1, false, true},
        // What the tolerance lets through: a shifted object.
        Change{"ObjectShifted233Pixels", Shifted(233), 233, false, true},
        Change{"ObjectShifted400Pixels", Shifted(400), 400, false, false},
        Change{"EveryChannelTwoOff",
               [](hsim::RgbImage& f) {
                   // Stepping towards the middle keeps each byte in range: 0 becomes 2 and 255
                   // becomes 253. Adding 2 to 255 would wrap to 1, a difference of 254.
                   for (uint8_t& v : f.rgb) v = v < 128 ? v + 2 : v - 2;
               },
               240 * 320, false, false},
        Change{"OtherSize", [](hsim::RgbImage& f) { f.height -= 1, f.rgb.resize(f.rgb.size() - 240 * 3); }, 0, false,
               false}),
    [](const auto& test) { return std::string(test.param.name); });

// The ChooseComparison cases look for "Mesa 22.3.6" literally, so a change to this version must be
// made there too.
const MesaBuild kBuild{"llvmpipe (LLVM 15.0.6, 256 bits)", "OpenGL ES-CM 1.1 Mesa 22.3.6"};

TEST(MesaBuildFile, ReadsBackWhatItWrites) {
    const std::string text = MesaBuildText(kBuild);
    EXPECT_EQ(text[0], '#') << "starts with a line saying what it holds";
    EXPECT_EQ(ParseMesaBuild(text), kBuild);
    EXPECT_EQ(ParseMesaBuild("GL_RENDERER llvmpipe\n"), std::nullopt);
    // Both names are present but behind '#', so a commented line must not count as a value.
    EXPECT_EQ(ParseMesaBuild("# GL_RENDERER a\n# GL_VERSION b\n"), std::nullopt);
    EXPECT_EQ(ParseMesaBuild(""), std::nullopt);
}

// The file beside the golden frames must be one the e2e test reads: an
// unreadable one would quietly turn the exact comparison into the tolerant one.
TEST(MesaBuildFile, TheOneBesideTheGoldenFramesIsRead) {
    std::string text;
    ASSERT_TRUE(hsim::test::ReadText(fs::path(GOLDEN_DIR) / "mesa-version.txt", &text))
        << "tests/golden/mesa-version.txt is missing: run e2e_tests --rebaseline";
    EXPECT_TRUE(ParseMesaBuild(text)) << text;
}

TEST(ChooseComparison, ExactOnlyOnTheRecordedBuild) {
    const struct {
        const char* name;
        std::optional<MesaBuild> recorded, running;
        bool strict;
        // Fragments that must each occur somewhere in `why`; the rest of its wording is free.
        std::vector<std::string> says;
    } cases[] = {
        {"same build", kBuild, kBuild, true, {"drawn with this Mesa build", kBuild.version}},
        {"other renderer", kBuild, MesaBuild{"softpipe", kBuild.version}, false, {kBuild.renderer, "this is softpipe"}},
        {"other version", kBuild, MesaBuild{kBuild.renderer, "OpenGL ES-CM 1.1 Mesa 23.0.0"}, false,
         {"Mesa 22.3.6", "this is", "Mesa 23.0.0"}},
        {"nothing recorded", std::nullopt, kBuild, false, {"no Mesa build is recorded"}},
        {"running unknown", kBuild, std::nullopt, false, {"could not be asked", "no pbuffer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case passes the error text, but only the one without a running build expects it in
        // the reason.
        const Comparison chosen = ChooseComparison(c.recorded, c.running, "no pbuffer");
        EXPECT_EQ(chosen.strict, c.strict);
        for (const std::string& part : c.says) EXPECT_NE(chosen.why.find(part), std::string::npos) << chosen.why;
    }
}

}  // namespace
}  // namespace e2e
