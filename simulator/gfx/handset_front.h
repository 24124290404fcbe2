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

#include <vector>

#include "gfx/gl_extensions.h"
#include "inputs/handset_gl.h"
#include "platform/platform.h"

namespace hsim {

class GLTables;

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
    // Replaces the function entries of a backend's `gl` and `egl` (the base
    // entries are left as they are) with the front's, which go on to the
    // entries the tables had. `tables` are the ones the applet's objects get,
    // whose entries eglGetProcAddress hands out; they outlive the front's
    // use. One front a process: a later call replaces what an earlier one
    // set.
    static void Wrap(const HandsetGL& told, const HandsetBackend& backend, const GLTables* tables,
                     GLInterfaceOps* gl, EGLInterfaceOps* egl);

    // The handle the applet is given for the profile's configuration
    // `index` (counting from 0): EGL_CONFIG_ID is index + 1.
    static EGLConfig ConfigHandle(size_t index);
};

}  // namespace hsim
