// Nothing is lost when a run ends badly: each way a headless run can end
// other than the regular way, with every output asked for at once (the MP4
// in a second run, --capture naming one file), and each output read back
// whole: the PNGs and the GIF decoded, the MP4 probed, the frame times
// counted, the recording replayed to where the run ended, the state loaded
// and run on, the log holding the end's line. The act draws a picture a
// frame and ends badly in its 20th (tests/hostile/acts/lost_bad_end.cpp);
// the signals come once it has drawn 20. The window closed is left to the
// window's own tests (tests/simulator/frontends/window_run_test.cpp).
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/png_reader.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/simulator/gif_reader.h"
#include "support/simulator/hsim_process.h"

namespace {

namespace fs = std::filesystem;
using hsim::test::HsimProcess;

// The default device's screen, the size of every picture written.
constexpr int kWidth = 240, kHeight = 320;

struct End {
    const char* name;
    const char* act;  // HSIM_LOST_END: what the act does in its 20th frame
    int signal;       // sent once 20 frames are drawn; 0 for none
    int status;       // docs/simulator.md, Exit status
    const char* line;  // the end's line, in the log
    // Frames finished before the end; 0 where a signal decides it.
    uint64_t frames;
    // A state is taken only of an applet whose last call returned: after a
    // crash, a hang or exit() hsim says so and writes none (the status, 5,
    // wins over the 1 of the state not written).
    bool stateTaken;
    int replayStatus;  // the replay reaches the same end with this status
    // The state loaded and run on: a heap fault is in the heap it holds, and
    // the check at the end finds it again.
    int loadStatus;
};

const End kEnds[] = {
    {"sigint", "none", SIGINT, 130, ": interrupted by SIGINT\n", 0, true, 0, 0},
    {"sigterm", "none", SIGTERM, 143, ": interrupted by SIGTERM\n", 0, true, 0, 0},
    {"crash", "crash", 0, 5, "hsim: the applet crashed: SIGSEGV in the frame timer, frame 20, at lost_bad_end.so+0x", 19,
     false, 5, 0},
    {"hang", "hang", 0, 5, "hsim: the applet hung: the frame timer did not return within ", 19, false, 5, 0},
    {"exit", "exit", 0, 5, "hsim: the applet called exit(0) in the frame timer, frame 20\n", 19, false, 5, 0},
    // A heap fault is found at the frame's end and the run goes on to its last.
    {"heap", "heap", 0, 3, "(32 bytes, \"lost_bad_end.cpp\" line 21) overrun by 1 byte, found at frame 20\n", 40, true,
     3, 3},
};

std::string Applet() { return std::string(HOSTILE_DIR) + "/lost_bad_end.so"; }

bool HaveFfmpeg() { return tooltest::RunShell("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null").status == 0; }

// The frame numbers of a --frame-times file, in order.
std::vector<uint64_t> TimedFrames(const fs::path& path) {
    std::vector<uint64_t> frames;
    std::istringstream lines(hsim::test::ReadText(path));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && !line.starts_with("#")) frames.push_back(std::stoull(line.substr(0, line.find(' '))));
    return frames;
}

std::vector<uint64_t> Count(uint64_t from, uint64_t to) {
    std::vector<uint64_t> frames;
    for (uint64_t f = from; f <= to; ++f) frames.push_back(f);
    return frames;
}

void ExpectPicture(const fs::path& path, hsim::RgbImage* image) {
    std::string error;
    ASSERT_TRUE(hsim::ReadPng(path.string(), image, &error)) << path << ": " << error;
    EXPECT_EQ(image->width, kWidth) << path;
    EXPECT_EQ(image->height, kHeight) << path;
}

std::string PngName(uint64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
    return name;
}

// Runs the act to `end` in `dir` with `outputs`: the status, and what hsim
// said in `said`.
int RunToTheEnd(const End& end, const fs::path& dir, const std::vector<std::string>& outputs, std::string* said) {
    std::vector<std::string> args = {"--headless", "--frames", end.signal ? "1000000000" : "40", "--seed", "1",
                                     "--watchdog", "0.5"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    args.push_back(Applet());
    fs::create_directories(dir);
    HsimProcess hsim;
    if (!hsim.Start(HSIM, args, dir, {{"HSIM_LOST_END", end.act}})) return -2;
    if (end.signal) {
        // 20 frames drawn: the recording, written as the run goes, has the
        // 20th's hash.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!hsim::test::RecordedHashes(hsim::test::ReadText(dir / "run.txt")).contains(20) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(hsim.Pid(), end.signal);
    }
    const int status = hsim.Wait(std::chrono::seconds(30));
    *said = hsim.Err();
    return status;
}

class NothingLost : public testing::TestWithParam<End> {};

TEST_P(NothingLost, EveryOutputIsWholeUpToTheEnd) {
    const End& end = GetParam();
    const hsim::test::ScratchDir scratch("nothing_lost");
    const fs::path& dir = scratch.path();
    const std::map<std::string, std::string> env = {{"HSIM_LOST_END", end.act}};
    std::string said;
    ASSERT_EQ(RunToTheEnd(end, dir,
                          {"--screenshot", "shot.png", "--png-dir", "frames", "--contact-sheet", "sheet.png", "--capture",
                           "run.gif", "--record", "run.txt", "--frame-times", "times.txt", "--save-state", "run.state",
                           "--log", "run.log"},
                          &said),
              end.status)
        << said;

    // The log: the end's line, as hsim said it.
    const std::string log = hsim::test::ReadText(dir / "run.log");
    EXPECT_NE(log.find(end.line), std::string::npos) << "no \"" << end.line << "\" in the log:\n" << log;

    // The frame times: one line a frame finished, from the first.
    const std::vector<uint64_t> timed = TimedFrames(dir / "times.txt");
    ASSERT_FALSE(timed.empty()) << said;
    const uint64_t frames = timed.back();
    if (end.frames) {
        EXPECT_EQ(frames, end.frames) << said;
    } else {
        EXPECT_GE(frames, 20u) << said;
    }
    EXPECT_EQ(timed, Count(1, frames));

    // The PNG folder: every frame, decoded, and nothing after the last.
    // The act's colour comes round every 16 frames, so the last picture is
    // told from the one before it, not from the first.
    hsim::RgbImage previous, last, shot, sheet;
    for (uint64_t f = 1; f <= frames; ++f) {
        previous = std::move(last);
        ExpectPicture(dir / "frames" / PngName(f), &last);
    }
    EXPECT_FALSE(fs::exists(dir / "frames" / PngName(frames + 1)));
    EXPECT_GT(hsim::test::MeanDifference(previous, last), 1.0) << "the frames are not the applet's, in order";
    // The screenshot: the last picture presented.
    ExpectPicture(dir / "shot.png", &shot);
    EXPECT_EQ(hsim::test::MeanDifference(shot, last), 0.0);
    std::string error;
    ASSERT_TRUE(hsim::ReadPng((dir / "sheet.png").string(), &sheet, &error)) << error;
    EXPECT_GE(sheet.width * sheet.height, 1);

    // The GIF: decoded whole, a frame for each.
    hsim::test::DecodedGif gif;
    ASSERT_TRUE(hsim::test::ReadGif((dir / "run.gif").string(), &gif, &error)) << error;
    EXPECT_EQ(gif.width, kWidth);
    EXPECT_EQ(gif.height, kHeight);
    EXPECT_EQ(gif.frames.size(), frames);

    // The recording: a hash for each frame up to the last, and a replay
    // that runs them all again, hash for hash, to the same end.
    const std::string recorded = hsim::test::ReadText(dir / "run.txt");
    const auto hashes = hsim::test::RecordedHashes(recorded);
    ASSERT_FALSE(hashes.empty()) << recorded;
    EXPECT_EQ(hashes.rbegin()->first, frames) << recorded;
    const hsim::test::FinishedRun replay = hsim::test::RunToEnd(
        HSIM, {"--headless", "--watchdog", "0.5", "--replay", "run.txt", "--frame-times", "replay_times.txt", Applet()},
        dir, env);
    EXPECT_EQ(replay.status, end.replayStatus) << replay.Said();
    EXPECT_EQ(replay.Said().find("replay diverged"), std::string::npos) << replay.Said();
    EXPECT_EQ(TimedFrames(dir / "replay_times.txt"), Count(1, frames));
    if (!end.signal) {
        EXPECT_NE(replay.Said().find(end.line), std::string::npos) << replay.Said();
    }

    // The state: taken at the last frame where the end allows it, loaded in
    // another process and run on (the act drawing on, its bad act not asked).
    if (!end.stateTaken) {
        EXPECT_FALSE(fs::exists(dir / "run.state"));
        EXPECT_NE(log.find("--save-state: the applet's last call did not return"), std::string::npos) << log;
        return;
    }
    EXPECT_NE(log.find("state: frame " + std::to_string(frames) + " saved to run.state"), std::string::npos) << log;
    const hsim::test::FinishedRun loaded = hsim::test::RunToEnd(
        HSIM,
        {"--headless", "--load-state", "run.state", "--frames", std::to_string(frames + 5), "--frame-times",
         "loaded_times.txt", Applet()},
        dir, {{"HSIM_LOST_END", "none"}});
    EXPECT_EQ(loaded.status, end.loadStatus) << loaded.Said();
    EXPECT_EQ(TimedFrames(dir / "loaded_times.txt"), Count(frames + 1, frames + 5)) << loaded.Said();
}

// The MP4 in a run of its own: --capture names one file, GIF or MP4, and a
// second --capture replaces the first.
TEST_P(NothingLost, TheVideoIsFinishedWithEveryFrame) {
    const End& end = GetParam();
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg and ffprobe on PATH: no MP4 to check";
    const hsim::test::ScratchDir scratch("nothing_lost_mp4");
    const fs::path& dir = scratch.path();
    std::string said;
    ASSERT_EQ(RunToTheEnd(end, dir, {"--capture", "run.mp4", "--frame-times", "times.txt", "--record", "run.txt"}, &said), end.status) << said;
    const std::vector<uint64_t> timed = TimedFrames(dir / "times.txt");
    ASSERT_FALSE(timed.empty()) << said;
    const tooltest::Run probe = tooltest::RunShell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames -of csv=p=0 " +
        tooltest::ShellQuote((dir / "run.mp4").string()) + " 2>&1");
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_EQ(probe.output,
              std::to_string(kWidth) + "," + std::to_string(kHeight) + "," + std::to_string(timed.back()) + "\n")
        << said;
}

INSTANTIATE_TEST_SUITE_P(Ends, NothingLost, testing::ValuesIn(kEnds),
                         [](const testing::TestParamInfo<End>& end) { return std::string(end.param.name); });

}  // namespace
