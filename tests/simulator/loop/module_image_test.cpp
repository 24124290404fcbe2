// A module's writable data captured and put back.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "loop/module_library.h"

namespace hsim {
namespace {

// RTLD_NOLOAD finds a module only if it is already loaded, so looking never loads a second one;
// otherwise the result is null. Closing the handle drops just the count this dlopen added, and the
// symbol stays valid while the ModuleLibrary keeps the module loaded.
template <typename T>
T Find(const char* name) {
    void* handle = dlopen(STATE_MODULE, RTLD_NOW | RTLD_NOLOAD);
    void* symbol = handle ? dlsym(handle, name) : nullptr;
    if (handle) dlclose(handle);
    return reinterpret_cast<T>(symbol);
}

// True only if all the bytes lie in one range, whose end is exclusive; a stretch across two
// adjoining ranges counts as outside.
bool Inside(const std::vector<ModuleLibrary::Range>& ranges, const void* p, size_t bytes) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (const auto& r : ranges)
        if (at >= r.begin && at + bytes <= r.end) return true;
    return false;
}

TEST(ModuleImageTest, TheWritableRangesHoldDataAndZeroedDataButNotRelocatedConstants) {
    std::string error;
    auto library = ModuleLibrary::Open(STATE_MODULE, &error);
    ASSERT_TRUE(library) << error;
    const auto counter = Find<int* (*)()>("StateCounter");
    const auto zeroed = Find<uint8_t* (*)()>("StateZeroed");
    const auto names = Find<const char* const* (*)()>("StateNames");
    ASSERT_TRUE(counter && zeroed && names);
    const auto& ranges = library->WritableRanges();
    EXPECT_TRUE(Inside(ranges, counter(), sizeof(int)));
    EXPECT_TRUE(Inside(ranges, zeroed(), 3 * 4096));
    // The table holds pointers that the loader fills in and then makes read-only, so it has to
    // stay out of the ranges that are written back.
    EXPECT_FALSE(Inside(ranges, names(), sizeof(char*)));
    // Every range can be written: nothing read-only is in them.
    for (const auto& r : ranges) {
        // The volatile access keeps both the read and the write-back in the program; a read-only
        // page would end the test with a fault here.
        auto* p = reinterpret_cast<volatile uint8_t*>(r.begin);
        const uint8_t keep = *p;
        *p = keep;
    }
}

TEST(ModuleImageTest, ARestoredImagePutsBackEveryByteAsCaptured) {
    std::string error;
    auto library = ModuleLibrary::Open(STATE_MODULE, &error);
    ASSERT_TRUE(library) << error;
    int* counter = Find<int* (*)()>("StateCounter")();
    uint8_t* zeroed = Find<uint8_t* (*)()>("StateZeroed")();
    *counter = 41;
    std::memset(zeroed, 0x11, 100);
    const ModuleImage image = library->Capture();
    EXPECT_GE(image.Bytes(), sizeof(int) + 3 * 4096);
    *counter = 99;
    std::memset(zeroed, 0x77, 3 * 4096);
    ASSERT_TRUE(library->Restore(image, &error)) << error;
    EXPECT_EQ(*counter, 41);
    EXPECT_EQ(zeroed[0], 0x11);
    EXPECT_EQ(zeroed[99], 0x11);
    // Bytes from 100 on were 0 at the capture and 0x77 before the restore, so zeros have to be put
    // back like any other value.
    EXPECT_EQ(zeroed[100], 0);
    EXPECT_EQ(zeroed[3 * 4096 - 1], 0);
}

TEST(ModuleImageTest, AnImageOfOtherRangesIsRefusedWithTheReason) {
    std::string error;
    auto library = ModuleLibrary::Open(STATE_MODULE, &error);
    ASSERT_TRUE(library) << error;
    ModuleImage image = library->Capture();
    ASSERT_FALSE(image.pieces.empty());
    // Moved by 16 bytes, the first piece no longer lies where the module's range does. The counter
    // is set to 7 after the capture, so finding 7 at the end shows that the refusal did not write
    // the older value back.
    image.pieces[0].at += 16;
    int* counter = Find<int* (*)()>("StateCounter")();
    *counter = 7;
    EXPECT_FALSE(library->Restore(image, &error));
    EXPECT_EQ(error, "the module's data is not where it was when the state was taken (the module was loaded again)");
    EXPECT_EQ(*counter, 7);
}

}  // namespace
}  // namespace hsim
