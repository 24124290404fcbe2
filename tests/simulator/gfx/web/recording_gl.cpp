/*
 * Builds a FloatGL table whose entries append to the global gCalls and return zero, with the same
 * function lists making the recorders and installing them. Nothing here empties gCalls, so a test
 * that wants just its own calls must clear it first.
 */
#include "recording_gl.h"

namespace hsim {

std::vector<Call> gCalls;

namespace {

struct Zero {
    // Becomes zero or null of whatever type the entry's cast names.
    template <typename T>
    operator T() const { return T{}; }
};
struct Recorder {
    const char* name;
    template <typename... A>
    Zero operator()(A... a) const {
        gCalls.push_back({name, {Number(a)...}, {}});
        return {};
    }
};

#define RECORD_ENTRY(ret, name, params, args) \
    ret Rec_##name params { return static_cast<ret>(Recorder{#name} args); }
PF_GL_FUNCTIONS(RECORD_ENTRY)
HSIM_FLOAT_GL_FUNCTIONS(RECORD_ENTRY)
#undef RECORD_ENTRY

// The vector and matrix calls record what they point to as well.
template <void (*Plain)(GLenum, GLenum, const GLfloat*)>
void WithValues(GLenum a, GLenum b, const GLfloat* v) {
    Plain(a, b, v);
    // Plain has just pushed its record, so back() is that call; v must point to at least four
    // floats whatever b is.
    gCalls.back().values.assign(v, v + 4);
}
void LoadMatrixWithValues(const GLfloat* m) {
    Rec_glLoadMatrixf(m);
    gCalls.back().values.assign(m, m + 16);
}
void FogWithValues(GLenum pname, const GLfloat* v) {
    Rec_glFogfv(pname, v);
    gCalls.back().values.assign(v, v + 4);
}

}  // namespace

FloatGL RecordingGL() {
    FloatGL gl;
#define RECORD_SAME(ret, name, params, args) gl.same.name = Rec_##name;
    PF_GL_FUNCTIONS(RECORD_SAME)
#undef RECORD_SAME
#define RECORD_FLOAT(ret, name, params, args) gl.name = Rec_##name;
    HSIM_FLOAT_GL_FUNCTIONS(RECORD_FLOAT)
#undef RECORD_FLOAT
    gl.glLightfv = WithValues<Rec_glLightfv>;
    gl.glMaterialfv = WithValues<Rec_glMaterialfv>;
    gl.glTexEnvfv = WithValues<Rec_glTexEnvfv>;
    // The overrides come after the macros, which would otherwise put the plain recorders back.
    gl.glLoadMatrixf = LoadMatrixWithValues;
    gl.glFogfv = FogWithValues;
    return gl;
}

}  // namespace hsim
