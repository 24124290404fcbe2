// The X error handler the window installs: a wake-up sent to a window that
// is already gone does not end the process; every other error still reaches
// the handler that was there before.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cstdlib>

#include "frontends/x_errors.h"

namespace hsim {
namespace {

int gSeenRequest = -1;
int Record(Display*, XErrorEvent* error) {
    gSeenRequest = error->request_code;
    return 0;
}

TEST(XErrors, ASendEventToAGoneWindowIsIgnoredAndOtherErrorsPassOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under xvfb-run";
    Display* mine = XOpenDisplay(nullptr);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(mine && other);
    XSetErrorHandler(Record);
    IgnoreSendEventsToGoneWindows();

    // A window made and destroyed on one connection, an event sent to it on
    // the other: the server refuses it with BadWindow in X_SendEvent.
    const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 8, 8, 0, 0, 0);
    XSync(other, False);
    XDestroyWindow(other, window);
    XSync(other, False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    XSendEvent(mine, window, False, NoEventMask, &event);
    XSync(mine, False);
    EXPECT_EQ(gSeenRequest, -1) << "the wake-up's error was passed on";

    // Any other request's error is not this handler's to hide.
    XMapWindow(mine, window);
    XSync(mine, False);
    EXPECT_EQ(gSeenRequest, X_MapWindow);

    XCloseDisplay(other);
    XCloseDisplay(mine);
}

}  // namespace
}  // namespace hsim
