// hsim in a window on a private Xvfb server, played with xdotool: pause,
// keys held while stepping frame by frame, F12 screenshots, Escape, and the
// window closed while the applet hangs; a 2D applet's frames in the window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/png_file.h"
#include "outputs/video_capture.h"
#include "support/png_reader.h"
#include "support/simulator/gif_reader.h"
#include "support/simulator/hsim_process.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HsimProcess;

// A recording's "FRAME hash HEX" lines, in order.
std::vector<std::string> HashLines(const std::string& text) {
    std::vector<std::string> hashes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" hash ") != std::string::npos) hashes.push_back(line);
    return hashes;
}

// Where the boat's white sail is: the mean position of the near-white
// pixels below the count text, or nothing when there are none.
std::optional<std::pair<double, double>> SailAt(const RgbImage& image) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 40; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            if (p[0] > 225 && p[1] > 225 && p[2] > 225) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    if (n < 5) return std::nullopt;
    return std::make_pair(sx / n, sy / n);
}

class WindowRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        xvfb_ = FindOnPath("Xvfb", path).value_or("");
        xdotool_ = FindOnPath("xdotool", path).value_or("");
        if (xvfb_.empty() || xdotool_.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        dir_ = fs::temp_directory_path() / ("hsim-window-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "x");
        ASSERT_TRUE(server_.Start(xvfb_, dir_ / "x")) << server_.Err();
        display_ = server_.Display();
    }

    // xdotool's exit status, its output in `out`.
    int XdoStatus(const std::vector<std::string>& args, std::string* out) {
        HsimProcess run;
        fs::create_directories(dir_ / "xdo");
        EXPECT_TRUE(run.Start(xdotool_, args, dir_ / "xdo", {{"DISPLAY", display_}}));
        const int status = run.Wait(15s);
        *out = run.Out() + run.Err();
        return status;
    }

    std::string Xdo(const std::vector<std::string>& args) {
        std::string out;
        EXPECT_EQ(XdoStatus(args, &out), 0) << "xdotool " << args[0] << ": " << out;
        return out;
    }

    // hsim's window once the server shows it (mapped and viewable): events
    // sent to a window before that can fail with BadWindow. Empty, with a
    // failure, when it is not shown within 20 s.
    std::string ShownWindow(const HsimProcess& hsim) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::string out;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XdoStatus({"search", "--onlyvisible", "--name", "^hsim"}, &out) == 0 && !out.empty())
                return out.substr(0, out.find('\n'));
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "hsim's window was not viewable within 20 s; hsim said:\n" << hsim.Err();
        return {};
    }

    // Screenshot N, once hsim has written it (in `folder` under the test's
    // folder, for a run with --shot-dir).
    RgbImage Screenshot(int n, const std::string& folder = "", int width = 240) {
        char name[32];
        std::snprintf(name, sizeof name, "screenshot-%03d.png", n);
        Xdo({"key", "F12"});
        RgbImage image;
        std::string error;
        const fs::path path = (folder.empty() ? dir_ : dir_ / folder) / name;
        for (int i = 0; i < 100 && !ReadPng(path.string(), &image, &error); ++i) std::this_thread::sleep_for(50ms);
        EXPECT_EQ(image.width, width) << path << ": " << error;
        return image;
    }

    // The window's pixels as the server shows them; empty when it cannot be
    // read (the window must lie on the screen).
    RgbImage WindowPixels(const std::string& window) {
        RgbImage image;
        ::Display* x = XOpenDisplay(display_.c_str());
        if (!x) return image;
        const Window id = std::stoul(window);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, id, &attributes)) {
            if (XImage* got = XGetImage(x, id, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap)) {
                image = RgbImage(attributes.width, attributes.height);
                for (int y = 0; y < attributes.height; ++y)
                    for (int px = 0; px < attributes.width; ++px) {
                        const unsigned long v = XGetPixel(got, px, y);
                        uint8_t* out = &image.rgb[(static_cast<size_t>(y) * attributes.width + px) * 3];
                        out[0] = static_cast<uint8_t>(v >> 16);
                        out[1] = static_cast<uint8_t>(v >> 8);
                        out[2] = static_cast<uint8_t>(v);
                    }
                XDestroyImage(got);
            }
        }
        XCloseDisplay(x);
        return image;
    }

    // hsim in the window with `seed`, recording to `recording`, shown and
    // focused (its id in `*shown`, when asked); false (with a failure) when
    // it is not.
    bool StartRecorded(HsimProcess& hsim, const char* seed, const fs::path& recording, std::string* shown = nullptr) {
        if (!hsim.Start(HSIM, {"--seed", seed, "--scale", "1", "--record", recording.string()}, dir_,
                        {{"DISPLAY", display_}})) {
            ADD_FAILURE() << "hsim did not start";
            return false;
        }
        const std::string window = ShownWindow(hsim);
        if (window.empty()) return false;
        Xdo({"windowfocus", "--sync", window});
        if (shown) *shown = window;
        return true;
    }

    // The log from `text` on once it says so, at most 5 s; empty (with a
    // failure) when it does not.
    std::string LogFrom(const HsimProcess& hsim, const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            const std::string err = hsim.Err();
            if (const size_t at = err.find(text); at != std::string::npos) return err.substr(at);
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "hsim did not say \"" << text << "\":\n" << hsim.Err();
        return {};
    }

    // The status of a headless replay of `recording`, in its own folder.
    int Replay(const fs::path& recording, std::vector<std::string> extra, std::string* err) {
        HsimProcess replay;
        fs::create_directories(dir_ / "replay");
        std::vector<std::string> args = {"--headless", "--replay", recording.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_TRUE(replay.Start(HSIM, args, dir_ / "replay", {}));
        const int status = replay.Wait(60s);
        *err = replay.Err();
        return status;
    }

    void TearDown() override { fs::remove_all(dir_); }

    std::string xvfb_, xdotool_, display_;
    fs::path dir_;
    test::PrivateXServer server_;
};

TEST_F(WindowRunTest, PausedTheBoatMovesOnlyFrameByFrameAndEscapeEndsCleanly) {
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, {"--seed", "7", "--scale", "1"}, dir_, {{"DISPLAY", display_}}));
    const std::string window = ShownWindow(hsim);
    ASSERT_FALSE(window.empty());
    Xdo({"windowfocus", "--sync", window});
    std::this_thread::sleep_for(500ms);  // a few frames

    Xdo({"key", "p"});
    const RgbImage before = Screenshot(1);
    std::this_thread::sleep_for(300ms);
    const RgbImage still = Screenshot(2);
    EXPECT_EQ(still.rgb, before.rgb) << "a frame ran while paused";

    // Up held for 25 frames, then Left for 10, each frame one '.', and F11
    // recording them.
    Xdo({"key", "F11"});
    Xdo({"keydown", "Up"});
    for (int i = 0; i < 25; ++i) Xdo({"key", "period"});
    Xdo({"keyup", "Up"});
    Xdo({"keydown", "Left"});
    for (int i = 0; i < 10; ++i) Xdo({"key", "period"});
    Xdo({"keyup", "Left"});
    std::this_thread::sleep_for(300ms);
    const RgbImage after = Screenshot(3);
    Xdo({"key", "F11"});

    const auto from = SailAt(before), to = SailAt(after);
    ASSERT_TRUE(from && to) << "no sail found";
    EXPECT_GT(std::hypot(to->first - from->first, to->second - from->second), 3.0)
        << "the boat stayed at " << from->first << "," << from->second;

    Xdo({"key", "p"});
    Xdo({"key", "Escape"});
    EXPECT_EQ(hsim.Wait(20s), 0) << hsim.Err();
    const std::string err = hsim.Err();
    EXPECT_NE(err.find("window: paused"), std::string::npos) << err;
    EXPECT_NE(err.find("] leaks: none\n"), std::string::npos) << err;
    // 35 frames stepped while paused: the pause lines are that far apart.
    const size_t paused = err.find("window: paused"), resumed = err.find("window: going on");
    ASSERT_NE(resumed, std::string::npos) << err;
    auto frameOf = [&](size_t at) {
        const size_t hash = err.rfind('#', at);
        return std::stoull(err.substr(hash + 1, err.find(']', hash) - hash - 1));
    };
    EXPECT_EQ(frameOf(resumed) - frameOf(paused), 35u) << err;

    EXPECT_NE(err.find("window: capturing to capture-001.gif (F11 again stops)"), std::string::npos) << err;
    EXPECT_NE(err.find("capture: 35 frame(s) written to capture-001.gif"), std::string::npos) << err;
    test::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(test::ReadGif((dir_ / "capture-001.gif").string(), &gif, &error)) << error;
    ASSERT_EQ(gif.frames.size(), 35u);
    EXPECT_LT(test::MeanDifference(gif.frames.back(), after), 4.0);
}

// Ctrl-C reaches hsim while the applet's call never returns: the first asks
// for the end after the call, the second ends the call as a hang, and the
// run finishes with status 5.
TEST_F(WindowRunTest, ASecondCtrlCEndsAHangInTheWindow) {
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, {"--seed", "1", "--scale", "1", "--watchdog", "0", ENDLESS_LOOP_SO}, dir_,
                           {{"DISPLAY", display_}}));
    ASSERT_FALSE(ShownWindow(hsim).empty());
    std::this_thread::sleep_for(300ms);  // well into the 2nd frame's loop
    kill(hsim.Pid(), SIGINT);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(hsim.Err().find("the applet hung"), std::string::npos) << hsim.Err();
    kill(hsim.Pid(), SIGINT);
    EXPECT_EQ(hsim.Wait(20s), 5) << hsim.Err();
    EXPECT_NE(hsim.Err().find("hsim: the applet hung: the frame timer did not return after a second interrupt, "
                              "frame 2"),
              std::string::npos)
        << hsim.Err();
}

// The window's own close request, as a window manager sends it: the
// WM_DELETE_WINDOW message of the WM_PROTOCOLS the window takes part in.
bool SendCloseRequest(const std::string& display, const std::string& window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay(x);  // flushes it
    return sent;
}

// The window is pumped on its own thread: while the applet's call never
// returns, closing the window or Escape ends the call as a hang, with no
// watchdog, and the run's outputs are finished.
TEST_F(WindowRunTest, ClosingTheWindowOrEscapeEndsAHang) {
    const struct {
        const char* how;
        bool escape;
    } rows[] = {{"Escape", true}, {"a close request", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        const fs::path recording = dir_ / "hang.script";
        fs::remove(recording);
        HsimProcess hsim;
        ASSERT_TRUE(hsim.Start(HSIM,
                               {"--seed", "1", "--scale", "1", "--watchdog", "0", "--record", recording.string(),
                                ENDLESS_LOOP_SO},
                               dir_, {{"DISPLAY", display_}}));
        const std::string window = ShownWindow(hsim);
        ASSERT_FALSE(window.empty());
        Xdo({"windowfocus", "--sync", window});
        std::this_thread::sleep_for(300ms);  // well into the 2nd frame's loop
        EXPECT_EQ(hsim.Err().find("the applet hung"), std::string::npos) << hsim.Err();
        const auto closed = std::chrono::steady_clock::now();
        if (row.escape)
            Xdo({"key", "Escape"});
        else
            ASSERT_TRUE(SendCloseRequest(display_, window));
        EXPECT_EQ(hsim.Wait(20s), 5) << hsim.Err();
        // A second of grace for a call that is about to return, and the end.
        EXPECT_LT(std::chrono::steady_clock::now() - closed, 6s);
        const std::string err = hsim.Err();
        EXPECT_NE(err.find("hsim: the applet hung: the frame timer did not return after the window was closed, "
                           "frame 2, at contain_endless_loop.so+"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("ContainSpin"), std::string::npos) << err;
        EXPECT_NE(err.find("leaks: not checked: the applet did not finish"), std::string::npos) << err;
        // The recording is finished: its replay runs into the same frame.
        const std::string text = test::ReadText(recording);
        EXPECT_NE(text.find("\nseed 1\n"), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("\n3 end\n")) << text;
    }
}

// With no session bus named, the window does not have libdbus start one:
// a dbus-launch first on the PATH would leave a mark.
TEST_F(WindowRunTest, TheWindowStartsNoSessionBus) {
    const fs::path bin = dir_ / "bin", mark = dir_ / "dbus-launch-ran", fake = bin / "dbus-launch";
    fs::create_directories(bin);
    std::ofstream(fake) << "#!/bin/sh\necho \"$DBUS_SESSION_BUS_ADDRESS\" >>'" << mark.string() << "'\nexit 1\n";
    fs::permissions(fake, fs::perms::owner_all);
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    // The fake works: run as libdbus would run it, it leaves its mark.
    HsimProcess probe;
    ASSERT_TRUE(probe.Start(fake.string(), {}, dir_));
    ASSERT_EQ(probe.Wait(10s), 1);
    ASSERT_TRUE(fs::exists(mark));
    fs::remove(mark);
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start("/usr/bin/env", {"-u", "DBUS_SESSION_BUS_ADDRESS", HSIM, "--frames", "2", "--seed", "1"},
                           dir_, {{"DISPLAY", display_}, {"PATH", path}}));
    EXPECT_EQ(hsim.Wait(20s), 0) << hsim.Err();
    EXPECT_FALSE(fs::exists(mark)) << test::ReadText(mark);
}

// F4 restarts the game between two frames: released without a leak, started
// anew with the same seed; each life's recording replays headless.
TEST_F(WindowRunTest, F4RestartsTheAppletWithTheSameSeedAndNoLeak) {
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, {"--seed", "7", "--scale", "1", "--gl-check", "--record", (dir_ / "run.txt").string()},
                           dir_, {{"DISPLAY", display_}}));
    const std::string window = ShownWindow(hsim);
    ASSERT_FALSE(window.empty());
    Xdo({"windowfocus", "--sync", window});
    std::this_thread::sleep_for(500ms);
    Xdo({"key", "F4"});
    for (int i = 0; i < 100 && hsim.Err().find("restart: the applet starts again") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(300ms);
    Xdo({"key", "Escape"});
    EXPECT_EQ(hsim.Wait(20s), 0) << hsim.Err();
    const std::string err = hsim.Err();
    EXPECT_NE(err.find("restart: asked for after frame "), std::string::npos) << err;
    EXPECT_NE(err.find(", seed 7\n"), std::string::npos) << err;
    size_t clean = 0;
    for (size_t at = err.find("leaks: none"); at != std::string::npos; at = err.find("leaks: none", at + 1)) ++clean;
    EXPECT_EQ(clean, 2u) << err;
    EXPECT_EQ(err.find("gl-check:"), std::string::npos) << err;
    EXPECT_EQ(err.find("through objects it had released"), std::string::npos) << err;
    const std::string first = test::ReadText(dir_ / "run.txt"), second = test::ReadText(dir_ / "run-2.txt");
    ASSERT_FALSE(HashLines(first).empty());
    ASSERT_FALSE(HashLines(second).empty());
    // The second life begins as the first did: the same seed, no key yet.
    EXPECT_EQ(HashLines(second).front(), HashLines(first).front());
    fs::create_directories(dir_ / "replay");
    for (const char* recording : {"run.txt", "run-2.txt"}) {
        HsimProcess replay;
        ASSERT_TRUE(replay.Start(HSIM, {"--headless", "--replay", (dir_ / recording).string()}, dir_ / "replay", {}));
        EXPECT_EQ(replay.Wait(60s), 0) << recording << ": " << replay.Err();
    }
}

// F3 puts the loop's figures in the title: the heap and, when the calls are
// counted, the GL calls of the last frame.
TEST_F(WindowRunTest, F3ShowsHeapAndGLFiguresInTheTitle) {
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, {"--seed", "7", "--scale", "1", "--stats"}, dir_, {{"DISPLAY", display_}}));
    const std::string window = ShownWindow(hsim);
    ASSERT_FALSE(window.empty());
    Xdo({"windowfocus", "--sync", window});
    Xdo({"key", "F3"});
    std::string title;
    for (int i = 0; i < 100 && title.find("GL calls") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        title = Xdo({"getwindowname", window});
    }
    EXPECT_NE(title.find(", 0 allocs in frames"), std::string::npos) << title;
    EXPECT_NE(title.find("heap "), std::string::npos) << title;
    EXPECT_NE(title.find(" GL calls"), std::string::npos) << title;
    EXPECT_EQ(title.find("run with --stats"), std::string::npos) << title;
    Xdo({"key", "Escape"});
    EXPECT_EQ(hsim.Wait(20s), 0) << hsim.Err();
}

// A 2D applet in the window (tests/frames/applets/paint2d.cpp): what it
// writes into the device bitmap and shows with Update alone is the window's
// picture, and F12's. Paused, no frame runs, but a key's handler that moves
// the square and updates is in the window at once.
TEST_F(WindowRunTest, TheWindowShowsA2DAppletsFramesAndAKeysPictureAtOnce) {
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, {"--seed", "1", "--scale", "1", PAINT2D_SO}, dir_, {{"DISPLAY", display_}}));
    const std::string window = ShownWindow(hsim);
    ASSERT_FALSE(window.empty());
    Xdo({"windowfocus", "--sync", window});
    Xdo({"windowmove", "--sync", window, "0", "0"});
    std::this_thread::sleep_for(300ms);  // a few frames
    Xdo({"key", "p"});
    std::this_thread::sleep_for(200ms);

    auto at = [](const RgbImage& image, int x, int y) {
        const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    constexpr int kSquare = 0xffc800, kBlue = 0x000060;
    // The window's pixels, once they are `shot` (at scale 1 the picture is
    // the window); the count of those that differ.
    auto wrongInWindow = [&](const RgbImage& shot) {
        int wrong = -1;
        for (int i = 0; i < 100 && wrong != 0; ++i) {
            const RgbImage shown = WindowPixels(window);
            if (shown.width == 240 && shown.height == 320) {
                wrong = 0;
                for (int y = 0; y < 320; ++y)
                    for (int x = 0; x < 240; ++x) wrong += at(shown, x, y) != at(shot, x, y);
            }
            if (wrong != 0) std::this_thread::sleep_for(50ms);
        }
        return wrong;
    };

    const RgbImage before = Screenshot(1);
    ASSERT_EQ(before.height, 320);
    EXPECT_EQ(at(before, 50, 110), kSquare);
    EXPECT_EQ(at(before, 38, 110), kBlue);
    EXPECT_EQ(at(before, 66, 110), kBlue);
    int text = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 140; ++x) text += at(before, x, y) != kBlue;
    EXPECT_GT(text, 60) << "no frame text";
    EXPECT_EQ(wrongInWindow(before), 0);

    Xdo({"key", "Right"});
    std::this_thread::sleep_for(300ms);
    const RgbImage after = Screenshot(2);
    ASSERT_EQ(after.height, 320);
    EXPECT_EQ(at(after, 66, 110), kSquare);
    EXPECT_EQ(at(after, 45, 110), kBlue);
    // Still paused: the frame's text and marker are the same frame's.
    EXPECT_EQ(at(after, 5, 315), at(before, 5, 315));
    EXPECT_TRUE(std::equal(before.rgb.begin(), before.rgb.begin() + 30 * 240 * 3, after.rgb.begin()));
    EXPECT_EQ(wrongInWindow(after), 0);

    Xdo({"key", "p"});
    Xdo({"key", "Escape"});
    EXPECT_EQ(hsim.Wait(20s), 0) << hsim.Err();
    EXPECT_NE(hsim.Err().find("] leaks: none\n"), std::string::npos) << hsim.Err();
}

// The window resized: the screen drawn at the largest whole factor that
// fits, centred, each screen pixel a block of window pixels, in a dark
// border; F12 writes where --shot-dir says; Alt+Return (fullscreen) never
// reaches the applet, Return alone does.
TEST_F(WindowRunTest, AResizedWindowShowsTheScreenAtAWholeFactorInADarkBorder) {
    const fs::path recording = dir_ / "resized.script";
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM,
                           {"--seed", "7", "--device", "128x160", "--scale", "1", "--shot-dir", "shots", "--record",
                            recording.string()},
                           dir_, {{"DISPLAY", display_}}));
    const std::string window = ShownWindow(hsim);
    ASSERT_FALSE(window.empty());
    Xdo({"windowfocus", "--sync", window});
    Xdo({"windowmove", "--sync", window, "0", "0"});
    std::this_thread::sleep_for(300ms);
    Xdo({"key", "p"});  // one frame from here on

    const struct {
        int width, height, scale, left, top;
    } rows[] = {{400, 400, 2, 72, 40}, {500, 480, 3, 58, 0}, {128, 160, 1, 0, 0}};
    int shots = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        Xdo({"windowsize", "--sync", window, std::to_string(row.width), std::to_string(row.height)});
        const RgbImage shot = Screenshot(++shots, "shots", 128);
        ASSERT_EQ(shot.height, 160);
        auto at = [](const RgbImage& image, int x, int y) {
            const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            return (p[0] << 16) | (p[1] << 8) | p[2];
        };
        // The picture drawn at the new size: the last one shown matches the
        // screenshot at its corner blocks.
        RgbImage shown;
        auto drawn = [&] {
            shown = WindowPixels(window);
            return shown.width == row.width && shown.height == row.height &&
                   at(shown, row.left, row.top) == at(shot, 0, 0) &&
                   at(shown, row.left + 128 * row.scale - 1, row.top + 160 * row.scale - 1) == at(shot, 127, 159);
        };
        for (int i = 0; i < 100 && !drawn(); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(shown.width, row.width);
        ASSERT_EQ(shown.height, row.height);
        int wrongPicture = 0, wrongBorder = 0;
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x) {
                const int sx = (x - row.left) / row.scale, sy = (y - row.top) / row.scale;
                const bool inside = x >= row.left && y >= row.top && sx < 128 && sy < 160;
                if (inside) wrongPicture += at(shown, x, y) != at(shot, sx, sy);
                else wrongBorder += at(shown, x, y) != 0x181818;
            }
        EXPECT_EQ(wrongPicture, 0);
        EXPECT_EQ(wrongBorder, 0);
    }

    Xdo({"key", "alt+Return"});
    Xdo({"key", "Return"});
    Xdo({"key", "period"});  // a frame for the keys to come before
    std::this_thread::sleep_for(300ms);
    Xdo({"key", "Escape"});
    ASSERT_EQ(hsim.Wait(20s), 0) << hsim.Err();
    const std::string text = test::ReadText(recording);
    const size_t select = text.find(" press select\n");
    EXPECT_NE(select, std::string::npos) << text;
    EXPECT_EQ(text.find(" press select\n", select + 1), std::string::npos) << "Alt+Return reached the applet:\n" << text;
    EXPECT_NE(hsim.Err().find("window: screenshot saved to shots/screenshot-001.png"), std::string::npos) << hsim.Err();
    EXPECT_FALSE(fs::exists(dir_ / "screenshot-001.png"));
}

// A session recorded in the window, with keys and a lifecycle event sent
// while it runs in real time, replays headless to the same frames: the
// replay records every frame hash the window recorded.
TEST_F(WindowRunTest, AWindowRecordingReplaysHeadlessFrameForFrame) {
    const fs::path recording = dir_ / "session.script";
    HsimProcess hsim;
    ASSERT_TRUE(StartRecorded(hsim, "7", recording));
    Xdo({"keydown", "Up"});
    std::this_thread::sleep_for(400ms);
    Xdo({"keydown", "Left"});
    std::this_thread::sleep_for(300ms);
    Xdo({"keyup", "Left"});
    Xdo({"keyup", "Up"});
    Xdo({"key", "F5"});
    std::this_thread::sleep_for(300ms);
    Xdo({"key", "Escape"});
    ASSERT_EQ(hsim.Wait(20s), 0) << hsim.Err();

    const std::string text = test::ReadText(recording);
    EXPECT_NE(text.find(" press up\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" press left\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" suspend\n"), std::string::npos) << text;
    const std::vector<std::string> hashes = HashLines(text);
    ASSERT_FALSE(hashes.empty()) << text;

    const fs::path again = dir_ / "replay" / "again.script";
    std::string err;
    EXPECT_EQ(Replay(recording, {"--record", again.string()}, &err), 0) << err;
    EXPECT_EQ(HashLines(test::ReadText(again)), hashes);
}

// Two timers in the window: the wall clock, run fast, lets each expiry come
// late, so which timer a frame is drifts from what virtual time would make
// it. The recording says which, and the headless replay makes the same
// frames.
TEST_F(WindowRunTest, AWindowRecordingOfTwoTimersReplaysHeadlessFrameForFrame) {
    const fs::path recording = dir_ / "timers.script";
    HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM,
                           {"--seed", "1", "--scale", "1", "--speed", "20", "--frames", "300", "--record",
                            recording.string(), TWO_TIMERS_SO},
                           dir_, {{"DISPLAY", display_}}));
    ASSERT_EQ(hsim.Wait(60s), 0) << hsim.Err();
    const std::string text = test::ReadText(recording);
    EXPECT_NE(text.find("\n2 timer 1\n"), std::string::npos) << text;
    const std::vector<std::string> hashes = HashLines(text);
    ASSERT_EQ(hashes.size(), 300u) << text;

    const fs::path again = dir_ / "replay" / "again.script";
    std::string err;
    EXPECT_EQ(Replay(recording, {"--record", again.string(), TWO_TIMERS_SO}, &err), 0) << err;
    EXPECT_EQ(HashLines(test::ReadText(again)), hashes);
}

// Held, the rewind key runs time back frame by frame, each frame shown as
// it was the first time; let go, the run goes on from there, and the
// recording, which forgot the frames gone back over, still replays.
TEST_F(WindowRunTest, TheRewindKeyGoesBackToFramesAsTheyWereAndTheRecordingStillReplays) {
    const fs::path recording = dir_ / "session.script";
    HsimProcess hsim;
    ASSERT_TRUE(StartRecorded(hsim, "7", recording));
    Xdo({"keydown", "Up"});
    std::this_thread::sleep_for(1500ms);
    Xdo({"keyup", "Up"});
    Xdo({"key", "p"});  // paused: what the window shows stays the frame gone back to
    Xdo({"keydown", "shift"});
    Xdo({"keydown", "BackSpace"});
    std::this_thread::sleep_for(700ms);
    Xdo({"keyup", "BackSpace"});
    Xdo({"keyup", "shift"});
    // The frame gone back to, once the log says which.
    uint64_t frame = 0;
    for (int i = 0; i < 100 && frame == 0; ++i) {
        const std::string err = hsim.Err();
        const size_t at = err.find("rewind: back at frame ");
        if (at != std::string::npos) frame = std::stoull(err.substr(at + 22));
        else std::this_thread::sleep_for(50ms);
    }
    ASSERT_GT(frame, 0u) << hsim.Err();
    const RgbImage shown = Screenshot(1);
    Xdo({"key", "Escape"});
    ASSERT_EQ(hsim.Wait(20s), 0) << hsim.Err();
    // It went back, and not to the start.
    const std::string log = hsim.Err();
    const size_t paused = log.find("window: paused");
    ASSERT_NE(paused, std::string::npos) << log;
    const size_t at = log.rfind('#', paused);
    const uint64_t pausedAt = std::stoull(log.substr(at + 1));
    EXPECT_LT(frame, pausedAt) << log;
    EXPECT_GT(frame, 1u);

    // The recording ends at the frame gone back to, and replays.
    const std::string text = test::ReadText(recording);
    const std::vector<std::string> hashes = HashLines(text);
    ASSERT_FALSE(hashes.empty()) << text;
    EXPECT_EQ(std::stoull(hashes.back()), frame) << text;
    std::string err;
    EXPECT_EQ(Replay(recording, {"--screenshot", (dir_ / "replay" / "last.png").string()}, &err), 0) << err;
    // The frame the window showed is the frame a run that never went back
    // draws at that number.
    RgbImage replayed;
    std::string error;
    ASSERT_TRUE(ReadPng((dir_ / "replay" / "last.png").string(), &replayed, &error)) << error;
    EXPECT_EQ(replayed.rgb, shown.rgb);
}

// F7 keeps the run's state, F9 puts it back, as often as asked; the
// recording forgets what came after the state and still replays.
TEST_F(WindowRunTest, F7KeepsTheStateAndF9PutsItBackAndTheRecordingStillReplays) {
    const fs::path recording = dir_ / "session.script";
    HsimProcess hsim;
    ASSERT_TRUE(StartRecorded(hsim, "9", recording));
    Xdo({"key", "F9"});  // nothing kept yet
    Xdo({"keydown", "Up"});
    std::this_thread::sleep_for(500ms);
    Xdo({"key", "F7"});
    std::this_thread::sleep_for(500ms);
    Xdo({"keyup", "Up"});
    Xdo({"key", "F9"});
    Xdo({"keydown", "Left"});
    std::this_thread::sleep_for(400ms);
    Xdo({"keyup", "Left"});
    Xdo({"key", "F9"});
    std::this_thread::sleep_for(300ms);
    Xdo({"key", "Escape"});
    ASSERT_EQ(hsim.Wait(20s), 0) << hsim.Err();
    const std::string log = hsim.Err();
    EXPECT_NE(log.find("state: none kept yet (F7 keeps one)"), std::string::npos) << log;
    const size_t kept = log.find("state: frame ");
    ASSERT_NE(kept, std::string::npos) << log;
    const uint64_t frame = std::stoull(log.substr(kept + 13));
    const std::string back = "state: back at frame " + std::to_string(frame) + " (";
    const size_t first = log.find(back);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(back, first + 1), std::string::npos) << "put back twice:\n" << log;
    // Each frame hashed once: what came after the state was cut each time.
    const std::string text = test::ReadText(recording);
    const std::vector<std::string> hashes = HashLines(text);
    for (size_t i = 1; i < hashes.size(); ++i) EXPECT_LT(std::stoull(hashes[i - 1]), std::stoull(hashes[i])) << text;
    std::string err;
    EXPECT_EQ(Replay(recording, {}, &err), 0) << err << "\n" << text;
}

// F9 shows the kept frame at once, with no frame to come: the window and
// F12's screenshot are the frame F7 kept, the picture a headless replay of
// the recording draws at its number, whether the frame after it or many
// frames after it were on show.
TEST_F(WindowRunTest, F9ShowsTheKeptFramesPictureAtOnce) {
    const struct {
        const char* how;
        bool paused;  // paused at F7, one frame on with '.'; or running on from F7, paused for F9
    } rows[] = {{"kept paused, a frame on", true}, {"kept running, paused later", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        // Each run's screenshots are numbered from 1.
        for (const char* shot : {"screenshot-001.png", "screenshot-002.png"}) fs::remove(dir_ / shot);
        const fs::path recording = dir_ / (std::string(row.paused ? "paused" : "running") + ".script");
        HsimProcess hsim;
        std::string window;
        ASSERT_TRUE(StartRecorded(hsim, "9", recording, &window));
        Xdo({"windowmove", "--sync", window, "0", "0"});
        Xdo({"keydown", "Up"});
        std::this_thread::sleep_for(500ms);
        if (row.paused) Xdo({"key", "p"});
        Xdo({"key", "F7"});
        const std::string kept = LogFrom(hsim, "state: frame ");
        ASSERT_FALSE(kept.empty());
        const uint64_t frame = std::stoull(kept.substr(13));
        if (row.paused) {
            Xdo({"key", "period"});
        } else {
            std::this_thread::sleep_for(500ms);
            Xdo({"key", "p"});
        }
        Xdo({"keyup", "Up"});
        std::this_thread::sleep_for(300ms);
        const RgbImage on = Screenshot(1);
        Xdo({"key", "F9"});
        ASSERT_FALSE(LogFrom(hsim, "state: back at frame " + std::to_string(frame) + " (").empty());
        const RgbImage back = Screenshot(2);
        ASSERT_EQ(back.height, 320);
        EXPECT_NE(back.rgb, on.rgb) << "the frame after the state looks the same as the state's";
        // At scale 1 the window is the picture.
        RgbImage shown;
        for (int i = 0; i < 100 && shown.rgb != back.rgb; ++i) {
            shown = WindowPixels(window);
            if (shown.rgb != back.rgb) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(shown.rgb == back.rgb) << "the window does not show F12's picture";
        Xdo({"key", "Escape"});
        ASSERT_EQ(hsim.Wait(20s), 0) << hsim.Err();
        // No frame ran after the state: the recording ends at its frame, and
        // a headless replay's last frame is the picture F12 saved.
        const std::vector<std::string> hashes = HashLines(test::ReadText(recording));
        ASSERT_FALSE(hashes.empty());
        EXPECT_EQ(std::stoull(hashes.back()), frame) << test::ReadText(recording);
        const fs::path last = dir_ / "replay" / (std::string(row.paused ? "paused" : "running") + ".png");
        std::string err;
        EXPECT_EQ(Replay(recording, {"--screenshot", last.string()}, &err), 0) << err;
        RgbImage replayed;
        std::string error;
        ASSERT_TRUE(ReadPng(last.string(), &replayed, &error)) << error;
        EXPECT_TRUE(replayed.rgb == back.rgb) << "F12 saved another picture than frame " << frame;
    }
}

}  // namespace
}  // namespace hsim
