// The platform's objects as a 32-bit applet sees them: every pointer and
// table entry is 4 bytes. platform/platform.h pins its layouts for the
// host's pointer size; these are pinned for the handset's, and hold on any
// host. The tables' lengths come from the same lists as the host's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace hsim::arm {

using Address = uint32_t;

struct UtilityTable32 {
    Address alloc, tag, free, debugPrint, wideFormat, random;
};

// Every interface object: its table first.
struct Object32 {
    Address ops;
};

struct DibView32 {
    Address ops;
    Address pixels;
    uint16_t width;
    uint16_t height;
    int16_t pitch;
    uint8_t depth;
};

// Entries of each table: the base entries, then the kind's own.
inline constexpr uint32_t kModuleEntries = 4;
inline constexpr uint32_t kAppletEntries = 3;
inline constexpr uint32_t kShellEntries = 6;
inline constexpr uint32_t kDisplayEntries = 5;
inline constexpr uint32_t kBitmapEntries = 3;
inline constexpr uint32_t kViewEntries = 3;
inline constexpr uint32_t kGLEntries = 3 + PF_GL_FUNCTION_COUNT;
inline constexpr uint32_t kEGLEntries = 3 + PF_EGL_FUNCTION_COUNT;

static_assert(sizeof(UtilityTable32) == 24 && offsetof(UtilityTable32, debugPrint) == 12 &&
                  offsetof(UtilityTable32, random) == 20,
              "utility table: six 4-byte entries in the header's order");
static_assert(sizeof(UtilityTable) / sizeof(void (*)(void)) == sizeof(UtilityTable32) / 4,
              "utility table: as many entries as the host's");
static_assert(sizeof(ModuleOps) / sizeof(void (*)(void)) == kModuleEntries, "module table");
static_assert(sizeof(AppletOps) / sizeof(void (*)(void)) == kAppletEntries, "applet table");
static_assert(sizeof(ShellOps) / sizeof(void (*)(void)) == kShellEntries, "shell table");
static_assert(sizeof(DisplayOps) / sizeof(void (*)(void)) == kDisplayEntries, "display table");
static_assert(sizeof(BitmapOps) / sizeof(void (*)(void)) == kBitmapEntries, "bitmap table");
static_assert(sizeof(DibViewOps) / sizeof(void (*)(void)) == kViewEntries, "view table");
static_assert(sizeof(GLInterfaceOps) / sizeof(void (*)(void)) == kGLEntries, "GL table");
static_assert(sizeof(EGLInterfaceOps) / sizeof(void (*)(void)) == kEGLEntries, "EGL table");
static_assert(offsetof(DibView32, pixels) == 4 && offsetof(DibView32, width) == 8 &&
                  offsetof(DibView32, height) == 10 && offsetof(DibView32, pitch) == 12 &&
                  offsetof(DibView32, depth) == 14 && sizeof(DibView32) == 16,
              "view: the 32-bit layout");
// The device-information record and Rect hold no pointer: the same bytes.
static_assert(sizeof(DeviceInfo) == 64 && sizeof(Rect) == 8, "pointer-free records");

// Where things lie in the applet's 32-bit space. The stack lies apart,
// unmapped memory on both sides of it: a frame that runs off its end
// faults there as a stack overflow, and never reaches the objects or the
// module. The image, objects and heap are where a state's addresses point;
// they keep their places.
inline constexpr Address kThunkBase = 0x00001000;   // the host functions
inline constexpr uint32_t kThunkBytes = 0x1000;
inline constexpr Address kImageBase = 0x00010000;   // the module
inline constexpr uint32_t kImageMaxBytes = 64u << 20;
inline constexpr Address kStackBase = 0x0cf00000;   // the stack, 1 MiB down from its top
inline constexpr uint32_t kStackBytes = 1u << 20;
inline constexpr Address kStackTop = kStackBase + kStackBytes;
inline constexpr Address kObjectsBase = 0x0e000000; // objects, tables, strings
inline constexpr uint32_t kObjectsBytes = 16u << 20;
inline constexpr Address kHeapBase = 0x40000000;    // the heap's arena
inline constexpr uint32_t kHeapWindow = 256u << 20;
// The guard gaps: below the stack down to the image's furthest end, above
// it up to the objects.
inline constexpr Address kStackGuardLow = kImageBase + kImageMaxBytes;
inline constexpr Address kStackGuardHigh = kObjectsBase;

static_assert(kStackGuardLow + (64u << 20) <= kStackBase, "at least 64 MiB unmapped below the stack");
static_assert(kStackTop + (16u << 20) <= kStackGuardHigh, "at least 16 MiB unmapped above the stack");
static_assert(kObjectsBase + kObjectsBytes <= kHeapBase, "the objects below the heap");

}  // namespace hsim::arm
