// SIGINT and SIGTERM during a run: the handler only counts them, so they may
// land on any thread. The first asks the loop to end the run the regular way
// once the applet's call returns; a second while a call is running ends that
// call as a hang (the watchdog sees to it). Closing the window (or Escape)
// is told here too: a call still running a while after it is ended the same
// way.
#pragma once

#include <cstdint>

namespace hsim {

class Interrupts {
public:
    // Installs the handlers until this goes; the count starts from nothing.
    Interrupts();
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    // The first signal that came (SIGINT or SIGTERM), or 0.
    static int First();
    // How many have come.
    static int Count();

    // The window was closed (any thread): the first time is kept.
    static void WindowClosed();
    // When the window was first closed, on the steady clock in ns; 0: not.
    static int64_t WindowClosedNs();
};

}  // namespace hsim
