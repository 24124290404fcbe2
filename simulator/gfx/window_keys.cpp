/*
 * Turns an SDL key and its modifiers into a handset key code by way of the key's name, which
 * KeyCodeByName looks up. Shifted symbols are tried first, then the digit ranges, then single
 * keys.
 */
#include "gfx/window_keys.h"

#include <string>

#include "core/keys.h"

namespace hsim {

std::optional<uint16_t> HandsetKeyFor(SDL_Keycode key, uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    // Shift+8 and Shift+3 give '*' and '#' on the common layouts, where
    // those characters have no key of their own.
    if (shift && key == SDLK_8) return KeyCodeByName("star");
    // Both Shift tests must stay ahead of the digit range, which would otherwise take 3 and 8.
    // Other digits ignore Shift.
    if (shift && key == SDLK_3) return KeyCodeByName("pound");
    // SDL's codes for these keys are the ASCII characters, so the code itself is the name.
    if (key >= SDLK_0 && key <= SDLK_9) return KeyCodeByName(std::string(1, static_cast<char>(key)));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return KeyCodeByName(std::string(1, static_cast<char>('1' + (key - SDLK_KP_1))));
    // Keypad 0 is handled here because SDL numbers it after keypad 9, outside the range above.
    switch (key) {
        case SDLK_KP_0: return KeyCodeByName("0");
        case SDLK_UP: return KeyCodeByName("up");
        case SDLK_DOWN: return KeyCodeByName("down");
        case SDLK_LEFT: return KeyCodeByName("left");
        case SDLK_RIGHT: return KeyCodeByName("right");
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyCodeByName("select");
        case SDLK_BACKSPACE: return KeyCodeByName("clear");
        case SDLK_ASTERISK:
        case SDLK_KP_MULTIPLY: return KeyCodeByName("star");
        case SDLK_HASH: return KeyCodeByName("pound");
        case SDLK_F1: return KeyCodeByName("soft1");
        case SDLK_F2: return KeyCodeByName("soft2");
        default: return std::nullopt;
    }
}

}  // namespace hsim
