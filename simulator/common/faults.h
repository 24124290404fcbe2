// Faults a run can be told to produce, each the way a handset produces it:
// a platform request the applet makes is refused. They let a run show how
// the applet copes with each failure it must survive.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
    kDeviceBitmap,         // the display's device bitmap is refused
    kQueryInterface,       // the device bitmap refuses its view
    kCreateWindowSurface,  // eglCreateWindowSurface gives EGL_NO_SURFACE
    kCreateContext,        // eglCreateContext gives EGL_NO_CONTEXT
    kMakeCurrent,          // eglMakeCurrent gives EGL_FALSE
};

// The names on the command line, in bring-up order.
inline constexpr std::array<std::pair<std::string_view, BringUpFault>, 8> kBringUpFaultNames = {{
    {"getdisplay", BringUpFault::kGetDisplay},
    {"initialize", BringUpFault::kInitialize},
    {"getconfigs", BringUpFault::kGetConfigs},
    {"devicebitmap", BringUpFault::kDeviceBitmap},
    {"queryinterface", BringUpFault::kQueryInterface},
    {"createwindowsurface", BringUpFault::kCreateWindowSurface},
    {"createcontext", BringUpFault::kCreateContext},
    {"makecurrent", BringUpFault::kMakeCurrent},
}};

inline std::optional<BringUpFault> BringUpFaultNamed(std::string_view name) {
    for (const auto& [n, fault] : kBringUpFaultNames)
        if (n == name) return fault;
    return std::nullopt;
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
