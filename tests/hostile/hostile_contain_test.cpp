// Applets that crash, hang or exit: each ends the run with status 5 and one
// line naming the fault, the entry point and the frame, followed by the
// applet's own frames; none takes hsim down with a signal. Then what must
// still be finished after such a run (its recording), and the interrupts.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "hostile_run.h"
#include "support/png_reader.h"
#include "support/simulator/gif_reader.h"

namespace {

namespace fs = std::filesystem;
using hostile::Row;
using hsim::test::HsimProcess;

// The watchdog's limit as hsim says it: the sanitizer build stretches it.
std::string Seconds(double seconds) {
    const char* scale = std::getenv("HSIM_WATCHDOG_SCALE");
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds * (scale ? std::atof(scale) : 1.0));
    return text;
}
const std::string kHangLine = "hsim: the applet hung: the frame timer did not return within " + Seconds(0.5) +
                              " s, frame 2, at contain_endless_loop.so+0x";

const Row kRows[] = {
    {"contain_null_timer", {}, 5, "hsim: the applet crashed: SIGSEGV in the frame timer, frame 10, at contain_null_timer.so+0x"},
    {"contain_null_start", {}, 5, "hsim: the applet crashed: SIGSEGV in the event start (0), frame 0, at contain_null_start.so+0x"},
    {"contain_null_release", {}, 5, "hsim: the applet crashed: SIGSEGV in the applet's release, frame 10, at contain_null_release.so+0x"},
    {"contain_stack_overflow", {}, 5, "hsim: the applet crashed: SIGSEGV in the frame timer, frame 3, at contain_stack_overflow.so+0x"},
    {"contain_divide_by_zero", {}, 5, "hsim: the applet crashed: SIGFPE in the frame timer, frame 5, at contain_divide_by_zero.so+0x"},
    // The C library raises it; the place named is the applet's call.
    {"contain_abort", {}, 5, "hsim: the applet crashed: SIGABRT in the frame timer, frame 4, at contain_abort.so+0x"},
    {"contain_exit_timer", {}, 5, "hsim: the applet called exit(0) in the frame timer, frame 10"},
    {"contain_exit_event", {}, 5, "hsim: the applet called _exit(3) in the event start (0), frame 0"},
    {"contain_endless_loop", {"--watchdog", "0.5"}, 5, kHangLine.c_str()},
    // Indices far past the vertex array: the driver's generated code
    // faults, and hsim leaves the driver alone from then on.
    {"contain_mesa_draw", {"--gl", "mesa", "--no-gl-check"}, 5,
     "hsim: the fault was outside the applet's code: no further GL or EGL call is made"},
};

class ContainedApplet : public testing::TestWithParam<Row> {};

TEST_P(ContainedApplet, EndsWithStatus5AndNamesTheFault) { hostile::RunRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Acts, ContainedApplet, testing::ValuesIn(kRows), hostile::RowName);

std::string Applet(const std::string& act) { return std::string(HOSTILE_DIR) + "/" + act + ".so"; }

// Runs hsim headless over the null GL in `dir` with `args`; its status.
int RunHsim(const fs::path& dir, std::vector<std::string> args, std::string* said, std::chrono::seconds limit = std::chrono::seconds(60)) {
    fs::create_directories(dir);
    const hsim::test::FinishedRun run = hsim::test::RunToEnd(HSIM, args, dir, {}, limit);
    *said = run.Said();
    return run.status;
}

fs::path TestDir(const std::string& name) { return hostile::TestFolder("hostile_contain_" + name); }

// The report's backtrace: the lines after the fault's line that name a frame.
std::vector<std::string> FrameLines(const std::string& said) {
    std::vector<std::string> frames;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        if (line.find("hsim:   #") != std::string::npos) frames.push_back(line.substr(line.find("hsim:   #")));
    return frames;
}

// The backtrace names the applet's functions from its own symbols, hidden
// ones too, innermost first, with the source line.
TEST(ContainedCrash, TheBacktraceNamesTheAppletsFramesInnermostFirst) {
    std::string said;
    ASSERT_EQ(RunHsim(TestDir("backtrace"), {"--headless", "--frames", "10", "--gl", "null", Applet("contain_null_timer")},
                      &said),
              5)
        << said;
    const std::vector<std::string> frames = FrameLines(said);
    ASSERT_GE(frames.size(), 2u) << said;
    EXPECT_NE(frames[0].find("#0 contain_null_timer.so+0x"), std::string::npos) << said;
    EXPECT_NE(frames[0].find("ContainWriteThroughNull(int volatile*)+0x"), std::string::npos) << said;
    EXPECT_NE(frames[0].find("contain_null_timer.cpp:5"), std::string::npos) << said;
    // Its callers follow, outward; how many of them the compiler kept as
    // frames of their own is its choice (HostileOnFrame is one at -O1).
    EXPECT_NE(std::find_if(frames.begin() + 1, frames.end(),
                           [](const std::string& f) { return f.find("OnTimer(void*)+0x") != std::string::npos; }),
              frames.end())
        << said;
    // No stop event and no release for a crashed applet, and no leak report
    // that would blame it for what it could not give back.
    EXPECT_EQ(said.find("event stop (1)"), std::string::npos) << said;
    EXPECT_NE(said.find("leaks: not checked: the applet did not finish"), std::string::npos) << said;
    EXPECT_EQ(said.find("leaks: none"), std::string::npos) << said;
    fs::remove_all(TestDir("backtrace"));
}

// A stack overflow's recursion is said once, not sixty times.
TEST(ContainedCrash, ARecursionIsOneFrameLine) {
    std::string said;
    ASSERT_EQ(RunHsim(TestDir("recursion"), {"--headless", "--frames", "10", "--gl", "null", Applet("contain_stack_overflow")},
                      &said),
              5)
        << said;
    const std::vector<std::string> frames = FrameLines(said);
    ASSERT_EQ(frames.size(), 2u) << said;
    EXPECT_NE(frames[1].find("ContainRecurse(int)+0x"), std::string::npos) << said;
    EXPECT_NE(frames[1].find(" more like it"), std::string::npos) << said;
    fs::remove_all(TestDir("recursion"));
}

// A crashing run's recording is written, and its replay reaches the same
// crash with the same line.
TEST(ContainedCrash, TheRecordingOfACrashReplaysToTheSameCrash) {
    const fs::path dir = TestDir("replay");
    const std::string line = "hsim: the applet crashed: SIGSEGV in the frame timer, frame 10, at contain_null_timer.so+0x";
    std::string said;
    ASSERT_EQ(RunHsim(dir, {"--headless", "--frames", "30", "--gl", "null", "--seed", "7", "--record", "run.txt",
                            Applet("contain_null_timer")},
                      &said),
              5)
        << said;
    ASSERT_NE(said.find(line), std::string::npos) << said;
    const std::string recorded = hsim::test::ReadText(dir / "run.txt");
    EXPECT_NE(recorded.find("seed 7"), std::string::npos) << recorded;
    // The null GL draws no frames to hash; the end comes after the crashed frame.
    EXPECT_NE(recorded.find("11 end"), std::string::npos) << recorded;
    std::string replayed;
    EXPECT_EQ(RunHsim(dir, {"--headless", "--gl", "null", "--replay", "run.txt", Applet("contain_null_timer")}, &replayed), 5)
        << replayed;
    EXPECT_NE(replayed.find(line), std::string::npos) << replayed;
    EXPECT_EQ(replayed.find("replay diverged"), std::string::npos) << replayed;
    fs::remove_all(dir);
}

// A crash in frame 5 of an applet that draws: the GIF, the frame times, the
// PNG folder and the contact sheet hold the four frames before it, finished.
TEST(ContainedCrash, TheOutputsOfACrashingRunAreFinished) {
    const fs::path dir = TestDir("outputs");
    std::string said;
    ASSERT_EQ(RunHsim(dir, {"--headless", "--frames", "10", "--seed", "1", "--capture", "run.gif", "--frame-times",
                            "times.txt", "--png-dir", "frames", "--contact-sheet", "sheet.png",
                            Applet("contain_crash_after_frames")},
                      &said),
              5)
        << said;
    EXPECT_NE(said.find("hsim: the applet crashed: SIGSEGV in the frame timer, frame 5"), std::string::npos) << said;
    hsim::test::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(hsim::test::ReadGif((dir / "run.gif").string(), &gif, &error)) << error;
    ASSERT_EQ(gif.frames.size(), 4u);
    // Each frame its own colour: the frames are the applet's, in order.
    EXPECT_GT(hsim::test::MeanDifference(gif.frames[0], gif.frames[3]), 1.0);
    std::istringstream times(hsim::test::ReadText(dir / "times.txt"));
    std::vector<std::string> frameNumbers;
    for (std::string line; std::getline(times, line);)
        if (!line.starts_with("#")) frameNumbers.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(frameNumbers, (std::vector<std::string>{"1", "2", "3", "4"}));
    hsim::RgbImage image;
    EXPECT_TRUE(hsim::ReadPng((dir / "frames" / "frame-000004.png").string(), &image, &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame-000005.png"));
    EXPECT_TRUE(hsim::ReadPng((dir / "sheet.png").string(), &image, &error)) << error;
    fs::remove_all(dir);
}

// Two interrupts a little apart: the second ends a call that never returns.
void InterruptTwice(const HsimProcess& hsim) {
    kill(hsim.Pid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(hsim.Pid(), SIGINT);
}

struct CutShortCase {
    const char* name;
    const char* act;
    std::vector<std::string> args;
    const char* lastPicture;  // the PNG folder's file of the last frame presented
};

class CutShortRun : public testing::TestWithParam<CutShortCase> {};

// An applet that ends the run before its last frame (a crash, a hang, exit(),
// a hang ended by interrupts): the screenshot is the last picture it
// presented, the same as the PNG folder's last file.
TEST_P(CutShortRun, TheScreenshotHoldsTheLastPicturePresented) {
    const CutShortCase& c = GetParam();
    const fs::path dir = TestDir(std::string("shot_") + c.name);
    fs::create_directories(dir);
    std::vector<std::string> args = {"--headless", "--frames", "10", "--seed", "1", "--png-dir", "frames",
                                     "--screenshot", "shot.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(Applet(c.act));
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, args, dir, {}));
    if (std::string(c.name) == "interrupted_hang") {
        // Past the three frames it draws; the second interrupt ends the call.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(dir / "frames" / c.lastPicture) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        InterruptTwice(hsim);
    }
    const int status = hsim.Wait(std::chrono::seconds(30));
    const std::string said = hsim.Err();
    EXPECT_EQ(status, 5) << said;
    EXPECT_EQ(said.find("never drawn"), std::string::npos) << said;
    hsim::RgbImage shot, last;
    std::string error;
    ASSERT_TRUE(hsim::ReadPng((dir / "shot.png").string(), &shot, &error)) << error << "\n" << said;
    ASSERT_TRUE(hsim::ReadPng((dir / "frames" / c.lastPicture).string(), &last, &error)) << error;
    EXPECT_EQ(shot.rgb, last.rgb) << "the screenshot is not the last picture presented";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Ends, CutShortRun,
                         testing::Values(CutShortCase{"crash", "contain_crash_after_frames", {}, "frame-000004.png"},
                                         CutShortCase{"hang", "contain_draw_then_spin", {"--watchdog", "0.5"},
                                                      "frame-000003.png"},
                                         CutShortCase{"exit", "contain_draw_then_exit", {}, "frame-000003.png"},
                                         CutShortCase{"interrupted_hang", "contain_draw_then_spin",
                                                      {"--watchdog", "0"}, "frame-000003.png"}),
                         [](const testing::TestParamInfo<CutShortCase>& c) { return std::string(c.param.name); });

// The recording is written as the run goes: while the applet hangs (with no
// watchdog) it already holds the settings and every frame's hash so far.
TEST(ContainedHang, TheRecordingIsWrittenAsTheRunGoes) {
    const fs::path dir = TestDir("journal");
    fs::create_directories(dir);
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, {"--headless", "--frames", "10", "--seed", "3", "--watchdog", "0", "--record",
                                  "run.txt", Applet("contain_draw_then_spin")},
                           dir, {}));
    std::string recorded;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recorded.find("3 hash ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        recorded = hsim::test::ReadText(dir / "run.txt");
    }
    EXPECT_TRUE(recorded.starts_with("# recorded by hsim")) << recorded;
    EXPECT_NE(recorded.find("seed 3\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("1 hash "), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("3 hash "), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find(" end"), std::string::npos) << recorded;
    // Still hanging: the end is not there because the run has not ended.
    EXPECT_EQ(hsim.Wait(std::chrono::milliseconds(100)), -1);
    fs::remove_all(dir);
}

struct InterruptCase {
    const char* name;
    int signal;
    const char* signalName;  // as the run's end line says it
    int status;
};

class InterruptedRun : public testing::TestWithParam<InterruptCase> {};

// An interrupted headless run ends the regular way (stop, release, the leak
// report), with the status a shell gives for the signal.
TEST_P(InterruptedRun, EndsWithTheReportAndTheSignalsStatus) {
    const InterruptCase& c = GetParam();
    const fs::path dir = TestDir(c.name);
    fs::create_directories(dir);
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, {"--headless", "--frames", "1000000000", "--gl", "null", Applet("well_behaved")}, dir, {}));
    // Long enough to be past the start whatever the machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(hsim.Pid(), c.signal);
    const int status = hsim.Wait(std::chrono::seconds(30));
    const std::string said = hsim.Err();
    EXPECT_EQ(status, c.status) << said;
    EXPECT_NE(said.find(std::string(": interrupted by ") + c.signalName + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("event stop (1) -> handled"), std::string::npos) << said;
    EXPECT_NE(said.find("leaks: none"), std::string::npos) << said;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun,
                         testing::Values(InterruptCase{"sigint", SIGINT, "SIGINT", 130},
                                         InterruptCase{"sigterm", SIGTERM, "SIGTERM", 143}),
                         [](const testing::TestParamInfo<InterruptCase>& c) { return std::string(c.param.name); });

// With no watchdog, a second Ctrl-C ends a call that never returns.
TEST(InterruptedHang, ASecondInterruptEndsACallThatNeverReturns) {
    const fs::path dir = TestDir("second_interrupt");
    fs::create_directories(dir);
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, {"--headless", "--frames", "10", "--gl", "null", "--watchdog", "0",
                                  Applet("contain_endless_loop")},
                           dir, {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    InterruptTwice(hsim);
    const int status = hsim.Wait(std::chrono::seconds(30));
    const std::string said = hsim.Err();
    EXPECT_EQ(status, 5) << said;
    EXPECT_NE(said.find("hsim: the applet hung: the frame timer did not return after a second interrupt, frame 2, at "
                        "contain_endless_loop.so+0x"),
              std::string::npos)
        << said;
    fs::remove_all(dir);
}

}  // namespace
