// A shell and display for running the game's logic in-process: GL and EGL
// that draw nothing, no resources, no timers, text dropped.
#pragma once

#include "gfx/base/null_gl.h"
#include "objects/bitmap.h"
#include "platform/platform.h"

namespace demoplan {

// Gives out two objects whose function tables point at static stubs. The callbacks are static, so
// CreateInstance finds the display through self_, which the constructor sets. Both objects live
// inside this one, so it must outlive the pointers that shell() and display() return.
class NullPlatform {
public:
    NullPlatform() : shell_{&kShellOps}, display_{&kDisplayOps} { self_ = this; }
    Shell* shell() { return &shell_; }
    Display* display() { return &display_; }

private:
    // An unknown class id stores null in *out and returns 1.
    static int32_t CreateInstance(Shell*, uint32_t classId, void** out) {
        *out = classId == PF_CLASS_GL    ? static_cast<void*>(hsim::NullGL())
               : classId == PF_CLASS_EGL ? static_cast<void*>(hsim::NullEGL())
               : classId == PF_CLASS_DISPLAY ? static_cast<void*>(&self_->display_)
                                             : nullptr;
        return *out ? 0 : 1;
    }
    static void DeviceInfo(Shell*, void* record) {
        // The leading :: is needed because this method's name hides the type.
        auto* info = static_cast<::DeviceInfo*>(record);
        info->width = 240;
        info->height = 320;
    }
    // Keep the size equal to what DeviceInfo reports.
    static int32_t DeviceBitmap(Display*, Bitmap** out) {
        *out = hsim::CreateBitmap(240, 320);
        return *out ? 0 : 1;
    }

    // Entries are positional and must follow ShellOps' order. The constant counts free nothing, as
    // the objects are members.
    static constexpr ShellOps kShellOps = {
        [](Shell*) -> uint32_t { return 1; }, [](Shell*) -> uint32_t { return 1; }, CreateInstance, DeviceInfo,
        [](Shell*, int32_t, TimerCallback, void*) -> int32_t { return 1; },
        [](Shell*, const char*, uint16_t, uint32_t) -> Bitmap* { return nullptr; }};
    static constexpr DisplayOps kDisplayOps = {
        [](Display*) -> uint32_t { return 1; }, [](Display*) -> uint32_t { return 1; },
        [](Display*, int32_t, const uint16_t*, int32_t, int32_t, int32_t, const Rect*, uint32_t) -> int32_t {
            return 0;
        },
        [](Display*, int32_t) {}, DeviceBitmap};

    // One instance at a time: a newer one redirects CreateInstance to its own display.
    static inline NullPlatform* self_ = nullptr;
    Shell shell_;
    Display display_;
};

}  // namespace demoplan
