// hsim's own exit() and _exit(), which the module's calls bind to (the
// executable exports them): inside a call into the applet they end that
// call as the applet's exit, to be reported and the run finished; anywhere
// else, hsim's own exit included, they are the C library's.
#include <dlfcn.h>

#include <cstdlib>
#include <unistd.h>

#include "loop/applet_calls.h"

namespace {

using ExitFn = void (*)(int);

[[noreturn]] void Forward(const char* name, int status) {
    // Resolved each time: exit is rare, and there is no earlier safe point
    // that sees every caller.
    const auto real = reinterpret_cast<ExitFn>(dlsym(RTLD_NEXT, name));
    if (real) real(status);
    // No C library below: nothing else can end the process as asked.
    __builtin_trap();
}

}  // namespace

extern "C" {

void exit(int status) noexcept {
    hsim::AppletCalledExit(status, false);
    Forward("exit", status);
}

void _exit(int status) noexcept {
    hsim::AppletCalledExit(status, true);
    // The C library's own name for it, with no look-up: a fault in the
    // module's load or unload leaves the loader's lock held, which dlsym
    // would wait on for ever.
    _Exit(status);
}

}
