// The window front end: the screen in an SDL2 window, scaled by a whole
// factor (the window may be resized or made fullscreen: the largest whole
// factor that fits, a dark border around it), with the keyboard as the
// handset's keys. The window lives on the
// main thread, which pumps its events and presents pictures; the loop runs
// on the applet thread and drives the front end the window gives it. The
// two meet only in a WindowChannel, so the window answers (close, Escape)
// while the applet is inside a call, even one that never returns.
#pragma once

#include <functional>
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
    std::string shotDir;  // where F12 and F11 write; empty: the current folder
};

class WindowOpener {
public:
    virtual ~WindowOpener() = default;
    // On the applet thread: opens the window on the main thread and gives
    // the front end the loop drives; null with `error` set when no window
    // can be opened (no display, or only a video driver that shows nothing). The front end goes before the run
    // that opened it returns.
    virtual std::unique_ptr<FrontEnd> Open(const WindowOptions& options, std::string* error) = 0;
    // Starts opening the window and returns at once, so that the main thread
    // opens it while the applet thread goes on (the graphics' start); Open
    // then waits for it. The options' graphics are taken from Open's.
    virtual void Request(const WindowOptions& options) = 0;
};

// Runs `run` on a thread of its own, the applet thread, while this thread
// (the main thread) serves the window `run` opens: pumps its events and
// presents its pictures until `run` returns. Gives run's result.
int RunBesideWindow(const std::function<int(WindowOpener& opener)>& run);

}  // namespace hsim
