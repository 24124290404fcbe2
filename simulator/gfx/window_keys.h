// Which handset key a desktop key stands for.
#pragma once

#include <cstdint>
#include <optional>

#include <SDL2/SDL_keycode.h>

namespace hsim {

// Arrows, Return (select), Backspace (clear), digits on either row, '*' and
// '#' (also as Shift+8 and Shift+3), F1 and F2 (soft keys). Nothing for the
// rest.
std::optional<uint16_t> HandsetKeyFor(SDL_Keycode key, uint16_t modifiers);

}  // namespace hsim
