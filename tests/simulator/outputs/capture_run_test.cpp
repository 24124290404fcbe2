// hsim --capture, run as a user runs it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "outputs/png_file.h"
#include "outputs/video_capture.h"
#include "support/png_reader.h"
#include "support/scratch_dir.h"
#include "support/simulator/gif_reader.h"
#include "support/simulator/hsim_process.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;
using test::HsimProcess;

// Starts the real program as a child process in a scratch directory of its own, so relative names
// on the command line land there and the tests judge the run by its exit code, its error output
// and the files it leaves.
class CaptureRunTest : public ::testing::Test {
protected:

    int Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        // Not a fatal assertion, because GoogleTest allows those only in functions that return
        // void.
        EXPECT_TRUE(process_.Start(HSIM, args, dir_, env));
        return process_.Wait();
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // The expected ending includes the newline, so exactly one newline means that the text is a
    // single line with nothing before or after it. This also holds for the second run in a test,
    // whose error output must not contain that of the first.
    static bool OneLineEndingIn(const std::string& text, const std::string& end) {
        return std::count(text.begin(), text.end(), '\n') == 1 && text.ends_with(end);
    }

    test::ScratchDir scratch_{"hsim-capture"};
    // Bound to a path inside scratch_, so scratch_ must stay declared before it.
    const fs::path& dir_ = scratch_.path();
    HsimProcess process_;
};

TEST_F(CaptureRunTest, GifOfTheRunMatchesItsFrames) {
    ASSERT_EQ(Run({"--headless", "--seed", "7", "--frames", "40", "--capture", "run.gif", "--png-dir", "frames"}), 0)
        << process_.Err();
    EXPECT_TRUE(Has(process_.Err(), "capture: 40 frame(s) written to run.gif")) << process_.Err();
    test::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(test::ReadGif((dir_ / "run.gif").string(), &gif, &error)) << error;
    EXPECT_EQ(gif.width, 240);
    EXPECT_EQ(gif.height, 320);
    EXPECT_TRUE(gif.loopsForever);
    ASSERT_EQ(gif.frames.size(), 40u);
    // Virtual time: a frame every 33 ms.
    int total = 0;
    // GIF delays are counted in hundredths of a second, and 33 ms is 3.3 of them. Each delay is
    // thus 3 or 4, and the remainder has to be carried along: 40 frames come to 132, where always
    // rounding down would give 120.
    for (int d : gif.delaysCs) {
        EXPECT_GE(d, 3);
        EXPECT_LE(d, 4);
        total += d;
    }
    EXPECT_NEAR(total, 132, 1);
    for (uint64_t frame : {1, 20, 40}) {
        RgbImage png;
        // Adding 100 and dropping the first digit pads the number to two places: frame 1 becomes
        // 101, then 01, and the file is frame-000001.png.
        ASSERT_TRUE(ReadPng((dir_ / "frames" / ("frame-0000" + std::to_string(100 + frame).substr(1) + ".png")).string(),
                            &png, &error))
            << error;
        // Frames are numbered from 1 but stored from 0. The match is approximate because a GIF
        // frame is limited to a palette of 256 colours.
        EXPECT_LT(test::MeanDifference(gif.frames[frame - 1], png), 4.0) << "frame " << frame;
    }
}

// Ctrl-C in a long headless run keeps what was asked for: the screenshot is
// the last frame drawn, the contact sheet shows the frames so far, the GIF
// is finished, and the end line says the run was interrupted.
TEST_F(CaptureRunTest, AnInterruptedRunStillWritesItsPictures) {
    // A million frames is far more than can be drawn before the signal, so the run can only end by
    // being interrupted.
    ASSERT_TRUE(process_.Start(HSIM, {"--headless", "--seed", "7", "--frames", "1000000", "--screenshot", "last.png",
                                      "--contact-sheet", "sheet.png", "--capture", "run.gif"},
                               dir_, {}));
    // Past the start, into the frames, whatever the machine.
    for (int i = 0; i < 200 && !Has(process_.Err(), "event start (0)"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The start event comes before the frames, so the run gets a little longer to draw some.
    // Without any, there would be no pictures to check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(process_.Pid(), SIGINT);
    // 128 plus 2, the number of SIGINT, as shells report a process ended by that signal.
    EXPECT_EQ(process_.Wait(), 130) << process_.Err();
    EXPECT_TRUE(Has(process_.Err(), ": interrupted by SIGINT\n")) << process_.Err();
    std::string error;
    RgbImage last, sheet;
    ASSERT_TRUE(ReadPng((dir_ / "last.png").string(), &last, &error)) << error << process_.Err();
    EXPECT_EQ(last.width, 240);
    ASSERT_TRUE(ReadPng((dir_ / "sheet.png").string(), &sheet, &error)) << error << process_.Err();
    // A 240-pixel frame at half size is 120 wide, so a wider sheet holds at least one tile and its
    // margins.
    EXPECT_GT(sheet.width, 120);
    test::DecodedGif gif;
    ASSERT_TRUE(test::ReadGif((dir_ / "run.gif").string(), &gif, &error)) << error;
    // Fatal, because the last frame is read next and an empty list has none.
    ASSERT_FALSE(gif.frames.empty());
    // The screenshot is the GIF's last frame: the last one drawn.
    EXPECT_LT(test::MeanDifference(gif.frames.back(), last), 4.0);
}

TEST_F(CaptureRunTest, BadCapturePathsAreSaidOnce) {
    EXPECT_EQ(Run({"--headless", "--frames", "5", "--capture", "run.webm"}), 2);
    EXPECT_TRUE(OneLineEndingIn(process_.Err(), "hsim: --capture: run.webm ends neither in .gif nor in .mp4\n"))
        << process_.Err();

    // A file that cannot be made is found before the run, not after it.
    EXPECT_EQ(Run({"--headless", "--frames", "5", "--capture", "no/such/dir/run.gif"}), 2);
    // The folder no/such/dir is missing from the fresh scratch directory, and the message has to
    // name it as well as the file.
    EXPECT_TRUE(OneLineEndingIn(process_.Err(),
                                "hsim: --capture: cannot write no/such/dir/run.gif: there is no folder no/such/dir\n"))
        << process_.Err();
}

TEST_F(CaptureRunTest, VideoWithoutFfmpegIsRefusedAtTheStart) {
    // An empty folder as the whole PATH hides ffmpeg even on a machine that has it installed.
    fs::create_directories(dir_ / "empty-bin");
    EXPECT_EQ(Run({"--headless", "--frames", "5", "--capture", "run.mp4"}, {{"PATH", (dir_ / "empty-bin").string()}}),
              2);
    EXPECT_TRUE(OneLineEndingIn(process_.Err(),
                                "hsim: --capture: run.mp4 needs ffmpeg, which is not on PATH (apt-get install ffmpeg), "
                                "or capture a .gif instead\n"))
        << process_.Err();
    // The refusal must come before the output file is created.
    EXPECT_FALSE(fs::exists(dir_ / "run.mp4"));
}

TEST_F(CaptureRunTest, VideoThroughFfmpeg) {
    if (!FindOnPath("ffmpeg", std::getenv("PATH"))) GTEST_SKIP() << "ffmpeg is not installed";
    // A name the shell would trip over: it reaches ffmpeg as one argument.
    const std::string name = "run $(touch pwned) 'x'.mp4";
    ASSERT_EQ(Run({"--headless", "--seed", "7", "--frames", "30", "--capture", name}), 0) << process_.Err();
    EXPECT_TRUE(Has(process_.Err(), "capture: 30 frame(s) written to " + name)) << process_.Err();
    // Had a shell read the name, it would have run the touch command inside it and left this file
    // in the run's directory.
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    ASSERT_TRUE(fs::exists(dir_ / name));
    EXPECT_GT(fs::file_size(dir_ / name), 1000u);
    // ffprobe is optional: without it the test still checks that the file exists and is over 1000
    // bytes.
    if (const auto ffprobe = FindOnPath("ffprobe", std::getenv("PATH"))) {
        HsimProcess probe;
        ASSERT_TRUE(probe.Start(*ffprobe,
                                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=width,height,nb_read_frames", "-of", "csv=p=0", name},
                                dir_));
        ASSERT_EQ(probe.Wait(), 0) << probe.Err();
        // Width, height and the number of frames ffprobe decoded, in that order, so frames lost on
        // the way to ffmpeg would be noticed.
        EXPECT_EQ(probe.Out(), "240,320,30\n");
    }
}

TEST(FindOnPathTest, LooksInEachFolderInTurn) {
    const test::ScratchDir scratch("hsim-path");
    const fs::path& dir = scratch.path();
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::ofstream(dir / "b" / "tool") << "#!/bin/sh\n";
    // Folder a is searched first and has a file of the right name without execute permission. The
    // search has to pass over it and go on to b.
    std::ofstream(dir / "a" / "tool") << "not executable\n";
    fs::permissions(dir / "b" / "tool", fs::perms::owner_all);
    const std::string path = (dir / "a").string() + ":" + (dir / "b").string();
    EXPECT_EQ(FindOnPath("tool", path.c_str()), (dir / "b" / "tool").string());
    EXPECT_EQ(FindOnPath("other", path.c_str()), std::nullopt);
    // A null path is what getenv returns when PATH is not set; it counts as nothing found.
    EXPECT_EQ(FindOnPath("tool", nullptr), std::nullopt);
}

}  // namespace
}  // namespace hsim
