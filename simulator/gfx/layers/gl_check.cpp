/*
 * Wraps each GL function in an entry that runs a rule over the arguments, calls the real function
 * only if the rule finds no reason against it, and then reads GL's error. After a void call
 * without an error, a tracking step records the client arrays, client texture unit or unpack
 * alignment it set, and later rules work out from that record which bytes a draw or upload would
 * read. The entries are static functions made from templates, one per function, and share the
 * single checker in the process's gfx state. The record is right only while the applet's calls
 * come through these entries, and SetTarget clears it. Because reading GL's error also clears it,
 * the first one is kept for the applet's own glGetError.
 */
#include "gfx/layers/gl_check.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "common/log.h"
#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_functions.h"
#include "gfx/layers/layer.h"

namespace hsim {
namespace {

// The parameter lists as written, so a line can show GLenum arguments by
// name and the others as numbers or addresses.
constexpr std::string_view kParams[] = {
#define HSIM_PARAMS(ret, name, params, args) #params,
    PF_GL_FUNCTIONS(HSIM_PARAMS)
#undef HSIM_PARAMS
};
// Function numbers index the names, the parameter lists and the per-function report arrays, so
// their counts must agree.
static_assert(std::size(kGLFunctionNames) == GLCheck::kFunctionCount);

// The type of parameter `index` of `function`, as written ("GLenum",
// "const void *"), or empty.
std::string_view ParamType(int function, size_t index) {
    // For "(GLenum mode, GLint first)" and index 1, the parentheses go, then all up to the first
    // comma, leaving " GLint first"; the cut after the last space or star gives " GLint ". The
    // leading space stays, so callers should search the result and not compare it whole.
    std::string_view list = kParams[function];
    list.remove_prefix(1);
    list.remove_suffix(1);
    for (size_t i = 0; i < index; ++i) {
        const size_t comma = list.find(',');
        if (comma == std::string_view::npos) return {};
        list.remove_prefix(comma + 1);
    }
    list = list.substr(0, list.find(','));
    const size_t last = list.find_last_of(" *");
    return last == std::string_view::npos ? list : list.substr(0, last + 1);
}

// GLenum is a plain unsigned integer to C++, so the template type alone can't tell it from a count
// or a name; the written parameter type decides. Pointers are sorted out first, as they are shown
// as addresses whatever they point at.
template <class T>
std::string ArgText(int function, size_t index, T value) {
    char text[32];
    if constexpr (std::is_pointer_v<T>) {
        std::snprintf(text, sizeof text, "%p", static_cast<const void*>(value));
    } else {
        if (ParamType(function, index).find("GLenum") != std::string_view::npos)
            return GLEnumName(static_cast<GLenum>(value));
        if constexpr (std::is_signed_v<T>)
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        else
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    }
    return text;
}

// "glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, 0x55d0c0)".
template <class... A>
std::string CallText(int function, A... args) {
    std::string text(kGLFunctionNames[function]);
    text += '(';
    // The comma fold runs left to right, so index is each argument's position and is 0, with no
    // separator, for the first.
    size_t index = 0;
    ((text += (index ? ", " : "") + ArgText(function, index, args), ++index), ...);
    return text + ')';
}

// Bytes of one component of a client array's type; 0 for a type GL refuses.
int TypeBytes(GLenum type) {
    // An array whose type gives 0 here has an element of 0 bytes in CheckArrays.
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE: return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT: return 2;
        case GL_FIXED:
        case GL_FLOAT: return 4;
        default: return 0;
    }
}

std::string Hex(const void* p) {
    char text[24];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// What each entry checks before the call goes on: empty, or why it must
// not. Most entries check nothing.
template <GLFunction F>
struct Rule {
    // Accepts any argument list, so Checked can call a rule for every function without a
    // specialization of its own.
    template <class... A>
    static std::string Check(GLCheck&, A...) {
        return {};
    }
};
template <>
struct Rule<kFn_glDrawArrays> {
    static std::string Check(GLCheck& check, GLenum, GLint first, GLsizei count) {
        // GL refuses these itself without reading anything.
        if (first < 0 || count <= 0) return {};
        // Widened before the sum, so a large first plus count can't overflow GLint. With first 4
        // and count 6 the range is vertices 4 to 9, both included.
        return check.CheckArrays(static_cast<uint64_t>(first), static_cast<uint64_t>(first) + count - 1);
    }
};
template <>
struct Rule<kFn_glDrawElements> {
    static std::string Check(GLCheck& check, GLenum, GLsizei count, GLenum type, const void* indices) {
        return check.CheckElements(count, type, indices);
    }
};
template <>
struct Rule<kFn_glTexImage2D> {
    static std::string Check(GLCheck& check, GLenum, GLint, GLint, GLsizei width, GLsizei height, GLint,
                             GLenum format, GLenum type, const void* pixels) {
        // The -1 has CheckTexture work out the size from format, type and the unpack alignment.
        return check.CheckTexture(width, height, format, type, pixels, -1);
    }
};
template <>
struct Rule<kFn_glTexSubImage2D> {
    static std::string Check(GLCheck& check, GLenum, GLint, GLint, GLint, GLsizei width, GLsizei height,
                             GLenum format, GLenum type, const void* pixels) {
        // The offsets aren't looked at: GL itself refuses a rectangle that leaves the texture.
        return check.CheckTexture(width, height, format, type, pixels, -1);
    }
};
template <>
struct Rule<kFn_glCompressedTexImage2D> {
    static std::string Check(GLCheck& check, GLenum, GLint, GLenum, GLsizei width, GLsizei height, GLint,
                             GLsizei imageSize, const void* data) {
        // A negative size must stop here, since CheckTexture would take it as the request to
        // compute one; GL refuses it without reading the data.
        if (imageSize < 0) return {};
        return check.CheckTexture(width, height, 0, 0, data, imageSize);
    }
};
template <>
struct Rule<kFn_glCompressedTexSubImage2D> {
    static std::string Check(GLCheck& check, GLenum, GLint, GLint, GLint, GLsizei width, GLsizei height, GLenum,
                             GLsizei imageSize, const void* data) {
        if (imageSize < 0) return {};
        return check.CheckTexture(width, height, 0, 0, data, imageSize);
    }
};

// What a call GL accepted changes in the state the checks read.
template <GLFunction F>
struct Track {
    // Functions without a specialization change nothing the checks read.
    template <class... A>
    static void After(GLCheck&, A...) {}
};
template <>
struct Track<kFn_glEnableClientState> {
    static void After(GLCheck& check, GLenum array) {
        // Null stands for an array the checks don't follow; the record then stays as it is.
        if (GLCheck::Array* a = check.ClientArray(array)) a->enabled = true;
    }
};
template <>
struct Track<kFn_glDisableClientState> {
    static void After(GLCheck& check, GLenum array) {
        if (GLCheck::Array* a = check.ClientArray(array)) a->enabled = false;
    }
};
template <>
struct Track<kFn_glClientActiveTexture> {
    static void After(GLCheck& check, GLenum texture) { check.SetClientUnit(texture); }
};
template <>
struct Track<kFn_glPixelStorei> {
    static void After(GLCheck& check, GLenum pname, GLint param) {
        if (pname == GL_UNPACK_ALIGNMENT) check.SetUnpackAlignment(param);
    }
};
// Leaves enabled alone: in GL, setting an array's pointer and enabling it are independent and may
// come in either order.
void SetArray(GLCheck::Array& a, GLint size, GLenum type, GLsizei stride, const void* pointer) {
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.pointer = pointer;
}
template <>
struct Track<kFn_glVertexPointer> {
    // The pointer is only recorded. GL reads client arrays at the draw, so CheckArrays tests the
    // memory then, when the range of vertices is known.
    static void After(GLCheck& c, GLint size, GLenum type, GLsizei stride, const void* p) {
        SetArray(c.VertexArray(), size, type, stride, p);
    }
};
template <>
struct Track<kFn_glColorPointer> {
    static void After(GLCheck& c, GLint size, GLenum type, GLsizei stride, const void* p) {
        SetArray(c.ColorArray(), size, type, stride, p);
    }
};
template <>
struct Track<kFn_glNormalPointer> {
    static void After(GLCheck& c, GLenum type, GLsizei stride, const void* p) {
        // glNormalPointer has no size argument, as a normal always has three components.
        SetArray(c.NormalArray(), 3, type, stride, p);
    }
};
template <>
struct Track<kFn_glTexCoordPointer> {
    static void After(GLCheck& c, GLint size, GLenum type, GLsizei stride, const void* p) {
        // Goes to the unit glClientActiveTexture last chose, so that call must have been tracked
        // first.
        SetArray(c.TexCoordArray(), size, type, stride, p);
    }
};

// One checking entry: the rule, the real call, the error, the tracking.
template <GLFunction F, auto Member>
struct Checked;
// Takes the member pointer's type apart into result and parameters, so Call has exactly the
// signature of the table's entry and can be stored there.
template <GLFunction F, class R, class... P, R (*GLInterfaceOps::*Member)(P...)>
struct Checked<F, Member> {
    static R Call(P... args) {
        GLCheck& check = GLCheck::Process();
        // The rule runs before anything reaches the driver; on a refusal GL sees no part of the
        // call, its error flag and the tracked state stay unchanged, and a function with a result
        // answers zero.
        if (const std::string why = Rule<F>::Check(check, args...); !why.empty()) {
            check.Skip(F, CallText(F, args...), why);
            if constexpr (!std::is_void_v<R>) return R{};
            else return;
        }
        if constexpr (std::is_void_v<R>) {
            (check.Real()->*Member)(args...);
            // Tracking waits for GL's verdict, because a refused call leaves GL's state as it was
            // and recording its arguments would make later checks test the wrong arrays. The read
            // clears GL's flag, hence the copy Error keeps.
            if (const GLenum error = check.Real()->glGetError(); error != GL_NO_ERROR)
                check.Error(F, error, CallText(F, args...));
            else
                Track<F>::After(check, args...);
        } else {
            R result = (check.Real()->*Member)(args...);
            // The error is read after the result is stored, so the applet still gets what GL
            // returned. No tracking happens on this path: a specialization of Track for a function
            // with a result would not be called.
            if (const GLenum error = check.Real()->glGetError(); error != GL_NO_ERROR)
                check.Error(F, error, CallText(F, args...));
            return result;
        }
    }
};

// The applet's glGetError answers the error kept for it.
GLenum CheckingGetError() { return GLCheck::Process().AppletError(); }

}  // namespace

GLCheck& GLCheck::Process() { return ProcessGfx().check; }

// glGetError is set after the loop so that its own entry stands: a generic one would read the
// error itself and leave the applet none.
void GLCheck::Fill(GLInterfaceOps* ops) {
#define HSIM_FILL(ret, name, params, args) ops->name = Checked<kFn_##name, &GLInterfaceOps::name>::Call;
    PF_GL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
    ops->glGetError = CheckingGetError;
}

// Assigning a fresh checker drops the tracked arrays, the kept error, the counts and the texture
// limit, which belong to the old GL. The applet's memory doesn't depend on the GL and is carried
// over, so SetMemory may come before or after this.
void GLCheck::SetTarget(const GLInterfaceOps* real) {
    GLCheck& check = Process();
    const AppletMemory* memory = check.memory_;
    check = GLCheck();
    check.memory_ = memory;
    check.real_ = real;
}

bool GLCheck::Configure(const StackOptions& options) { return options.check; }

// The texture coordinate case depends on the client unit: after glClientActiveTexture(GL_TEXTURE1)
// it gives the second unit's array.
GLCheck::Array* GLCheck::ClientArray(GLenum array) {
    switch (array) {
        case GL_VERTEX_ARRAY: return &vertex_;
        case GL_COLOR_ARRAY: return &color_;
        case GL_NORMAL_ARRAY: return &normal_;
        case GL_TEXTURE_COORD_ARRAY: return &TexCoordArray();
        default: return nullptr;
    }
}

void GLCheck::SetClientUnit(GLenum texture) {
    // Signed, so a value below GL_TEXTURE0 turns negative and fails the test. Refusing units
    // outside 0 to 7 keeps clientUnit_ a valid index for TexCoordArray.
    const int unit = static_cast<int>(texture) - GL_TEXTURE0;
    if (unit >= 0 && unit < kTextureUnits) clientUnit_ = unit;
}

// Must match the rules and tracking above: a function whose pointer starts or stops being checked
// there has to change here too. glDrawArrays is absent because it takes no pointer of its own.
bool GLCheck::ChecksPointerOf(int function) {
    switch (function) {
        case kFn_glVertexPointer:
        case kFn_glColorPointer:
        case kFn_glNormalPointer:
        case kFn_glTexCoordPointer:
        case kFn_glDrawElements:
        case kFn_glTexImage2D:
        case kFn_glTexSubImage2D:
        case kFn_glCompressedTexImage2D:
        case kFn_glCompressedTexSubImage2D: return true;
        default: return false;
    }
}

bool GLCheck::InMemory(const void* begin, uint64_t bytes) const {
    if (!memory_ || !begin) return false;
    const auto start = reinterpret_cast<uintptr_t>(begin);
    // Refuses a range that would wrap past the end of the address space before it is looked up.
    if (bytes > UINTPTR_MAX - start) return false;
    return memory_->Contains(begin, static_cast<size_t>(bytes));
}

// Needs first <= last, as the difference is unsigned; both callers ensure it by turning away
// counts of zero or less.
std::string GLCheck::CheckArrays(uint64_t first, uint64_t last) const {
    struct Named {
        const char* name;
        const Array* array;
    };
    Named arrays[4 + kTextureUnits] = {{"vertex", &vertex_}, {"color", &color_}, {"normal", &normal_}};
    size_t n = 3;
    // All units are tested, not just the current client unit, since that unit only chooses which
    // array the pointer and enable calls change.
    for (const Array& unit : texCoord_) arrays[n++] = {"texture coordinate", &unit};
    for (size_t i = 0; i < n; ++i) {
        const Array& a = *arrays[i].array;
        // GL doesn't read a disabled array, so whatever pointer it still has doesn't matter.
        if (!a.enabled) continue;
        // Three GL_FLOAT components make 12 bytes. An array enabled before its pointer was ever
        // set has size 0 and a null pointer, which InMemory refuses.
        const uint64_t element = static_cast<uint64_t>(a.size > 0 ? a.size : 0) * TypeBytes(a.type);
        // To GL a stride of 0 means tightly packed, so the element's own size is the step.
        const uint64_t stride = a.stride > 0 ? static_cast<uint64_t>(a.stride) : element;
        // Vertices [first, last]: the last one's element ends the range. The
        // indices are below 2^32 and the stride below 2^31: no overflow.
        const uint64_t offset = first * stride;
        // With 12-byte elements, stride 20 and vertices 2 to 5, the offset is 40 and the length 3
        // * 20 + 12 = 72. Counting no padding after the last element lets an array end right
        // behind it.
        const uint64_t bytes = (last - first) * stride + element;
        const auto* begin = static_cast<const uint8_t*>(a.pointer);
        const auto startAddress = reinterpret_cast<uintptr_t>(begin);
        // The wrap test comes first, so begin + offset is formed only when the address fits.
        if (offset > UINTPTR_MAX - startAddress || !InMemory(begin + offset, bytes)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "the %s array (%d x %s, stride %d, at %s) read for vertices %" PRIu64 " to %" PRIu64
                          " (%" PRIu64 " bytes from byte %" PRIu64 ") is not the applet's memory",
                          arrays[i].name, a.size, GLEnumName(a.type).c_str(), a.stride, Hex(a.pointer).c_str(),
                          first, last, bytes, offset);
            return text;
        }
    }
    return {};
}

std::string GLCheck::CheckElements(GLsizei count, GLenum type, const void* indices) const {
    // GL refuses other types and counts itself, reading nothing.
    if (count <= 0 || (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT)) return {};
    const uint64_t size = type == GL_UNSIGNED_BYTE ? 1 : 2;
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    // The indices must pass before the loop below, which reads them itself.
    if (!InMemory(indices, bytes)) {
        char text[160];
        std::snprintf(text, sizeof text, "the %" PRIu64 " bytes of indices at %s are not the applet's memory", bytes,
                      Hex(indices).c_str());
        return text;
    }
    // The starting values give way to the first index, and count is above zero here, so lowest <=
    // highest holds afterwards.
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (GLsizei i = 0; i < count; ++i) {
        const uint32_t index = type == GL_UNSIGNED_BYTE ? static_cast<const GLubyte*>(indices)[i]
                                                        : static_cast<const GLushort*>(indices)[i];
        lowest = index < lowest ? index : lowest;
        highest = index > highest ? index : highest;
    }
    // The whole span is tested, gaps included: indices 4, 7 and 5 need vertices 4 to 7, although 6
    // is never drawn.
    return CheckArrays(lowest, highest);
}

std::string GLCheck::CheckTexture(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* data,
                                  int64_t bytes) {
    // Asked once and then remembered until the next SetTarget. The errors are drained so that a
    // failing query isn't blamed on the upload that follows.
    if (maxTextureSize_ == 0 && real_) {
        real_->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
        // GL keeps at most a few error flags; a GL that always has one must
        // not hold the check here.
        for (int i = 0; i < 8 && real_->glGetError() != GL_NO_ERROR; ++i) {
        }
        // A query that gave nothing usable leaves a fixed limit, which also keeps the query from
        // being repeated at each upload.
        if (maxTextureSize_ <= 0) maxTextureSize_ = 2048;
    }
    char text[200];
    // Comes before the test for null data, so an oversized texture is refused even when it brings
    // no pixels.
    if (width > maxTextureSize_ || height > maxTextureSize_) {
        std::snprintf(text, sizeof text, "%dx%d is more than GL_MAX_TEXTURE_SIZE (%d)", width, height,
                      maxTextureSize_);
        return text;
    }
    // GL refuses a negative size itself; no data is an empty texture.
    if (width <= 0 || height <= 0 || !data) return {};
    if (bytes < 0) {
        const int texel = TexelBytes(format, type);
        // Without a texel size there is no length to test, so the call goes on and GL judges the
        // format and type.
        if (texel == 0) return {};
        // Any value but 1, 2 or 8 counts as 4, which is also GL's default.
        const int64_t alignment = unpackAlignment_ == 1 || unpackAlignment_ == 2 || unpackAlignment_ == 8
                                      ? unpackAlignment_
                                      : 4;
        const int64_t row = static_cast<int64_t>(width) * texel;
        const int64_t stride = (row + alignment - 1) / alignment * alignment;
        // Each row but the last is padded to the alignment. Five texels of 3 bytes make a row of
        // 15, padded to 16 at alignment 4; three such rows read 16 * 2 + 15 = 47 bytes.
        bytes = stride * (height - 1) + row;
    }
    if (!InMemory(data, static_cast<uint64_t>(bytes))) {
        std::snprintf(text, sizeof text, "its %lld bytes of data at %s are not the applet's memory",
                      static_cast<long long>(bytes), Hex(data).c_str());
        return text;
    }
    return {};
}

// Put straight after a report's last word, so it is empty when no memory is set.
std::string GLCheck::Where() const { return memory_ ? memory_->Backtrace() : std::string(); }

void GLCheck::Skip(int function, const std::string& call, const std::string& why) {
    // Counted before the early return, so Skipped() includes the calls whose line is held back.
    ++skipped_;
    const uint64_t frame = Log::Get().Frame();
    uint64_t& reported = skipReported_[static_cast<size_t>(function)];
    // Stored as frame + 1 so that the initial 0 means never reported, even in frame 0. In frame 7
    // the first skip stores 8, and further skips of the same function find 8 and print nothing.
    if (reported == frame + 1) return;
    reported = frame + 1;
    Log::Get().Printf("gl-check: %s in frame %llu: %s; the call is skipped%s", call.c_str(),
                      static_cast<unsigned long long>(frame), why.c_str(), Where().c_str());
}

void GLCheck::Error(int function, GLenum error, const std::string& call) {
    ++errors_;
    // The first error stays until the applet asks, as GL's own flag does; later ones are counted
    // and reported but not kept.
    if (kept_ == GL_NO_ERROR) kept_ = error;
    const uint64_t frame = Log::Get().Frame();
    uint64_t& reported = errorReported_[static_cast<size_t>(function)];
    if (reported == frame + 1) return;
    reported = frame + 1;
    Log::Get().Printf("gl-check: %s in frame %llu gave %s%s", call.c_str(), static_cast<unsigned long long>(frame),
                      GLEnumName(error).c_str(), Where().c_str());
}

GLenum GLCheck::AppletError() {
    const GLenum kept = kept_;
    kept_ = GL_NO_ERROR;
    // Reads GL's own flag, and so clears it, whether or not a kept error is the answer. A target
    // must be set by now, as real_ is used without a test.
    const GLenum now = real_->glGetError();
    return kept != GL_NO_ERROR ? kept : now;
}

// Goes by value alone, so 0 reads "GL_POINTS" in whatever role it was passed. A new name whose
// value is already listed won't compile, as two cases would be equal.
std::string GLEnumName(GLenum value) {
    switch (value) {
#define HSIM_CASE(name) \
    case name: return #name;
        HSIM_CASE(GL_POINTS) HSIM_CASE(GL_LINES) HSIM_CASE(GL_LINE_LOOP) HSIM_CASE(GL_LINE_STRIP)
        HSIM_CASE(GL_TRIANGLES) HSIM_CASE(GL_TRIANGLE_STRIP) HSIM_CASE(GL_TRIANGLE_FAN)
        HSIM_CASE(GL_BYTE) HSIM_CASE(GL_UNSIGNED_BYTE) HSIM_CASE(GL_SHORT) HSIM_CASE(GL_UNSIGNED_SHORT)
        HSIM_CASE(GL_FLOAT) HSIM_CASE(GL_FIXED)
        HSIM_CASE(GL_VERTEX_ARRAY) HSIM_CASE(GL_NORMAL_ARRAY) HSIM_CASE(GL_COLOR_ARRAY)
        HSIM_CASE(GL_TEXTURE_COORD_ARRAY) HSIM_CASE(GL_TEXTURE_2D)
        HSIM_CASE(GL_ALPHA) HSIM_CASE(GL_RGB) HSIM_CASE(GL_RGBA) HSIM_CASE(GL_LUMINANCE)
        HSIM_CASE(GL_LUMINANCE_ALPHA) HSIM_CASE(GL_UNSIGNED_SHORT_4_4_4_4) HSIM_CASE(GL_UNSIGNED_SHORT_5_5_5_1)
        HSIM_CASE(GL_UNSIGNED_SHORT_5_6_5)
        HSIM_CASE(GL_INVALID_ENUM) HSIM_CASE(GL_INVALID_VALUE) HSIM_CASE(GL_INVALID_OPERATION)
        HSIM_CASE(GL_STACK_OVERFLOW) HSIM_CASE(GL_STACK_UNDERFLOW) HSIM_CASE(GL_OUT_OF_MEMORY)
#undef HSIM_CASE
        default: break;
    }
    // Two characters of prefix, at most eight hex digits and the terminator fit in 16.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace hsim
