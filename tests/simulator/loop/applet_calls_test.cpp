// AppletCalls in-process: a call that faults or overruns the watchdog ends
// with the fault recorded and hsim going on; one that returns is untouched;
// after a fault no call is made again; the entry points' names.
#include "loop/applet_calls.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include "platform/platform.h"

namespace hsim {
namespace {

// Not null, so no null check stops it first; never mapped. Through a
// volatile so the compiler cannot see the address.
volatile uintptr_t gPageZero = 8;
void WriteToPageZero() { *reinterpret_cast<volatile int*>(gPageZero) = 1; }

TEST(AppletCalls, ACallThatReturnsIsRunOnceAndLeavesNoFault) {
    AppletCalls calls(5);
    int runs = 0;
    EXPECT_TRUE(calls.Call({EntryPoint::kTimer, 3}, [&] { ++runs; }));
    EXPECT_TRUE(calls.Call({EntryPoint::kTimer, 4}, [&] { ++runs; }));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(calls.Fault());
}

TEST(AppletCalls, AFaultEndsTheCallAndNoFurtherCallIsMade) {
    AppletCalls calls(5);
    bool after = false;
    EXPECT_FALSE(calls.Call({EntryPoint::kEvent, 7, {PF_EVT_SUSPEND, 0, 0}}, [&] {
        WriteToPageZero();
        after = true;
    }));
    EXPECT_FALSE(after);
    ASSERT_TRUE(calls.Fault());
    EXPECT_EQ(calls.Fault()->kind, AppletFaultKind::kCrash);
    ASSERT_FALSE(calls.Fault()->lines.empty());
    EXPECT_TRUE(calls.Fault()->lines[0].starts_with(
        "hsim: the applet crashed: SIGSEGV in the event suspend (2), frame 7, at "))
        << calls.Fault()->lines[0];
    // No module was given: the fault is outside it.
    EXPECT_TRUE(calls.Fault()->outsideModule);
    bool called = false;
    EXPECT_FALSE(calls.Call({EntryPoint::kTimer, 8}, [&] { called = true; }));
    EXPECT_FALSE(called);
}

TEST(AppletCalls, TheWatchdogEndsACallPastItsLimit) {
    AppletCalls calls(0.1);
    volatile bool spin = true;
    EXPECT_FALSE(calls.Call({EntryPoint::kAppletRelease, 2}, [&] {
        while (spin) {
        }
    }));
    ASSERT_TRUE(calls.Fault());
    EXPECT_EQ(calls.Fault()->kind, AppletFaultKind::kHang);
    EXPECT_TRUE(calls.Fault()->lines[0].starts_with(
        "hsim: the applet hung: the applet's release did not return within 0.1 s, frame 2, at "))
        << calls.Fault()->lines[0];
}

// hsim's exit() and _exit() ask this first: outside a call it does nothing
// (hsim's own exit goes on); inside one it ends the call as the applet's.
TEST(AppletCalls, ExitEndsOnlyACallIntoTheApplet) {
    AppletCalls calls(5);
    AppletCalledExit(0, false);  // returns: no call is running
    bool after = false;
    EXPECT_FALSE(calls.Call({EntryPoint::kTimer, 10}, [&] {
        AppletCalledExit(3, true);
        after = true;
    }));
    EXPECT_FALSE(after);
    ASSERT_TRUE(calls.Fault());
    EXPECT_EQ(calls.Fault()->kind, AppletFaultKind::kExit);
    EXPECT_EQ(calls.Fault()->lines[0], "hsim: the applet called _exit(3) in the frame timer, frame 10");
    EXPECT_FALSE(calls.Fault()->outsideModule);
    AppletCalledExit(0, false);  // and after it, nothing again
}

// Once the handlers are gone, a fault is no longer contained: the process's
// own action is back.
TEST(AppletCalls, TheHandlersGoWithTheObject) {
    struct sigaction before = {};
    sigaction(SIGSEGV, nullptr, &before);
    {
        AppletCalls calls(0);
        struct sigaction during = {};
        sigaction(SIGSEGV, nullptr, &during);
        EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    }
    struct sigaction after = {};
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

TEST(AppletCalls, EachEntryPointHasItsName) {
    struct Case {
        CallSite site;
        const char* name;
    };
    const Case cases[] = {
        {{EntryPoint::kModuleLoad, 0}, "module load"},
        {{EntryPoint::kCreate, 0}, "applet creation"},
        {{EntryPoint::kEvent, 0, {PF_EVT_START, 0, 0}}, "the event start (0)"},
        {{EntryPoint::kEvent, 0, {PF_EVT_KEY_PRESS, PF_KEY_UP, 0}}, "the event press up"},
        {{EntryPoint::kEvent, 0, {0x7001, 1, 0}}, "the event 0x7001 0x1 0x0"},
        {{EntryPoint::kTimer, 0}, "the frame timer"},
        {{EntryPoint::kAppletRelease, 0}, "the applet's release"},
        {{EntryPoint::kModuleRelease, 0}, "the module's release"},
    };
    for (const Case& c : cases) EXPECT_EQ(CallSiteText(c.site), c.name);
}

}  // namespace
}  // namespace hsim
