// What the Mesa side keeps for the whole process: its part of gfx's one
// record (gfx/layers/gfx_state.h), made when first asked and gone with a
// reset of the record. The GL and EGL entries carry no object, so the
// translating EGL entries find the one bridge of the process here.
#pragma once

#include <memory>
#include <string>

#include "gfx/mesa/mesa_library.h"

namespace hsim {

class EglBridge;
struct MesaRestoreState;  // gl_restore.cpp's

struct MesaState {
    // LoadMesaLibrary's answer, asked once and kept.
    bool loadTried = false;
    std::unique_ptr<MesaLibrary> loaded;
    std::string loadError;
    const MesaLibrary* library = nullptr;  // the one a Mesa Graphics was made over
    EglBridge* bridge = nullptr;           // the live Mesa Graphics', if any
    std::shared_ptr<MesaRestoreState> restore;
};

MesaState& ProcessMesaState();

}  // namespace hsim
