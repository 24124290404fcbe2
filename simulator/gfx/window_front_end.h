// The window front end: the screen in an SDL2 window, scaled by a whole
// factor, with the keyboard as the handset's keys.
#pragma once

#include <memory>
#include <string>

#include "core/front_end.h"
#include "gfx/window_keys.h"

namespace hsim {

struct WindowOptions {
    int width = 240, height = 320;
    int scale = 0; /* 0: largest that fits the desktop */
    std::string title;
    const KeyMap* keys = nullptr;  // null: the default map; outlives the window
};

// Null with `error` set when no window can be opened (no display, say).
std::unique_ptr<FrontEnd> CreateWindowFrontEnd(const WindowOptions& options, std::string* error);

}  // namespace hsim
