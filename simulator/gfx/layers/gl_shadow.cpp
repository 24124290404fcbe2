/*
 * Mirrors the GL state the applet sets by wrapping each entry of the GL function table. Fill puts
 * a Shadowed entry in each slot, and a call through it goes to the real driver, has GL's error
 * read, and changes the shadow through Record only when there was no error. The Record handlers
 * write plain fields, matrix stacks and texture objects in one GLShadow, choosing the target by
 * the active unit, the client unit or the matrix mode as recorded so far, so they must run in call
 * order. Reading the driver's error clears it, so the layer holds the first one until the applet's
 * own glGetError takes it. Until a context answers, each entry first tries to learn the window's
 * boxes and the number of texture units.
 */
#include "gfx/layers/gl_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_functions.h"
#include "gfx/layers/layer.h"

namespace hsim {

using Matrix = GLShadow::Matrix;
using Vec4 = GLShadow::Vec4;

// Sets the parts of GL's initial state that the member initialisers do not: dithering and
// multisampling start enabled, and light 0 starts white while the others stay black. Both searches
// must succeed, because a name missing from kCapabilities would give an index one past the end of
// caps.
GLShadow::GLShadow() {
    caps[static_cast<size_t>(std::find(std::begin(kCapabilities), std::end(kCapabilities), GL_DITHER) -
                             std::begin(kCapabilities))] = true;
    caps[static_cast<size_t>(std::find(std::begin(kCapabilities), std::end(kCapabilities), GL_MULTISAMPLE) -
                             std::begin(kCapabilities))] = true;
    lights[0].diffuse = {1, 1, 1, 1};
    lights[0].specular = {1, 1, 1, 1};
    // The subscript alone creates the entry, so texture 0 exists before anything is bound and the
    // units' initial binding of 0 finds an object.
    textures[0];
}

namespace {

// Lights and GL_TEXTURE_2D are not in the table and give -1 here, so callers test for those before
// they ask.
int CapabilityIndex(GLenum cap) {
    for (size_t i = 0; i < GLShadow::kCapabilityCount; ++i)
        if (GLShadow::kCapabilities[i] == cap) return static_cast<int>(i);
    return -1;
}

// The subtraction is done in int, so a name below GL_LIGHT0 comes out negative instead of wrapping
// to a large value. GL_LIGHT0 + 3 gives 3; GL_LIGHT0 + 8 is past kLights and gives -1.
int LightIndex(GLenum light) {
    const int i = static_cast<int>(light) - GL_LIGHT0;
    return i >= 0 && i < GLShadow::kLights ? i : -1;
}

// Works as LightIndex does: GL_TEXTURE0 + 2 gives 2, and anything outside the kUnits slots gives
// -1, so a result of 0 or more can index `units`.
int UnitIndex(GLenum texture) {
    const int i = static_cast<int>(texture) - GL_TEXTURE0;
    return i >= 0 && i < GLShadow::kUnits ? i : -1;
}

// A scalar entry's one value where the vector entries' are read (GL
// refuses a vector name on a scalar entry before it reaches the shadow).
std::array<GLfixed, 4> Scalar(GLfixed value) { return {value, 0, 0, 0}; }

// The driver's conversion of a 16.16 argument.
float F(GLfixed x) { return static_cast<float>(x) / 65536.0f; }
// Reads four values whatever the parameter needs, which is why Scalar pads a single value with
// three zeros.
Vec4 F4(const GLfixed* x) { return {F(x[0]), F(x[1]), F(x[2]), F(x[3])}; }

}  // namespace

// Looks in the same three places SetCap writes, in the same order; the two must change together.
bool GLShadow::Enabled(GLenum cap) const {
    if (cap == GL_TEXTURE_2D) return units[static_cast<size_t>(activeUnit)].texture2D;
    if (const int light = LightIndex(cap); light >= 0) return lightEnabled[static_cast<size_t>(light)];
    const int i = CapabilityIndex(cap);
    return i >= 0 && caps[static_cast<size_t>(i)];
}

// A mode other than projection or texture selects the modelview stack. In texture mode the answer
// depends on activeUnit at the moment of the call, so the reference should be fetched anew for
// each GL call rather than kept.
std::vector<Matrix>& GLShadow::CurrentStack() {
    return matrixMode == GL_PROJECTION ? projection
           : matrixMode == GL_TEXTURE  ? units[static_cast<size_t>(activeUnit)].textureStack
                                       : modelview;
}
// Casting const away is sound because the other overload only chooses a member and writes nothing.
const std::vector<Matrix>& GLShadow::CurrentStack() const { return const_cast<GLShadow*>(this)->CurrentStack(); }

namespace glmath {

// The product is built in a separate matrix, so a caller may assign it over one of the operands,
// as MultCurrent does.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    // Element (row i, column j) at [j * 4 + i]; the terms in GL's order.
    Matrix p{};
    // Float addition is not associative: summing the four terms in another order could change the
    // last bit.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            p[j * 4 + i] = a[0 * 4 + i] * b[j * 4 + 0] + a[1 * 4 + i] * b[j * 4 + 1] + a[2 * 4 + i] * b[j * 4 + 2] +
                           a[3 * 4 + i] * b[j * 4 + 3];
    return p;
}

// `angle` is in degrees. The three single-axis cases use only the sign of the axis, not its
// length; other axes are normalised first and take the general formula.
Matrix Rotation(float angle, float x, float y, float z) {
    Matrix m = GLShadow::kIdentity;
    // The angle in radians is taken to float before the sine, as the
    // driver does: the matrices must come out the same to the last bit.
    const float radians = static_cast<float>(angle * M_PI / 180.0);
    const float s = std::sin(radians), c = std::cos(radians);
    // Turns row and column into the column-major index, so at(0, 1) is m[4] and at(1, 0) is m[1].
    auto at = [&](int row, int col) -> float& { return m[static_cast<size_t>(col * 4 + row)]; };
    // About one axis the matrix is exact in its zeros and ones.
    if (x == 0 && y == 0 && z != 0) {
        // For 90 degrees about +z, c is about 0 and s is 1, so at(1, 0) = 1 and at(0, 1) = -1: the
        // x axis turns onto y. A negative z swaps the two signs, which is the same as turning the
        // other way.
        at(0, 0) = c, at(1, 1) = c;
        at(0, 1) = z < 0 ? s : -s;
        at(1, 0) = z < 0 ? -s : s;
        return m;
    }
    if (x == 0 && z == 0 && y != 0) {
        // The signs sit the other way round from the z and x cases, because a positive turn about
        // y carries z onto x.
        at(0, 0) = c, at(2, 2) = c;
        at(0, 2) = y < 0 ? -s : s;
        at(2, 0) = y < 0 ? s : -s;
        return m;
    }
    if (y == 0 && z == 0 && x != 0) {
        at(1, 1) = c, at(2, 2) = c;
        at(1, 2) = x < 0 ? s : -s;
        at(2, 1) = x < 0 ? -s : s;
        return m;
    }
    const float mag = std::sqrt(x * x + y * y + z * z);
    // Also keeps the division below from a zero length. An axis with a single nonzero part has
    // returned already, however short it is, so this limit bears on the zero vector and on short
    // slanted axes.
    if (mag <= 1.0e-4f) return m;  // no axis: no rotation
    x /= mag, y /= mag, z /= mag;
    const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, zx = z * x;
    const float xs = x * s, ys = y * s, zs = z * s, one_c = 1.0f - c;
    // The general axis-angle matrix. For 120 degrees about (1, 1, 1), c is -0.5, one_c is 1.5 and
    // each square is 1/3, so the diagonal is 0.5 - 0.5 = 0. The other terms come to 0 or 1, up to
    // rounding, and the axes move round as x to y, y to z, z to x.
    at(0, 0) = (one_c * xx) + c;
    at(0, 1) = (one_c * xy) - zs;
    at(0, 2) = (one_c * zx) + ys;
    at(1, 0) = (one_c * xy) + zs;
    at(1, 1) = (one_c * yy) + c;
    at(1, 2) = (one_c * yz) - xs;
    at(2, 0) = (one_c * zx) - ys;
    at(2, 1) = (one_c * yz) + xs;
    at(2, 2) = (one_c * zz) + c;
    return m;
}

// Starts from zeros, not the identity, because element 15 has to be 0: with -1 in element 11 the
// resulting w is the negated eye-space z. The divisions count on GL having refused equal planes
// before the handler runs.
Matrix Frustum(float l, float r, float b, float t, float n, float f) {
    Matrix m{};
    m[0] = (2.0f * n) / (r - l);
    m[5] = (2.0f * n) / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    // With n = 1 and f = 3, m[10] is -2 and m[14] is -3. A point at z = -1 gives -1 over w = 1,
    // and one at z = -3 gives 3 over w = 3, so the two planes land on -1 and 1.
    m[10] = -(f + n) / (f - n);
    m[11] = -1.0f;
    m[14] = -(2.0f * f * n) / (f - n);
    return m;
}

// Starts from the identity so that w stays 1, and the offsets go in the fourth column. With l = 0
// and r = 320, m[0] is 0.00625 and m[12] is -1, which takes x = 0 to -1 and x = 320 to 1.
Matrix Ortho(float l, float r, float b, float t, float n, float f) {
    Matrix m = GLShadow::kIdentity;
    m[0] = 2.0f / (r - l);
    m[12] = -(r + l) / (r - l);
    m[5] = 2.0f / (t - b);
    m[13] = -(t + b) / (t - b);
    m[10] = -2.0f / (f - n);
    m[14] = -(f + n) / (f - n);
    return m;
}

}  // namespace glmath

namespace {

// The rows of an upload without the unpack alignment's padding.
std::vector<uint8_t> PackedRows(const void* pixels, GLsizei width, GLsizei height, int texel, GLint alignment) {
    // An upload without data, or of a pair TexelBytes does not know, leaves an empty vector, which
    // the level then carries as "no bytes".
    if (!pixels || width <= 0 || height <= 0 || texel == 0) return {};
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(texel);
    const size_t a = static_cast<size_t>(alignment > 0 ? alignment : 4);
    // Rounds the row up to the alignment: five 2-byte texels make a row of 10, which alignment 4
    // turns into a stride of 12, so two bytes are skipped after each row.
    const size_t stride = (row + a - 1) / a * a;
    std::vector<uint8_t> bytes(row * static_cast<size_t>(height));
    const auto* source = static_cast<const uint8_t*>(pixels);
    // Copies `row` bytes per line, not `stride`, so nothing is read past the last row's texels
    // even where its padding is absent.
    for (GLsizei y = 0; y < height; ++y)
        std::memcpy(bytes.data() + row * static_cast<size_t>(y), source + stride * static_cast<size_t>(y), row);
    return bytes;
}

// The texture the active unit has bound. The subscript would create a missing entry, but binding
// inserts the name and deleting resets the units that held it, so it normally finds one.
GLShadow::Texture& Bound(GLShadow& s) { return s.textures[s.units[static_cast<size_t>(s.activeUnit)].bound]; }

// A capability in none of the three places is passed over and changes nothing.
void SetCap(GLShadow& s, GLenum cap, bool on) {
    if (cap == GL_TEXTURE_2D) {
        s.units[static_cast<size_t>(s.activeUnit)].texture2D = on;
    } else if (const int light = LightIndex(cap); light >= 0) {
        s.lightEnabled[static_cast<size_t>(light)] = on;
    } else if (const int i = CapabilityIndex(cap); i >= 0) {
        s.caps[static_cast<size_t>(i)] = on;
        // Turning colour material on takes the current colour into the
        // material at once.
        if (cap == GL_COLOR_MATERIAL && on) s.materialAmbient = s.materialDiffuse = s.color;
    }
}

// Texture coordinates go by the client unit, not the active one, as the two are selected by
// separate GL calls. An unknown array gives null, which the callers test.
GLShadow::Array* ClientArray(GLShadow& s, GLenum array) {
    switch (array) {
        case GL_VERTEX_ARRAY: return &s.vertexArray;
        case GL_NORMAL_ARRAY: return &s.normalArray;
        case GL_COLOR_ARRAY: return &s.colorArray;
        case GL_TEXTURE_COORD_ARRAY: return &s.units[static_cast<size_t>(s.clientUnit)].texCoordArray;
        default: return nullptr;
    }
}

// The new matrix goes on the right, so it acts on vertices before what the stack already held.
void MultCurrent(GLShadow& s, const Matrix& m) {
    Matrix& top = s.CurrentStack().back();
    top = glmath::Multiply(top, m);
}

// Uses the top of the modelview stack even when another matrix mode is current. The result is
// stored already transformed, so later changes to the modelview do not move the light.
void SetLight(GLShadow& s, GLenum light, GLenum pname, const GLfixed* p) {
    const int i = LightIndex(light);
    if (i < 0) return;
    GLShadow::Light& l = s.lights[static_cast<size_t>(i)];
    const Matrix& m = s.modelview.back();
    switch (pname) {
        case GL_AMBIENT: l.ambient = F4(p); break;
        case GL_DIFFUSE: l.diffuse = F4(p); break;
        case GL_SPECULAR: l.specular = F4(p); break;
        case GL_POSITION: {
            const Vec4 v = F4(p);
            // With a modelview that translates by (0, 0, -5), position (1, 2, 3, 1) is kept as (1,
            // 2, -2, 1). With w = 0 the translation drops out and a directional light keeps its
            // direction.
            for (int r = 0; r < 4; ++r)
                l.position[static_cast<size_t>(r)] = m[0 + r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
            break;
        }
        case GL_SPOT_DIRECTION: {
            // A direction takes the upper 3x3 of the modelview alone, so translation does not
            // affect it.
            const float d[3] = {F(p[0]), F(p[1]), F(p[2])};
            for (int r = 0; r < 3; ++r)
                l.spotDirection[static_cast<size_t>(r)] = m[0 + r] * d[0] + m[4 + r] * d[1] + m[8 + r] * d[2];
            break;
        }
        case GL_SPOT_EXPONENT: l.spotExponent = F(p[0]); break;
        case GL_SPOT_CUTOFF: l.spotCutoff = F(p[0]); break;
        case GL_CONSTANT_ATTENUATION: l.constantAttenuation = F(p[0]); break;
        case GL_LINEAR_ATTENUATION: l.linearAttenuation = F(p[0]); break;
        case GL_QUADRATIC_ATTENUATION: l.quadraticAttenuation = F(p[0]); break;
        default: break;
    }
}

// While GL_COLOR_MATERIAL is on, ambient and diffuse values given here are dropped, not held for
// when it is turned off. Specular, emission and shininess are set either way.
void SetMaterial(GLShadow& s, GLenum pname, const GLfixed* p) {
    // What colour material tracks follows the colour, not glMaterial.
    const bool tracked = s.Enabled(GL_COLOR_MATERIAL);
    switch (pname) {
        case GL_AMBIENT:
            if (!tracked) s.materialAmbient = F4(p);
            break;
        case GL_DIFFUSE:
            if (!tracked) s.materialDiffuse = F4(p);
            break;
        case GL_AMBIENT_AND_DIFFUSE:
            if (!tracked) s.materialAmbient = s.materialDiffuse = F4(p);
            break;
        case GL_SPECULAR: s.materialSpecular = F4(p); break;
        case GL_EMISSION: s.materialEmission = F4(p); break;
        case GL_SHININESS: s.materialShininess = F(p[0]); break;
        default: break;
    }
}

void SetFog(GLShadow& s, GLenum pname, const GLfixed* p) {
    switch (pname) {
        case GL_FOG_MODE: s.fogMode = static_cast<GLenum>(p[0]); break;  // an enum, not scaled
        case GL_FOG_DENSITY: s.fogDensity = F(p[0]); break;
        case GL_FOG_START: s.fogStart = F(p[0]); break;
        case GL_FOG_END: s.fogEnd = F(p[0]); break;
        case GL_FOG_COLOR: s.fogColor = F4(p); break;
        default: break;
    }
}

// The two-side flag is tested as a raw value, so any nonzero argument turns it on; only the
// ambient colour is scaled.
void SetLightModel(GLShadow& s, GLenum pname, const GLfixed* p) {
    if (pname == GL_LIGHT_MODEL_AMBIENT) s.lightModelAmbient = F4(p);
    if (pname == GL_LIGHT_MODEL_TWO_SIDE) s.lightModelTwoSide = p[0] != 0;
}

// The environment belongs to the active unit, not to the texture bound there. Parameters other
// than mode and colour fall through unrecorded.
void SetTexEnv(GLShadow& s, GLenum target, GLenum pname, const GLfixed* p) {
    if (target != GL_TEXTURE_ENV) return;
    GLShadow::Unit& u = s.units[static_cast<size_t>(s.activeUnit)];
    // The mode is an enum carried in a fixed-point argument. Putting it through F would divide it
    // by 65536 and lose it.
    if (pname == GL_TEXTURE_ENV_MODE) u.envMode = static_cast<GLenum>(p[0]);
    if (pname == GL_TEXTURE_ENV_COLOR) u.envColor = F4(p);
}

// What each call GL accepted sets in the shadow; most set nothing.
template <GLFunction Fn>
struct Record {
    // Takes any arguments, so an entry without a handler of its own still compiles when Fill
    // instantiates it, and records nothing.
    template <class... A>
    static void After(GLShadow&, A...) {}
};
// Declares the specialisation for one entry and opens the definition of its After; the braces that
// follow the macro are the body. After the shadow, the parameters must match the GL entry's in
// order, since Shadowed passes them on as they came.
#define HSIM_RECORD(fn, params) \
    template <>                 \
    struct Record<kFn_##fn> {   \
        static void After params; \
    };                          \
    void Record<kFn_##fn>::After params

// The range test protects the many places that index `units` by activeUnit without a check.
HSIM_RECORD(glActiveTexture, (GLShadow & s, GLenum texture)) {
    if (const int u = UnitIndex(texture); u >= 0) s.activeUnit = u;
}
HSIM_RECORD(glClientActiveTexture, (GLShadow & s, GLenum texture)) {
    if (const int u = UnitIndex(texture); u >= 0) s.clientUnit = u;
}
HSIM_RECORD(glAlphaFuncx, (GLShadow & s, GLenum func, GLfixed ref)) {
    s.alphaFunc = func;
    s.alphaRef = F(ref);
}
HSIM_RECORD(glBindTexture, (GLShadow & s, GLenum target, GLuint texture)) {
    if (target != GL_TEXTURE_2D) return;
    s.units[static_cast<size_t>(s.activeUnit)].bound = texture;
    s.textures[texture];  // an unused name becomes a texture when bound
}
HSIM_RECORD(glBlendFunc, (GLShadow & s, GLenum sfactor, GLenum dfactor)) {
    s.blendSrc = sfactor;
    s.blendDst = dfactor;
}
HSIM_RECORD(glClearColorx, (GLShadow & s, GLfixed r, GLfixed g, GLfixed b, GLfixed a)) {
    s.clearColor = {F(r), F(g), F(b), F(a)};
}
HSIM_RECORD(glClearDepthx, (GLShadow & s, GLfixed depth)) { s.clearDepth = F(depth); }
HSIM_RECORD(glClearStencil, (GLShadow & s, GLint v)) { s.clearStencil = v; }
// Together with the copy SetCap makes on enabling, this keeps the material's ambient and diffuse
// equal to the current colour for as long as tracking is on.
HSIM_RECORD(glColor4x, (GLShadow & s, GLfixed r, GLfixed g, GLfixed b, GLfixed a)) {
    s.color = {F(r), F(g), F(b), F(a)};
    if (s.Enabled(GL_COLOR_MATERIAL)) s.materialAmbient = s.materialDiffuse = s.color;
}
HSIM_RECORD(glColorMask, (GLShadow & s, GLboolean r, GLboolean g, GLboolean b, GLboolean a)) {
    s.colorMask = {r != 0, g != 0, b != 0, a != 0};
}
// Leaves `enabled` alone, since that belongs to the client state calls. The pointer is stored
// without being read, so the array's contents are not part of the shadow.
void SetArray(GLShadow::Array& a, GLint size, GLenum type, GLsizei stride, const void* pointer) {
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.pointer = pointer;
}
HSIM_RECORD(glColorPointer, (GLShadow & s, GLint size, GLenum type, GLsizei stride, const void* p)) {
    SetArray(s.colorArray, size, type, stride, p);
}
HSIM_RECORD(glNormalPointer, (GLShadow & s, GLenum type, GLsizei stride, const void* p)) {
    // The GL call has no size argument because normals have three components.
    SetArray(s.normalArray, 3, type, stride, p);
}
HSIM_RECORD(glTexCoordPointer, (GLShadow & s, GLint size, GLenum type, GLsizei stride, const void* p)) {
    SetArray(s.units[static_cast<size_t>(s.clientUnit)].texCoordArray, size, type, stride, p);
}
HSIM_RECORD(glVertexPointer, (GLShadow & s, GLint size, GLenum type, GLsizei stride, const void* p)) {
    SetArray(s.vertexArray, size, type, stride, p);
}
HSIM_RECORD(glCompressedTexImage2D, (GLShadow & s, GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                     GLsizei height, GLint, GLsizei imageSize, const void* data)) {
    if (target != GL_TEXTURE_2D) return;
    // A fresh Level replaces the old one whole, so patches made on the previous image go with it.
    GLShadow::Level l;
    l.compressed = true;
    l.internalFormat = internalformat;
    l.width = width;
    l.height = height;
    if (data && imageSize > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The data is copied now, because the applet may reuse its buffer once the call returns.
        l.bytes.assign(bytes, bytes + imageSize);
    }
    // A paletted image may carry its smaller levels too; they are made
    // again from the same data.
    Bound(s).levels[level] = std::move(l);
}
HSIM_RECORD(glCompressedTexSubImage2D, (GLShadow & s, GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                                        GLsizei height, GLenum format, GLsizei imageSize, const void* data)) {
    if (target != GL_TEXTURE_2D || !data || imageSize <= 0) return;
    // Compressed data cannot be spliced into the level by rows, so it is kept as a patch to apply
    // after the image. The type is 0 because the call gives none.
    GLShadow::Patch p{true, x, y, width, height, format, 0, {}};
    const auto* bytes = static_cast<const uint8_t*>(data);
    p.bytes.assign(bytes, bytes + imageSize);
    Bound(s).levels[level].patches.push_back(std::move(p));
}
HSIM_RECORD(glCopyTexImage2D, (GLShadow & s, GLenum target, GLint level, GLenum internalformat, GLint, GLint,
                               GLsizei width, GLsizei height, GLint)) {
    if (target != GL_TEXTURE_2D) return;
    GLShadow::Level l;
    // Marks the level as one without bytes, which also sends a later glTexSubImage2D on it to the
    // patch list.
    l.copied = true;
    l.internalFormat = internalformat;
    l.width = width;
    l.height = height;
    Bound(s).levels[level] = std::move(l);
}
HSIM_RECORD(glCullFace, (GLShadow & s, GLenum mode)) { s.cullFace = mode; }
HSIM_RECORD(glDeleteTextures, (GLShadow & s, GLsizei n, const GLuint* textures)) {
    for (GLsizei i = 0; textures && i < n; ++i) {
        const GLuint name = textures[i];
        // Name 0 is skipped, as GL ignores it, so the default texture is not erased and remains
        // there for units to fall back to.
        if (name == 0) continue;
        s.textures.erase(name);
        // Deleting a bound texture binds the default one in its place.
        for (GLShadow::Unit& u : s.units)
            if (u.bound == name) u.bound = 0;
    }
}
HSIM_RECORD(glDepthFunc, (GLShadow & s, GLenum func)) { s.depthFunc = func; }
HSIM_RECORD(glDepthMask, (GLShadow & s, GLboolean flag)) { s.depthMask = flag != 0; }
HSIM_RECORD(glDepthRangex, (GLShadow & s, GLfixed n, GLfixed f)) {
    // GL clamps the range to 0..1, so 2.0 is kept as 1.0. A near value above the far one is kept
    // in that order.
    s.depthNear = std::clamp(F(n), 0.0f, 1.0f);
    s.depthFar = std::clamp(F(f), 0.0f, 1.0f);
}
HSIM_RECORD(glDisable, (GLShadow & s, GLenum cap)) { SetCap(s, cap, false); }
HSIM_RECORD(glEnable, (GLShadow & s, GLenum cap)) { SetCap(s, cap, true); }
HSIM_RECORD(glDisableClientState, (GLShadow & s, GLenum array)) {
    if (GLShadow::Array* a = ClientArray(s, array)) a->enabled = false;
}
HSIM_RECORD(glEnableClientState, (GLShadow & s, GLenum array)) {
    if (GLShadow::Array* a = ClientArray(s, array)) a->enabled = true;
}
// The temporary array from Scalar lives until the end of the full expression, so the pointer holds
// for the whole SetFog call. The other scalar entries below rely on the same.
HSIM_RECORD(glFogx, (GLShadow & s, GLenum pname, GLfixed param)) { SetFog(s, pname, Scalar(param).data()); }
HSIM_RECORD(glFogxv, (GLShadow & s, GLenum pname, const GLfixed* param)) {
    if (param) SetFog(s, pname, param);
}
HSIM_RECORD(glFrontFace, (GLShadow & s, GLenum mode)) { s.frontFace = mode; }
HSIM_RECORD(glFrustumx, (GLShadow & s, GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f)) {
    MultCurrent(s, glmath::Frustum(F(l), F(r), F(b), F(t), F(n), F(f)));
}
HSIM_RECORD(glOrthox, (GLShadow & s, GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f)) {
    MultCurrent(s, glmath::Ortho(F(l), F(r), F(b), F(t), F(n), F(f)));
}
HSIM_RECORD(glGenTextures, (GLShadow & s, GLsizei n, GLuint* textures)) {
    // The names are taken now, so they come back taken.
    for (GLsizei i = 0; textures && i < n; ++i) s.textures[textures[i]];
}
HSIM_RECORD(glHint, (GLShadow & s, GLenum target, GLenum mode)) {
    switch (target) {
        case GL_PERSPECTIVE_CORRECTION_HINT: s.hintPerspective = mode; break;
        case GL_POINT_SMOOTH_HINT: s.hintPointSmooth = mode; break;
        case GL_LINE_SMOOTH_HINT: s.hintLineSmooth = mode; break;
        case GL_FOG_HINT: s.hintFog = mode; break;
        default: break;
    }
}
HSIM_RECORD(glLightModelx, (GLShadow & s, GLenum pname, GLfixed param)) { SetLightModel(s, pname, Scalar(param).data()); }
HSIM_RECORD(glLightModelxv, (GLShadow & s, GLenum pname, const GLfixed* param)) {
    if (param) SetLightModel(s, pname, param);
}
HSIM_RECORD(glLightx, (GLShadow & s, GLenum light, GLenum pname, GLfixed param)) { SetLight(s, light, pname, Scalar(param).data()); }
HSIM_RECORD(glLightxv, (GLShadow & s, GLenum light, GLenum pname, const GLfixed* params)) {
    if (params) SetLight(s, light, pname, params);
}
HSIM_RECORD(glLineWidthx, (GLShadow & s, GLfixed width)) { s.lineWidth = F(width); }
// Replaces the top and leaves the depth alone. back() needs a stack that is not empty: each starts
// with the identity, and glPopMatrix keeps the last one.
HSIM_RECORD(glLoadIdentity, (GLShadow & s)) { s.CurrentStack().back() = GLShadow::kIdentity; }
HSIM_RECORD(glLoadMatrixx, (GLShadow & s, const GLfixed* m)) {
    if (!m) return;
    Matrix& top = s.CurrentStack().back();
    // The applet's matrix is column-major as well, so the elements convert one for one without
    // transposing.
    for (size_t i = 0; i < 16; ++i) top[i] = F(m[i]);
}
HSIM_RECORD(glMultMatrixx, (GLShadow & s, const GLfixed* m)) {
    if (!m) return;
    Matrix f;
    for (size_t i = 0; i < 16; ++i) f[i] = F(m[i]);
    MultCurrent(s, f);
}
HSIM_RECORD(glLogicOp, (GLShadow & s, GLenum opcode)) { s.logicOp = opcode; }
HSIM_RECORD(glMaterialx, (GLShadow & s, GLenum, GLenum pname, GLfixed param)) { SetMaterial(s, pname, Scalar(param).data()); }
HSIM_RECORD(glMaterialxv, (GLShadow & s, GLenum, GLenum pname, const GLfixed* param)) {
    if (param) SetMaterial(s, pname, param);
}
HSIM_RECORD(glMatrixMode, (GLShadow & s, GLenum mode)) { s.matrixMode = mode; }
HSIM_RECORD(glMultiTexCoord4x, (GLShadow & s, GLenum texture, GLfixed a, GLfixed b, GLfixed c, GLfixed d)) {
    // The unit is named by the call itself; the active unit neither matters nor changes.
    if (const int u = UnitIndex(texture); u >= 0) s.units[static_cast<size_t>(u)].texCoord = {F(a), F(b), F(c), F(d)};
}
HSIM_RECORD(glNormal3x, (GLShadow & s, GLfixed x, GLfixed y, GLfixed z)) { s.normal = {F(x), F(y), F(z)}; }
// A new unpack alignment affects later uploads only. Levels already stored were packed without
// padding when they came.
HSIM_RECORD(glPixelStorei, (GLShadow & s, GLenum pname, GLint param)) {
    if (pname == GL_PACK_ALIGNMENT) s.packAlignment = param;
    if (pname == GL_UNPACK_ALIGNMENT) s.unpackAlignment = param;
}
HSIM_RECORD(glPointSizex, (GLShadow & s, GLfixed size)) { s.pointSize = F(size); }
HSIM_RECORD(glPolygonOffsetx, (GLShadow & s, GLfixed factor, GLfixed units)) {
    s.polygonOffsetFactor = F(factor);
    s.polygonOffsetUnits = F(units);
}
HSIM_RECORD(glPopMatrix, (GLShadow & s)) {
    // Keeps at least one matrix on the stack, which the back() calls in the other matrix handlers
    // depend on.
    if (s.CurrentStack().size() > 1) s.CurrentStack().pop_back();
}
HSIM_RECORD(glPushMatrix, (GLShadow & s)) {
    std::vector<Matrix>& stack = s.CurrentStack();
    // No depth limit is kept here: GL refuses a push on a full stack, and a refused call does not
    // reach this handler. Pushing an element of the same vector is allowed even if the vector has
    // to grow.
    stack.push_back(stack.back());
}
HSIM_RECORD(glRotatex, (GLShadow & s, GLfixed angle, GLfixed x, GLfixed y, GLfixed z)) {
    MultCurrent(s, glmath::Rotation(F(angle), F(x), F(y), F(z)));
}
HSIM_RECORD(glSampleCoveragex, (GLShadow & s, GLclampx value, GLboolean invert)) {
    s.sampleCoverage = std::clamp(F(value), 0.0f, 1.0f);
    s.sampleCoverageInvert = invert != 0;
}
HSIM_RECORD(glScalex, (GLShadow & s, GLfixed x, GLfixed y, GLfixed z)) {
    Matrix& m = s.CurrentStack().back();
    const float v[3] = {F(x), F(y), F(z)};
    // The same as multiplying by a diagonal matrix on the right: each of the first three columns
    // is scaled and the fourth stays. After a translation of 5 along x, scaling by 2 makes element
    // 0 equal to 2 and leaves element 12 at 5.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r) m[static_cast<size_t>(c * 4 + r)] *= v[c];
}
HSIM_RECORD(glScissor, (GLShadow & s, GLint x, GLint y, GLsizei w, GLsizei h)) {
    s.scissor = {x, y, w, h};
}
HSIM_RECORD(glShadeModel, (GLShadow & s, GLenum mode)) { s.shadeModel = mode; }
HSIM_RECORD(glStencilFunc, (GLShadow & s, GLenum func, GLint ref, GLuint mask)) {
    s.stencilFunc = func;
    s.stencilRef = ref;
    s.stencilValueMask = mask;
}
HSIM_RECORD(glStencilMask, (GLShadow & s, GLuint mask)) { s.stencilWriteMask = mask; }
HSIM_RECORD(glStencilOp, (GLShadow & s, GLenum fail, GLenum zfail, GLenum zpass)) {
    s.stencilFail = fail;
    s.stencilZFail = zfail;
    s.stencilZPass = zpass;
}
HSIM_RECORD(glTexEnvx, (GLShadow & s, GLenum target, GLenum pname, GLfixed param)) {
    SetTexEnv(s, target, pname, Scalar(param).data());
}
HSIM_RECORD(glTexEnvxv, (GLShadow & s, GLenum target, GLenum pname, const GLfixed* params)) {
    if (params) SetTexEnv(s, target, pname, params);
}
HSIM_RECORD(glTexImage2D, (GLShadow & s, GLenum target, GLint level, GLint internalformat, GLsizei width,
                           GLsizei height, GLint, GLenum format, GLenum type, const void* pixels)) {
    if (target != GL_TEXTURE_2D) return;
    GLShadow::Level l;
    l.internalFormat = static_cast<GLenum>(internalformat);
    l.width = width;
    l.height = height;
    l.format = format;
    l.type = type;
    // Uses the unpack alignment in force at this call. Null pixels leave `bytes` empty while the
    // size and format are still recorded.
    l.bytes = PackedRows(pixels, width, height, TexelBytes(format, type), s.unpackAlignment);
    Bound(s).levels[level] = std::move(l);
}
HSIM_RECORD(glTexParameterx, (GLShadow & s, GLenum target, GLenum pname, GLfixed param)) {
    if (target != GL_TEXTURE_2D) return;
    // Filters and wraps belong to the texture object, so they follow it to whatever unit it is
    // bound on.
    GLShadow::Texture& t = Bound(s);
    const auto value = static_cast<GLenum>(param);  // enums, not scaled
    switch (pname) {
        case GL_TEXTURE_MIN_FILTER: t.minFilter = value; break;
        case GL_TEXTURE_MAG_FILTER: t.magFilter = value; break;
        case GL_TEXTURE_WRAP_S: t.wrapS = value; break;
        case GL_TEXTURE_WRAP_T: t.wrapT = value; break;
        default: break;
    }
}
HSIM_RECORD(glTexSubImage2D, (GLShadow & s, GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                              GLsizei height, GLenum format, GLenum type, const void* pixels)) {
    if (target != GL_TEXTURE_2D || !pixels || width <= 0 || height <= 0) return;
    GLShadow::Level& l = Bound(s).levels[level];
    const int texel = TexelBytes(format, type);
    std::vector<uint8_t> rows = PackedRows(pixels, width, height, texel, s.unpackAlignment);
    // Writing in place needs texels of the same layout, existing bytes and a rectangle inside the
    // level. It also needs an empty patch list: patches apply after the level's bytes, so once one
    // is waiting, a later write into the bytes would end up beneath it.
    const bool inPlace = !l.compressed && !l.copied && l.format == format && l.type == type && !l.bytes.empty() &&
                         l.patches.empty() && x >= 0 && y >= 0 && x + width <= l.width && y + height <= l.height;
    if (!inPlace) {
        // The patch holds the packed rows, so the alignment of this call need not be remembered.
        l.patches.push_back({false, x, y, width, height, format, type, std::move(rows)});
        return;
    }
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(texel);
    const size_t levelRow = static_cast<size_t>(l.width) * static_cast<size_t>(texel);
    // For a 4-wide RGBA piece at (2, 3) in an 8-wide level, levelRow is 32 and the first row lands
    // at byte 32 * 3 + 2 * 4 = 104, with 16 bytes copied per row.
    for (GLsizei r = 0; r < height; ++r)
        std::memcpy(l.bytes.data() + levelRow * static_cast<size_t>(y + r) + static_cast<size_t>(x) * texel,
                    rows.data() + row * static_cast<size_t>(r), row);
}
HSIM_RECORD(glTranslatex, (GLShadow & s, GLfixed fx, GLfixed fy, GLfixed fz)) {
    Matrix& m = s.CurrentStack().back();
    const float x = F(fx), y = F(fy), z = F(fz);
    // The same as multiplying by a translation on the right, which changes only the fourth column.
    // Each row reads its own old values, so it can be done in place. After a scale by 2,
    // translating x by 3 puts 6 in element 12.
    for (int r = 0; r < 4; ++r)
        m[static_cast<size_t>(12 + r)] = m[0 + r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
}
HSIM_RECORD(glViewport, (GLShadow & s, GLint x, GLint y, GLsizei w, GLsizei h)) {
    s.viewport = {x, y, w, h};
}
#undef HSIM_RECORD

// The calls the layer refuses itself, with GL's error, before GL sees them:
// none but a unit the profile has not. The driver takes units up to its
// image units, beyond GL_MAX_TEXTURE_UNITS, where the fixed pipeline reads
// nothing and the shadow keeps nothing.
template <GLFunction Fn>
struct Refuse {
    template <class... A>
    static GLenum Why(const GLShadowLayer&, A...) {
        return GL_NO_ERROR;
    }
};
template <>
struct Refuse<kFn_glActiveTexture> {
    // Tests the upper end only: with two units GL_TEXTURE1 passes and GL_TEXTURE2 is refused. A
    // name below GL_TEXTURE0 gives a negative unit and goes on to GL for its own verdict.
    static GLenum Why(const GLShadowLayer& layer, GLenum texture) {
        const int unit = static_cast<int>(texture) - GL_TEXTURE0;
        return unit >= layer.Units() ? GL_INVALID_ENUM : GL_NO_ERROR;
    }
};

// One entry: the call, GL's verdict, the record.
template <GLFunction Fn, auto Member>
struct Shadowed;
// Takes the return and parameter types from the table member's pointer type, so one Call serves
// every signature and, being static, can be stored as a plain function pointer.
template <GLFunction Fn, class R, class... P, R (*GLInterfaceOps::*Member)(P...)>
struct Shadowed<Fn, Member> {
    static R Call(P... args) {
        GLShadowLayer& layer = GLShadowLayer::Process();
        // Comes before the applet's call, so a viewport or scissor that this call sets is recorded
        // over the window's, not replaced by it.
        if (layer.Learning()) layer.LearnBoxes();
        if constexpr (std::is_void_v<R>) {
            // A refused call reaches neither the driver nor the shadow; it leaves only its error
            // for the applet.
            if (const GLenum error = Refuse<Fn>::Why(layer, args...); error != GL_NO_ERROR) {
                layer.Keep(error);
                return;
            }
            (layer.Real()->*Member)(args...);
            // Settled must come first: its answer decides whether the call counts, and it takes
            // the error out of GL so that the next call is not blamed for it.
            if (layer.Settled()) Record<Fn>::After(layer.Mutable(), args...);
        } else {
            R result = (layer.Real()->*Member)(args...);
            // Entries that return a value record nothing, but their error still has to be moved
            // out of GL before the next call is judged.
            layer.Settled();
            return result;
        }
    }
};

GLenum ShadowGetError() { return GLShadowLayer::Process().AppletError(); }

}  // namespace

// The packed 16-bit types take two bytes whatever the format, and their pairing with a format is
// not checked here.
int TexelBytes(GLenum format, GLenum type) {
    switch (type) {
        case GL_UNSIGNED_BYTE:
            switch (format) {
                case GL_ALPHA:
                case GL_LUMINANCE: return 1;
                case GL_LUMINANCE_ALPHA: return 2;
                case GL_RGB: return 3;
                case GL_RGBA: return 4;
                default: return 0;
            }
        case GL_UNSIGNED_SHORT_5_6_5:
        case GL_UNSIGNED_SHORT_4_4_4_4:
        case GL_UNSIGNED_SHORT_5_5_5_1: return 2;
        default: return 0;
    }
}


GLShadowLayer& GLShadowLayer::Process() { return ProcessGfx().shadow; }

// glGetError is set last, over the entry the macro gave it. The general entry would read the
// driver's error itself and miss the one the layer is holding.
void GLShadowLayer::Fill(GLInterfaceOps* ops) {
#define HSIM_FILL(ret, name, params, args) ops->name = Shadowed<kFn_##name, &GLInterfaceOps::name>::Call;
    PF_GL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
    ops->glGetError = ShadowGetError;
}

// Forgets everything learnt from the previous target, including textures and an unread error.
// Until LearnBoxes has an answer, the unit limit is the shadow's own size.
void GLShadowLayer::SetTarget(const GLInterfaceOps* real) {
    GLShadowLayer& layer = Process();
    layer.real_ = real;
    layer.units_ = GLShadow::kUnits;
    layer.learning_ = true;
    layer.learnCalls_ = 0;
    layer.state_ = GLShadow();
}

bool GLShadowLayer::Configure(const StackOptions& options) { return options.shadow; }

bool GLShadowLayer::Settled() {
    const GLenum error = real_->glGetError();
    if (error == GL_NO_ERROR) return true;
    // GL keeps the first error until it is read.
    Keep(error);
    return false;
}

// An error that comes while one is held is dropped: after GL_INVALID_ENUM, a GL_INVALID_VALUE is
// lost unless the applet has read the first.
void GLShadowLayer::Keep(GLenum error) {
    if (state_.pendingError == GL_NO_ERROR) state_.pendingError = error;
}

// Tries once per entry while learning_ holds. The try that reaches kLearnCalls clears the flag but
// still asks, so it can succeed too.
void GLShadowLayer::LearnBoxes() {
    // An applet calls GL once its context is current: a GL that has not
    // answered by the first few calls has no window to tell.
    if (++learnCalls_ >= kLearnCalls) learning_ = false;
    // Without a current context GL answers nothing and the box stays.
    GLint viewport[4] = {0, 0, -1, -1}, scissor[4] = {0, 0, -1, -1};
    // The sizes start at -1, which GL does not report, so a box left untouched shows that nothing
    // answered.
    real_->glGetIntegerv(GL_VIEWPORT, viewport);
    real_->glGetIntegerv(GL_SCISSOR_BOX, scissor);
    // An error standing now is an earlier call's, the applet's to read.
    GLint units = 0;
    real_->glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    // Settled stands first so that an error is drained whatever the boxes hold. A failed try
    // stores nothing and leaves the next entry to ask again, if tries remain.
    if (!Settled() || viewport[2] < 0 || scissor[2] < 0) return;
    // Keeps the limit within the `units` array: a driver reporting 16 gives 8, and an answer of 0
    // gives 1.
    units_ = std::clamp<GLint>(units, 1, GLShadow::kUnits);
    std::copy(std::begin(viewport), std::end(viewport), state_.viewport.begin());
    std::copy(std::begin(scissor), std::end(scissor), state_.scissor.begin());
    state_.boxesKnown = true;
    learning_ = false;
}

// Empties both places in one read: the held error is cleared and the driver is asked even when one
// was held. The held one wins because it came first.
GLenum GLShadowLayer::AppletError() {
    const GLenum kept = state_.pendingError;
    state_.pendingError = GL_NO_ERROR;
    const GLenum now = real_->glGetError();
    return kept != GL_NO_ERROR ? kept : now;
}

}  // namespace hsim
