/*
 * Keeps a list of desktop keys, each with or without Shift, and what each does. Default builds the
 * built-in map from text in the same format as a --keymap file; Parse and Load copy that map and
 * let Bind change it line by line, so a file need only hold the differences. Find answers key
 * presses from the result and ListText prints it. Key names are translated by SDL, loaded when
 * first needed, so binding and listing depend on it while Find does not.
 */
#include "inputs/key_map.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "inputs/keys.h"
#include "inputs/script_text.h"
#include "inputs/sdl_library.h"
#include "platform/platform.h"

namespace hsim {
namespace {

// The default map, in the --keymap format. Shift+8 and Shift+3 give '*'
// and '#' on the common layouts, where those have no key of their own.
constexpr std::string_view kDefaultMap = R"(up Up
down Down
left Left
right Right
select Return
select Keypad Enter
clear Backspace
0 0
1 1
2 2
3 3
4 4
5 5
6 6
7 7
8 8
9 9
0 Keypad 0
1 Keypad 1
2 Keypad 2
3 Keypad 3
4 Keypad 4
5 Keypad 5
6 Keypad 6
7 Keypad 7
8 Keypad 8
9 Keypad 9
star *
star Keypad *
star Shift+8
pound #
pound Shift+3
soft1 F1
soft2 F2
rewind Shift+Backspace
save-state F7
load-state F9
restart F4
suspend F5
resume F6
stop F8
)";

// The window's own keys, which no map may take.
struct Reserved {
    SDL_Keycode key;
    std::string_view use;
};
// Bind compares after taking "Shift+" off, so these are refused with Shift as well.
constexpr Reserved kReserved[] = {
    {SDLK_ESCAPE, "quit"},  {SDLK_F12, "screenshot"}, {SDLK_F11, "capture to GIF"},
    {SDLK_F3, "overlay"},   {SDLK_p, "pause"},        {SDLK_PERIOD, "one frame on, when paused"},
};

}  // namespace

// The words must be views into one line of text, since the key's name is cut out by the distance
// between their pointers.
std::string KeyMap::Bind(const std::vector<std::string_view>& words) {
    if (words.size() < 2)
        return "a line is ACTION KEY (a handset key, suspend, resume, stop, rewind, save-state, load-state, restart or "
               "none; a desktop key)";
    // SDL names may hold spaces, so the name runs from the second word to the end of the last:
    // "select Keypad Enter" gives "Keypad Enter".
    std::string name(words[1].data(), static_cast<size_t>(words.back().data() + words.back().size() - words[1].data()));
    bool shift = false;
    // The length test leaves a bare "Shift+" whole, so it goes to SDL as it stands rather than as
    // an empty name.
    if (name.size() > 6 && name.compare(0, 6, "Shift+") == 0) {
        shift = true;
        name.erase(0, 6);
    }
    std::string error;
    const SdlLibrary* sdl = LoadSdl(&error);
    if (!sdl) return error;
    const SDL_Keycode key = sdl->SDL_GetKeyFromName(name.c_str());
    if (key == SDLK_UNKNOWN) return "unknown desktop key '" + name + "' (SDL key names: Up, Return, Keypad 8, F5, ...)";
    for (const Reserved& r : kReserved)
        if (r.key == key) return "'" + name + "' is the window's own key (" + std::string(r.use) + ")";

    const std::string_view action = words[0];
    // The groups of action names don't overlap, so at most one member is set; all three unset
    // means an unknown action, unless the word is `none`.
    KeyTarget target;
    if (const auto code = KeyCodeByName(action)) target.key = *code;
    if (const auto code = LifecycleCodeByName(action)) target.lifecycle = *code;
    if (action == "rewind") target.host = HostAction::kRewind;
    if (action == "save-state") target.host = HostAction::kSaveState;
    if (action == "load-state") target.host = HostAction::kLoadState;
    if (action == "restart") target.host = HostAction::kRestart;
    if (target.key == 0 && target.lifecycle == 0 && target.host == HostAction::kNone && action != "none")
        return "unknown action '" + std::string(action) +
               "' (a handset key, suspend, resume, stop, rewind, save-state, load-state, restart or none)";

    // The old binding goes first, so a later line wins and a key has at most one binding for each
    // state of Shift. `none` stops after this, and is accepted for a key that had no binding.
    std::erase_if(bindings_, [&](const Binding& b) { return b.key == key && b.shift == shift; });
    if (action != "none") bindings_.push_back({key, shift, std::string(action), target});
    return {};
}

// Built on the first call and shared from then on. If SDL can't be loaded at that moment the map
// stays empty for the rest of the process.
const KeyMap& KeyMap::Default() {
    static const KeyMap map = [] {
        KeyMap m;
        std::string error;
        // Starts from an empty map through ParseOnto; Parse would call Default again while its
        // static is still being initialised.
        ParseOnto(KeyMap{}, kDefaultMap, "default key map", &m, &error);
        return m;
    }();
    return map;
}

bool KeyMap::Parse(std::string_view text, const std::string& path, KeyMap* out, std::string* error) {
    return ParseOnto(Default(), text, path, out, error);
}

// `map` is taken by value: the lines change a copy, which reaches *out only when all of them were
// good.
bool KeyMap::ParseOnto(KeyMap map, std::string_view text, const std::string& path, KeyMap* out, std::string* error) {
    const std::string reason = ForEachLine(
        text, path, [&map](int, const std::vector<std::string_view>& words) { return map.Bind(words); }, false);
    if (!reason.empty()) {
        if (error) *error = reason;
        return false;
    }
    *out = std::move(map);
    return true;
}

bool KeyMap::Load(const std::string& path, KeyMap* out, std::string* error) {
    std::string text;
    if (!ReadTextFile(path, "key map", &text, error)) return false;
    return Parse(text, path, out, error);
}

// An exact match on Shift wins, and other modifiers are ignored. By default Backspace is clear and
// Shift+Backspace is rewind, while Shift+Up has no entry of its own and falls back to Up. A
// binding made with Shift is never used without it.
std::optional<KeyTarget> KeyMap::Find(SDL_Keycode key, uint16_t modifiers) const {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const Binding* plain = nullptr;
    for (const Binding& b : bindings_) {
        if (b.key != key) continue;
        if (b.shift == shift) return b.target;
        // Remembered rather than returned, because the entry with Shift may stand later in the
        // list.
        if (!b.shift) plain = &b;
    }
    // Shift with a key bound only without it: the plain binding.
    if (plain) return plain->target;
    return std::nullopt;
}

bool KeyMap::CanNameKeys(std::string* error) { return LoadSdl(error) != nullptr; }

std::string KeyMap::ListText() const {
    const SdlLibrary* sdl = LoadSdl(nullptr);
    if (!sdl) return {};
    // One column for every action, as wide as the longest key's name needs.
    std::vector<std::pair<std::string, std::string>> map, window;
    for (const Binding& b : bindings_)
        map.emplace_back("  " + std::string(b.shift ? "Shift+" : "") + sdl->SDL_GetKeyName(b.key), b.action);
    for (const Reserved& r : kReserved) window.emplace_back(std::string("  ") + sdl->SDL_GetKeyName(r.key), r.use);
    // A chord, not a key: Return alone stays the map's.
    window.emplace_back("  Alt+Return", "fullscreen on / off");
    // At least 18, or the longest left side plus a gap of two. In the default map "
    // Shift+Backspace" has 17 characters, which makes the column 19 wide.
    size_t width = 18;
    for (const auto* rows : {&map, &window})
        for (const auto& row : *rows) width = std::max(width, row.first.size() + 2);
    std::string text;
    const auto add = [&](const std::vector<std::pair<std::string, std::string>>& rows) {
        // Copies each pair, so padding `left` doesn't alter the rows.
        for (auto [left, right] : rows) {
            left.resize(width, ' ');
            text += left + right + "\n";
        }
    };
    add(map);
    text += "window keys:\n";
    add(window);
    return text;
}

}  // namespace hsim
