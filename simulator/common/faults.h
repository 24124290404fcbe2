// Faults a run can be told to produce, each the way a handset produces it:
// a platform request the applet makes is refused. They let a run show how
// the applet copes with each failure it must survive.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hsim {

// The display bring-up steps that can be made to fail: the EGL calls, and
// the two display and bitmap operations between them. Each fails at its
// first call of the run only, so the teardown that follows works.
enum class BringUpFault {
    kNone,
    kGetDisplay,           // eglGetDisplay gives EGL_NO_DISPLAY
    kInitialize,           // eglInitialize gives EGL_FALSE
    kGetConfigs,           // eglGetConfigs gives EGL_FALSE
    kChooseConfig,         // eglChooseConfig gives EGL_FALSE (the other way to a configuration)
    kDeviceBitmap,         // the display's device bitmap is refused
    kQueryInterface,       // the device bitmap refuses its view
    kCreateWindowSurface,  // eglCreateWindowSurface gives EGL_NO_SURFACE
    kCreateContext,        // eglCreateContext gives EGL_NO_CONTEXT
    kMakeCurrent,          // eglMakeCurrent gives EGL_FALSE
};

struct BringUpStep {
    std::string_view name;  // on the command line
    BringUpFault fault;
    std::string_view call;  // what the applet does to reach it, for a run that never did
};

// The steps, in bring-up order.
inline constexpr std::array<BringUpStep, 9> kBringUpFaultNames = {{
    {"getdisplay", BringUpFault::kGetDisplay, "called eglGetDisplay"},
    {"initialize", BringUpFault::kInitialize, "called eglInitialize"},
    {"getconfigs", BringUpFault::kGetConfigs, "called eglGetConfigs"},
    {"chooseconfig", BringUpFault::kChooseConfig, "called eglChooseConfig"},
    {"devicebitmap", BringUpFault::kDeviceBitmap, "asked the display for its device bitmap"},
    {"queryinterface", BringUpFault::kQueryInterface, "asked the device bitmap for its view"},
    {"createwindowsurface", BringUpFault::kCreateWindowSurface, "called eglCreateWindowSurface"},
    {"createcontext", BringUpFault::kCreateContext, "called eglCreateContext"},
    {"makecurrent", BringUpFault::kMakeCurrent, "called eglMakeCurrent"},
}};

inline std::optional<BringUpFault> BringUpFaultNamed(std::string_view name) {
    for (const BringUpStep& step : kBringUpFaultNames)
        if (step.name == name) return step.fault;
    return std::nullopt;
}

// The display's steps; the others are EGL's.
inline bool IsDisplayStep(BringUpFault fault) {
    return fault == BringUpFault::kDeviceBitmap || fault == BringUpFault::kQueryInterface;
}

// The line for a run whose step to fail was never reached: "--fail-egl
// getconfigs: the applet never called eglGetConfigs". Empty for kNone.
inline std::string UnreachedFaultLine(BringUpFault fault) {
    for (const BringUpStep& step : kBringUpFaultNames)
        if (step.fault == fault)
            return "--fail-egl " + std::string(step.name) + ": the applet never " + std::string(step.call);
    return {};
}

// The classes whose create-instance can be refused.
enum class CreateFault { kNone, kDisplay, kGL, kEGL };

// Requests to the shell that can be refused.
struct ShellFaults {
    CreateFault failCreate = CreateFault::kNone;
    uint64_t failTimer = 0;        // the Nth timer request (1-based) fails; 0: none
    uint64_t failResource = 0;     // the Nth resource bitmap request finds nothing; 0: none
};

}  // namespace hsim
