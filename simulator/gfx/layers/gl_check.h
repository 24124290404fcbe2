// --gl-check: a GL table whose entries check what the applet asks of GL
// before it reaches the driver. Draw calls read the enabled client arrays
// (and glDrawElements its indices) only where the applet may point GL;
// texture uploads stay within GL_MAX_TEXTURE_SIZE and their data; a call that
// would break either is skipped with one line. After each call GL's error is
// read, reported once per function and frame, and handed back to the applet
// at its next glGetError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "objects/graphics.h"
#include "platform/platform.h"

namespace hsim {

struct StackOptions;

class GLCheck {
public:
    static constexpr int kFunctionCount = PF_GL_FUNCTION_COUNT;
    static constexpr int kTextureUnits = 8;

    // The process's one checker (the GL entries carry no object), in the
    // process's gfx state (gfx/layers/gfx_state.h).
    static GLCheck& Process();

    // The layer: fills the function entries of `ops` with checking entries
    // that go on to the target's real entries.
    static void Fill(GLInterfaceOps* ops);
    // Where checked calls go; null `real`: the checking entries are not in
    // use. Forgets the state of the GL it checked before.
    static void SetTarget(const GLInterfaceOps* real);
    // In an install's GL with `options.check`.
    static bool Configure(const StackOptions& options);
    // What the applet may point GL at; null: every pointer is refused.
    void SetMemory(const AppletMemory* memory) { memory_ = memory; }

    // Calls skipped and GL errors seen since the target was set.
    uint64_t Skipped() const { return skipped_; }
    uint64_t Errors() const { return errors_; }

    // Used by the checking entries.
    struct Array {
        bool enabled = false;
        GLint size = 0;
        GLenum type = 0;
        GLsizei stride = 0;
        const void* pointer = nullptr;
    };
    Array& VertexArray() { return vertex_; }
    Array& ColorArray() { return color_; }
    Array& NormalArray() { return normal_; }
    Array& TexCoordArray() { return texCoord_[static_cast<size_t>(clientUnit_)]; }
    // The array glEnableClientState's `array` names, or null.
    Array* ClientArray(GLenum array);
    void SetClientUnit(GLenum texture);
    void SetUnpackAlignment(GLint alignment) { unpackAlignment_ = alignment; }

    // Checks the arrays a draw reads for vertices [first, last]: empty, or
    // why the call must not go on.
    std::string CheckArrays(uint64_t first, uint64_t last) const;
    // Checks glDrawElements' indices and then the arrays they reach.
    std::string CheckElements(GLsizei count, GLenum type, const void* indices) const;
    // Checks a texture upload of width x height (data of `bytes`, or from
    // format and type when `bytes` is negative).
    std::string CheckTexture(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* data,
                             int64_t bytes);

    // One skipped call: its line, counted.
    void Skip(int function, const std::string& call, const std::string& why);
    // GL's error after a call: reported once per function and frame, kept
    // for the applet.
    void Error(int function, GLenum error, const std::string& call);
    // The applet's glGetError: the error kept for it first.
    GLenum AppletError();

    const GLInterfaceOps* Real() const { return real_; }

    // Whether the checks read what `function`'s pointer argument points at
    // (at the call, or at a later draw for the array pointers) and skip the
    // call that reaches outside the applet's memory.
    static bool ChecksPointerOf(int function);
    // Whether [begin, begin + bytes) is memory the applet may hand GL.
    bool InMemory(const void* begin, uint64_t bytes) const;

private:
    std::string Where() const;

    const GLInterfaceOps* real_ = nullptr;
    const AppletMemory* memory_ = nullptr;
    Array vertex_, color_, normal_;
    std::array<Array, kTextureUnits> texCoord_{};
    int clientUnit_ = 0;
    GLint unpackAlignment_ = 4;
    GLint maxTextureSize_ = 0;  // asked of GL at the first upload
    GLenum kept_ = GL_NO_ERROR;
    // The frame (plus one) each function's error was last reported in.
    std::array<uint64_t, kFunctionCount> errorReported_{};
    std::array<uint64_t, kFunctionCount> skipReported_{};
    uint64_t skipped_ = 0;
    uint64_t errors_ = 0;
};

// "GL_TRIANGLES", "GL_UNSIGNED_SHORT", ... or "0x1234": for the lines.
std::string GLEnumName(GLenum value);

}  // namespace hsim
