// The extents' sizes, their check at the call, the GL state they read, and
// the draws' client arrays.
#include "arm/bridge_extents.h"

#include <algorithm>
#include <string>

#include "arm/bridge.h"
#include "gfx/layers/gl_check.h"
#include "gfx/layers/gl_shadow.h"

namespace hsim::arm {
namespace {

// Bytes of one component of a client array's type; 0 for a type GL refuses.
uint64_t ComponentBytes(uint32_t type) {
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

bool ValidAlignment(int32_t a) { return a == 1 || a == 2 || a == 4 || a == 8; }

}  // namespace

uint64_t GetValues(uint32_t pname, const GLClientState& state) {
    switch (pname) {
        case GL_VIEWPORT:
        case GL_SCISSOR_BOX:
        case GL_COLOR_WRITEMASK:
        case GL_COLOR_CLEAR_VALUE:
        case GL_FOG_COLOR:
        case GL_LIGHT_MODEL_AMBIENT:
        case GL_CURRENT_COLOR:
        case GL_CURRENT_TEXTURE_COORDS: return 4;
        case GL_CURRENT_NORMAL: return 3;
        case GL_DEPTH_RANGE:
        case GL_MAX_VIEWPORT_DIMS:
        case GL_ALIASED_POINT_SIZE_RANGE:
        case GL_ALIASED_LINE_WIDTH_RANGE:
        case GL_SMOOTH_POINT_SIZE_RANGE:
        case GL_SMOOTH_LINE_WIDTH_RANGE: return 2;
        case GL_MODELVIEW_MATRIX:
        case GL_PROJECTION_MATRIX:
        case GL_TEXTURE_MATRIX: return 16;
        case GL_COMPRESSED_TEXTURE_FORMATS: return state.compressedFormats;
        default: return 1;
    }
}

uint64_t VectorValues(uint32_t pname) {
    switch (pname) {
        case GL_AMBIENT:
        case GL_DIFFUSE:
        case GL_SPECULAR:
        case GL_POSITION:
        case GL_EMISSION:
        case GL_AMBIENT_AND_DIFFUSE:
        case GL_FOG_COLOR:
        case GL_LIGHT_MODEL_AMBIENT:
        case GL_TEXTURE_ENV_COLOR: return 4;
        case GL_SPOT_DIRECTION: return 3;
        default: return 1;
    }
}

uint64_t PixelBytes(uint32_t width, uint32_t height, uint32_t format, uint32_t type, int32_t alignment) {
    const auto pixel = static_cast<uint64_t>(TexelBytes(format, type));
    // GL refuses a negative size itself; an empty one reads nothing.
    if (pixel == 0 || static_cast<int32_t>(width) <= 0 || static_cast<int32_t>(height) <= 0) return 0;
    const uint64_t a = static_cast<uint64_t>(ValidAlignment(alignment) ? alignment : 4);
    const uint64_t row = uint64_t{width} * pixel;
    const uint64_t pitch = (row + a - 1) / a * a;
    return pitch * (height - 1) + row;
}

CallWords ReadCallWords(Bridge& b, size_t count) {
    CallWords words{};
    const Address sp = b.Core().Reg(13);
    for (size_t i = 0; i < count && i < kMaxCallWords; ++i)
        words[i] = i < 4 ? b.Core().Reg(static_cast<int>(i)) : b.Word(sp + 4 * static_cast<uint32_t>(i - 4));
    return words;
}

bool CheckExtents(Bridge& b, std::string_view function, std::span<const ExtentRule> rules, const CallWords& words) {
    const GLShadow& shadow = GLShadowLayer::Process().State();
    b.GLState().packAlignment = shadow.packAlignment;
    b.GLState().unpackAlignment = shadow.unpackAlignment;
    // As many formats as GL offers: asked of it for the one call that needs it.
    if (function == "glGetIntegerv" && words[0] == GL_COMPRESSED_TEXTURE_FORMATS && b.GLOps()) {
        GLint n = 0;
        b.GLOps()->glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
        b.GLState().compressedFormats = n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    for (const ExtentRule& rule : rules) {
        const Address at = words[static_cast<size_t>(rule.param)];
        // None, or not the applet's memory at all: the crossing's own check
        // tells that (or the checking GL skips the call).
        if (at == 0 || !b.Host(at)) continue;
        bool held = true;
        switch (rule.kind) {
            case ExtentKind::kBytes: held = b.Extent(at, rule.bytes(words, b.GLState()), function); break;
            case ExtentKind::kString: held = b.String(at, std::string(function).c_str()) != nullptr; break;
            case ExtentKind::kWideString: {
                const uint64_t bytes = rule.bytes ? rule.bytes(words, b.GLState()) : kToTerminator;
                held = bytes == kToTerminator ? b.WideString(at, std::string(function) + ": the wide string") != nullptr
                                              : b.Extent(at, bytes, function);
                break;
            }
            case ExtentKind::kAttribList: held = b.AttribList(at, function); break;
            case ExtentKind::kClientArray:
            case ExtentKind::kNotRead: break;
        }
        if (!held) return false;
    }
    return true;
}

namespace {

// The enabled arrays over vertices [first, last].
bool CheckArrays(Bridge& b, std::string_view what, uint64_t first, uint64_t last) {
    const GLShadow& s = GLShadowLayer::Process().State();
    struct Named {
        const char* name;
        const GLShadow::Array* array;
    };
    Named arrays[3 + GLShadow::kUnits] = {{"vertex", &s.vertexArray}, {"color", &s.colorArray},
                                          {"normal", &s.normalArray}};
    size_t n = 3;
    for (const GLShadow::Unit& unit : s.units) arrays[n++] = {"texture coordinate", &unit.texCoordArray};
    // The checking GL tells an array that is not the applet's memory at all.
    const bool checking = GLCheck::Process().Real() != nullptr;
    for (size_t i = 0; i < n; ++i) {
        const GLShadow::Array& a = *arrays[i].array;
        if (!a.enabled) continue;
        // The shadow holds the host's pointer the array crossed as.
        const Address pointer = b.ArmOf(a.pointer);
        if (checking && !pointer) continue;
        const uint64_t element = static_cast<uint64_t>(a.size > 0 ? a.size : 0) * ComponentBytes(a.type);
        const uint64_t stride = a.stride > 0 ? static_cast<uint64_t>(a.stride) : element;
        // Indices below 2^32, strides below 2^31: no overflow.
        const uint64_t start = pointer + first * stride;
        const uint64_t bytes = (last - first) * stride + element;
        // Past the top of the space: told from the array's start.
        const bool held = start > UINT32_MAX ? b.Extent(pointer, first * stride + bytes, what, arrays[i].name)
                                             : b.Extent(static_cast<Address>(start), bytes, what, arrays[i].name);
        if (!held) return false;
    }
    return true;
}

}  // namespace

bool CheckDraw(Bridge& b, std::string_view function, const CallWords& w) {
    if (function == "glDrawArrays") {
        const auto first = static_cast<int32_t>(w[1]), count = static_cast<int32_t>(w[2]);
        // GL refuses these itself without reading anything.
        if (first < 0 || count <= 0) return true;
        return CheckArrays(b, function, static_cast<uint64_t>(first), static_cast<uint64_t>(first) + count - 1);
    }
    // glDrawElements: its indices were checked with its other pointers.
    const auto count = static_cast<int32_t>(w[1]);
    const uint32_t type = w[2];
    if (count <= 0 || (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT)) return true;
    const uint32_t size = type == GL_UNSIGNED_BYTE ? 1 : 2;
    const uint8_t* indices = b.Host(w[3], static_cast<uint32_t>(count) * size);
    if (!indices) return true;
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t index = size == 1 ? indices[i] : static_cast<uint32_t>(indices[2 * i] | indices[2 * i + 1] << 8);
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    return CheckArrays(b, function, lowest, highest);
}

}  // namespace hsim::arm
