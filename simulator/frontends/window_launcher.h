// The window's two threads set going: the window lives on the main thread,
// which pumps its events and presents pictures (frontends/window_host.h);
// the loop runs on the applet thread and drives the front end the window
// gives it (frontends/window_front_end.h). The two meet only in a
// WindowChannel, so the window answers (close, Escape) while the applet is
// inside a call, even one that never returns.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "frontends/window_host.h"
#include "loop/front_end.h"

namespace hsim {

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
