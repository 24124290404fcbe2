// The GL shadow: a copy of the GL ES 1.0 Common-Lite state the applet's calls
// set, kept as the calls pass through hsim's GL table, so that a save state
// can take the GL state with the rest (a copy of GLShadow is a snapshot) and
// put it back into a context whose state cannot be read out
// (gfx/mesa/gl_restore.h).
//
// The values are kept as GL keeps them: floats converted from the applet's
// 16.16 arguments the way the driver converts them, the matrix stacks as
// computed by load, mult, translate, rotate, scale, frustum and ortho in
// float, light positions and spot directions in eye space (transformed by
// the modelview matrix of the time of the call). A call GL refuses (its
// error is read after every call, and handed back to the applet's own
// glGetError) changes nothing. glActiveTexture of a unit at or beyond
// GL_MAX_TEXTURE_UNITS is refused with GL_INVALID_ENUM, as the profile
// says, before the driver sees it: Mesa takes such units (state the fixed
// pipeline never reads), the shadow has none.
//
// Kept: every capability of the profile (per texture unit for
// GL_TEXTURE_2D), the matrix mode and the modelview, projection and per-unit
// texture stacks, the client arrays (enabled, size, type, stride, the
// applet's pointer as it is) and the client active unit, the current
// colour, normal and texture coordinates, the active unit and each unit's
// binding and texture environment (mode, colour), texture objects (names,
// filters and wraps, each level's image as uploaded, glTexSubImage2D
// written into it), blend, depth (func, mask, range), colour mask, the clear
// values, cull face, front face, shade model, alpha func, stencil (func,
// masks, ops), logic op, sample coverage, scissor box, viewport (the
// window's, read from GL at the applet's first calls, until the applet sets
// them), polygon offset,
// line width, point size, pixel store alignments, the eight lights, the
// light model, the material (the profile has only GL_FRONT_AND_BACK; with
// GL_COLOR_MATERIAL on, glColor4x sets its ambient and diffuse as GL does),
// fog, hints, and the error the applet has not read yet.
//
// Left out: the content of a level made by glCopyTexImage2D (its size and
// format are kept; it comes back undefined) and what glCopyTexSubImage2D
// writes; state the driver takes beyond the profile's (GL ES 1.1's combine
// modes, point parameters, mipmap generation: never recorded); colours
// that vertex colour arrays leave behind under GL_COLOR_MATERIAL (the
// material stays as last set); with --gl-check on top, the error the
// applet has not read yet, which the checks hold for it. One shadow per
// process: it follows the calls whichever context is current.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "common/state_stream.h"
#include "platform/platform.h"

namespace hsim {

// Bytes of one pixel of `format` and `type` as GL uploads or reads it; 0
// for a pair GL refuses. The checks and the ARM bridge size pixels by it too.
int TexelBytes(GLenum format, GLenum type);

struct GLShadow {
    static constexpr int kUnits = 8;
    static constexpr int kLights = 8;
    using Matrix = std::array<float, 16>;  // column-major, as GL takes it
    using Vec4 = std::array<float, 4>;
    static constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // The profile's capabilities other than the lights and GL_TEXTURE_2D,
    // in the order `caps` holds them.
    static constexpr GLenum kCapabilities[] = {
        GL_ALPHA_TEST,   GL_BLEND,          GL_COLOR_LOGIC_OP, GL_COLOR_MATERIAL,
        GL_CULL_FACE,    GL_DEPTH_TEST,     GL_DITHER,         GL_FOG,
        GL_LIGHTING,     GL_LINE_SMOOTH,    GL_MULTISAMPLE,    GL_NORMALIZE,
        GL_POINT_SMOOTH, GL_POLYGON_OFFSET_FILL, GL_RESCALE_NORMAL, GL_SAMPLE_ALPHA_TO_COVERAGE,
        GL_SAMPLE_ALPHA_TO_ONE, GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST,
    };
    static constexpr size_t kCapabilityCount = std::size(kCapabilities);

    struct Array {
        bool enabled = false;
        GLint size = 4;
        GLenum type = GL_FLOAT;
        GLsizei stride = 0;
        const void* pointer = nullptr;  // the applet's address
        bool operator==(const Array&) const = default;
    };

    // A sub-image kept as given because it cannot be written into the
    // level's bytes (compressed, or another format or type than the level).
    struct Patch {
        bool compressed = false;
        GLint x = 0, y = 0;
        GLsizei width = 0, height = 0;
        GLenum format = 0, type = 0;
        std::vector<uint8_t> bytes;
        bool operator==(const Patch&) const = default;
    };

    struct Level {
        bool compressed = false;
        bool copied = false;  // made by glCopyTexImage2D: no bytes kept
        GLenum internalFormat = 0;
        GLsizei width = 0, height = 0;
        GLenum format = 0, type = 0;
        // Rows packed without padding (compressed: the data as given);
        // empty when uploaded without data.
        std::vector<uint8_t> bytes;
        std::vector<Patch> patches;  // in the order they came
        bool operator==(const Level&) const = default;
    };

    struct Texture {
        GLenum minFilter = GL_NEAREST_MIPMAP_LINEAR;
        GLenum magFilter = GL_LINEAR;
        GLenum wrapS = GL_REPEAT;
        GLenum wrapT = GL_REPEAT;
        std::map<GLint, Level> levels;
        bool operator==(const Texture&) const = default;
    };

    struct Light {
        Vec4 ambient{0, 0, 0, 1};
        Vec4 diffuse{0, 0, 0, 1};   // light 0: white
        Vec4 specular{0, 0, 0, 1};  // light 0: white
        Vec4 position{0, 0, 1, 0};  // eye space
        std::array<float, 3> spotDirection{0, 0, -1};  // eye space
        float spotExponent = 0, spotCutoff = 180;
        float constantAttenuation = 1, linearAttenuation = 0, quadraticAttenuation = 0;
        bool operator==(const Light&) const = default;
    };

    struct Unit {
        bool texture2D = false;
        GLuint bound = 0;
        GLenum envMode = GL_MODULATE;
        Vec4 envColor{0, 0, 0, 0};
        Vec4 texCoord{0, 0, 0, 1};
        Array texCoordArray{};
        std::vector<Matrix> textureStack{kIdentity};
        bool operator==(const Unit&) const = default;
    };

    GLShadow();

    std::array<bool, kCapabilityCount> caps{};
    std::array<bool, kLights> lightEnabled{};
    // Whether `cap` is enabled (lights and GL_TEXTURE_2D of the active
    // unit included); false for a name the profile does not have.
    bool Enabled(GLenum cap) const;

    GLenum matrixMode = GL_MODELVIEW;
    std::vector<Matrix> modelview{kIdentity};
    std::vector<Matrix> projection{kIdentity};

    Array vertexArray{}, normalArray{GL_FALSE, 3, GL_FLOAT, 0, nullptr}, colorArray{};
    int clientUnit = 0;
    int activeUnit = 0;
    std::array<Unit, kUnits> units{};

    Vec4 color{1, 1, 1, 1};
    std::array<float, 3> normal{0, 0, 1};

    std::map<GLuint, Texture> textures;  // name 0, the default texture, included

    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO;
    GLenum depthFunc = GL_LESS;
    bool depthMask = true;
    float depthNear = 0, depthFar = 1;
    std::array<bool, 4> colorMask{true, true, true, true};
    Vec4 clearColor{0, 0, 0, 0};
    float clearDepth = 1;
    GLint clearStencil = 0;
    GLenum cullFace = GL_BACK, frontFace = GL_CCW, shadeModel = GL_SMOOTH;
    GLenum alphaFunc = GL_ALWAYS;
    float alphaRef = 0;
    GLenum stencilFunc = GL_ALWAYS;
    GLint stencilRef = 0;
    GLuint stencilValueMask = ~0u, stencilWriteMask = ~0u;
    GLenum stencilFail = GL_KEEP, stencilZFail = GL_KEEP, stencilZPass = GL_KEEP;
    GLenum logicOp = GL_COPY;
    float sampleCoverage = 1;
    bool sampleCoverageInvert = false;
    // The window's until the applet sets them; unknown until GL is asked.
    bool boxesKnown = false;
    std::array<GLint, 4> scissor{}, viewport{};
    float polygonOffsetFactor = 0, polygonOffsetUnits = 0;
    float lineWidth = 1, pointSize = 1;
    GLint packAlignment = 4, unpackAlignment = 4;

    std::array<Light, kLights> lights{};
    Vec4 lightModelAmbient{0.2f, 0.2f, 0.2f, 1.0f};
    bool lightModelTwoSide = false;

    Vec4 materialAmbient{0.2f, 0.2f, 0.2f, 1.0f};
    Vec4 materialDiffuse{0.8f, 0.8f, 0.8f, 1.0f};
    Vec4 materialSpecular{0, 0, 0, 1}, materialEmission{0, 0, 0, 1};
    float materialShininess = 0;

    GLenum fogMode = GL_EXP;
    float fogDensity = 1, fogStart = 0, fogEnd = 1;
    Vec4 fogColor{0, 0, 0, 0};

    GLenum hintPerspective = GL_DONT_CARE, hintPointSmooth = GL_DONT_CARE, hintLineSmooth = GL_DONT_CARE,
           hintFog = GL_DONT_CARE;

    // The error GL gave that the applet has not read with glGetError yet.
    GLenum pendingError = GL_NO_ERROR;

    bool operator==(const GLShadow&) const = default;

    // The stack glMatrixMode selects now.
    std::vector<Matrix>& CurrentStack();
    const std::vector<Matrix>& CurrentStack() const;
};

struct StackOptions;

// The layer of GL entries that keeps the process's shadow. One per process,
// like the counting and checking layers: the entries carry no object; it is
// kept in the process's gfx state (gfx/layers/gfx_state.h).
class GLShadowLayer {
public:
    static GLShadowLayer& Process();

    // Fills the 77 function entries of `ops` with entries that go on to
    // the target's and record what they set.
    static void Fill(GLInterfaceOps* ops);
    // Where the calls go; the shadow starts again from GL's initial state.
    // Null: the entries are not in use.
    static void SetTarget(const GLInterfaceOps* real);
    // In an install's GL with `options.shadow`.
    static bool Configure(const StackOptions& options);
    const GLInterfaceOps* Real() const { return real_; }

    const GLShadow& State() const { return state_; }
    // After the state was put back into GL: the shadow is `state`.
    void Replace(const GLShadow& state) { state_ = state; }

    // Used by the entries.
    GLShadow& Mutable() { return state_; }
    // Reads GL's error after a call: true when there was none; otherwise
    // the error is kept for the applet.
    bool Settled();
    // Keeps `error` for the applet unless one is kept already.
    void Keep(GLenum error);
    // The window's boxes and GL's texture units, the first time a context
    // answers.
    void LearnBoxes();
    bool Learning() const { return learning_; }
    // The texture units the profile gives the applet.
    int Units() const { return units_; }
    GLenum AppletError();

private:
    const GLInterfaceOps* real_ = nullptr;
    int units_ = GLShadow::kUnits;
    static constexpr int kLearnCalls = 16;
    bool learning_ = true;
    int learnCalls_ = 0;
    GLShadow state_;
};

// A shadow's fields in a state file (gfx/layers/gl_shadow_fields.cpp). Decoding is
// false for fields that are not a shadow's, or that the restore could not
// hand the driver safely (an image shorter than its size says).
void EncodeShadow(const GLShadow& shadow, StateWriter& out);
bool DecodeShadow(StateReader& in, GLShadow* shadow);

// The GL arithmetic the shadow follows, exposed for the tests.
namespace glmath {
// a * b, as glMultMatrix makes it (the current matrix on the left).
GLShadow::Matrix Multiply(const GLShadow::Matrix& a, const GLShadow::Matrix& b);
GLShadow::Matrix Rotation(float angle, float x, float y, float z);
GLShadow::Matrix Frustum(float l, float r, float b, float t, float n, float f);
GLShadow::Matrix Ortho(float l, float r, float b, float t, float n, float f);
}  // namespace glmath

}  // namespace hsim
