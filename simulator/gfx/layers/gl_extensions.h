// The functions of the GL extensions a device profile may offer the applet
// (inputs/handset_gl.h's kOfferedGLExtensions), for the backends' entries
// and the ones eglGetProcAddress hands out. Extensions that add only enums
// (GL_OES_byte_coordinates, GL_OES_compressed_paletted_texture,
// GL_OES_read_format) have none here.
#pragma once

#include "platform/platform.h"

// X(extension, result, name, (parameters), (arguments)); Common-Lite: no
// floating-point forms.
#define HSIM_GL_EXTENSION_FUNCTIONS(X)                                                                          \
    X(GL_OES_draw_texture, void, glDrawTexsOES, (GLshort x, GLshort y, GLshort z, GLshort width, GLshort height), \
      (x, y, z, width, height))                                                                                 \
    X(GL_OES_draw_texture, void, glDrawTexiOES, (GLint x, GLint y, GLint z, GLint width, GLint height),           \
      (x, y, z, width, height))                                                                                 \
    X(GL_OES_draw_texture, void, glDrawTexxOES, (GLfixed x, GLfixed y, GLfixed z, GLfixed width, GLfixed height), \
      (x, y, z, width, height))                                                                                 \
    X(GL_OES_draw_texture, void, glDrawTexsvOES, (const GLshort* coords), (coords))                             \
    X(GL_OES_draw_texture, void, glDrawTexivOES, (const GLint* coords), (coords))                               \
    X(GL_OES_draw_texture, void, glDrawTexxvOES, (const GLfixed* coords), (coords))                             \
    X(GL_OES_query_matrix, GLbitfield, glQueryMatrixxOES, (GLfixed * mantissa, GLint * exponent), (mantissa, exponent))

namespace hsim {

// A backend's entries of the extension functions.
struct GLExtensionOps {
#define HSIM_GL_EXTENSION_MEMBER(ext, ret, name, params, args) ret(*name) params = nullptr;
    HSIM_GL_EXTENSION_FUNCTIONS(HSIM_GL_EXTENSION_MEMBER)
#undef HSIM_GL_EXTENSION_MEMBER
};

}  // namespace hsim
