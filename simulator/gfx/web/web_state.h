// What the page's GL side keeps for the whole process: its part of gfx's
// one record (gfx/layers/gfx_state.h), made when first asked. The GL ES
// layer's entries and the emulation's limits carry no object.
#pragma once

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "gfx/web/gles_layer.h"
#include "platform/platform.h"

namespace hsim {

// One client array as the applet set it.
struct GlesClientArray {
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLsizei stride = 0;
    const void* pointer = nullptr;
    bool enabled = false;
    std::vector<GLfloat> converted;  // what the last draw gave the GL
};

struct GlesClientState {
    static constexpr int kTextureUnits = 2;
    GlesClientArray vertex, color, normal;
    std::array<GlesClientArray, kTextureUnits> texCoord;
    int clientUnit = 0;  // glClientActiveTexture's
};

struct WebGLState {
    // The GL ES layer's (gles_layer.cpp): the float GL under it, the
    // applet's client arrays, and the byte indices widened for a draw.
    const FloatGL* gl = nullptr;
    GlesClientState client;
    std::vector<GLushort> wideIndices;
    // The emulation's limits (emulation_limits.cpp): the GL under them, the
    // table over it, and the calls already said to be left out.
    const FloatGL* inner = nullptr;
    FloatGL limited;
    std::set<std::pair<const char*, GLenum>> said;
};

WebGLState& ProcessWebGLState();

}  // namespace hsim
