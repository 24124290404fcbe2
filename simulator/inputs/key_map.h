// Which handset key, or which lifecycle event, a desktop key stands for: the
// default key map and --keymap files that change it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SDL2/SDL_keycode.h>

namespace hsim {

// What hsim itself does for a desktop key, which the applet never sees:
// go back in time while it is held, keep the run's state in the slot, put
// the slot's state back.
enum class HostAction : uint8_t { kNone, kRewind, kSaveState, kLoadState, kRestart };

// What pressing a desktop key does.
struct KeyTarget {
    uint16_t key = 0;        // a handset key, pressed and released with it
    uint32_t lifecycle = 0;  // else an event sent once on the press (stop, suspend, resume)
    HostAction host = HostAction::kNone;  // else hsim's own
};

class KeyMap {
public:
    // Arrows, Return (select), Backspace (clear), digits on either row, '*'
    // and '#' (also Shift+8 and Shift+3), F1 and F2 (soft keys), F5 suspend,
    // F6 resume, F8 stop; hsim's own: Shift+Backspace rewind, F7 save the
    // state, F9 load it.
    static const KeyMap& Default();

    // The default map changed by the lines of `text` (a --keymap file);
    // false with `error` set to "path:line: reason" for the first bad line.
    static bool Parse(std::string_view text, const std::string& path, KeyMap* out, std::string* error);
    static bool Load(const std::string& path, KeyMap* out, std::string* error);
    // Key names are SDL's: false, with `error` set to one line, when SDL
    // cannot be loaded (the default map is then empty, and every --keymap
    // line fails with that line).
    static bool CanNameKeys(std::string* error);

    std::optional<KeyTarget> Find(SDL_Keycode key, uint16_t modifiers) const;

    // The --list-keys text (empty without SDL): one desktop key a line with what it does, then
    // the keys the window keeps for itself.
    std::string ListText() const;

private:
    struct Binding {
        SDL_Keycode key;
        bool shift;
        std::string action;  // as the file writes it: a handset key name, or suspend, resume, stop
        KeyTarget target;
    };
    static bool ParseOnto(KeyMap start, std::string_view text, const std::string& path, KeyMap* out,
                          std::string* error);
    // Binds (or with the action none unbinds) one desktop key; the reason
    // when the line is bad.
    std::string Bind(const std::vector<std::string_view>& words);

    std::vector<Binding> bindings_;
};

}  // namespace hsim
