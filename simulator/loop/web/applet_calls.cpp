// The applet's calls in the web build: a page has no signals to catch a
// fault with and no second thread to watch for a hang, so each call simply
// runs. A trap in the applet ends the page's program, and the page says so
// (its abort handler); exit() is the runtime's own.
#include "loop/applet_calls.h"

namespace hsim {

struct AppletCalls::Impl {};

AppletCalls::AppletCalls(double watchdogSeconds) : watchdogSeconds_(watchdogSeconds), impl_(nullptr) {}

AppletCalls::~AppletCalls() = default;

void AppletCalls::SetModule(const void*, std::vector<ModuleRange>) { moduleName_ = "treasure"; }

bool AppletCalls::Invoke(const CallSite&, void (*call)(void*), void* context) {
    if (fault_) return false;
    call(context);
    return true;
}

void AppletCalls::Report(const CallSite&, int) {}

std::string AppletCalls::Where(uintptr_t, bool) const { return {}; }

// The module is linked in: its function pointers are the page's own table's.
void AppletCalls::CheckCode(const char*, const void*) {}

// Only an emulated ARM module ends a call this way, and a page loads none.
void AppletCalls::EndAsCrash(const std::string&, const std::string&, const std::vector<std::string>&) {}

void AppletCalledExit(int, bool) {}

}  // namespace hsim
