// The GIF capture, read back with giflib's decoder.
#include <gtest/gtest.h>

#include <filesystem>

#include "outputs/capture.h"
#include "outputs/gif_capture.h"
#include "support/scratch_dir.h"
#include "support/simulator/gif_reader.h"
#include "support/simulator/log_capture.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;
using test::DecodedGif;
using test::MeanDifference;
using test::ReadGif;

// A smooth gradient with a flat red square at `squareX`: many colours for
// the quantiser, and a part that moves from frame to frame.
RgbImage Picture(int width, int height, int squareX) {
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = image.MutableView().Pixel(x, y);
            // The square covers columns squareX to squareX + 9 but fixed rows 10 to 19, so a
            // picture needs at least 20 rows to show all of it; a 16x16 one shows only its top six
            // rows.
            const bool square = x >= squareX && x < squareX + 10 && y >= 10 && y < 20;
            px[0] = square ? 220 : static_cast<uint8_t>(x * 255 / width);
            px[1] = square ? 30 : static_cast<uint8_t>(y * 255 / height);
            px[2] = square ? 40 : 128;
        }
    return image;
}

// The frame only views the image's pixels, so the image must stay alive and unmoved until OnFrame
// returns.
Frame FrameOf(const RgbImage& image, uint64_t index) { return Frame{index, image.View()}; }

class GifCaptureTest : public ::testing::Test {
protected:

    // Frames 1..count, the square moving 5 pixels each, `stepUs` apart.
    std::vector<RgbImage> Record(GifCapture& capture, int count, int64_t stepUs, int64_t* now) {
        std::vector<RgbImage> shown;
        // The clock moves on after each picture, taken or not, so a capture that skips frames
        // still sees the run's real time between those it keeps. Frame numbers start at 1, hence i
        // + 1.
        for (int i = 0; i < count; ++i) {
            shown.push_back(Picture(64, 48, 5 * i));
            if (capture.WantsFrame(i + 1)) capture.OnFrame(FrameOf(shown.back(), i + 1));
            *now += stepUs;
        }
        return shown;
    }

    test::LogCapture log_;
    test::ScratchDir scratch_{"hsim-gif"};
    // Bound to scratch_'s path, so it must stay declared after scratch_: members are initialised
    // in declaration order.
    const fs::path& dir_ = scratch_.path();
};

TEST_F(GifCaptureTest, PlaysTheFramesAtTheRunsPaceAndLoops) {
    int64_t now = 0;
    const std::string path = (dir_ / "run.gif").string();
    // The capture reads time through this lambda, which refers to the local that Record advances;
    // no real time passes, so the delays come out the same on each run.
    GifCapture capture(path, {}, [&now] { return now; }, nullptr);
    const std::vector<RgbImage> source = Record(capture, 5, 33'000, &now);
    ASSERT_TRUE(capture.Finish());
    EXPECT_EQ(log_.Lines().back(), "capture: 5 frame(s) written to " + path);

    DecodedGif gif;
    std::string error;
    ASSERT_TRUE(ReadGif(path, &gif, &error)) << error;
    EXPECT_EQ(gif.width, 64);
    EXPECT_EQ(gif.height, 48);
    EXPECT_TRUE(gif.loopsForever);
    // 33 ms a frame: 3.3 hundredths, the rounding carried; the last frame
    // stays as long as the one before.
    EXPECT_EQ(gif.delaysCs, (std::vector<int>{3, 4, 3, 3, 3}));
    ASSERT_EQ(gif.frames.size(), 5u);
    for (size_t i = 0; i < source.size(); ++i) EXPECT_LT(MeanDifference(gif.frames[i], source[i]), 4.0) << "frame " << i;
    // The flat square keeps its colour through the quantiser.
    const uint8_t* square = &gif.frames[0].rgb[(15 * 64 + 5) * 3];
    // Column 5, row 15 lies inside the first frame's square, which spans columns 0 to 9 and rows
    // 10 to 19. The decoded rows are packed, 64 pixels of 3 bytes each.
    EXPECT_NEAR(square[0], 220, 6);
    EXPECT_NEAR(square[1], 30, 6);
    EXPECT_NEAR(square[2], 40, 6);
}

TEST_F(GifCaptureTest, DelaysKeepThePaceAndNeverGoUnderTwo) {
    struct Case {
        int64_t stepUs;
        std::vector<int> delays;
    };
    const Case cases[] = {
        {33'000, {3, 4, 3, 3, 4, 3}},   // 3.3 cs: 20 cs after six frames
        {40'000, {4, 4, 4, 4, 4, 4}},
        {10'000, {2, 2, 2, 2, 2, 2}},   // browsers play 1 (or 0) as 10
        {0, {2, 2, 2, 2, 2, 2}},
        {125'000, {13, 12, 13, 12, 13, 12}},
    };
    for (const Case& c : cases) {
        // A new capture for each case, because the rounding carried from one delay to the next
        // would otherwise leak into the following case. No clock is needed, as the times are
        // passed in.
        GifCapture capture((dir_ / "unused.gif").string(), {}, nullptr, nullptr);
        std::vector<int> delays;
        // Each interval starts where the last one ended. At 125 ms the ends fall at 12.5, 25, 37.5
        // and 50 hundredths, rounded to 13, 25, 38 and 50, which gives delays of 13, 12, 13 and
        // 12.
        for (int i = 0; i < 6; ++i) delays.push_back(capture.NextDelayCs(i * c.stepUs, (i + 1) * c.stepUs));
        EXPECT_EQ(delays, c.delays) << c.stepUs << " us";
    }
}

TEST_F(GifCaptureTest, EveryNthFrameAtHalfSizeStillKeepsThePace) {
    int64_t now = 0;
    const std::string path = (dir_ / "half.gif").string();
    GifCapture capture(path, {.every = 2, .halfSize = true}, [&now] { return now; }, nullptr);
    EXPECT_FALSE(capture.WantsFrame(1));
    EXPECT_TRUE(capture.WantsFrame(2));
    Record(capture, 9, 33'000, &now);
    ASSERT_TRUE(capture.Finish());
    DecodedGif gif;
    std::string error;
    ASSERT_TRUE(ReadGif(path, &gif, &error)) << error;
    EXPECT_EQ(gif.width, 32);
    EXPECT_EQ(gif.height, 24);
    // The ends at 6.6, 13.2 and 19.8 hundredths round to 7, 13 and 20, so the delays are 7, 6 and
    // 7; frame 8 has no successor and repeats the 7. Frame 9 is not a multiple of 2 and adds
    // nothing.
    EXPECT_EQ(gif.delaysCs, (std::vector<int>{7, 6, 7, 7}));  // frames 2, 4, 6, 8: 66 ms each
}

TEST_F(GifCaptureTest, UnchangedFramesCostAlmostNothing) {
    int64_t now = 0;
    const RgbImage still = Picture(64, 48, 20);
    const std::string one = (dir_ / "one.gif").string(), many = (dir_ / "many.gif").string();
    {
        // The same picture written once gives the size that the 20-frame file is measured against.
        GifCapture capture(one, {}, [&now] { return now; }, nullptr);
        capture.OnFrame(FrameOf(still, 1));
        ASSERT_TRUE(capture.Finish());
    }
    GifCapture capture(many, {}, [&now] { return now; }, nullptr);
    for (uint64_t i = 1; i <= 20; ++i) capture.OnFrame(FrameOf(still, i));
    ASSERT_TRUE(capture.Finish());
    // Each repeat is a frame of transparent pixels: a few dozen bytes.
    EXPECT_LT(fs::file_size(many), fs::file_size(one) + 19 * 100);
    DecodedGif gif;
    std::string error;
    ASSERT_TRUE(ReadGif(many, &gif, &error)) << error;
    ASSERT_EQ(gif.frames.size(), 20u);
    // Transparent pixels let the earlier picture show through, so the last composited frame must
    // equal the first byte for byte, quantiser errors included.
    EXPECT_EQ(gif.frames.back().rgb, gif.frames.front().rgb);
}

TEST_F(GifCaptureTest, PassesFramesOnAndSaysWhenItCannotWrite) {
    struct Recorder : FrameSink {
        bool WantsFrame(uint64_t index) override { return index == 2; }
        void OnFrame(const Frame& frame) override { seen.push_back(frame.index); }
        std::vector<uint64_t> seen;
    } next;
    const std::string path = (dir_ / "missing" / "run.gif").string();
    // The folder "missing" is never created, so the file cannot be written. The capture takes
    // frames 3 and 6 for itself, and must also ask for frame 2 on behalf of the next sink, which
    // must not be handed the other two.
    GifCapture capture(path, {.every = 3}, nullptr, &next);
    const RgbImage image = Picture(16, 16, 0);
    for (uint64_t i = 1; i <= 6; ++i)
        if (capture.WantsFrame(i)) capture.OnFrame(FrameOf(image, i));
    EXPECT_EQ(next.seen, (std::vector<uint64_t>{2}));
    EXPECT_FALSE(capture.Finish());
    EXPECT_FALSE(capture.Finish());  // and said once
    ASSERT_EQ(log_.Lines().size(), 1u);
    EXPECT_EQ(log_.Lines()[0].rfind("capture: " + path, 0), 0u) << log_.Lines()[0];
    // 9 is a multiple of 3, so it would be wanted had the write not failed.
    EXPECT_FALSE(capture.WantsFrame(9));
}

TEST_F(GifCaptureTest, NoFrameNoFile) {
    const std::string path = (dir_ / "none.gif").string();
    GifCapture capture(path, {}, nullptr, nullptr);
    EXPECT_FALSE(capture.Finish());
    // A run without frames counts as a failure and leaves no empty file behind.
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(log_.Lines().size(), 1u);
    EXPECT_EQ(log_.Lines()[0], "capture: no frame was drawn; " + path + " not written");
}

TEST(OpenCaptureTest, TheExtensionChoosesTheFormat) {
    std::string error;
    int64_t now = 0;
    {
        const test::ScratchDir dir("hsim-open");
        // The upper-case name checks that the extension is matched without regard to case.
        const std::string path = (dir.path() / "RUN.GIF").string();
        auto capture = OpenCapture(path, {.small = true}, [&now] { return now; }, nullptr, &error);
        ASSERT_TRUE(capture) << error;
        const RgbImage image = Picture(64, 48, 0);
        // All four frames are handed over without asking WantsFrame first, so the two frames found
        // below show that OnFrame itself leaves out the odd ones.
        for (uint64_t i = 1; i <= 4; ++i, now += 33'000) capture->OnFrame(FrameOf(image, i));
        ASSERT_TRUE(capture->Finish());
        DecodedGif gif;
        ASSERT_TRUE(ReadGif(path, &gif, &error)) << error;
        EXPECT_EQ(gif.width, 32);  // small: half size, every 2nd frame
        EXPECT_EQ(gif.frames.size(), 2u);
    }

    // Only the last extension counts, a name without a dot has none, and a bare ".gif" is refused
    // as well.
    for (const char* bad : {"run.png", "gif", "run.gif.txt", ".gif"}) {
        // Cleared so that a message left from the previous name cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(OpenCapture(bad, {}, nullptr, nullptr, &error)) << bad;
        EXPECT_EQ(error, std::string("--capture: ") + bad + " ends neither in .gif nor in .mp4");
    }
    // An option that only a GIF can honour is refused for an .mp4 rather than ignored, and the
    // message names the flag at fault.
    EXPECT_FALSE(OpenCapture("run.mp4", {.small = true}, nullptr, nullptr, &error));
    EXPECT_EQ(error, "--small-gif: run.mp4 is not a .gif");
    EXPECT_FALSE(OpenCapture("run.mp4", {.dither = true}, nullptr, nullptr, &error));
    EXPECT_EQ(error, "--gif-dither: run.mp4 is not a .gif");
}

}  // namespace
}  // namespace hsim
