// The objects hsim hands the applet live in the object arena, at the same
// addresses in every process that makes them in the same order.
#include "objects/object_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <sstream>
#include <string>

#include "objects/arena.h"
#include "objects/bitmap.h"
#include "support/run_tool.h"

namespace hsim {
namespace {

bool InArena(const void* p, size_t bytes) {
    const Arena& arena = ObjectMemory();
    const auto at = reinterpret_cast<uintptr_t>(p);
    return at >= arena.Base() && at + bytes <= arena.Base() + arena.Used();
}

// Makes a bitmap and a view of it; their addresses and the view's pixels.
std::string MakeSome(Bitmap** bitmap, DibView** view) {
    *bitmap = CreateBitmap(16, 9);
    void* out = nullptr;
    (*bitmap)->ops->QueryInterface(*bitmap, PF_IID_DIB, &out);
    *view = static_cast<DibView*>(out);
    std::ostringstream text;
    text << *bitmap << " " << *view << " " << static_cast<void*>((*view)->pixels);
    return text.str();
}

TEST(ObjectMemoryTest, ObjectsAndTheirPixelsAreInTheObjectArena) {
    if (sizeof(void*) == 8) {
        EXPECT_TRUE(ObjectMemory().AtFixedPlace());
    }
    Bitmap* bitmap;
    DibView* view;
    MakeSome(&bitmap, &view);
    EXPECT_TRUE(InArena(bitmap, sizeof(Bitmap)));
    EXPECT_TRUE(InArena(view, sizeof(DibView)));
    EXPECT_TRUE(InArena(view->pixels - (9 - 1) * 48, 9 * 48));
    const size_t used = ObjectMemory().Used();
    view->ops->Release(view);
    bitmap->ops->Release(bitmap);
    // Both gone, and their memory with them (they were the arena's top).
    EXPECT_LT(ObjectMemory().Used(), used);
}

// Run once more in a fresh process of its own: what a second process makes
// lands where this one's did.
TEST(ObjectMemoryTest, AnotherProcessMakesTheSameObjectsAtTheSameAddresses) {
    Bitmap* bitmap;
    DibView* view;
    const std::string here = MakeSome(&bitmap, &view);
    if (std::getenv("HSIM_OBJECT_ADDRESSES")) {
        std::printf("addresses: %s\n", here.c_str());
        return;
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const tooltest::Run there = tooltest::RunShell(
        "HSIM_OBJECT_ADDRESSES=1 " + tooltest::ShellQuote(self) +
        " --gtest_filter=ObjectMemoryTest.AnotherProcessMakesTheSameObjectsAtTheSameAddresses 2>&1");
    ASSERT_EQ(there.status, 0) << there.output;
    EXPECT_NE(there.output.find("addresses: " + here + "\n"), std::string::npos)
        << "here: " << here << "\nthere:\n" << there.output;
    view->ops->Release(view);
    bitmap->ops->Release(bitmap);
}

}  // namespace
}  // namespace hsim
