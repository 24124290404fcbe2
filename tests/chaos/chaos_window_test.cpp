// The guarantee matrix's window rows: the chaos applet played in a window
// on a private Xvfb server, in real time (run fast), keys sent with
// xdotool, and recorded; every recording it writes replays headless with
// status 0 and the same hash at every frame. The rows, each ended with
// Escape:
//   window          keys at a few moments
//   window-state    F7 at a frame, on, F9, on
//   window-restart  F4, on: each life's recording (run.txt, run-2.txt)
// Every failure names the seed, the mode and the first frame that differs;
// the run's files stay then, to be looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "chaos/divergence.h"
#include "support/simulator/hsim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hsim::test::HsimProcess;
using hsim::test::ReadText;
using hsim::test::RecordedHashes;

// Divergences the window rows meet today, each hsim's to mend: a row
// listed here is told as known instead of failing, and fails once it no
// longer diverges, to be taken off. None today.
const std::set<std::pair<int, std::string>> kKnown = {};

// `program`'s path in a folder of PATH, or empty.
std::string OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t at = 0; at <= folders.size();) {
        const size_t end = std::min(folders.find(':', at), folders.size());
        const fs::path file = fs::path(folders.substr(at, end - at)) / program;
        if (end > at && access(file.c_str(), X_OK) == 0) return file.string();
        at = end + 1;
    }
    return {};
}

class ChaosWindow;

// How a row plays the window once it is shown and focused; the run is
// ended with Escape after it.
struct Row {
    const char* mode;
    std::function<void(ChaosWindow&)> play;
    std::vector<const char*> recordings;  // the files --record run.txt writes
};

class ChaosWindow : public ::testing::TestWithParam<std::tuple<int, int>> {
public:
    // xdotool with `args`; its status, its output in `out`.
    int Xdo(const std::vector<std::string>& args, std::string* out = nullptr) {
        HsimProcess run;
        fs::create_directories(dir_ / "xdo");
        if (!run.Start(xdotool_, args, dir_ / "xdo", {{"DISPLAY", display_}})) return -1;
        const int status = run.Wait(15s);
        if (out) *out = run.Out() + run.Err();
        return status;
    }
    // A key pressed and let go; a failure when xdotool could not send it.
    void Key(const std::string& key) {
        std::string out;
        EXPECT_EQ(Xdo({"key", key}, &out), 0) << Say() << ": xdotool key " << key << ": " << out;
    }
    void Hold(const std::string& key, std::chrono::milliseconds span) {
        Xdo({"keydown", key});
        std::this_thread::sleep_for(span);
        Xdo({"keyup", key});
    }
    // Waits (at most 5 s) until hsim says `text`; a failure when it does not.
    void AwaitSaid(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (hsim_.Err().find(text) != std::string::npos) return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << Say() << ": hsim did not say \"" << text << "\":\n" << hsim_.Err();
    }

protected:
    void SetUp() override {
        const std::string xvfb = OnPath("Xvfb");
        xdotool_ = OnPath("xdotool");
        if (xvfb.empty() || xdotool_.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        dir_ = fs::temp_directory_path() /
               ("chaos-window-" + std::to_string(Seed()) + "-" + Mode() + "-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "x");
        ASSERT_TRUE(server_.Start(xvfb, dir_ / "x")) << server_.Err();
        display_ = server_.Display();
    }
    // A failing row's files stay, to be looked at.
    void TearDown() override {
        if (HasFailure()) std::cout << Say() << ": its files are in " << dir_.string() << "\n";
        else fs::remove_all(dir_);
    }

    int Seed() const { return std::get<0>(GetParam()); }
    const Row& TheRow() const;
    std::string Mode() const { return TheRow().mode; }
    std::string Say() const { return "seed " + std::to_string(Seed()) + ", mode " + Mode(); }

    // The row played in the window, recorded into run.txt; true when the
    // run ended with status 0.
    bool PlayInTheWindow() {
        // Fast, so that a few seconds hold many frames of every kind.
        if (!hsim_.Start(HSIM, {CHAOS_NATIVE, "--seed", std::to_string(Seed()), "--scale", "1", "--speed", "20",
                                "--record", (dir_ / "run.txt").string()},
                         dir_, {{"DISPLAY", display_}})) {
            ADD_FAILURE() << Say() << ": hsim did not start";
            return false;
        }
        std::string window;
        for (int i = 0; i < 400 && window.empty(); ++i) {
            std::string out;
            if (Xdo({"search", "--onlyvisible", "--name", "^hsim"}, &out) == 0 && !out.empty())
                window = out.substr(0, out.find('\n'));
            else
                std::this_thread::sleep_for(50ms);
        }
        if (window.empty()) {
            ADD_FAILURE() << Say() << ": hsim's window was not viewable within 20 s:\n" << hsim_.Err();
            return false;
        }
        Xdo({"windowfocus", "--sync", window});
        std::this_thread::sleep_for(300ms);
        TheRow().play(*this);
        Key("Escape");
        const int status = hsim_.Wait(20s);
        if (status != 0) ADD_FAILURE() << Say() << ": the window run ended with status " << status << "\n"
                                       << hsim_.Err();
        return status == 0;
    }

    // The first divergence of `recording`'s headless replay from it, or a
    // failure when the replay neither matched nor said where it diverged.
    chaos::Divergence Replayed(const std::string& recording) {
        const fs::path folder = dir_ / ("replay-" + recording);
        fs::create_directories(folder);
        const fs::path again = folder / "again.txt";
        const auto replay = hsim::test::RunToEnd(
            HSIM, {CHAOS_NATIVE, "--headless", "--replay", (dir_ / recording).string(), "--record", again.string()},
            folder, {}, 60s);
        const std::string text = ReadText(dir_ / recording);
        const chaos::Hashes recorded = RecordedHashes(text);
        // Frames enough, and keys among them: the window ran on them.
        EXPECT_GE(recorded.size(), 10u) << Say() << ": " << recording << ":\n" << text;
        EXPECT_NE(text.find(" press "), std::string::npos) << Say() << ": no key in " << recording << ":\n" << text;
        const chaos::Divergence said = chaos::ReplayDivergence(replay.Said());
        if (replay.status == 4 && said.frame != 0) return said;
        EXPECT_EQ(replay.status, 0) << Say() << ": the replay of " << recording << " ended with status "
                                    << replay.status << "\n" << replay.Said();
        return chaos::FirstDivergence(recorded, RecordedHashes(ReadText(again)));
    }

    HsimProcess hsim_;

private:
    std::string xdotool_, display_;
    fs::path dir_;
    hsim::test::PrivateXServer server_;
};

const Row kRows[] = {
    {"window",
     [](ChaosWindow& w) {
         w.Hold("Up", 300ms);
         w.Key("Return");
         std::this_thread::sleep_for(200ms);
         w.Hold("Left", 200ms);
         w.Key("5");
         w.Key("asterisk");
         std::this_thread::sleep_for(300ms);
     },
     {"run.txt"}},
    {"window-state",
     [](ChaosWindow& w) {
         w.Hold("Right", 300ms);
         w.Key("F7");
         w.AwaitSaid("state: frame ");
         w.Hold("Down", 300ms);
         w.Key("F9");
         w.AwaitSaid("state: back at frame ");
         w.Hold("Up", 300ms);
     },
     {"run.txt"}},
    {"window-restart",
     [](ChaosWindow& w) {
         w.Hold("Up", 300ms);
         w.Key("F4");
         w.AwaitSaid("restart: the applet starts again");
         w.Hold("Left", 400ms);
         w.Key("Return");
     },
     {"run.txt", "run-2.txt"}},
};

const Row& ChaosWindow::TheRow() const { return kRows[std::get<1>(GetParam())]; }

TEST_P(ChaosWindow, EveryRecordingTheWindowWritesReplaysHeadless) {
    if (!PlayInTheWindow()) return;
    const bool known = kKnown.contains({Seed(), Mode()});
    bool diverged = false;
    for (const char* recording : TheRow().recordings) {
        const chaos::Divergence d = Replayed(recording);
        if (d.frame == 0) continue;
        diverged = true;
        const std::string line = Say() + ", " + recording + ": first diverging frame " + std::to_string(d.frame) +
                                 " (expected " + d.expected + ", got " + d.got + ")";
        if (known) std::cout << line << ": known\n";
        else ADD_FAILURE() << line;
    }
    if (known && !diverged) ADD_FAILURE() << Say() << ": no longer diverges; take it off the known list";
}

// Three seeds, each row.
INSTANTIATE_TEST_SUITE_P(Rows, ChaosWindow, ::testing::Combine(::testing::Values(1, 2, 3), ::testing::Range(0, 3)),
                         [](const auto& param) {
                             std::string mode = kRows[std::get<1>(param.param)].mode;
                             for (char& c : mode)
                                 if (c == '-') c = '_';
                             return "seed" + std::to_string(std::get<0>(param.param)) + "_" + mode;
                         });

}  // namespace
