// The counting GL table alone, over a table that records what reaches it.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/gl_stats.h"

namespace hsim {
namespace {

struct Reached {
    std::vector<GLenum> clears;
    std::vector<long long> texImage;  // the nine arguments of the last call
    GLenum error = GL_INVALID_VALUE;
};
Reached gReached;

class GLStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gReached = Reached{};
        real_.glClear = [](GLbitfield mask) { gReached.clears.push_back(mask); };
        real_.glDrawArrays = [](GLenum, GLint, GLsizei) {};
        real_.glDrawElements = [](GLenum, GLsizei, GLenum, const void*) {};
        real_.glGetError = []() -> GLenum { return gReached.error; };
        real_.glTexImage2D = [](GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                                GLenum format, GLenum type, const void* pixels) {
            gReached.texImage = {target, level, internal, w, h, border, format, type,
                                 static_cast<long long>(reinterpret_cast<intptr_t>(pixels))};
        };
        GLStats::FillCountingTable(&counting_);
        GLStats::SetTarget(&stats_, &real_);
    }
    void TearDown() override { GLStats::SetTarget(nullptr, nullptr); }

    GLInterfaceOps real_{};
    GLInterfaceOps counting_{};
    GLStats stats_;
};

TEST_F(GLStatsTest, CountsByFunctionAndFrameAndPassesEverythingThrough) {
    counting_.glClear(GL_COLOR_BUFFER_BIT);
    counting_.glClear(GL_DEPTH_BUFFER_BIT);
    int pixels = 0;
    counting_.glTexImage2D(GL_TEXTURE_2D, 1, GL_RGB, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, &pixels);
    EXPECT_EQ(counting_.glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    stats_.EndFrame();
    counting_.glClear(GL_COLOR_BUFFER_BIT);
    stats_.EndFrame();

    EXPECT_EQ(gReached.clears, (std::vector<GLenum>{GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_COLOR_BUFFER_BIT}));
    EXPECT_EQ(gReached.texImage,
              (std::vector<long long>{GL_TEXTURE_2D, 1, GL_RGB, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                      static_cast<long long>(reinterpret_cast<intptr_t>(&pixels))}));
    EXPECT_EQ(stats_.Frames(), 2u);
    EXPECT_EQ(stats_.TotalCalls("glClear"), 3u);
    EXPECT_EQ(stats_.LastFrameCalls("glClear"), 1u);
    EXPECT_EQ(stats_.TotalCalls("glTexImage2D"), 1u);
    EXPECT_EQ(stats_.LastFrameCalls("glTexImage2D"), 0u);
    EXPECT_EQ(stats_.TotalCalls("glViewport"), 0u);
}

TEST_F(GLStatsTest, TrianglesByPrimitive) {
    struct Case {
        GLenum mode;
        GLsizei count;
        uint64_t triangles;
    };
    const Case cases[] = {
        {GL_TRIANGLES, 6, 2},      {GL_TRIANGLES, 7, 2},       {GL_TRIANGLE_STRIP, 5, 3},
        {GL_TRIANGLE_FAN, 4, 2},   {GL_TRIANGLE_STRIP, 2, 0},  {GL_TRIANGLE_FAN, 1, 0},
        {GL_LINES, 6, 0},
        {GL_POINTS, 9, 0},         {GL_TRIANGLES, 0, 0},       {GL_TRIANGLES, -3, 0},
    };
    for (const Case& c : cases) {
        for (bool elements : {false, true}) {
            if (elements)
                counting_.glDrawElements(c.mode, c.count, GL_UNSIGNED_SHORT, nullptr);
            else
                counting_.glDrawArrays(c.mode, 0, c.count);
            stats_.EndFrame();
            EXPECT_EQ(stats_.LastFrameTriangles(), c.triangles)
                << "mode 0x" << std::hex << c.mode << std::dec << " count " << c.count << (elements ? " elements" : " arrays");
        }
    }
}

TEST_F(GLStatsTest, WithoutATargetCallsStillGoThrough) {
    GLStats::SetTarget(nullptr, &real_);
    counting_.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gReached.clears.size(), 1u);
    EXPECT_EQ(stats_.TotalCalls("glClear"), 0u);
}

}  // namespace
}  // namespace hsim
