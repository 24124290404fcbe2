// The fixed-point entries in float, and the client arrays WebGL cannot take
// (GL_FIXED ones, byte and short positions, normals and texture
// coordinates) converted at each draw over the vertices the draw reaches.
#include "gfx/web/gles_layer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/layers/gfx_state.h"
#include "gfx/web/web_state.h"

namespace hsim {

// Made on first use and kept in the process's graphics state, so the entries, which carry no
// object, all reach the same one.
WebGLState& ProcessWebGLState() {
    std::shared_ptr<WebGLState>& state = ProcessGfx().backend.web;
    if (!state) state = std::make_shared<WebGLState>();
    return *state;
}

namespace {

using ClientArray = GlesClientArray;
constexpr int kTextureUnits = GlesClientState::kTextureUnits;

GlesClientState& Client() { return ProcessWebGLState().client; }
// Null after UseFloatGL(nullptr), so each entry tests it before calling through.
const FloatGL* GL() { return ProcessWebGLState().gl; }

// 16.16 fixed point: 0x18000 is 98304, and 98304 / 65536 gives 1.5. A float keeps 24 significant
// bits, so large values lose their lowest fraction bits.
GLfloat F(GLfixed x) { return static_cast<GLfloat>(x) / 65536.0f; }

// Texture coordinates have one record per unit, and the one meant is that of the client unit
// chosen last. Null for any other enumerant, which SetEnabled then ignores.
ClientArray* ArrayOf(GLenum array) {
    switch (array) {
    case GL_VERTEX_ARRAY: return &Client().vertex;
    case GL_COLOR_ARRAY: return &Client().color;
    case GL_NORMAL_ARRAY: return &Client().normal;
    case GL_TEXTURE_COORD_ARRAY: return &Client().texCoord[Client().clientUnit];
    default: return nullptr;
    }
}

// A call the GL under the layer does not have is left out, as a handset
// leaves out what it lacks.
#define HSIM_CALL(member, ...)                                         \
    do {                                                               \
        if (const FloatGL* gl = GL(); gl && gl->member) gl->member(__VA_ARGS__); \
    } while (0)

// The entries passed on as they are.
template <typename R>
R NoResult() {
    // A void entry simply returns; any other gives its type's zero when there is no GL or the GL
    // lacks the entry.
    if constexpr (!std::is_void_v<R>) return R{};
}
// Makes one forwarding function for each entry in the platform's list. The GL is looked up at
// every call, so a change by UseFloatGL takes effect at once although the table is constant.
#define HSIM_SAME_ENTRY(ret, name, params, args)         \
    ret Same_##name params {                             \
        const FloatGL* gl = GL();                        \
        if (!gl || !gl->same.name) return NoResult<ret>(); \
        return gl->same.name args;                       \
    }
PF_GL_FUNCTIONS(HSIM_SAME_ENTRY)
#undef HSIM_SAME_ENTRY

// Up to four values, zero-padded to four.
std::array<GLfloat, 4> Floats(const GLfixed* v, int count) {
    // The zeros matter: the GL below is promised four readable values even for a parameter that
    // has one, while only `count` are read from the applet's memory.
    std::array<GLfloat, 4> out{};
    for (int i = 0; i < count && i < 4; ++i) out[i] = F(v[i]);
    return out;
}
std::array<GLfloat, 16> Matrix(const GLfixed* m) {
    std::array<GLfloat, 16> out{};
    for (int i = 0; i < 16; ++i) out[i] = F(m[i]);
    return out;
}

// How many values may be read from the applet's pointer. An unlisted parameter counts as one, so
// that nothing past a lone value is touched.
int LightValues(GLenum pname) {
    switch (pname) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_POSITION: return 4;
    case GL_SPOT_DIRECTION: return 3;
    default: return 1;
    }
}
// The same rule as LightValues: the colours are four values, all else (shininess among them) one.
int MaterialValues(GLenum pname) {
    switch (pname) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_EMISSION: case GL_AMBIENT_AND_DIFFUSE: return 4;
    default: return 1;
    }
}

void AlphaFuncx(GLenum func, GLfixed ref) { HSIM_CALL(glAlphaFunc, func, F(ref)); }
void ClearColorx(GLfixed r, GLfixed g, GLfixed b, GLfixed a) { HSIM_CALL(glClearColor, F(r), F(g), F(b), F(a)); }
void ClearDepthx(GLfixed d) { HSIM_CALL(glClearDepthf, F(d)); }
void Color4x(GLfixed r, GLfixed g, GLfixed b, GLfixed a) { HSIM_CALL(glColor4f, F(r), F(g), F(b), F(a)); }
void DepthRangex(GLfixed n, GLfixed f) { HSIM_CALL(glDepthRangef, F(n), F(f)); }
// The fog's mode is an enumerant, not a number.
void Fogx(GLenum pname, GLfixed param) {
    // Scaling would ruin an enumerant: GL_LINEAR, 0x2601, would come out as about 0.148.
    if (pname == GL_FOG_MODE) HSIM_CALL(glFogi, pname, param);
    else HSIM_CALL(glFogf, pname, F(param));
}
void Fogxv(GLenum pname, const GLfixed* params) {
    if (pname == GL_FOG_MODE) {
        HSIM_CALL(glFogi, pname, params[0]);
        return;
    }
    const auto v = Floats(params, pname == GL_FOG_COLOR ? 4 : 1);
    HSIM_CALL(glFogfv, pname, v.data());
}
void Frustumx(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
    HSIM_CALL(glFrustumf, F(l), F(r), F(b), F(t), F(n), F(f));
}
void Orthox(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
    HSIM_CALL(glOrthof, F(l), F(r), F(b), F(t), F(n), F(f));
}
// The two-sided flag survives the scaling: 1 becomes 1/65536, which is still not zero and so still
// means on.
void LightModelx(GLenum pname, GLfixed param) { HSIM_CALL(glLightModelf, pname, F(param)); }
void LightModelxv(GLenum pname, const GLfixed* params) {
    const auto v = Floats(params, pname == GL_LIGHT_MODEL_AMBIENT ? 4 : 1);
    HSIM_CALL(glLightModelfv, pname, v.data());
}
// The emulation has only the vector forms of the light and the material.
void Lightx(GLenum light, GLenum pname, GLfixed param) {
    // A single value goes out as the first of four, the rest zero: a shininess-like 0x200000
    // becomes {32, 0, 0, 0}.
    const auto v = Floats(&param, 1);
    HSIM_CALL(glLightfv, light, pname, v.data());
}
void Lightxv(GLenum light, GLenum pname, const GLfixed* params) {
    const auto v = Floats(params, LightValues(pname));
    HSIM_CALL(glLightfv, light, pname, v.data());
}
void Materialx(GLenum face, GLenum pname, GLfixed param) {
    const auto v = Floats(&param, 1);
    HSIM_CALL(glMaterialfv, face, pname, v.data());
}
void Materialxv(GLenum face, GLenum pname, const GLfixed* params) {
    const auto v = Floats(params, MaterialValues(pname));
    HSIM_CALL(glMaterialfv, face, pname, v.data());
}
void LineWidthx(GLfixed w) { HSIM_CALL(glLineWidth, F(w)); }
void LoadMatrixx(const GLfixed* m) {
    // The sixteen values keep their order, so the matrix stays column-major as the applet gave it.
    const auto v = Matrix(m);
    HSIM_CALL(glLoadMatrixf, v.data());
}
void MultMatrixx(const GLfixed* m) {
    const auto v = Matrix(m);
    HSIM_CALL(glMultMatrixf, v.data());
}
// Only the first unit's current coordinates can be set without a
// multitexture entry of its own.
void MultiTexCoord4x(GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q) {
    // A call for another unit is dropped here without a word; passing it on would overwrite the
    // first unit's coordinates.
    if (target == GL_TEXTURE0) HSIM_CALL(glTexCoord4f, F(s), F(t), F(r), F(q));
}
void Normal3x(GLfixed x, GLfixed y, GLfixed z) { HSIM_CALL(glNormal3f, F(x), F(y), F(z)); }
void PointSizex(GLfixed s) { HSIM_CALL(glPointSize, F(s)); }
void PolygonOffsetx(GLfixed factor, GLfixed units) { HSIM_CALL(glPolygonOffset, F(factor), F(units)); }
void Rotatex(GLfixed a, GLfixed x, GLfixed y, GLfixed z) { HSIM_CALL(glRotatef, F(a), F(x), F(y), F(z)); }
void SampleCoveragex(GLclampx value, GLboolean invert) { HSIM_CALL(glSampleCoverage, F(value), invert); }
void Scalex(GLfixed x, GLfixed y, GLfixed z) { HSIM_CALL(glScalef, F(x), F(y), F(z)); }
void Translatex(GLfixed x, GLfixed y, GLfixed z) { HSIM_CALL(glTranslatef, F(x), F(y), F(z)); }
// The mode is an enumerant: the emulation takes it only as an integer.
void TexEnvx(GLenum target, GLenum pname, GLfixed param) {
    if (pname == GL_TEXTURE_ENV_MODE) {
        HSIM_CALL(glTexEnvi, target, pname, param);
        return;
    }
    const auto v = Floats(&param, 1);
    HSIM_CALL(glTexEnvfv, target, pname, v.data());
}
void TexEnvxv(GLenum target, GLenum pname, const GLfixed* params) {
    if (pname == GL_TEXTURE_ENV_MODE) {
        HSIM_CALL(glTexEnvi, target, pname, params[0]);
        return;
    }
    const auto v = Floats(params, pname == GL_TEXTURE_ENV_COLOR ? 4 : 1);
    HSIM_CALL(glTexEnvfv, target, pname, v.data());
}
// Every texture parameter of GL ES 1.0 is an enumerant or a boolean.
void TexParameterx(GLenum target, GLenum pname, GLfixed param) { HSIM_CALL(glTexParameteri, target, pname, param); }

// What WebGL takes as it is: float arrays, and colours as unsigned bytes.
// Fixed-point has no WebGL type, and the emulation draws nothing of byte
// and short positions, normals and texture coordinates.
bool TakenAsIs(const ClientArray& a, bool colour) {
    // The test that both the pointer calls and the draws use; they must agree, or an array would
    // be given to the GL twice or not at all.
    return a.type == GL_FLOAT || (colour && a.type == GL_UNSIGNED_BYTE);
}

// The size of one component in the applet's memory; the four bytes of the default are those of
// GL_FIXED.
size_t ElementBytes(GLenum type) {
    switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: return 2;
    default: return 4;
    }
}

// One element; normals of the integer types are signed normalised, as GL ES
// takes them ((2c + 1) / (2^b - 1)), the other arrays' are their values.
GLfloat Element(const uint8_t* at, GLenum type, bool normal) {
    switch (type) {
    case GL_BYTE: {
        // As a normal, 127 gives 255 / 255 = 1, -128 gives -255 / 255 = -1, and 0 gives 1 / 255
        // rather than zero. As a position, 127 is just 127.
        const auto c = static_cast<int8_t>(*at);
        return normal ? (2.0f * c + 1.0f) / 255.0f : static_cast<GLfloat>(c);
    }
    case GL_SHORT: {
        // Copied out, not read through a cast pointer, because the applet's pointer and stride
        // need not leave the value aligned.
        int16_t c;
        std::memcpy(&c, at, sizeof c);
        return normal ? (2.0f * c + 1.0f) / 65535.0f : static_cast<GLfloat>(c);
    }
    default: {
        GLfixed x;
        std::memcpy(&x, at, sizeof x);
        return F(x);
    }
    }
}

// The client arrays: one WebGL takes is the GL's at once; another waits for
// the draws, which give the GL its vertices in float.
void SetArray(ClientArray& a, GLint size, GLenum type, GLsizei stride, const void* pointer) {
    // Recorded even for an array the GL takes as it is, since the draws look here to see what
    // needs converting. Only the pointer is kept: the applet's data is read at the draw, so
    // changes made before then count.
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.pointer = pointer;
}
void VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    SetArray(Client().vertex, size, type, stride, pointer);
    if (TakenAsIs(Client().vertex, false)) HSIM_CALL(same.glVertexPointer, size, type, stride, pointer);
}
void ColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    SetArray(Client().color, size, type, stride, pointer);
    if (TakenAsIs(Client().color, true)) HSIM_CALL(same.glColorPointer, size, type, stride, pointer);
}
void NormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    // The call carries no size: a normal is three components.
    SetArray(Client().normal, 3, type, stride, pointer);
    if (TakenAsIs(Client().normal, false)) HSIM_CALL(same.glNormalPointer, type, stride, pointer);
}
void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    // The array belongs to the client unit current now; a later ClientActiveTexture does not move
    // it.
    ClientArray& a = Client().texCoord[Client().clientUnit];
    SetArray(a, size, type, stride, pointer);
    if (TakenAsIs(a, false)) HSIM_CALL(same.glTexCoordPointer, size, type, stride, pointer);
}
void ClientActiveTexture(GLenum texture) {
    // A unit outside the recorded ones leaves `clientUnit` as it was, which keeps it a valid index
    // into `texCoord`; the call itself still goes on to the GL.
    const int unit = static_cast<int>(texture) - GL_TEXTURE0;
    if (unit >= 0 && unit < kTextureUnits) Client().clientUnit = unit;
    HSIM_CALL(same.glClientActiveTexture, texture);
}
void SetEnabled(GLenum array, bool enabled) {
    if (ClientArray* a = ArrayOf(array)) a->enabled = enabled;
}
void EnableClientState(GLenum array) {
    SetEnabled(array, true);
    HSIM_CALL(same.glEnableClientState, array);
}
void DisableClientState(GLenum array) {
    SetEnabled(array, false);
    HSIM_CALL(same.glDisableClientState, array);
}

// Vertices [first, last] of `a` in float, at their own indices (the ones
// before `first` are left zero, never read).
void Convert(ClientArray& a, GLint first, GLint last, bool normal) {
    // For three shorts and a stride of 0, the step is 6 bytes. Vertices 10 to 12 then make a
    // buffer of 39 floats, vertex 10 being read from byte 60 and written at float 30. Keeping each
    // vertex at its own index lets the draw's `first` or indices be used unchanged.
    const size_t n = static_cast<size_t>(a.size);
    const size_t bytes = ElementBytes(a.type);
    // A stride of 0 means tightly packed, not a step of nothing.
    const size_t stride = a.stride ? static_cast<size_t>(a.stride) : n * bytes;
    a.converted.assign((static_cast<size_t>(last) + 1) * n, 0.0f);
    const auto* base = static_cast<const uint8_t*>(a.pointer);
    for (GLint i = first; i <= last; ++i) {
        const uint8_t* v = base + static_cast<size_t>(i) * stride;
        for (size_t c = 0; c < n; ++c) a.converted[static_cast<size_t>(i) * n + c] = Element(v + c * bytes, a.type, normal);
    }
}

// Gives the GL the enabled arrays it cannot take as they are over
// [first, last], in float.
void ConvertArrays(GLint first, GLint last) {
    if (!GL() || last < first) return;
    // An array that is disabled or has no pointer is passed over, so its memory is never read.
    auto convertOn = [](const ClientArray& a, bool colour) { return a.enabled && a.pointer && !TakenAsIs(a, colour); };
    if (convertOn(Client().vertex, false)) {
        Convert(Client().vertex, first, last, false);
        // Goes straight to the GL, not through VertexPointer, so the record keeps the applet's own
        // type and pointer and the next draw converts afresh. The pointer is given at every draw
        // because refilling the buffer may move it; the buffer stays in the client state, alive
        // while the GL draws.
        HSIM_CALL(same.glVertexPointer, Client().vertex.size, GL_FLOAT, 0, Client().vertex.converted.data());
    }
    if (convertOn(Client().color, true)) {
        Convert(Client().color, first, last, false);
        HSIM_CALL(same.glColorPointer, Client().color.size, GL_FLOAT, 0, Client().color.converted.data());
    }
    if (convertOn(Client().normal, false)) {
        // The one array converted with normalisation; positions, colours and texture coordinates
        // keep their values.
        Convert(Client().normal, first, last, true);
        HSIM_CALL(same.glNormalPointer, GL_FLOAT, 0, Client().normal.converted.data());
    }
    // Every unit is looked at, not just the current one, since a draw uses all those enabled.
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        ClientArray& a = Client().texCoord[unit];
        if (!convertOn(a, false)) continue;
        Convert(a, first, last, false);
        // The GL's pointer call acts on its current client unit, so another unit is selected for
        // it and the applet's choice put back afterwards. `clientUnit` itself is not changed.
        const bool other = unit != Client().clientUnit;
        if (other) HSIM_CALL(same.glClientActiveTexture, static_cast<GLenum>(GL_TEXTURE0 + unit));
        HSIM_CALL(same.glTexCoordPointer, a.size, GL_FLOAT, 0, a.converted.data());
        if (other) HSIM_CALL(same.glClientActiveTexture, static_cast<GLenum>(GL_TEXTURE0 + Client().clientUnit));
    }
}

void DrawArrays(GLenum mode, GLint first, GLsizei count) {
    // The range is inclusive: first 4 and count 6 reach vertices 4 to 9. A negative first or an
    // empty count converts nothing, yet the call still goes on to the GL.
    if (count > 0 && first >= 0) ConvertArrays(first, first + count - 1);
    HSIM_CALL(same.glDrawArrays, mode, first, count);
}

// Client-side indices only: the platform has no buffer objects.
void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (count > 0 && indices && (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT)) {
        // Finds the span the indices reach: 5, 2, 9 give 2 to 9, and all between are converted,
        // used or not. The starting values are replaced by the first index, as `count` is above
        // zero here.
        GLint lo = INT32_MAX, hi = -1;
        for (GLsizei i = 0; i < count; ++i) {
            const GLint index = type == GL_UNSIGNED_BYTE ? static_cast<const GLubyte*>(indices)[i]
                                                         : static_cast<const GLushort*>(indices)[i];
            lo = std::min(lo, index);
            hi = std::max(hi, index);
        }
        ConvertArrays(lo, hi);
    }
    // The emulation draws client-side indices only as unsigned shorts.
    if (count > 0 && indices && type == GL_UNSIGNED_BYTE) {
        // Held in the process's state, so the indices outlast this function and the memory is
        // reused by later draws. Widening changes no value, so the arrays converted above still
        // match.
        std::vector<GLushort>& wide = ProcessWebGLState().wideIndices;
        const auto* bytes = static_cast<const GLubyte*>(indices);
        wide.assign(bytes, bytes + count);
        HSIM_CALL(same.glDrawElements, mode, count, GL_UNSIGNED_SHORT, wide.data());
        return;
    }
    // Shorts go on untouched, and so do an empty count, null indices or another type, for which no
    // array was converted.
    HSIM_CALL(same.glDrawElements, mode, count, type, indices);
}

constexpr GLInterfaceOps MakeTable() {
    // Starts with every slot null, so an entry not set below, the base ones among them, stays
    // null.
    GLInterfaceOps ops{};
#define HSIM_SAME_SLOT(ret, name, params, args) ops.name = Same_##name;
    // This must come before the assignments below: it fills the slots with plain forwarding, and
    // they then replace those that need converting or recording.
    PF_GL_FUNCTIONS(HSIM_SAME_SLOT)
#undef HSIM_SAME_SLOT
    ops.glAlphaFuncx = AlphaFuncx;
    ops.glClearColorx = ClearColorx;
    ops.glClearDepthx = ClearDepthx;
    ops.glColor4x = Color4x;
    ops.glDepthRangex = DepthRangex;
    ops.glFogx = Fogx;
    ops.glFogxv = Fogxv;
    ops.glFrustumx = Frustumx;
    ops.glLightModelx = LightModelx;
    ops.glLightModelxv = LightModelxv;
    ops.glLightx = Lightx;
    ops.glLightxv = Lightxv;
    ops.glLineWidthx = LineWidthx;
    ops.glLoadMatrixx = LoadMatrixx;
    ops.glMaterialx = Materialx;
    ops.glMaterialxv = Materialxv;
    ops.glMultMatrixx = MultMatrixx;
    ops.glMultiTexCoord4x = MultiTexCoord4x;
    ops.glNormal3x = Normal3x;
    ops.glOrthox = Orthox;
    ops.glPointSizex = PointSizex;
    ops.glPolygonOffsetx = PolygonOffsetx;
    ops.glRotatex = Rotatex;
    ops.glSampleCoveragex = SampleCoveragex;
    ops.glScalex = Scalex;
    ops.glTexEnvx = TexEnvx;
    ops.glTexEnvxv = TexEnvxv;
    ops.glTexParameterx = TexParameterx;
    ops.glTranslatex = Translatex;
    ops.glVertexPointer = VertexPointer;
    ops.glColorPointer = ColorPointer;
    ops.glNormalPointer = NormalPointer;
    ops.glTexCoordPointer = TexCoordPointer;
    ops.glClientActiveTexture = ClientActiveTexture;
    ops.glEnableClientState = EnableClientState;
    ops.glDisableClientState = DisableClientState;
    ops.glDrawArrays = DrawArrays;
    ops.glDrawElements = DrawElements;
    return ops;
}
// Built at compile time and never changed; whatever varies sits in the process's WebGL state.
constexpr GLInterfaceOps kTable = MakeTable();

}  // namespace

void UseFloatGL(const FloatGL* gl) {
    // The arrays are not handed to the new GL, so the applet must set and enable them again. Their
    // converted buffers go too, and the GL before must not draw from the pointers it was given.
    ProcessWebGLState().gl = gl;
    Client() = GlesClientState{};
}

const GLInterfaceOps& GlesLayerTable() { return kTable; }

}  // namespace hsim
