// The GL and EGL entries that do nothing, and the process-wide objects on them.
#include "gfx/base/null_gl.h"

#include <cstring>
#include <type_traits>

#include "gfx/layers/gfx_state.h"
#include "objects/object.h"

namespace hsim {

// The process-wide objects: the null side's part of gfx's one record.
struct NullObjects {
    CountedObject<GLInterface> gl{&NullGLTable(), ObjectKind::kGL, CountedObject<GLInterface>::Keep};
    CountedObject<EGLInterface> egl{&NullEGLTable(), ObjectKind::kEGL, CountedObject<EGLInterface>::Keep};
};

namespace {

NullObjects& Objects() {
    std::shared_ptr<NullObjects>& objects = ProcessGfx().backend.null;
    if (!objects) objects = std::make_shared<NullObjects>();
    return *objects;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// What an entry with nothing to do returns: success for EGL's booleans,
// a non-null dummy for EGL's handles, zero for the rest (no GL error).
template <typename R>
R NullResult(const char* name) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R> && !std::is_function_v<std::remove_pointer_t<R>>) {
        const bool handle = !std::strncmp(name, "egl", 3) && std::strcmp(name, "eglQueryString") != 0;
        return handle ? reinterpret_cast<R>(static_cast<uintptr_t>(1)) : nullptr;
    } else if constexpr (std::is_same_v<R, EGLBoolean>) {
        // GLenum is the same type: glGetError must still say no error.
        return std::strcmp(name, "glGetError") == 0 ? GL_NO_ERROR : EGL_TRUE;
    } else if constexpr (std::is_same_v<R, EGLint>) {
        return std::strcmp(name, "eglGetError") == 0 ? EGL_SUCCESS : 0;
    } else {
        return R{};
    }
}

#define HSIM_NULL_ENTRY(ret, name, params, args) \
    ret Null_##name params { return NullResult<ret>(#name); }
PF_GL_FUNCTIONS(HSIM_NULL_ENTRY)
PF_EGL_FUNCTIONS(HSIM_NULL_ENTRY)
#undef HSIM_NULL_ENTRY
#define HSIM_NULL_ENTRY(ext, ret, name, params, args) \
    ret Null_##name params { return ret(); }
HSIM_GL_EXTENSION_FUNCTIONS(HSIM_NULL_ENTRY)
#undef HSIM_NULL_ENTRY

// The strings are there, empty: the front (gfx/layers/handset_front.h) tells the
// handset's in their place.
const GLubyte* NullGetString(GLenum name) {
    const bool known = name == GL_VENDOR || name == GL_RENDERER || name == GL_VERSION || name == GL_EXTENSIONS;
    return known ? reinterpret_cast<const GLubyte*>("") : nullptr;
}
const char* NullQueryString(EGLDisplay, EGLint name) {
    return name == EGL_VENDOR || name == EGL_VERSION || name == EGL_EXTENSIONS ? "" : nullptr;
}

#pragma GCC diagnostic pop

using GLObject = CountedObject<GLInterface>;
using EGLObject = CountedObject<EGLInterface>;

#define HSIM_NULL_SLOT(ret, name, params, args) Null_##name,
constexpr GLInterfaceOps MakeGLOps() {
    GLInterfaceOps ops = {GLObject::AddRefEntry, GLObject::ReleaseEntry,
                          [](GLInterface*, uint32_t, void** out) -> int32_t { return *out = nullptr, 1; },
                          PF_GL_FUNCTIONS(HSIM_NULL_SLOT)};
    ops.glGetString = NullGetString;
    return ops;
}
constexpr EGLInterfaceOps MakeEGLOps() {
    EGLInterfaceOps ops = {EGLObject::AddRefEntry, EGLObject::ReleaseEntry,
                           [](EGLInterface*, uint32_t, void** out) -> int32_t { return *out = nullptr, 1; },
                           PF_EGL_FUNCTIONS(HSIM_NULL_SLOT)};
    ops.eglQueryString = NullQueryString;
    return ops;
}
#undef HSIM_NULL_SLOT
constexpr GLInterfaceOps kGLOps = MakeGLOps();
constexpr EGLInterfaceOps kEGLOps = MakeEGLOps();
#define HSIM_NULL_SLOT(ext, ret, name, params, args) Null_##name,
const GLExtensionOps kExtensionOps = {HSIM_GL_EXTENSION_FUNCTIONS(HSIM_NULL_SLOT)};
#undef HSIM_NULL_SLOT

}  // namespace

const GLInterfaceOps& NullGLTable() { return kGLOps; }
const EGLInterfaceOps& NullEGLTable() { return kEGLOps; }
const GLExtensionOps& NullGLExtensions() { return kExtensionOps; }

GLInterface* NullGL() { return Objects().gl.Get(); }
EGLInterface* NullEGL() { return Objects().egl.Get(); }

}  // namespace hsim
