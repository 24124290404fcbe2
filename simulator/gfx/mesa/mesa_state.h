// What the Mesa side keeps for the whole process, in one record: the GL and
// EGL entries carry no object, so the translating EGL entries find the one
// bridge of the process here.
#pragma once

#include "gfx/gl_tables.h"
#include "gfx/mesa/mesa_library.h"

namespace hsim {

class EglBridge;

struct MesaState {
    const MesaLibrary* library = nullptr;  // loaded once, kept
    EglBridge* bridge = nullptr;           // the live Mesa Graphics', if any
    GLTables tables;                       // outlive any one Graphics
};

MesaState& ProcessMesaState();

}  // namespace hsim
