// The window front end itself, where there is a display (for instance under
// xvfb-run).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "frontends/window_front_end.h"
#include "inputs/key_map.h"
#include "inputs/keys.h"
#include "outputs/png_file.h"
#include "platform/platform.h"
#include "support/png_reader.h"

namespace hsim {
namespace {

class WindowFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under xvfb-run to test the window";
        std::string error;
        window_ = CreateWindowFrontEnd(WindowOptions{24, 32, 2, "hsim test"}, &error);
        ASSERT_TRUE(window_) << error;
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

    std::unique_ptr<FrontEnd> window_;
};

TEST_F(WindowFrontEndTest, PressesAndReleasesWithoutRepeats) {
    EXPECT_TRUE(window_->RealTime());
    std::vector<InputEvent> events;
    EXPECT_TRUE(window_->WaitEvents(0, events));  // whatever the window system sent at start
    events.clear();
    PushKey(SDL_KEYDOWN, SDLK_UP, SDL_SCANCODE_UP);
    PushKey(SDL_KEYDOWN, SDLK_UP, SDL_SCANCODE_UP, 0, 1);  // auto-repeat
    PushKey(SDL_KEYDOWN, SDLK_8, SDL_SCANCODE_8, KMOD_LSHIFT);
    PushKey(SDL_KEYUP, SDLK_UP, SDL_SCANCODE_UP);
    PushKey(SDL_KEYUP, SDLK_8, SDL_SCANCODE_8);  // Shift already let go
    PushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    EXPECT_TRUE(window_->WaitEvents(100, events));
    const uint16_t up = PF_KEY_UP, star = *KeyCodeByName("star");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].code, PF_EVT_KEY_PRESS);
    EXPECT_EQ(events[0].param1, up);
    EXPECT_EQ(events[1].code, PF_EVT_KEY_PRESS);
    EXPECT_EQ(events[1].param1, star);
    EXPECT_EQ(events[2].code, PF_EVT_KEY_RELEASE);
    EXPECT_EQ(events[2].param1, up);
    EXPECT_EQ(events[3].code, PF_EVT_KEY_RELEASE);
    EXPECT_EQ(events[3].param1, star);
}

TEST_F(WindowFrontEndTest, EscapeAndQuitEndTheRun) {
    std::vector<InputEvent> events;
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(window_->WaitEvents(100, events));
    EXPECT_FALSE(window_->WaitEvents(0, events));  // and stays ended

    window_.reset();
    std::string error;
    window_ = CreateWindowFrontEnd(WindowOptions{24, 32, 1, ""}, &error);
    ASSERT_TRUE(window_) << error;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(window_->WaitEvents(100, events));
}

TEST_F(WindowFrontEndTest, F12SavesTheShownFrame) {
    const auto dir = std::filesystem::temp_directory_path() / ("hsim-window-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    std::vector<uint8_t> rgb(24 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(window_->WantsFrame(1));
    window_->OnFrame(Frame{1, {rgb.data(), 24, 32, 24 * 3}});
    std::vector<InputEvent> events;
    PushKey(SDL_KEYDOWN, SDLK_F12, SDL_SCANCODE_F12);
    EXPECT_TRUE(window_->WaitEvents(100, events));
    EXPECT_TRUE(events.empty());

    RgbImage saved;
    std::string error;
    EXPECT_TRUE(ReadPng("screenshot-001.png", &saved, &error)) << error;
    EXPECT_EQ(saved.width, 24);
    EXPECT_EQ(saved.height, 32);
    EXPECT_EQ(saved.rgb, rgb);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hsim
