// Frames are frames: each timer expiry is one, and its picture is the last
// one the applet presented by its end, whether by a swap or by the display's
// Update alone. The applets of applets/ run under hsim, and their pictures
// are checked pixel by pixel in --screenshot, --png-dir, --capture (GIF) and
// the recording's hashes, and a replay of the recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_reader.h"
#include "support/simulator/gif_reader.h"
#include "support/simulator/hsim_process.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// --png-dir's file of frame `n`.
fs::path FramePath(const fs::path& dir, uint64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(n));
    return dir / name;
}

Rgb At(const RgbImage& image, int x, int y) {
    const uint8_t* p = image.View().Pixel(x, y);
    return {p[0], p[1], p[2]};
}

bool Near(Rgb a, Rgb b, int by = 1) {
    return std::abs(a.r - b.r) <= by && std::abs(a.g - b.g) <= by && std::abs(a.b - b.b) <= by;
}

// Pixels of `image` in the box that are far from `background`: the text.
int Marked(const RgbImage& image, int x0, int y0, int x1, int y1, Rgb background) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += !Near(At(image, x, y), background, 8);
    return n;
}

bool SameRows(const RgbImage& a, const RgbImage& b, int y0, int y1) {
    const size_t row = static_cast<size_t>(a.width) * 3;
    return a.width == b.width && std::equal(a.rgb.begin() + y0 * row, a.rgb.begin() + y1 * row, b.rgb.begin() + y0 * row);
}

// A recording's "FRAME hash HEX" lines, by frame.
std::map<uint64_t, std::string> Hashes(const std::string& text) {
    std::map<uint64_t, std::string> hashes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const size_t at = line.find(" hash "); at != std::string::npos)
            hashes[std::stoull(line.substr(0, at))] = line.substr(at + 6);
    return hashes;
}

class FramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) /
               ("frames-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // hsim headless with `args` and then the applet; its status, what it
    // said in said_.
    int Run(const std::string& applet, std::vector<std::string> args) {
        args.insert(args.begin(), "--headless");
        args.push_back(std::string(FRAMES_DIR) + "/" + applet + ".so");
        const test::FinishedRun run = test::RunToEnd(HSIM, args, dir_);
        said_ = run.Said();
        return run.status;
    }

    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(test::WriteText(path, text)) << path;
        return path.string();
    }

    RgbImage Png(const fs::path& path) {
        RgbImage image;
        std::string error;
        EXPECT_TRUE(ReadPng(path.string(), &image, &error)) << path << ": " << error;
        return image;
    }
    RgbImage Frame(uint64_t n) { return Png(FramePath(dir_ / "pngs", n)); }

    fs::path dir_;
    std::string said_;
};

// paint2d's pictures: dark blue, the square, the marker whose red is the
// frame's number.
constexpr Rgb kBlue{0, 0, 96}, kSquare{255, 200, 0}, kMagenta{255, 0, 255};

void ExpectPaint2d(const RgbImage& image, int squareX, int marker, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(image.width, 240);
    ASSERT_EQ(image.height, 320);
    EXPECT_EQ(At(image, squareX + 10, 110), kSquare);
    EXPECT_EQ(At(image, squareX - 2, 110), kBlue);
    EXPECT_EQ(At(image, squareX + 22, 110), kBlue);
    EXPECT_EQ(At(image, 5, 315), (Rgb{marker, 255, 0}));
    EXPECT_EQ(At(image, 120, 205), kBlue) << "the stripe of a frame that showed nothing";
    EXPECT_GT(Marked(image, 0, 0, 140, 30, kBlue), 60) << "no text";
}

// A 2D applet's frames, shown by Update alone, in every output: Right before
// frame 6 (a frame that draws) and before frame 8 (one of the frames, every
// 4th, that present nothing: its picture is the key handler's).
TEST_F(FramesTest, A2DAppletsFramesAreInEveryOutputAndItsRecordingReplays) {
    const std::string script = Write("keys.txt", "6 press right\n6 release right\n8 press right\n8 release right\n");
    ASSERT_EQ(Run("paint2d", {"--frames", "10", "--seed", "1", "--input", script, "--screenshot", "shot.png",
                              "--png-dir", "pngs", "--capture", "run.gif", "--record", "run.txt"}),
              0)
        << said_;
    EXPECT_NE(said_.find("run ends after frame 10: --frames reached"), std::string::npos) << said_;
    EXPECT_NE(said_.find("] leaks: none\n"), std::string::npos) << said_;

    std::vector<RgbImage> frames(11);
    for (uint64_t n = 1; n <= 10; ++n) frames[n] = Frame(n);
    auto squareAt = [](uint64_t n) { return n < 6 ? 40 : n < 8 ? 56 : 72; };
    // The frame's own picture, or the one before it when it drew nothing.
    auto markerOf = [](uint64_t n) { return static_cast<int>(n % 4 == 0 ? n - 1 : n); };
    for (uint64_t n = 1; n <= 10; ++n)
        ExpectPaint2d(frames[n], squareAt(n), markerOf(n), "frame " + std::to_string(n));
    EXPECT_EQ(frames[4].rgb, frames[3].rgb) << "frame 4 presented nothing: frame 3's picture";
    // Frame 8's picture is the key's: only the square was drawn again, and
    // frame 7's text stays in the bitmap.
    EXPECT_TRUE(SameRows(frames[8], frames[7], 0, 40));
    EXPECT_FALSE(SameRows(frames[8], frames[7], 100, 120));

    EXPECT_EQ(Png(dir_ / "shot.png").rgb, frames[10].rgb);

    test::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(test::ReadGif((dir_ / "run.gif").string(), &gif, &error)) << error;
    ASSERT_EQ(gif.frames.size(), 10u);
    for (uint64_t n = 1; n <= 10; ++n) {
        SCOPED_TRACE("GIF frame " + std::to_string(n));
        const RgbImage& shown = gif.frames[n - 1];
        EXPECT_TRUE(Near(At(shown, squareAt(n) + 10, 110), kSquare, 4));
        EXPECT_TRUE(Near(At(shown, squareAt(n) - 2, 110), kBlue, 4));
        EXPECT_TRUE(Near(At(shown, 5, 315), Rgb{markerOf(n), 255, 0}, 4));
    }

    const std::string recording = test::ReadText(dir_ / "run.txt");
    const std::map<uint64_t, std::string> hashes = Hashes(recording);
    ASSERT_EQ(hashes.size(), 10u) << recording;
    EXPECT_EQ(hashes.begin()->first, 1u);
    EXPECT_EQ(hashes.at(4), hashes.at(3)) << recording;
    EXPECT_NE(hashes.at(8), hashes.at(7)) << recording;
    EXPECT_NE(recording.find("8 press right\n"), std::string::npos) << recording;

    // The replay holds, frame for frame.
    ASSERT_EQ(Run("paint2d", {"--replay", "run.txt", "--screenshot", "replayed.png"}), 0) << said_;
    EXPECT_EQ(said_.find("diverged"), std::string::npos) << said_;
    EXPECT_NE(said_.find("run ends after frame 10: the input script says end"), std::string::npos) << said_;
    EXPECT_EQ(Png(dir_ / "replayed.png").rgb, frames[10].rgb);

    // And a recording whose frame 8 is not what the key drew does not.
    std::string tampered = recording;
    const std::string line = "8 hash " + hashes.at(8);
    tampered.replace(tampered.find(line), line.size(), "8 hash " + hashes.at(7));
    Write("tampered.txt", tampered);
    EXPECT_EQ(Run("paint2d", {"--replay", "tampered.txt"}), 4) << said_;
    EXPECT_NE(said_.find("replay diverged at frame 8: expected hash " + hashes.at(7)), std::string::npos) << said_;
}

// Without --frames the script's last step is delivered and its frame runs:
// the screenshot is that frame's.
TEST_F(FramesTest, AScriptsLastStepsFrameRunsAndIsTheScreenshot) {
    const std::string script = Write("keys.txt", "3 press right\n");
    ASSERT_EQ(Run("paint2d", {"--seed", "1", "--input", script, "--screenshot", "shot.png"}), 0) << said_;
    EXPECT_NE(said_.find("run ends after frame 3: the input script is done"), std::string::npos) << said_;
    ExpectPaint2d(Png(dir_ / "shot.png"), 56, 3, "frame 3");
}

// Frame 10 is an expiry of the timer that does not swap (A at 30, 60, 90 ...
// ms, B at 47, 94, 141 ...): the screenshot is A's picture of frame 9, not
// B's unswapped magenta, nor a frame counted by swaps.
TEST_F(FramesTest, TwoTimersEachExpiryAFrameAndTheScreenshotIsTheLastFrames) {
    ASSERT_EQ(Run("two_timers", {"--frames", "10", "--seed", "1", "--screenshot", "shot.png", "--png-dir", "pngs",
                                 "--record", "run.txt"}),
              0)
        << said_;
    // Which frames were A's, from the applet's own lines ("#F] applet: timer A F").
    std::vector<bool> isA(11, false);
    int aCount = 0;
    for (uint64_t n = 1; n <= 10; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "#%6llu] applet: timer A %llu\n", static_cast<unsigned long long>(n),
                      static_cast<unsigned long long>(n));
        isA[n] = said_.find(line) != std::string::npos;
        aCount += isA[n];
    }
    ASSERT_FALSE(isA[10]) << said_;
    ASSERT_TRUE(isA[9]) << said_;
    ASSERT_EQ(aCount, 6) << said_;
    auto colour = [](uint64_t n) { return Rgb{static_cast<int>(n * 9 % 256), static_cast<int>((255 - n * 9) % 256), 64}; };
    uint64_t lastA = 0;
    for (uint64_t n = 1; n <= 10; ++n) {
        if (isA[n]) lastA = n;
        SCOPED_TRACE("frame " + std::to_string(n));
        const RgbImage frame = Frame(n);
        EXPECT_TRUE(Near(At(frame, 120, 160), colour(lastA))) << At(frame, 120, 160) << " for " << colour(lastA);
    }
    const RgbImage shot = Png(dir_ / "shot.png");
    EXPECT_TRUE(Near(At(shot, 120, 160), colour(9))) << At(shot, 120, 160);
    EXPECT_EQ(shot.rgb, Frame(10).rgb);
    EXPECT_EQ(Hashes(test::ReadText(dir_ / "run.txt")).size(), 10u);
    ASSERT_EQ(Run("two_timers", {"--replay", "run.txt"}), 0) << said_;
}

// Two swaps a frame: the frame is the second swap's, with the text drawn
// before the first on top of it.
TEST_F(FramesTest, TwoSwapsAFrameTheFrameIsTheLastSwapsWithTheText) {
    ASSERT_EQ(Run("two_swaps", {"--frames", "5", "--seed", "1", "--screenshot", "shot.png", "--png-dir", "pngs",
                                "--record", "run.txt"}),
              0)
        << said_;
    auto colour = [](uint64_t n) { return Rgb{static_cast<int>(n * 11), 90, static_cast<int>(255 - n * 11)}; };
    for (uint64_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const RgbImage frame = Frame(n);
        EXPECT_TRUE(Near(At(frame, 120, 160), colour(n))) << At(frame, 120, 160);
        EXPECT_TRUE(Near(At(frame, 2, 2), colour(n))) << At(frame, 2, 2);
        EXPECT_GT(Marked(frame, 0, 0, 140, 30, colour(n)), 60) << "no text";
    }
    EXPECT_FALSE(fs::exists(FramePath(dir_ / "pngs", 6)));
    EXPECT_EQ(Png(dir_ / "shot.png").rgb, Frame(5).rgb);
    EXPECT_EQ(Hashes(test::ReadText(dir_ / "run.txt")).size(), 5u);
}

// A 3D applet that shows a 2D screen every other frame: the even frames are
// the device bitmap with the text written into it.
TEST_F(FramesTest, A3DAppletShowingA2DScreenShowsIt) {
    ASSERT_EQ(Run("gl_then_2d", {"--frames", "6", "--seed", "1", "--png-dir", "pngs", "--record", "run.txt"}), 0)
        << said_;
    constexpr Rgb kGreen{0, 128, 0}, kPurple{128, 0, 128}, kWhite{255, 255, 255};
    for (uint64_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const RgbImage frame = Frame(n);
        if (n % 2 == 1) {
            EXPECT_TRUE(Near(At(frame, 120, 160), kGreen)) << At(frame, 120, 160);
            EXPECT_TRUE(Near(At(frame, 2, 2), kGreen));
        } else {
            EXPECT_EQ(At(frame, 120, 160), kWhite);
            EXPECT_EQ(At(frame, 20, 200), kPurple);
            EXPECT_GT(Marked(frame, 0, 0, 60, 30, kPurple), 30) << "no text";
        }
    }
    EXPECT_EQ(Hashes(test::ReadText(dir_ / "run.txt")).size(), 6u);
    ASSERT_EQ(Run("gl_then_2d", {"--replay", "run.txt"}), 0) << said_;
}

// The run's last frame presents nothing: the screenshot and the contact
// sheet take the picture it showed, the one before it, and no output says a
// frame was never drawn.
TEST_F(FramesTest, ALastFrameThatPresentsNothingShowsThePictureBefore) {
    ASSERT_EQ(Run("paint2d", {"--frames", "4", "--seed", "1", "--screenshot", "shot.png", "--contact-sheet",
                              "sheet.png"}),
              0)
        << said_;
    EXPECT_EQ(said_.find("never drawn"), std::string::npos) << said_;
    ExpectPaint2d(Png(dir_ / "shot.png"), 40, 3, "frame 4");
    EXPECT_TRUE(fs::exists(dir_ / "sheet.png"));
}

}  // namespace
}  // namespace hsim
