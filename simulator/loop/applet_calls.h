// Every call into the applet goes through AppletCalls: it knows which entry
// point is running and in which frame, and it contains what the applet does
// wrong there. A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, in the
// applet or in what it called), any other signal whose default ends the
// process that the applet raised (or the kernel raised at its doing), a
// call past the watchdog's limit (or still running after a second interrupt
// or the window's close) or the applet's exit()/_exit() ends the call: the
// signal handler only records the signal, the faulting address and the
// frames (a walk that stops where the stack can no longer be read) and
// jumps back to the call's start, where the report is made. A fault while
// no applet call runs is hsim's own and is not contained; a raised signal,
// a call into the platform or an exit from a thread of the applet's own is
// told to the applet thread, which ends its running call or the next one
// with it. A child the applet forks leaves silently at its first call back
// into hsim.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/input_event.h"
#include "loaders/loaded_module.h"

namespace hsim {

enum class ModuleCodeStage;

enum class EntryPoint {
    kModuleLoad,     // AEEMod_Load
    kCreate,         // the module's CreateInstance of the applet
    kEvent,          // the applet's HandleEvent
    kTimer,          // a timer callback: a frame
    kAppletRelease,  // the applet's Release
    kModuleRelease,  // the module's Release
    kModuleCode,     // the module's constructors, as the system loader maps it
    kModuleUnload,   // its destructors and atexit handlers, as it unmaps it
};

struct CallSite {
    EntryPoint entry;
    uint64_t frame;      // the log's frame number while the call runs
    InputEvent event{};  // for kEvent
};

// "start (0)", "suspend (2)", "press up", "0x7001 0x1 0x0".
std::string EventText(const InputEvent& event);
// "module load", "the frame timer", "the event press up", ...
std::string CallSiteText(const CallSite& site);

enum class AppletFaultKind { kCrash, kHang, kExit };

struct AppletFault {
    AppletFaultKind kind;
    CallSite site;
    // What the report says: the one line first, then the applet's frames.
    std::vector<std::string> lines;
    // The faulting instruction is not in the module (in the driver, say):
    // the graphics must not be called again.
    bool outsideModule = false;
};

class AppletCalls {
public:
    // Installs the fault handlers on this thread (the applet thread) for
    // the life of this object, and runs the code the system loader runs of
    // a module's (see SetModuleCodeRunner) as calls too. `watchdogSeconds`
    // 0: no limit.
    explicit AppletCalls(double watchdogSeconds);
    ~AppletCalls();
    AppletCalls(const AppletCalls&) = delete;
    AppletCalls& operator=(const AppletCalls&) = delete;

    // The module's code: `address` is any address in it (its entry), and
    // `code` the host memory it runs from, as its loader mapped it.
    void SetModule(const void* address, std::vector<ModuleRange> code);

    // Runs `call` as entry point `site`. False when it did not return: the
    // fault is then in Fault(), and no further call is made (each returns
    // false at once).
    template <typename F>
    bool Call(const CallSite& site, F&& call) {
        return Invoke(site, [](void* f) { (*static_cast<F*>(f))(); }, &call);
    }

    // Inside a call: `fn`, a function pointer the applet handed hsim
    // (`what` names it: "the applet's timer callback"), when it points into
    // the module's code; otherwise the call ends as a crash that says so
    // (never returns). An emulated module's pointers are its core's to
    // check.
    template <typename Fn>
    Fn Code(const char* what, Fn fn) {
        CheckCode(what, reinterpret_cast<const void*>(fn));
        return fn;
    }

    const std::optional<AppletFault>& Fault() const { return fault_; }

    // An emulated applet's code has no host frames: its crash is told by
    // the emulator (what happened, where, the lines after), and ends the
    // running call as a crash (never returns while one runs). `where`
    // names the emulated pc for a hang's report.
    void EndAsCrash(const std::string& what, const std::string& at, const std::vector<std::string>& detail);
    void SetEmulated(std::function<std::string()> where) { emulatedWhere_ = std::move(where); }

private:
    bool Invoke(const CallSite& site, void (*call)(void*), void* context);
    void Report(const CallSite& site, int how);
    std::string Where(uintptr_t address, bool returnAddress) const;
    void CheckCode(const char* what, const void* address);
    static bool RunModuleCode(void* self, ModuleCodeStage stage, const char* path, void (*code)(void*),
                              void* context);
    // The module being mapped, known by its path until it has an address.
    void FindLoadingModule();

    std::optional<AppletFault> fault_;
    std::function<std::string()> emulatedWhere_;
    uintptr_t moduleBase_ = 0;
    std::string moduleName_;
    // The module's executable segments.
    std::vector<ModuleRange> code_;
    double watchdogSeconds_;
    std::string loadingPath_;
    uint64_t lastFrame_ = 0;  // the frame of the last call
    struct Impl;
    Impl* impl_;
};

// For hsim's exit() and _exit(): when an applet call is running on this
// thread, ends it as the applet's exit (never returns); otherwise returns.
void AppletCalledExit(int status, bool underscore);

}  // namespace hsim
