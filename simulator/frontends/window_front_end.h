// The window front end: the screen in an SDL2 window, scaled by a whole
// factor, with the keyboard as the handset's keys.
#pragma once

#include <memory>
#include <string>

#include "inputs/key_map.h"
#include "loop/front_end.h"
#include "loop/run_stats.h"
#include "objects/graphics.h"

namespace hsim {

struct WindowOptions {
    int width = 240, height = 320;
    int scale = 0; /* 0: largest that fits the desktop */
    std::string title;
    const KeyMap* keys = nullptr;  // null: the default map; outlives the window
    // What F3 adds to the title: the loop's live figures, and the GL calls of
    // the last frame when they are counted (either may be null).
    const LiveStats* live = nullptr;
    const Graphics* graphics = nullptr;
};

// Null with `error` set when no window can be opened (no display, say).
std::unique_ptr<FrontEnd> CreateWindowFrontEnd(const WindowOptions& options, std::string* error);

}  // namespace hsim
