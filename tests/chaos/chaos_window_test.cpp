// The guarantee matrix's window rows: the chaos applet played in a window
// on a private Xvfb server, in real time (run fast), keys sent with
// xdotool, and recorded; every recording it writes replays headless with
// status 0 and the same hash at every frame. The rows, each ended with
// Escape:
//   window          keys at a few moments
//   window-state    F7 at a frame, on, F9, on
//   window-restart  F4, on: each life's recording (run.txt, run-2.txt)
//   window-rewind   paused, the rewind key held for a span of the seed's,
//                   on: every frame the rewind showed again is the frame
//                   the window showed there the first time (--png-dir)
// Every failure names the seed, the mode and the first frame that differs;
// the run's files stay then, to be looked at.
//
//   chaos_window_tests [--seeds N] [gtest flags]   seeds 1 to N (8 unless told)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "chaos/divergence.h"
#include "chaos/seeds_main.h"
#include "support/simulator/hsim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hsim::test::HsimProcess;
using hsim::test::ReadText;
using hsim::test::RecordedHashes;

// Divergences the window rows meet today, each hsim's to mend: a row
// listed here is told as known, with why, instead of failing, and fails
// once it no longer diverges, to be taken off.
const std::map<std::pair<int, std::string>, const char*> kKnown = {};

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

int gSeeds = 8;

// How a row plays the window once it is shown and focused; the run is
// ended with Escape after it.
struct Row {
    const char* mode;
    std::function<void(ChaosWindow&)> play;
    std::vector<const char*> recordings;  // the files --record run.txt writes
    std::vector<std::string> args = {};   // hsim's besides, in the run's folder
};

// The frame of the log line of hsim's that says `text` (its stamp's).
uint64_t FrameOfLine(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return 0;
    const size_t hash = log.rfind('#', at);
    return hash == std::string::npos ? 0 : std::stoull(log.substr(hash + 1));
}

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
    // Shift+Backspace held for `span`.
    void HoldRewind(std::chrono::milliseconds span) {
        Xdo({"keydown", "shift"});
        Hold("BackSpace", span);
        Xdo({"keyup", "shift"});
    }
    // Waits (at most 5 s) until hsim says `text` (after the `from`th byte of
    // its log); a failure when it does not.
    void AwaitSaid(const std::string& text, size_t from = 0) {
        for (int i = 0; i < 100; ++i) {
            if (hsim_.Err().find(text, from) != std::string::npos) return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << Say() << ": hsim did not say \"" << text << "\":\n" << hsim_.Err();
    }
    // The frame of hsim's line that says `text` (after the `from`th byte
    // of its log), once it says it; 0 with a failure when it does not.
    uint64_t AwaitFrameOf(const std::string& text, size_t from = 0) {
        AwaitSaid(text, from);
        const std::string log = hsim_.Err();
        return from < log.size() ? FrameOfLine(log.substr(from), text) : 0;
    }

    // Waits (at most 10 s) until hsim's log is at frame `frame` or past it,
    // so that a row plays that far however slow the machine; a failure when
    // it does not get there.
    void AwaitFrame(uint64_t frame) {
        for (int i = 0; i < 200; ++i) {
            const std::string log = hsim_.Err();
            const size_t last = log.rfind("] ");
            const size_t hash = last == std::string::npos ? std::string::npos : log.rfind('#', last);
            if (hash != std::string::npos && std::stoull(log.substr(hash + 1)) >= frame) return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << Say() << ": hsim did not get to frame " << frame << ":\n" << hsim_.Err();
    }

    // The --png-dir pictures of frames `first` to `last`, each once it is
    // written and, when `over` is given, once it is not the file `over`
    // held for it (the rewind wrote it anew); a failure for a frame that
    // is not there within 10 s.
    struct Picture {
        std::string bytes;
        ino_t inode = 0;
    };
    std::map<uint64_t, Picture> Pictures(uint64_t first, uint64_t last,
                                         const std::map<uint64_t, Picture>* over = nullptr) {
        std::map<uint64_t, Picture> pictures;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (uint64_t frame = first; frame <= last; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
            const fs::path path = dir_ / "png" / name;
            for (;;) {
                struct stat file {};
                // Written whole, then renamed in: a file there is whole.
                const bool there = stat(path.c_str(), &file) == 0;
                if (there && (!over || !over->contains(frame) || over->at(frame).inode != file.st_ino)) {
                    pictures[frame] = {ReadText(path), file.st_ino};
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << Say() << ": " << path.string()
                                  << (over ? " was not written again" : " was not written") << "\n" << hsim_.Err();
                    return pictures;
                }
                std::this_thread::sleep_for(20ms);
            }
        }
        return pictures;
    }
    int Seed() const { return std::get<0>(GetParam()); }
    std::string Say() const { return "seed " + std::to_string(Seed()) + ", mode " + Mode(); }
    std::string Said() const { return hsim_.Err(); }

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

    const Row& TheRow() const;
    std::string Mode() const { return TheRow().mode; }

    // The row played in the window, recorded into run.txt; true when the
    // run ended with status 0.
    bool PlayInTheWindow() {
        // Fast, so that a few seconds hold many frames of every kind.
        std::vector<std::string> args = {CHAOS_NATIVE, "--seed",   std::to_string(Seed()),        "--scale", "1",
                                         "--speed",    "20",       "--record", (dir_ / "run.txt").string()};
        args.insert(args.end(), TheRow().args.begin(), TheRow().args.end());
        if (!hsim_.Start(HSIM, args, dir_, {{"DISPLAY", display_}})) {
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
        // Keys go where the focus is: on a loaded machine the first ask may
        // not take.
        for (int i = 0; i < 20; ++i) {
            Xdo({"windowfocus", "--sync", window});
            std::string focused;
            if (Xdo({"getwindowfocus"}, &focused) == 0 && focused.substr(0, focused.find('\n')) == window) break;
            std::this_thread::sleep_for(100ms);
        }
        std::this_thread::sleep_for(300ms);
        TheRow().play(*this);
        // Paused first, so that no frame is running when the window closes:
        // a frame of llvmpipe's on a loaded machine can take longer than
        // the time hsim gives a call after the close.
        const size_t said = hsim_.Err().size();
        Key("p");
        AwaitSaid("window: paused", said);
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
         const std::string again = "restart: the applet starts again after frame ";
         w.AwaitSaid(again);
         const std::string log = w.Said();
         const size_t at = log.find(again);
         w.Hold("Left", 400ms);
         w.Key("Return");
         // A second life of frames enough.
         if (at != std::string::npos) w.AwaitFrame(std::stoull(log.substr(at + again.size())) + 12);
     },
     {"run.txt", "run-2.txt"}},
    {"window-rewind",
     [](ChaosWindow& w) {
         // Frames enough for a few keyframes, with keys among them.
         w.Hold("Up", 400ms);
         w.Key("Return");
         w.Hold("Right", 400ms);
         w.Key("5");
         // Past the first keyframe (frame 30) by some, however slow the
         // machine: the rewind reaches back to frame 31.
         w.Pictures(45, 45);
         w.Key("p");
         const uint64_t paused = w.AwaitFrameOf("window: paused");
         if (paused == 0) return;
         const auto firstTime = w.Pictures(1, paused);
         // How far back it goes is the seed's: a span of the held key.
         const size_t said = w.Said().size();
         w.HoldRewind(std::chrono::milliseconds(250 + (w.Seed() * 211) % 500));
         const uint64_t back = w.AwaitFrameOf("rewind: back at frame ", said);
         EXPECT_GT(back, 0u) << w.Say();
         EXPECT_LT(back, paused) << w.Say() << "\n" << w.Said();
         if (back == 0 || back >= paused) return;
         // Each frame the rewind went back over was shown again: the
         // picture of the first time.
         const auto again = w.Pictures(back, paused - 1, &firstTime);
         for (const auto& [frame, picture] : again)
             EXPECT_TRUE(firstTime.contains(frame) && picture.bytes == firstTime.at(frame).bytes)
                 << w.Say() << ": frame " << frame << " shown again after the rewind to frame " << back
                 << " is not the frame shown the first time";
         // On from there, with keys.
         w.Key("p");
         w.Hold("Down", 300ms);
         w.Key("asterisk");
         std::this_thread::sleep_for(200ms);
     },
     {"run.txt"},
     {"--png-dir", "png"}},
};

const Row& ChaosWindow::TheRow() const { return kRows[std::get<1>(GetParam())]; }

TEST_P(ChaosWindow, EveryRecordingTheWindowWritesReplaysHeadless) {
    if (!PlayInTheWindow()) return;
    const auto listed = kKnown.find({Seed(), Mode()});
    const bool known = listed != kKnown.end();
    bool diverged = false;
    for (const char* recording : TheRow().recordings) {
        const chaos::Divergence d = Replayed(recording);
        if (d.frame == 0) continue;
        diverged = true;
        const std::string line = Say() + ", " + recording + ": first diverging frame " + std::to_string(d.frame) +
                                 " (expected " + d.expected + ", got " + d.got + ")";
        if (known) std::cout << line << ": known: " << listed->second << "\n";
        else ADD_FAILURE() << line;
    }
    if (known && !diverged) ADD_FAILURE() << Say() << ": no longer diverges; take it off the known list";
}

// The seeds are known once main has read --seeds: the suite is made then.
// Each seed, each row.
INSTANTIATE_TEST_SUITE_P(Rows, ChaosWindow,
                         ::testing::Combine(::testing::Range(1, gSeeds + 1),
                                            ::testing::Range(0, static_cast<int>(std::size(kRows)))),
                         [](const auto& param) {
                             std::string mode = kRows[std::get<1>(param.param)].mode;
                             for (char& c : mode)
                                 if (c == '-') c = '_';
                             return "seed" + std::to_string(std::get<0>(param.param)) + "_" + mode;
                         });

}  // namespace

int main(int argc, char** argv) { return chaos::RunWithSeeds(argc, argv, &gSeeds); }
