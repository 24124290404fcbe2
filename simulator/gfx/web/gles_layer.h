// GL ES 1.0 Common-Lite over a float-only fixed-function GL (the page's
// WebGL with its legacy GL emulation): the platform's GL entries, with every
// fixed-point entry point given to its float form, GL_FIXED client arrays
// (WebGL has no fixed type) and byte and short ones but colours' (which the
// emulation does not draw) converted to float at each draw, byte indices
// given as unsigned shorts (the only client-side ones it draws), and the texture
// environment's mode set as the integer it is. Everything else goes on
// unchanged. The entries carry no object, so the GL they call is the one
// made current with UseFloatGL.
#pragma once

#include "platform/platform.h"

namespace hsim {

// The float calls the layer makes in place of the fixed-point ones.
#define HSIM_FLOAT_GL_FUNCTIONS(X)                                                                   \
    X(void, glAlphaFunc, (GLenum func, GLfloat ref), (func, ref))                                    \
    X(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                \
    X(void, glClearDepthf, (GLfloat depth), (depth))                                                 \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                   \
    X(void, glDepthRangef, (GLfloat n, GLfloat f), (n, f))                                           \
    X(void, glFogf, (GLenum pname, GLfloat param), (pname, param))                                   \
    X(void, glFogfv, (GLenum pname, const GLfloat* params), (pname, params))                         \
    X(void, glFogi, (GLenum pname, GLint param), (pname, param))                                     \
    X(void, glFrustumf, (GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f), (l, r, b, t, n, f)) \
    X(void, glLightModelf, (GLenum pname, GLfloat param), (pname, param))                            \
    X(void, glLightModelfv, (GLenum pname, const GLfloat* params), (pname, params))                  \
    X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params))  \
    X(void, glLineWidth, (GLfloat width), (width))                                                   \
    X(void, glLoadMatrixf, (const GLfloat* m), (m))                                                  \
    X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params)) \
    X(void, glMultMatrixf, (const GLfloat* m), (m))                                                  \
    X(void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                \
    X(void, glOrthof, (GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f), (l, r, b, t, n, f)) \
    X(void, glPointSize, (GLfloat size), (size))                                                     \
    X(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))                       \
    X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z))           \
    X(void, glSampleCoverage, (GLfloat value, GLboolean invert), (value, invert))                    \
    X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                  \
    X(void, glTexCoord4f, (GLfloat s, GLfloat t, GLfloat r, GLfloat q), (s, t, r, q))                \
    X(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params)) \
    X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param))           \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))     \
    X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))

// The GL under the layer. `same` holds the entries it calls as they are
// (its fixed-point entries are never called, nor its base entries); the
// others are the float forms. The pointed-to values of a float vector call
// are four (a single value is followed by zeros), the matrices' sixteen.
struct FloatGL {
    GLInterfaceOps same{};
#define HSIM_FLOAT_GL_MEMBER(ret, name, params, args) ret(*name) params = nullptr;
    HSIM_FLOAT_GL_FUNCTIONS(HSIM_FLOAT_GL_MEMBER)
#undef HSIM_FLOAT_GL_MEMBER
};

// Makes `gl` (which must outlive its use; null: none) the GL the entries
// call, and forgets the client arrays set on the one before.
void UseFloatGL(const FloatGL* gl);

// The platform's GL entries over the current float GL (base entries unset).
const GLInterfaceOps& GlesLayerTable();

}  // namespace hsim
