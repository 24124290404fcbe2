#include "frontends/x_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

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
    const XErrorHandler previous = XSetErrorHandler(OnXError);
    if (previous != OnXError) gPrevious = previous;
}

}  // namespace hsim
