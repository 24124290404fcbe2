// The window front end: its key map everywhere, the window itself only
// where there is a display (for instance under xvfb-run).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "inputs/keys.h"
#include "outputs/png_file.h"
#include "frontends/window_front_end.h"
#include "inputs/key_map.h"
#include "platform/platform.h"

namespace hsim {
namespace {

TEST(WindowKeysTest, DesktopKeysStandForHandsetKeys) {
    struct Case {
        SDL_Keycode key;
        uint16_t modifiers;
        const char* handset;  // null: no handset key
    };
    const Case cases[] = {
        {SDLK_UP, 0, "up"},          {SDLK_DOWN, 0, "down"},        {SDLK_LEFT, 0, "left"},
        {SDLK_RIGHT, 0, "right"},    {SDLK_RETURN, 0, "select"},    {SDLK_KP_ENTER, 0, "select"},
        {SDLK_BACKSPACE, 0, "clear"}, {SDLK_0, 0, "0"},             {SDLK_9, 0, "9"},
        {SDLK_KP_0, 0, "0"},         {SDLK_KP_5, 0, "5"},           {SDLK_8, KMOD_LSHIFT, "star"},
        {SDLK_3, KMOD_RSHIFT, "pound"}, {SDLK_8, 0, "8"},           {SDLK_KP_MULTIPLY, 0, "star"},
        {SDLK_ASTERISK, 0, "star"},  {SDLK_HASH, 0, "pound"},       {SDLK_F1, 0, "soft1"},
        {SDLK_F2, 0, "soft2"},       {SDLK_a, 0, nullptr},          {SDLK_F12, 0, nullptr},
        {SDLK_ESCAPE, 0, nullptr},   {SDLK_SPACE, 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<uint16_t> code = HandsetKeyFor(c.key, c.modifiers);
        if (!c.handset) {
            EXPECT_FALSE(code) << SDL_GetKeyName(c.key);
            continue;
        }
        ASSERT_TRUE(code) << SDL_GetKeyName(c.key);
        EXPECT_EQ(*code, *KeyCodeByName(c.handset)) << SDL_GetKeyName(c.key);
    }
}

TEST(KeyMapTest, TheDefaultMapHasTheLifecycleKeys) {
    const struct {
        SDL_Keycode key;
        uint32_t event;
    } cases[] = {{SDLK_F5, PF_EVT_SUSPEND}, {SDLK_F6, PF_EVT_RESUME}, {SDLK_F8, PF_EVT_STOP}};
    for (const auto& c : cases) {
        const auto target = KeyMap::Default().Find(c.key, 0);
        ASSERT_TRUE(target) << SDL_GetKeyName(c.key);
        EXPECT_EQ(target->lifecycle, c.event);
        EXPECT_EQ(target->key, 0);
    }
    const std::string list = KeyMap::Default().ListText();
    for (const char* line : {"  F5              suspend\n", "  Shift+8         star\n", "  Return          select\n",
                             "  Escape          quit\n"})
        EXPECT_NE(list.find(line), std::string::npos) << line << list;
}

TEST(KeyMapTest, AFileRebindsAddsAndUnbindsKeys) {
    KeyMap map;
    std::string error;
    ASSERT_TRUE(KeyMap::Parse("# WASD for the arrows; '#' is a key after the first word\n"
                              "up W\n"
                              "  down   s\n"
                              "select Space\n"
                              "none Up\n"
                              "resume #\n"
                              "soft1 Shift+Keypad 1\n",
                              "keys.txt", &map, &error))
        << error;
    auto key = [&map](SDL_Keycode k, uint16_t mod = 0) -> std::optional<KeyTarget> { return map.Find(k, mod); };
    EXPECT_EQ(key(SDLK_w)->key, *KeyCodeByName("up"));
    EXPECT_EQ(key(SDLK_s)->key, *KeyCodeByName("down"));
    EXPECT_EQ(key(SDLK_SPACE)->key, *KeyCodeByName("select"));
    EXPECT_EQ(key(SDLK_RETURN)->key, *KeyCodeByName("select")) << "the rest of the default stays";
    EXPECT_FALSE(key(SDLK_UP));
    EXPECT_EQ(key(SDLK_HASH)->lifecycle, PF_EVT_RESUME);
    EXPECT_EQ(key(SDLK_KP_1, KMOD_LSHIFT)->key, *KeyCodeByName("soft1"));
    EXPECT_EQ(key(SDLK_KP_1)->key, *KeyCodeByName("1"));
    EXPECT_EQ(KeyMap::Default().Find(SDLK_UP, 0)->key, *KeyCodeByName("up")) << "the default is untouched";
}

TEST(KeyMapTest, BadLinesAreRefusedWithFileLineAndReason) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"up\n", "k.txt:1: a line is ACTION KEY (a handset key, suspend, resume, stop or none; a desktop key)"},
        {"up W\njump J\n", "k.txt:2: unknown action 'jump' (a handset key, suspend, resume, stop or none)"},
        {"up Nokey\n", "k.txt:1: unknown desktop key 'Nokey' (SDL key names: Up, Return, Keypad 8, F5, ...)"},
        {"up Shift+\n", "k.txt:1: unknown desktop key 'Shift+' (SDL key names: Up, Return, Keypad 8, F5, ...)"},
        {"select Escape\n", "k.txt:1: 'Escape' is the window's own key (quit)"},
        {"soft1 P\n", "k.txt:1: 'P' is the window's own key (pause)"},
    };
    for (const auto& c : cases) {
        KeyMap map;
        std::string error;
        EXPECT_FALSE(KeyMap::Parse(c.text, "k.txt", &map, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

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
