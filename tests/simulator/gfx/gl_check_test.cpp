// The checking GL table alone, over a table that records what reaches it and
// a memory of a few known blocks: which calls are skipped, with which line,
// and how GL's errors are reported and handed back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/log.h"
#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_check.h"
#include "gfx/base/null_gl.h"

namespace hsim {
namespace {

// It has to be global: the functions put into the GL table below are lambdas without captures, so
// this is the one place they can record anything for a test to read.
struct Reached {
    int draws = 0;
    int uploads = 0;
    std::vector<GLenum> errors;  // what the real glGetError gives next, in turn
};
Reached gReached;

// Takes errors from the front, so each queued one is given once and an empty queue gives
// GL_NO_ERROR, as a GL with a single pending error at a time would.
GLenum NextError() {
    if (gReached.errors.empty()) return GL_NO_ERROR;
    const GLenum error = gReached.errors.front();
    gReached.errors.erase(gReached.errors.begin());
    return error;
}

// Blocks the applet may hand GL.
class FakeMemory final : public AppletMemory {
public:
    // A range must lie wholly in one block. The bytes wanted are compared with the bytes left
    // after p, so no end address is computed from a huge count. With the 36-byte block, 36 bytes
    // from byte 12 fail because only 24 are left.
    bool Contains(const void* begin, size_t bytes) const override {
        const auto* p = static_cast<const uint8_t*>(begin);
        for (const auto& [block, size] : blocks)
            if (p >= block && p <= block + size && bytes <= static_cast<size_t>(block + size - p)) return true;
        return false;
    }
    // A fixed text with its leading space, so the expected lines can end in " at fake.so+0x10"
    // whatever the real call stack is.
    std::string Backtrace() const override { return " at fake.so+0x10"; }
    std::vector<std::pair<const uint8_t*, size_t>> blocks;
};

// A test calls through gl_, the checker's table, which passes accepted calls on to real_, the
// recording one. What got through is read from gReached, what was said from the log, and the
// counts from the process-wide checker.
class GLCheckTest : public ::testing::Test {
protected:
    // The table-driven tests also call this by hand before each case, so it must set everything a
    // case can change, not only what gtest's single call needs.
    void SetUp() override {
        gReached = Reached{};
        // Starts from the table of functions that do nothing; only the entries a test observes or
        // needs an answer from are replaced below.
        real_ = NullGLTable();
        real_.glDrawArrays = [](GLenum, GLint, GLsizei) { ++gReached.draws; };
        real_.glDrawElements = [](GLenum, GLsizei, GLenum, const void*) { ++gReached.draws; };
        real_.glTexImage2D = [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {
            ++gReached.uploads;
        };
        real_.glCompressedTexImage2D = [](GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*) {
            ++gReached.uploads;
        };
        real_.glGetIntegerv = [](GLenum pname, GLint* data) {
            // A small limit lets the size cases meet it exactly at 64. Other queries leave the
            // caller's value untouched.
            if (pname == GL_MAX_TEXTURE_SIZE) *data = 64;
        };
        real_.glGetError = NextError;
        // GL refuses a vertex size of 5, and keeps the array it had.
        real_.glVertexPointer = [](GLint size, GLenum, GLsizei, const void*) {
            // Like GL, the call returns nothing; the refusal is visible only to whoever asks
            // glGetError next.
            if (size == 5) gReached.errors.push_back(GL_INVALID_VALUE);
        };
        GLCheck::Fill(&gl_);
        GLCheck::SetTarget(&real_);
        // The two blocks are the only memory the checker may accept, so an address such as 0x10
        // lies outside both and stands for a wild pointer.
        memory_.blocks = {{block_, sizeof block_}, {data_, sizeof data_}};
        GLCheck::Process().SetMemory(&memory_);
        Log::Get().SetQuiet(true);
        Log::Get().SetCapture(true);
        // The expected lines contain "in frame 7", so the number has to be set before any call is
        // made.
        Log::Get().SetFrame(7);
    }
    // The checker and the log outlive the fixture, so both are put back here; otherwise a captured
    // log or a frame number would carry over into other tests.
    void TearDown() override {
        ResetGfxState();
        Log::Get().SetCapture(false);
        Log::Get().SetQuiet(false);
        Log::Get().SetFrame(0);
    }
    // Joins the captured lines so one search covers them all; an empty result means the checker
    // said nothing.
    std::string Said() const {
        std::string all;
        for (const std::string& line : Log::Get().Captured()) all += line + "\n";
        return all;
    }

    GLInterfaceOps real_{};
    GLInterfaceOps gl_{};
    FakeMemory memory_;
    // 36 bytes: three vertices of three GL_FIXED; 12 bytes of other data.
    alignas(8) uint8_t block_[36] = {};
    // Serves as texture coordinates, indices and texels in turn; its 12 bytes are the limit that
    // the sizes in those cases are chosen against.
    alignas(8) uint8_t data_[12] = {};
};

TEST_F(GLCheckTest, DrawsReadOnlyTheApplet_sMemory) {
    // One sequence of calls, whether a draw gets through, and a part of the line expected. The
    // line is matched as a substring because the full text can hold an address that changes from
    // run to run.
    struct Case {
        const char* name;
        std::function<void(const GLInterfaceOps&, uint8_t* block, uint8_t* data)> calls;
        bool reached;
        const char* line;  // in what the checker says; empty: nothing
    };
    const Case cases[] = {
        {"three vertices in their block",
         [](auto& gl, uint8_t* b, uint8_t*) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             gl.glDrawArrays(GL_TRIANGLES, 0, 3);
         },
         true, ""},
        {"a fourth vertex past the block",
         [](auto& gl, uint8_t* b, uint8_t*) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             // Vertices 1 to 3 are read: 36 bytes from byte 12, while the block has only 24 left
             // there.
             gl.glDrawArrays(GL_TRIANGLES, 1, 3);
         },
         false,
         "gl-check: glDrawArrays(GL_TRIANGLES, 1, 3) in frame 7: the vertex array (3 x GL_FIXED, stride 0, at "},
        {"a stride that runs past the block",
         [](auto& gl, uint8_t* b, uint8_t*) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             // The last vertex begins at 2 x 16 = 32 and takes 12 bytes, so the read ends at byte
             // 44. The last stride is not counted in full, which would give 48.
             gl.glVertexPointer(3, GL_FIXED, 16, b);
             gl.glDrawArrays(GL_TRIANGLES, 0, 3);
         },
         false, "read for vertices 0 to 2 (44 bytes from byte 0) is not the applet's memory; the call is skipped "
                "at fake.so+0x10"},
        {"a disabled array is not read",
         [](auto& gl, uint8_t* b, uint8_t*) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             // The pointer is bad but the colour array is never enabled, so GL would not read it
             // and the draw must pass.
             gl.glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(0x10));
             gl.glDrawArrays(GL_TRIANGLES, 0, 3);
         },
         true, ""},
        {"an enabled colour array elsewhere",
         [](auto& gl, uint8_t* b, uint8_t*) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glEnableClientState(GL_COLOR_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             // The same pointer as in the case before, now with its array enabled, which is what
             // makes the draw fail.
             gl.glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(0x10));
             gl.glDrawArrays(GL_TRIANGLES, 0, 3);
         },
         false, "the color array (4 x GL_UNSIGNED_BYTE, stride 0, at 0x10)"},
        {"texture coordinates of the second unit past their block",
         [](auto& gl, uint8_t* b, uint8_t* d) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             gl.glClientActiveTexture(GL_TEXTURE1);
             gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
             gl.glTexCoordPointer(2, GL_FIXED, 0, d);  // 12 bytes: one and a half pairs
             // Unit 0 is selected again before the draw, so the check has to look at each unit's
             // own array and not just at the currently selected one.
             gl.glClientActiveTexture(GL_TEXTURE0);
             gl.glDrawArrays(GL_TRIANGLES, 0, 3);
         },
         false, "the texture coordinate array (2 x GL_FIXED"},
        {"a pointer GL refused leaves the array as it was",
         [](auto& gl, uint8_t* b, uint8_t*) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             // If the checker recorded this pointer despite GL's error, the next draw would be
             // skipped for 0x10. It must go through, and the only line is the one about the error.
             gl.glVertexPointer(5, GL_FIXED, 0, reinterpret_cast<const void*>(0x10));
             gl.glDrawArrays(GL_TRIANGLES, 0, 3);
         },
         true, "glVertexPointer(5, GL_FIXED, 0, 0x10) in frame 7 gave GL_INVALID_VALUE at fake.so+0x10"},
        {"indices within the arrays",
         [](auto& gl, uint8_t* b, uint8_t* d) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             // The order of indices does not matter, only their range: 0 to 2 needs 36 bytes,
             // exactly the block.
             d[0] = 2, d[1] = 0, d[2] = 1;
             gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, d);
         },
         true, ""},
        {"an index past the arrays",
         [](auto& gl, uint8_t* b, uint8_t* d) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             const GLushort indices[] = {0, 1, 3};
             // Copied as bytes into data_, since the indices themselves must also lie in the
             // applet's memory; a local array would be refused for that reason instead.
             std::copy_n(reinterpret_cast<const uint8_t*>(indices), sizeof indices, d);
             // Three indices, but the highest is 3, so four vertices of 12 bytes are needed: 48
             // against 36.
             gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, d);
         },
         false, "read for vertices 0 to 3 (48 bytes from byte 0)"},
        {"indices past their own block",
         [](auto& gl, uint8_t* b, uint8_t* d) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             // Seven indices of two bytes are 14, more than the 12 in data_, so the draw is
             // refused on the index block before any index value matters.
             gl.glDrawElements(GL_TRIANGLES, 7, GL_UNSIGNED_SHORT, d);
         },
         false, "the 14 bytes of indices at "},
        {"indices GL refuses by type or count are left to GL",
         [](auto& gl, uint8_t* b, uint8_t*) {
             gl.glEnableClientState(GL_VERTEX_ARRAY);
             gl.glVertexPointer(3, GL_FIXED, 0, b);
             // GL_FLOAT is no index type and a count of -1 gives no size, so there is no range to
             // check. Both calls reach the real table in spite of the pointer 0x10.
             gl.glDrawElements(GL_TRIANGLES, 3, GL_FLOAT, reinterpret_cast<const void*>(0x10));
             gl.glDrawElements(GL_TRIANGLES, -1, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(0x10));
         },
         true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs an empty log, zero counts and no arrays enabled, so the fixture is set
        // up anew; the matching TearDown ends the loop body.
        SetUp();
        gl_.glDrawArrays(GL_POINTS, 0, 0);  // nothing enabled: nothing to check
        // The draw just made reaches the real table too, and would otherwise count as the case's
        // own.
        gReached.draws = 0;
        c.calls(gl_, block_, data_);
        // More than zero rather than exactly one, because the case of refused indices lets two
        // draws through.
        EXPECT_EQ(gReached.draws > 0, c.reached);
        // A refused case must skip exactly one call, so the setup calls before the draw may not be
        // counted as skipped.
        EXPECT_EQ(GLCheck::Process().Skipped(), c.reached ? 0u : 1u);
        // An empty line demands complete silence, not merely the absence of some text.
        if (*c.line)
            EXPECT_NE(Said().find(c.line), std::string::npos) << Said();
        else
            EXPECT_EQ(Said(), "");
        TearDown();
    }
}

TEST_F(GLCheckTest, TextureUploadsWithinTheLimitAndTheirData) {
    struct Case {
        const char* name;
        std::function<void(const GLInterfaceOps&, uint8_t* data)> calls;
        bool reached;
        const char* line;
    };
    const Case cases[] = {
        {"2x2 RGB with rows aligned to 4: 14 of 12 bytes",
         [](auto& gl, uint8_t* d) { gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, d); },
         false, "its 14 bytes of data at "},
        {"2x2 RGB with rows aligned to 1: 12 bytes",
         [](auto& gl, uint8_t* d) {
             // Without row padding, two rows of 2 x 3 bytes take 12, just what data_ holds. At the
             // default alignment of 4 the first row is padded to 8 and the total is 8 + 6 = 14.
             gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
             gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, d);
         },
         true, ""},
        {"a 565 texel is two bytes: 3x2 in 12",
         [](auto& gl, uint8_t* d) {
             // The texels alone would fit in 12 bytes, but the first row of 6 is padded to 8 and
             // the last is not, giving 8 + 6 = 14.
             gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, d);
         },
         false, "its 14 bytes"},
        {"wider than GL_MAX_TEXTURE_SIZE",
         [](auto& gl, uint8_t*) {
             // There is no data to check here, so only the size can cause the refusal. The width
             // is the largest a GLint holds, and the check must come out right without the size
             // overflowing.
             gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2147483647, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         },
         false,
         "glTexImage2D(GL_TEXTURE_2D, 0, 6408, 2147483647, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, (nil)) in frame 7: "
         "2147483647x1 is more than GL_MAX_TEXTURE_SIZE (64); the call is skipped at fake.so+0x10"},
        {"no data: an empty texture of a size GL takes",
         [](auto& gl, uint8_t*) {
             // A side of exactly 64 equals the limit and is still allowed. A null pointer asks GL
             // for storage without reading anything.
             gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         },
         true, ""},
        {"a negative size is left to GL",
         [](auto& gl, uint8_t*) {
             // A negative size gives no byte count, so the bad pointer is not checked and GL is
             // left to report the error itself.
             gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -1, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             reinterpret_cast<const void*>(0x10));
         },
         true, ""},
        {"compressed data larger than its block",
         [](auto& gl, uint8_t* d) { gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8B90, 4, 4, 0, 13, d); },
         false, "its 13 bytes of data"},
        {"compressed data within its block",
         [](auto& gl, uint8_t* d) { gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8B90, 4, 4, 0, 12, d); }, true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.calls(gl_, data_);
        // Each case makes a single upload, so the count is exact here.
        EXPECT_EQ(gReached.uploads, c.reached ? 1 : 0);
        if (*c.line)
            EXPECT_NE(Said().find(c.line), std::string::npos) << Said();
        else
            EXPECT_EQ(Said(), "");
        TearDown();
    }
}

TEST_F(GLCheckTest, ErrorsAreSaidOncePerFunctionAndFrameAndHandedToTheApplet) {
    // The error is queued before the call, so it is what the checker finds when it asks the real
    // glGetError after glEnable.
    auto bad = [&] {
        gReached.errors.push_back(GL_INVALID_ENUM);
        gl_.glEnable(0x1234);
    };
    bad();
    bad();
    gReached.errors.push_back(GL_INVALID_OPERATION);
    // Another function in the same frame gets a line of its own, although glEnable has already
    // been reported.
    gl_.glPopMatrix();
    // The applet's glGetError gives the first error it has not seen, once.
    EXPECT_EQ(gl_.glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // Three errors came in, but only the first was held for the applet; the later two are logged
    // or counted and not handed over.
    EXPECT_EQ(gl_.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A new frame lets the same function be reported again.
    Log::Get().SetFrame(8);
    bad();
    const std::vector<std::string> expected = {
        "gl-check: glEnable(0x1234) in frame 7 gave GL_INVALID_ENUM at fake.so+0x10",
        "gl-check: glPopMatrix() in frame 7 gave GL_INVALID_OPERATION at fake.so+0x10",
        "gl-check: glEnable(0x1234) in frame 8 gave GL_INVALID_ENUM at fake.so+0x10",
    };
    EXPECT_EQ(Log::Get().Captured(), expected);
    // Every error is counted, including the second glEnable of frame 7 that got no line: four
    // errors, three lines.
    EXPECT_EQ(GLCheck::Process().Errors(), 4u);
    // Reading the earlier error made room, so the one from frame 8 is now held for the applet.
    EXPECT_EQ(gl_.glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(GLCheckTest, WithoutMemoryEveryPointerIsRefused) {
    // Replaces the memory given in SetUp. The pointer used below is into block_, which would pass
    // with that memory, so the refusal comes from its absence alone.
    GLCheck::Process().SetMemory(nullptr);
    gl_.glEnableClientState(GL_VERTEX_ARRAY);
    gl_.glVertexPointer(3, GL_FIXED, 0, block_);
    gl_.glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(gReached.draws, 0);
    EXPECT_EQ(GLCheck::Process().Skipped(), 1u);
}

}  // namespace
}  // namespace hsim
