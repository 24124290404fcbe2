// The GL and EGL the applet is told of: the handset's, from its device
// profile (inputs/handset_gl.h), never the backend's. A layer of entries over
// a backend's tables that
//   - answers eglInitialize's version, eglQueryString and glGetString from
//     the profile;
//   - hands out through eglGetProcAddress only the platform's GL and EGL
//     functions (the entries of the applet's own tables) and those of the
//     profile's extensions, null for any other name;
//   - lists the profile's EGL configurations as EGL 1.0 has them
//     (eglGetConfigs, eglGetConfigAttrib, eglChooseConfig with EGL 1.0's
//     defaults, matching and order), each drawn with a configuration of the
//     backend's, and tells GL's *_BITS of the current surface's;
//   - turns every GL entry into one of hsim's, so that no table holds the
//     backend's own functions.
// Everything else goes on to the backend's entries unchanged.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gfx/layers/gl_extensions.h"
#include "inputs/handset_gl.h"
#include "platform/platform.h"

namespace hsim {

struct StackOptions;

// The backend's side of the front.
struct HandsetBackend {
    // For each of the profile's configurations, in its order, the backend's
    // that draws it.
    std::vector<EGLConfig> backing;
    // The backend's entries of the extension functions (all set).
    const GLExtensionOps* extensions = nullptr;
};

class HandsetFront {
public:
    // The layer: the front's function entries in `gl` and `egl` (the base
    // entries are left as they are), going on to the target's entries
    // (copied). eglGetProcAddress hands out the entries of the tables the
    // applet's objects get (the stack's, gfx/layers/gl_stack.h). One front
    // a process: a later install replaces what an earlier one set.
    static void Fill(GLInterfaceOps* gl);
    static void Fill(EGLInterfaceOps* egl);
    static void SetTarget(const GLInterfaceOps* gl);
    static void SetTarget(const EGLInterfaceOps* egl);
    // Takes what the applet is told and the backend's side of it, and
    // forgets what the front knew of the surfaces and contexts before.
    static bool Configure(const StackOptions& options);

    // The handle the applet is given for the profile's configuration
    // `index` (counting from 0): EGL_CONFIG_ID is index + 1.
    static EGLConfig ConfigHandle(size_t index);
};

// The front's part of the process's gfx state (gfx/layers/gfx_state.h): the
// entries carry no object.
struct FrontState {
    GLInterfaceOps gl{};    // the backend's GL entries
    EGLInterfaceOps egl{};  // the backend's EGL entries
    GLExtensionOps extensions{};
    HandsetGL told;
    std::string glExtensions;  // GL_EXTENSIONS
    std::vector<EGLConfig> backing;
    // What eglGetError reports for a call the front refused itself.
    EGLint pending = EGL_SUCCESS;
    // The configuration (index) each surface and context was made with.
    std::unordered_map<EGLSurface, size_t> surfaces;
    std::unordered_map<EGLContext, size_t> contexts;
    // The configuration of the current draw surface, when the front knows it.
    std::optional<size_t> current;
    // Attributes already said to be refused, by function.
    std::set<std::pair<std::string_view, EGLint>> refusedSaid;
};

}  // namespace hsim
