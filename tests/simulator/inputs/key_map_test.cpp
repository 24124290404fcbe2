// The default key map and --keymap files: which handset key or lifecycle
// event each desktop key stands for.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "inputs/key_map.h"
#include "inputs/keys.h"
#include "platform/platform.h"

namespace hsim {
namespace {

// Each row is looked up with its modifiers and compared through KeyCodeByName, so the table can
// hold handset names instead of codes. Shift has to take part in the lookup: the 8 key is "star"
// with KMOD_LSHIFT and "8" with no modifier, and the right Shift works for "pound" just as the
// left does for "star".
TEST(KeyMapTest, DesktopKeysStandForHandsetKeys) {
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
        const std::optional<KeyTarget> target = KeyMap::Default().Find(c.key, c.modifiers);
        // Folds two answers into one "no handset key": Find returned nothing, or it returned a
        // target whose key is 0, as the lifecycle and host actions do. A row with a null name
        // passes on either.
        const std::optional<uint16_t> code =
            target && target->key ? std::optional<uint16_t>(target->key) : std::nullopt;
        // Null rows must leave the loop here, before the null name would reach KeyCodeByName
        // below.
        if (!c.handset) {
            EXPECT_FALSE(code) << SDL_GetKeyName(c.key);
            continue;
        }
        ASSERT_TRUE(code) << SDL_GetKeyName(c.key);
        EXPECT_EQ(*code, *KeyCodeByName(c.handset)) << SDL_GetKeyName(c.key);
    }
}

// Looks the lifecycle keys up through Find, then reads the printed list back into key and action
// pairs, so that the text users see is checked as well as the map.
TEST(KeyMapTest, TheDefaultMapHasTheLifecycleKeys) {
    const struct {
        SDL_Keycode key;
        uint32_t event;
    } cases[] = {{SDLK_F5, PF_EVT_SUSPEND}, {SDLK_F6, PF_EVT_RESUME}, {SDLK_F8, PF_EVT_STOP}};
    for (const auto& c : cases) {
        const auto target = KeyMap::Default().Find(c.key, 0);
        ASSERT_TRUE(target) << SDL_GetKeyName(c.key);
        EXPECT_EQ(target->lifecycle, c.event);
        // A key of 0 marks a target that carries no handset key; the first test's lookup relies on
        // the same rule.
        EXPECT_EQ(target->key, 0);
    }
    // Every action in one column, the longest key's name (Shift+Backspace)
    // included.
    std::istringstream list(KeyMap::Default().ListText());
    std::map<std::string, std::string> actions;
    std::set<size_t> columns;
    for (std::string line; std::getline(list, line);) {
        // The heading has no double space after its start, so it would fail the assertion on the
        // gap.
        if (line == "window keys:") continue;
        // The search starts at 2 to step over the line's indent, and looks for two spaces so that
        // a name with one space in it, such as "Keypad 8", stays whole. For "  F5" followed by
        // padding the gap is at 4, and substr(2, 2) gives "F5".
        const size_t gap = line.find("  ", 2);
        ASSERT_NE(gap, std::string::npos) << line;
        const size_t column = line.find_first_not_of(' ', gap);
        columns.insert(column);
        actions[line.substr(2, gap - 2)] = line.substr(column);
    }
    // A set keeps one entry for equal columns, so a size of 1 means that all the actions line up.
    EXPECT_EQ(columns.size(), 1u);
    const std::pair<const char*, const char*> expected[] = {
        {"F5", "suspend"}, {"Shift+8", "star"}, {"Return", "select"}, {"Escape", "quit"}, {"Shift+Backspace", "rewind"}};
    // A key absent from the list is added here with an empty action, so it shows up as a mismatch
    // that names the key.
    for (const auto& [key, action] : expected) EXPECT_EQ(actions[key], action) << key;
}

// hsim's own keys: Shift+Backspace rewinds while Backspace alone stays the
// handset's clear; a file may move them, and they never carry a key.
TEST(KeyMapTest, HsimsOwnKeysAreTheirsAndCanBeMoved) {
    const struct {
        SDL_Keycode key;
        uint16_t modifiers;
        HostAction host;
    } cases[] = {{SDLK_BACKSPACE, KMOD_LSHIFT, HostAction::kRewind},
                 {SDLK_F7, 0, HostAction::kSaveState},
                 {SDLK_F9, 0, HostAction::kLoadState},
                 {SDLK_F4, 0, HostAction::kRestart}};
    for (const auto& c : cases) {
        const auto target = KeyMap::Default().Find(c.key, c.modifiers);
        ASSERT_TRUE(target) << SDL_GetKeyName(c.key);
        EXPECT_EQ(target->host, c.host) << SDL_GetKeyName(c.key);
        EXPECT_EQ(target->key, 0);
        EXPECT_EQ(target->lifecycle, 0u);
    }
    const auto clear = KeyMap::Default().Find(SDLK_BACKSPACE, 0);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->host, HostAction::kNone);
    EXPECT_EQ(clear->key, *KeyCodeByName("clear"));
    KeyMap moved;
    std::string error;
    ASSERT_TRUE(KeyMap::Parse("rewind R\nnone F7\n", "k.txt", &moved, &error)) << error;
    EXPECT_EQ(moved.Find(SDLK_r, 0)->host, HostAction::kRewind);
    // "none" takes the binding away altogether: Find returns nothing, not a target whose host is
    // kNone.
    EXPECT_FALSE(moved.Find(SDLK_F7, 0));
}

// Parse is given an empty map, yet the result holds the default's bindings with the file's changes
// laid over them. The text also covers indented lines, several spaces between the words, key names
// in either case, a key name with a space in it and a Shift prefix.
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
    // Binding "up" to W only adds a second key for it; the arrow loses its binding through the
    // "none Up" line. In the same way Return still selects after Space was added.
    EXPECT_FALSE(key(SDLK_UP));
    EXPECT_EQ(key(SDLK_HASH)->lifecycle, PF_EVT_RESUME);
    EXPECT_EQ(key(SDLK_KP_1, KMOD_LSHIFT)->key, *KeyCodeByName("soft1"));
    // Bindings with and without Shift are separate entries, so giving Shift+Keypad 1 to soft1
    // leaves the bare key as the digit.
    EXPECT_EQ(key(SDLK_KP_1)->key, *KeyCodeByName("1"));
    EXPECT_EQ(KeyMap::Default().Find(SDLK_UP, 0)->key, *KeyCodeByName("up")) << "the default is untouched";
}

// The messages are compared whole, so a change to the parser's wording, or a new action in its
// list, has to be made here too. The "jump" case has a good first line, which shows that the
// number given is that of the failing line and not a constant 1.
TEST(KeyMapTest, BadLinesAreRefusedWithFileLineAndReason) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"up\n", "k.txt:1: a line is ACTION KEY (a handset key, suspend, resume, stop, rewind, save-state, load-state, restart or none; a desktop key)"},
        {"up W\njump J\n", "k.txt:2: unknown action 'jump' (a handset key, suspend, resume, stop, rewind, save-state, load-state, restart or none)"},
        {"up Nokey\n", "k.txt:1: unknown desktop key 'Nokey' (SDL key names: Up, Return, Keypad 8, F5, ...)"},
        {"up Shift+\n", "k.txt:1: unknown desktop key 'Shift+' (SDL key names: Up, Return, Keypad 8, F5, ...)"},
        {"select Escape\n", "k.txt:1: 'Escape' is the window's own key (quit)"},
        {"soft1 P\n", "k.txt:1: 'P' is the window's own key (pause)"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a message left from the case before cannot pass for this one's.
        KeyMap map;
        std::string error;
        EXPECT_FALSE(KeyMap::Parse(c.text, "k.txt", &map, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace hsim
