// The window front end itself, where there is a display (for instance under
// xvfb-run): the window served on this thread, the front end driven on the
// applet thread as a run drives it, SDL's events pushed from there.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "frontends/window_launcher.h"
#include "inputs/key_map.h"
#include "inputs/keys.h"
#include "loop/interrupts.h"
#include "outputs/png_file.h"
#include "outputs/video_capture.h"
#include "platform/platform.h"
#include "support/png_reader.h"
#include "support/simulator/hsim_process.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WindowFrontEndTest : public ::testing::Test {
protected:
    // The window goes on a server of the test's own where there is Xvfb (a
    // test has one process, SDL reads DISPLAY as the window opens).
    void SetUp() override {
        if (const auto xvfb = FindOnPath("Xvfb", std::getenv("PATH"))) {
            serverDir_ = fs::temp_directory_path() / ("hsim-front-end-" + std::to_string(getpid()));
            ASSERT_TRUE(server_.Start(*xvfb, serverDir_)) << server_.Err();
            setenv("DISPLAY", server_.Display().c_str(), 1);
        }
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no Xvfb and no DISPLAY to test the window on";
    }
    void TearDown() override {
        if (!serverDir_.empty()) fs::remove_all(serverDir_);
    }

    // Runs `body` on the applet thread with the window served here.
    static void BesideWindow(const WindowOptions& options, const std::function<void(FrontEnd&)>& body) {
        const int status = RunBesideWindow([&](WindowOpener& opener) {
            std::string error;
            const std::unique_ptr<FrontEnd> window = opener.Open(options, &error);
            EXPECT_TRUE(window) << error;
            if (!window) return 1;
            body(*window);
            return 7;
        });
        EXPECT_EQ(status, 7);  // the run's own result
    }

    static void PushKey(Uint32 type, SDL_Keycode key, SDL_Scancode scancode, uint16_t modifiers = 0, int repeat = 0) {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = static_cast<Uint8>(repeat);
        event.key.keysym.sym = key;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = modifiers;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    // Waits for events until `done` says so or the window asks to end the
    // run (false then), at most 5 s.
    static bool WaitUntil(FrontEnd& window, std::vector<InputEvent>& events, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            if (!window.WaitEvents(50, events)) return false;
        return true;
    }

    test::PrivateXServer server_;
    fs::path serverDir_;
};

// The window asked for ahead opens while the applet thread goes on; Open
// then gives it. A run that fails after asking (the graphics refused, say)
// still ends, the window with it.
TEST_F(WindowFrontEndTest, AWindowRequestedAheadIsTheOneOpenGivesAndARunMayEndWithoutIt) {
    const WindowOptions options{24, 32, 2, "hsim test"};
    const int opened = RunBesideWindow([&](WindowOpener& opener) {
        opener.Request(options);
        opener.Request(options);  // asked twice: still one window
        std::this_thread::sleep_for(20ms);
        std::string error;
        const std::unique_ptr<FrontEnd> window = opener.Open(options, &error);
        EXPECT_TRUE(window) << error;
        if (!window) return 1;
        std::vector<InputEvent> events;
        EXPECT_TRUE(window->WaitEvents(0, events));
        return 7;
    });
    EXPECT_EQ(opened, 7);
    const int abandoned = RunBesideWindow([&](WindowOpener& opener) {
        opener.Request(options);
        return 3;
    });
    EXPECT_EQ(abandoned, 3);
}

TEST_F(WindowFrontEndTest, PressesAndReleasesWithoutRepeatsInOrder) {
    BesideWindow(WindowOptions{24, 32, 2, "hsim test"}, [](FrontEnd& window) {
        EXPECT_TRUE(window.RealTime());
        std::vector<InputEvent> events;
        EXPECT_TRUE(window.WaitEvents(0, events));  // whatever the window system sent at start
        events.clear();
        PushKey(SDL_KEYDOWN, SDLK_UP, SDL_SCANCODE_UP);
        PushKey(SDL_KEYDOWN, SDLK_UP, SDL_SCANCODE_UP, 0, 1);  // auto-repeat
        PushKey(SDL_KEYDOWN, SDLK_8, SDL_SCANCODE_8, KMOD_LSHIFT);
        PushKey(SDL_KEYUP, SDLK_UP, SDL_SCANCODE_UP);
        PushKey(SDL_KEYUP, SDLK_8, SDL_SCANCODE_8);  // Shift already let go
        PushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
        PushKey(SDL_KEYDOWN, SDLK_DOWN, SDL_SCANCODE_DOWN);  // after the ones that give nothing
        EXPECT_TRUE(WaitUntil(window, events, [&] { return events.size() >= 5; }));
        const uint16_t up = PF_KEY_UP, star = *KeyCodeByName("star"), down = PF_KEY_DOWN;
        ASSERT_EQ(events.size(), 5u);
        const std::pair<uint32_t, uint16_t> expected[] = {{PF_EVT_KEY_PRESS, up},
                                                          {PF_EVT_KEY_PRESS, star},
                                                          {PF_EVT_KEY_RELEASE, up},
                                                          {PF_EVT_KEY_RELEASE, star},
                                                          {PF_EVT_KEY_PRESS, down}};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(events[i].code, expected[i].first) << i;
            EXPECT_EQ(events[i].param1, expected[i].second) << i;
        }
    });
}

TEST_F(WindowFrontEndTest, EscapeAndQuitEndTheRun) {
    BesideWindow(WindowOptions{24, 32, 2, "hsim test"}, [](FrontEnd& window) {
        std::vector<InputEvent> events;
        EXPECT_EQ(Interrupts::WindowClosedNs(), 0);
        PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(WaitUntil(window, events, [] { return false; }));
        EXPECT_FALSE(window.WaitEvents(0, events));  // and stays ended
        // Told where the watchdog sees it, for a call that does not return.
        EXPECT_NE(Interrupts::WindowClosedNs(), 0);
    });
    BesideWindow(WindowOptions{24, 32, 1, ""}, [](FrontEnd& window) {
        std::vector<InputEvent> events;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        EXPECT_FALSE(WaitUntil(window, events, [] { return false; }));
    });
}

// F12 writes the shown frame where --shot-dir says, or in the current folder.
TEST_F(WindowFrontEndTest, F12SavesTheShownFrame) {
    const auto dir = std::filesystem::temp_directory_path() / ("hsim-window-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "shots");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    std::vector<uint8_t> rgb(24 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    const struct {
        const char* shotDir;
        const char* written;
    } rows[] = {{"", "screenshot-001.png"}, {"shots", "shots/screenshot-001.png"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        WindowOptions options{24, 32, 2, "hsim test"};
        options.shotDir = row.shotDir;
        BesideWindow(options, [&](FrontEnd& window) {
            ASSERT_TRUE(window.WantsFrame(1));
            window.OnFrame(Frame{1, {rgb.data(), 24, 32, 24 * 3}});
            std::vector<InputEvent> events;
            PushKey(SDL_KEYDOWN, SDLK_F12, SDL_SCANCODE_F12);
            EXPECT_TRUE(WaitUntil(window, events, [&] { return std::filesystem::exists(row.written); }));
            EXPECT_TRUE(events.empty());
        });
        RgbImage saved;
        std::string error;
        EXPECT_TRUE(ReadPng(row.written, &saved, &error)) << error;
        EXPECT_EQ(saved.width, 24);
        EXPECT_EQ(saved.height, 32);
        EXPECT_EQ(saved.rgb, rgb);
    }
    // Each in its place only.
    EXPECT_FALSE(std::filesystem::exists("shots/screenshot-002.png"));
    EXPECT_FALSE(std::filesystem::exists("screenshot-002.png"));
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

// The window SDL made for a run with this title (the test has no other way
// to it: the window is the main thread's).
SDL_Window* WindowTitled(const char* title) {
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id); window && std::string(SDL_GetWindowTitle(window)) == title)
            return window;
    return nullptr;
}

// A state put back: its frame is the one on show at once, F12 saves it,
// and, paused, the figures in the title name its frame, not the frame that
// was on show before.
TEST_F(WindowFrontEndTest, AStatesFrameIsOnShowAtOnce) {
    const auto dir = std::filesystem::temp_directory_path() / ("hsim-window-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> left(24 * 32 * 3, 0x20), kept(24 * 32 * 3);
    for (size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<uint8_t>(i * 5);
    WindowOptions options{24, 32, 2, "hsim restore test"};
    options.shotDir = dir.string();
    BesideWindow(options, [&](FrontEnd& window) {
        SDL_Window* sdl = WindowTitled("hsim restore test");
        ASSERT_NE(sdl, nullptr);
        window.OnFrame(Frame{9, {left.data(), 24, 32, 24 * 3}});
        std::vector<InputEvent> events;
        PushKey(SDL_KEYDOWN, SDLK_F3, SDL_SCANCODE_F3);
        PushKey(SDL_KEYDOWN, SDLK_p, SDL_SCANCODE_P);
        EXPECT_TRUE(WaitUntil(window, events, [&] { return window.Paused(); }));
        window.ShowRestored(Frame{4, {kept.data(), 24, 32, 24 * 3}});
        auto title = [sdl] { return std::string(SDL_GetWindowTitle(sdl)); };
        EXPECT_TRUE(WaitUntil(window, events, [&] { return title().find(" - frame 4, ") != std::string::npos; }));
        EXPECT_NE(title().find(" - frame 4, "), std::string::npos) << title();
        EXPECT_NE(title().find(", paused"), std::string::npos) << title();
        PushKey(SDL_KEYDOWN, SDLK_F12, SDL_SCANCODE_F12);
        EXPECT_TRUE(WaitUntil(window, events, [&] { return std::filesystem::exists(dir / "screenshot-001.png"); }));
        EXPECT_TRUE(events.empty());
    });
    RgbImage saved;
    std::string error;
    EXPECT_TRUE(ReadPng((dir / "screenshot-001.png").string(), &saved, &error)) << error;
    EXPECT_EQ(saved.rgb, kept);
    std::filesystem::remove_all(dir);
}

// Alt+Return is the window's: fullscreen on and off, and the applet never
// sees it; Return alone is still the select key.
TEST_F(WindowFrontEndTest, AltReturnTogglesFullscreenAndNeverReachesTheApplet) {
    BesideWindow(WindowOptions{24, 32, 2, "hsim fullscreen test"}, [](FrontEnd& window) {
        std::vector<InputEvent> events;
        EXPECT_TRUE(window.WaitEvents(0, events));
        events.clear();
        SDL_Window* sdl = WindowTitled("hsim fullscreen test");
        ASSERT_NE(sdl, nullptr);
        EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
        auto fullscreen = [sdl] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                                         SDL_WINDOW_FULLSCREEN_DESKTOP; };
        const struct {
            SDL_Keycode key;
            SDL_Scancode scancode;
            uint16_t alt;
        } chords[] = {{SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT}, {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT}};
        for (const auto& chord : chords) {
            SCOPED_TRACE(SDL_GetKeyName(chord.key));
            PushKey(SDL_KEYDOWN, chord.key, chord.scancode, chord.alt);
            PushKey(SDL_KEYUP, chord.key, chord.scancode, chord.alt);
            EXPECT_TRUE(WaitUntil(window, events, fullscreen));
            EXPECT_TRUE(fullscreen());
            PushKey(SDL_KEYDOWN, chord.key, chord.scancode, chord.alt);
            PushKey(SDL_KEYUP, chord.key, chord.scancode, chord.alt);
            EXPECT_TRUE(WaitUntil(window, events, [&] { return !fullscreen(); }));
            EXPECT_FALSE(fullscreen());
        }
        PushKey(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN);
        PushKey(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN);
        EXPECT_TRUE(WaitUntil(window, events, [&] { return events.size() >= 2; }));
        ASSERT_EQ(events.size(), 2u);  // the chords gave nothing
        EXPECT_EQ(events[0].code, PF_EVT_KEY_PRESS);
        EXPECT_EQ(events[0].param1, *KeyCodeByName("select"));
        EXPECT_EQ(events[1].code, PF_EVT_KEY_RELEASE);
        EXPECT_EQ(events[1].param1, *KeyCodeByName("select"));
    });
}

TEST_F(WindowFrontEndTest, ABadSizeOpensNoWindowAndSaysWhy) {
    const int status = RunBesideWindow([](WindowOpener& opener) {
        std::string error;
        EXPECT_FALSE(opener.Open(WindowOptions{0, 32, 1, ""}, &error));
        EXPECT_EQ(error, "bad window size or scale");
        return 3;
    });
    EXPECT_EQ(status, 3);
}

}  // namespace
}  // namespace hsim
