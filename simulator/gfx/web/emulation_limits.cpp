/*
 * Puts a filter in front of a float GL: a copy of its entries in which a few are replaced by
 * functions that pass on known parameters, split or reroute some, and log and drop the rest. The
 * replacements carry no object, so they find the wrapped GL through the process's WebGL state,
 * which WithinEmulation sets before handing out the copy.
 */
#include "gfx/web/emulation_limits.h"

#include "common/log.h"
#include "gfx/web/web_state.h"

namespace hsim {
namespace {

const FloatGL* Inner() { return ProcessWebGLState().inner; }

// Said once for each call and parameter.
void LeftOut(const char* call, GLenum what) {
    if (ProcessWebGLState().said.insert({call, what}).second)
        Log::Get().Printf("gl: %s of 0x%04x is left out: the page's GL emulation has not got it", call,
                          static_cast<unsigned>(what));
}

void Lightfv(GLenum light, GLenum pname, const GLfloat* params) {
    switch (pname) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_POSITION:
        Inner()->glLightfv(light, pname, params);
        return;
    default: LeftOut("glLightfv", pname);
    }
}

void Materialfv(GLenum face, GLenum pname, const GLfloat* params) {
    switch (pname) {
    case GL_AMBIENT_AND_DIFFUSE:
        Inner()->glMaterialfv(face, GL_AMBIENT, params);
        Inner()->glMaterialfv(face, GL_DIFFUSE, params);
        return;
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_SHININESS:
        Inner()->glMaterialfv(face, pname, params);
        return;
    default: LeftOut("glMaterialfv", pname);
    }
}

void LightModelf(GLenum pname, GLfloat param) {
    if (pname == GL_LIGHT_MODEL_TWO_SIDE) Inner()->glLightModelf(pname, param);
    else LeftOut("glLightModelf", pname);
}

void LightModelfv(GLenum pname, const GLfloat* params) {
    // The two-sided flag is one value, so the vector form goes to the scalar entry; the slot is
    // therefore replaced only when the wrapped GL has both.
    if (pname == GL_LIGHT_MODEL_AMBIENT) Inner()->glLightModelfv(pname, params);
    else if (pname == GL_LIGHT_MODEL_TWO_SIDE) Inner()->glLightModelf(pname, params[0]);
    else LeftOut("glLightModelfv", pname);
}

void MatrixMode(GLenum mode) {
    if (mode == GL_MODELVIEW || mode == GL_PROJECTION || mode == GL_TEXTURE) Inner()->same.glMatrixMode(mode);
    else LeftOut("glMatrixMode", mode);
}

void TexCoord4f(GLfloat, GLfloat, GLfloat, GLfloat) { LeftOut("glMultiTexCoord4x", GL_TEXTURE0); }

}  // namespace

const FloatGL& WithinEmulation(const FloatGL& inner) {
    FloatGL& limited = ProcessWebGLState().limited;
    ProcessWebGLState().inner = &inner;
    // The whole copy comes first: it wipes what an earlier `inner` left, and an entry `inner`
    // lacks stays null for callers that test for it.
    limited = inner;
    if (inner.glLightfv) limited.glLightfv = Lightfv;
    if (inner.glMaterialfv) limited.glMaterialfv = Materialfv;
    if (inner.glLightModelf) limited.glLightModelf = LightModelf;
    if (inner.glLightModelfv && inner.glLightModelf) limited.glLightModelfv = LightModelfv;
    if (inner.same.glMatrixMode) limited.same.glMatrixMode = MatrixMode;
    // Set without a test, as the replacement never calls `inner`.
    limited.glTexCoord4f = TexCoord4f;
    return limited;
}

}  // namespace hsim
