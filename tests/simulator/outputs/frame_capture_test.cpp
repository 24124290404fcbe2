#include "outputs/frame_capture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "outputs/png_file.h"
#include "support/png_reader.h"
#include "support/scratch_dir.h"
#include "support/simulator/log_capture.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

class CaptureTest : public ::testing::Test {
protected:
    // A 5x3 frame whose rows are padded to 16 bytes; each pixel's bytes
    // tell its row, column and the frame.
    Frame MakeFrame(uint64_t index) {
        // Five pixels take 15 of a row's 16 bytes. The last stays 0xEE and would turn up among the
        // pixels if the pitch were ignored.
        pixels.assign(16 * 3, 0xEE);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                uint8_t* p = &pixels[static_cast<size_t>(y * 16 + x * 3)];
                p[0] = static_cast<uint8_t>(y);
                p[1] = static_cast<uint8_t>(x);
                // The index is cut to a byte, so ExpectImageOfFrame can match only indices below
                // 256.
                p[2] = static_cast<uint8_t>(index);
            }
        // The frame only points into pixels, which the next MakeFrame overwrites, so a sink that
        // keeps a picture has to copy it.
        return Frame{index, {pixels.data(), 5, 3, 16}};
    }

    void ExpectImageOfFrame(const fs::path& path, uint64_t index) {
        RgbImage image;
        std::string error;
        ASSERT_TRUE(ReadPng(path.string(), &image, &error)) << error;
        // The size is asserted first because the loop below would read outside a smaller image. A
        // failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(image.width, 5);
        ASSERT_EQ(image.height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint8_t* p = image.View().Pixel(x, y);
                EXPECT_EQ(p[0], y);
                EXPECT_EQ(p[1], x);
                EXPECT_EQ(p[2], index);
            }
    }

    // Offers frames 1..count the way Graphics does: read back only if wanted.
    std::vector<uint64_t> Offer(FrameCapture& capture, uint64_t count) {
        std::vector<uint64_t> read;
        for (uint64_t i = 1; i <= count; ++i)
            if (capture.WantsFrame(i)) {
                read.push_back(i);
                capture.OnFrame(MakeFrame(i));
            }
        return read;
    }

    test::LogCapture log;
    test::ScratchDir scratch{"hsim-capture"};
    const fs::path& dir = scratch.path();
    std::vector<uint8_t> pixels;
};

TEST_F(CaptureTest, PngRoundTripKeepsEveryPixelAndDropsRowPadding) {
    const fs::path file = dir / "one.png";
    std::string error;
    ASSERT_TRUE(WritePng(file.string(), MakeFrame(9).image, &error)) << error;
    ExpectImageOfFrame(file, 9);
}

TEST_F(CaptureTest, PngErrorsNameTheFile) {
    std::string error;
    EXPECT_FALSE(WritePng((dir / "no" / "such.png").string(), MakeFrame(1).image, &error));
    EXPECT_EQ(error, "cannot write " + (dir / "no" / "such.png").string() + ": No such file or directory");
    const fs::path junk = dir / "junk.png";
    FILE* f = std::fopen(junk.c_str(), "w");
    std::fputs("not a png", f);
    std::fclose(f);
    RgbImage image;
    EXPECT_FALSE(ReadPng(junk.string(), &image, &error));
    // rfind from position 0 is a prefix test, which leaves the reason after the colon open.
    EXPECT_EQ(error.rfind("cannot read " + junk.string() + ": ", 0), 0u) << error;
}

TEST_F(CaptureTest, ScreenshotOfAKnownLastFrameTakesOnlyThatFrame) {
    // The options are the screenshot's path, its frame if known, the PNG folder and the folder's
    // interval; an empty path turns that output off.
    FrameCapture capture({(dir / "last.png").string(), 7, "", 1}, nullptr);
    EXPECT_EQ(Offer(capture, 7), std::vector<uint64_t>{7});
    EXPECT_TRUE(capture.Finish());
    ExpectImageOfFrame(dir / "last.png", 7);
}

TEST_F(CaptureTest, WithoutAKnownEndTheNewestFrameIsKeptForTheScreenshot) {
    FrameCapture capture({(dir / "last.png").string(), std::nullopt, "", 1}, nullptr);
    // Any frame may prove to be the last, so all four are read back, yet the file appears only at
    // Finish.
    EXPECT_EQ(Offer(capture, 4).size(), 4u);
    EXPECT_FALSE(fs::exists(dir / "last.png"));
    EXPECT_TRUE(capture.Finish());
    ExpectImageOfFrame(dir / "last.png", 4);
}

TEST_F(CaptureTest, PngDirGetsEveryKthFrame) {
    FrameCapture capture({"", std::nullopt, dir.string(), 3}, nullptr);
    EXPECT_EQ(Offer(capture, 10), (std::vector<uint64_t>{3, 6, 9}));
    EXPECT_TRUE(capture.Finish());
    for (uint64_t i : {3, 6, 9}) ExpectImageOfFrame(FrameCapture::FramePath(dir.string(), i), i);
    // The index is padded to six digits, so names sort in frame order up to 999999.
    EXPECT_EQ(FrameCapture::FramePath("d", 42), "d/frame-000042.png");
}

TEST_F(CaptureTest, NothingAskedNothingReadBack) {
    FrameCapture capture({}, nullptr);
    EXPECT_TRUE(Offer(capture, 5).empty());
    EXPECT_TRUE(capture.Finish());
}

TEST_F(CaptureTest, AScreenshotFrameNeverDrawnFailsTheRunWithOneLine) {
    FrameCapture capture({(dir / "last.png").string(), 10, "", 1}, nullptr);
    Offer(capture, 4);
    EXPECT_FALSE(capture.Finish());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("frame 10 was never drawn"), std::string::npos);
}

// A run the applet cut short (a crash, a hang, exit()) hands over the last
// picture it presented: the screenshot is that picture, with no failure.
TEST_F(CaptureTest, ARunCutShortGivesTheScreenshotItsLastPicture) {
    FrameCapture capture({(dir / "last.png").string(), 10, "", 1}, nullptr);
    Offer(capture, 4);
    EXPECT_TRUE(capture.Finish(MakeFrame(4).image));
    EXPECT_TRUE(log.Lines().empty());
    ExpectImageOfFrame(dir / "last.png", 4);
}

// The files are written on the worker, so the frames already on their way
// when the first write fails are not tried; once the failure is known no
// frame is read back for the folder any more.
TEST_F(CaptureTest, AnUnwritableFolderIsReportedOnceAndNotTriedAgain) {
    FrameCapture capture({"", std::nullopt, (dir / "missing").string(), 1}, nullptr);
    EXPECT_FALSE(Offer(capture, 5).empty());
    EXPECT_FALSE(capture.Finish());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("--png-dir: cannot write " + (dir / "missing").string(), 0), 0u)
        << log.Lines()[0];
    EXPECT_FALSE(capture.WantsFrame(6));
    EXPECT_FALSE(capture.WantsFramesFrom(6));
}

// The front end behind the capture still gets the frames it wants.
class CountingSink : public FrameSink {
public:
    // Wants even frames and leaves WantsFramesFrom to FrameSink's default, which the chained
    // capture below relies on.
    bool WantsFrame(uint64_t index) override { return index % 2 == 0; }
    void OnFrame(const Frame& frame) override { got.push_back(frame.index); }
    std::vector<uint64_t> got;
};

TEST_F(CaptureTest, TheNextSinkGetsWhatItWants) {
    CountingSink window;
    FrameCapture capture({"", std::nullopt, dir.string(), 3}, &window);
    // The union of both wishes: 3 and 6 for the folder, 2, 4 and 6 for the window. Frame 6 is read
    // once for both, and frame 3 is not passed on.
    EXPECT_EQ(Offer(capture, 6), (std::vector<uint64_t>{2, 3, 4, 6}));
    EXPECT_EQ(window.got, (std::vector<uint64_t>{2, 4, 6}));
}

// A picture presented before the last frame may be what the last frame
// shows: until the screenshot is taken every picture may be wanted, and none
// after it; a folder may want any; the next sink says for itself.
TEST_F(CaptureTest, AnyPictureMayBeTheLastFramesUntilTheScreenshotIsTaken) {
    FrameCapture capture({(dir / "last.png").string(), 7, "", 1}, nullptr);
    // Frame 1 itself is not saved, but the picture it shows may still be on screen at frame 7, so
    // the two questions get different answers.
    EXPECT_FALSE(capture.WantsFrame(1));
    EXPECT_TRUE(capture.WantsFramesFrom(1));
    EXPECT_TRUE(capture.WantsFramesFrom(7));
    EXPECT_FALSE(capture.WantsFramesFrom(8));
    Offer(capture, 7);
    // The same question was answered with true before Offer; taking frame 7 has changed the
    // answer.
    EXPECT_FALSE(capture.WantsFramesFrom(7));
    EXPECT_TRUE(capture.Finish());

    FrameCapture folder({"", std::nullopt, dir.string(), 3}, nullptr);
    EXPECT_TRUE(folder.WantsFramesFrom(1));
    FrameCapture nothing({}, nullptr);
    EXPECT_FALSE(nothing.WantsFramesFrom(1));
    CountingSink window;
    FrameCapture chained({}, &window);
    // With no outputs of its own, the capture passes on the window's answer: no for 1, yes for 2.
    EXPECT_FALSE(chained.WantsFramesFrom(1));
    EXPECT_TRUE(chained.WantsFramesFrom(2));
}

}  // namespace
}  // namespace hsim
