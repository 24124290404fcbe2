#include "frontends/x_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

namespace hsim {
namespace {

XErrorHandler gPrevious = nullptr;

// A wake-up event for a window already destroyed changes nothing; any other
// error goes on to the handler that was there before.
int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return gPrevious ? gPrevious(display, error) : 0;
}

}  // namespace

void IgnoreSendEventsToGoneWindows() {
    // The Xlib SDL loads for itself (by the same name, so the same one), kept
    // for the process; none, no X.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xlib) return;
    const auto setHandler = reinterpret_cast<decltype(&XSetErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
    if (!setHandler) return;
    const XErrorHandler previous = setHandler(OnXError);
    if (previous != OnXError) gPrevious = previous;
}

}  // namespace hsim
