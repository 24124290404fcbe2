// GL and EGL objects after their last release: kept on the stray tables so a
// late call is counted, but only so many, the oldest memory used again.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gfx/layers/interface_objects.h"
#include "gfx/layers/stray_calls.h"

namespace hsim {
namespace {

GLInterfaceOps Table() {
    GLInterfaceOps ops{};
    ObjectEntries::Fill(&ops);
    return ops;
}

TEST(InterfaceObjects, AReleasedObjectTakesStrayCallsUntilItsMemoryIsTheOldestKept) {
    static const GLInterfaceOps ops = Table();
    // Whatever earlier objects of the process are kept count towards the
    // cap, so release enough to be sure the first of ours is reused.
    constexpr int kMade = 2 * 4096 + 2;
    std::vector<GLInterface*> released;
    for (int i = 0; i < kMade; ++i) {
        GLInterface* gl = NewGLObject(&ops);
        ASSERT_NE(gl, nullptr);
        released.push_back(gl);
        EXPECT_EQ(gl->ops->Release(gl), 0u);
    }
    // The last one released is still kept: a call through it is counted.
    const uint64_t before = StrayCallCounts().gl;
    GLInterface* last = released.back();
    last->ops->AddRef(last);
    EXPECT_EQ(StrayCallCounts().gl, before + 1);

    // Memory is reused: the objects made did not all get fresh addresses.
    std::vector<GLInterface*> sorted = released;
    std::sort(sorted.begin(), sorted.end());
    const auto distinct = std::unique(sorted.begin(), sorted.end()) - sorted.begin();
    EXPECT_LE(distinct, 4096 + 1);
}

}  // namespace
}  // namespace hsim
