// Mesa's EGL and GL ES 1.x entry points, taken at run time from a privately
// loaded libEGL so that none of Mesa's gl*/egl* symbols join the process's
// global scope, where the module exports functions of the same names.
#pragma once

#include <string>

#include "gfx/layers/gl_extensions.h"
#include "platform/platform.h"

#include <EGL/eglext.h>  // after platform.h, which sets up egl.h

namespace hsim {

struct MesaEgl {
#define HSIM_MESA_EGL_MEMBER(ret, name, params, args) PFN_PF_##name name = nullptr;
    PF_EGL_FUNCTIONS(HSIM_MESA_EGL_MEMBER)
#undef HSIM_MESA_EGL_MEMBER
    PFNEGLGETPLATFORMDISPLAYEXTPROC eglGetPlatformDisplayEXT = nullptr;
    // Fences, to bound the frames queued in the driver; null where the
    // driver has none.
    PFNEGLCREATESYNCKHRPROC eglCreateSyncKHR = nullptr;
    PFNEGLCLIENTWAITSYNCKHRPROC eglClientWaitSyncKHR = nullptr;
    PFNEGLDESTROYSYNCKHRPROC eglDestroySyncKHR = nullptr;
};

struct MesaLibrary {
    MesaEgl egl;
    // The 77 GL entries filled with Mesa's functions; the three base entries
    // are left null for the object that uses the table to fill.
    GLInterfaceOps gl{};
    // The functions of the extensions a profile may offer.
    GLExtensionOps extensions{};
};

// Loads libEGL once per process and keeps it: Mesa's drivers register
// handlers that outlive an unload. Null with `error` set when libEGL or any
// entry point is missing; later calls give the same answer.
const MesaLibrary* LoadMesaLibrary(std::string* error);

}  // namespace hsim
