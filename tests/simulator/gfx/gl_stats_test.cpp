// The counting GL table alone, over a table that records what reaches it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_stats.h"

namespace hsim {
namespace {

// Calls the counting table directly and checks two things: what arrives at the table beneath it,
// and what the printed report says. The fixture joins counting_ to stats_ and real_, whose lambdas
// write to the global gReached because plain function pointers cannot carry fixture state. The
// tests make calls through counting_, close each frame with EndFrame, and parse the report text
// back with Read.
struct Reached {
    std::vector<GLenum> clears;
    std::vector<long long> texImage;  // the nine arguments of the last call
    // Not zero, so an entry that dropped the real return value and gave 0 would show up in the
    // test.
    GLenum error = GL_INVALID_VALUE;
};
Reached gReached;

// The --gl-stats report as a reader sees it: the frame count, and for each
// row (a function, "all" or "triangles") its last-frame and total figures.
struct Report {
    unsigned long long frames = 0;
    std::map<std::string, std::pair<unsigned long long, unsigned long long>> rows;
    // An absent row reads as 0, so a test that cares whether the row exists must look in rows
    // itself.
    unsigned long long Last(const std::string& row) const { return rows.contains(row) ? rows.at(row).first : 0; }
    unsigned long long Total(const std::string& row) const { return rows.contains(row) ? rows.at(row).second : 0; }
};

// Print writes only to a FILE*, so a memory stream catches its text, which is then parsed line by
// line.
Report Read(const GLStats& stats) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    stats.Print(out);
    // Closing flushes the stream and settles text and size; neither can be relied on before this.
    std::fclose(out);
    std::istringstream lines(std::string(text, size));
    // The stream's buffer belongs to the caller. The string above has already copied it.
    std::free(text);
    Report report;
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(std::sscanf(line.c_str(), "GL calls over %llu frames", &report.frames), 1) << line;
    std::getline(lines, line);  // the column heads
    for (std::string name; std::getline(lines, line);) {
        std::istringstream words(line);
        double perFrame = 0;
        unsigned long long last = 0, total = 0;
        // Splits on white space, so a row name must be a single word. perFrame is read only to get
        // past its column.
        words >> name >> perFrame >> last >> total;
        report.rows[name] = {last, total};
    }
    return report;
}

class GLStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The global outlives each fixture, so calls recorded by an earlier test must be dropped.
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
        GLStats::Fill(&counting_);
        GLStats::SetTarget(&stats_, &real_);
    }
    // SetTarget was handed the addresses of fixture members, so the reset has to come before they
    // are destroyed.
    void TearDown() override { ResetGfxState(); }

    GLInterfaceOps real_{};
    GLInterfaceOps counting_{};
    GLStats stats_;
};

TEST_F(GLStatsTest, CountsByFunctionAndFrameAndPassesEverythingThrough) {
    counting_.glClear(GL_COLOR_BUFFER_BIT);
    counting_.glClear(GL_DEPTH_BUFFER_BIT);
    int pixels = 0;
    // Width and height differ, so an entry that swapped them would fail the comparison of
    // arguments.
    counting_.glTexImage2D(GL_TEXTURE_2D, 1, GL_RGB, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, &pixels);
    EXPECT_EQ(counting_.glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    // The first frame holds four calls: two glClear, one glTexImage2D and one glGetError. The
    // second holds one glClear, so "all" ends at 5 in total and 1 for the last frame.
    stats_.EndFrame();
    counting_.glClear(GL_COLOR_BUFFER_BIT);
    stats_.EndFrame();

    EXPECT_EQ(gReached.clears, (std::vector<GLenum>{GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_COLOR_BUFFER_BIT}));
    EXPECT_EQ(gReached.texImage,
              (std::vector<long long>{GL_TEXTURE_2D, 1, GL_RGB, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                      static_cast<long long>(reinterpret_cast<intptr_t>(&pixels))}));
    const Report report = Read(stats_);
    EXPECT_EQ(report.frames, 2u);
    EXPECT_EQ(report.Total("glClear"), 3u);
    EXPECT_EQ(report.Last("glClear"), 1u);
    EXPECT_EQ(report.Total("glTexImage2D"), 1u);
    EXPECT_EQ(report.Last("glTexImage2D"), 0u);
    EXPECT_EQ(report.Total("glGetError"), 1u);
    EXPECT_FALSE(report.rows.contains("glViewport")) << "a function never called has no row";
    EXPECT_EQ(report.Total("all"), 5u);
    EXPECT_EQ(report.Last("all"), 1u);
    EXPECT_EQ(stats_.LastFrameCallsAll(), 1u);
}

TEST_F(GLStatsTest, TrianglesByPrimitive) {
    struct Case {
        GLenum mode;
        GLsizei count;
        uint64_t triangles;
    };
    // A list gives count / 3, rounded down: 7 vertices make 2. Strips and fans give count - 2, so
    // 5 make 3, and fewer than 3 make none. Lines and points add nothing, and a negative count
    // must give 0 rather than wrap in the unsigned total.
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
            // Ending the frame after each draw makes the last-frame figure that draw's alone.
            stats_.EndFrame();
            EXPECT_EQ(Read(stats_).Last("triangles"), c.triangles)
                << "mode 0x" << std::hex << c.mode << std::dec << " count " << c.count << (elements ? " elements" : " arrays");
        }
    }
}

TEST_F(GLStatsTest, WithoutATargetCallsStillGoThrough) {
    // No stats object, but still a real table: counting stops while forwarding goes on.
    GLStats::SetTarget(nullptr, &real_);
    counting_.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gReached.clears.size(), 1u);
    EXPECT_FALSE(Read(stats_).rows.contains("glClear"));
}

}  // namespace
}  // namespace hsim
