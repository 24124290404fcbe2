/*
 * Builds, at compile time, the one table of GL entry points through which the GL ES layer can
 * reach the page's GL. Two name lists drive it: the calls passed on unchanged, listed here, and
 * the float calls of HSIM_FLOAT_GL_FUNCTIONS. Each list is expanded twice, first to declare the
 * emscripten_ function and then to store its address, so a name added to a list gets both.
 */
#include "gfx/web/web_float_gl.h"

#include <type_traits>

// The calls the layer passes on as they are.
#define HSIM_PAGE_SAME_GL(X)                                                                                  \
    X(glActiveTexture) X(glBindTexture) X(glBlendFunc) X(glClear) X(glClearStencil) X(glClientActiveTexture) \
    X(glColorMask) X(glColorPointer) X(glCompressedTexImage2D) X(glCompressedTexSubImage2D)                 \
    X(glCopyTexImage2D) X(glCopyTexSubImage2D) X(glCullFace) X(glDeleteTextures) X(glDepthFunc)             \
    X(glDepthMask) X(glDisable) X(glDisableClientState) X(glDrawArrays) X(glDrawElements) X(glEnable)       \
    X(glEnableClientState) X(glFinish) X(glFlush) X(glFrontFace) X(glGenTextures) X(glGetError)             \
    X(glGetIntegerv) X(glGetString) X(glHint) X(glLoadIdentity) X(glMatrixMode) X(glNormalPointer)          \
    X(glPixelStorei) X(glPopMatrix) X(glPushMatrix) X(glReadPixels) X(glScissor) X(glShadeModel)            \
    X(glStencilFunc) X(glStencilMask) X(glStencilOp) X(glTexCoordPointer) X(glTexImage2D)                   \
    X(glTexSubImage2D) X(glVertexPointer) X(glViewport)

extern "C" {
// The PFN_PF_ types are pointers to functions. With the pointer taken off, the type declares the
// function itself, so its signature cannot drift from the table's.
#define HSIM_DECLARE_SAME(name) std::remove_pointer_t<PFN_PF_##name> emscripten_##name;
HSIM_PAGE_SAME_GL(HSIM_DECLARE_SAME)
#undef HSIM_DECLARE_SAME
#define HSIM_DECLARE_FLOAT(ret, name, params, args) ret emscripten_##name params;
HSIM_FLOAT_GL_FUNCTIONS(HSIM_DECLARE_FLOAT)
#undef HSIM_DECLARE_FLOAT
}

namespace hsim {

namespace {

constexpr FloatGL kPageFloatGL = [] {
    FloatGL made;
#define HSIM_SET_SAME(name) made.same.name = emscripten_##name;
    HSIM_PAGE_SAME_GL(HSIM_SET_SAME)
#undef HSIM_SET_SAME
#define HSIM_SET_FLOAT(ret, name, params, args) made.name = emscripten_##name;
    HSIM_FLOAT_GL_FUNCTIONS(HSIM_SET_FLOAT)
#undef HSIM_SET_FLOAT
    return made;
}();

}  // namespace

const FloatGL& PageFloatGL() { return kPageFloatGL; }

}  // namespace hsim
