// Putting a save state's GL back into Mesa: the state the shadow kept
// (gfx/layers/gl_shadow.h) set again in the current context, and the pixels of
// the current surface (colour, depth, stencil) taken and put back.
//
// Texture objects come back under their own names: in GL ES 1.x binding an
// unused name makes a texture of it, so no name needs mapping, in the
// context they were made in or in a fresh one. Names glGenTextures hands
// out after a restore are unused ones, not necessarily those an
// uninterrupted run would have been given.
//
// GL ES 1 reads no depth or stencil, and draws no pixels: the surface is
// read and written by a desktop GL context of the surface's configuration,
// made current on the same surface for the while (glReadPixels and
// glDrawPixels of GL_DEPTH_COMPONENT, GL_STENCIL_INDEX and GL_RGBA), the
// applet's context current again after it. Its state is its own, so the
// applet's is left as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/layers/gl_shadow.h"

namespace hsim {

struct FramebufferImage {
    int width = 0, height = 0;
    std::vector<uint8_t> color;    // RGBA, bottom row first
    std::vector<uint32_t> depth;   // GL_UNSIGNED_INT depth, bottom row first; empty without a depth buffer
    std::vector<uint8_t> stencil;  // empty without a stencil buffer
    bool operator==(const FramebufferImage&) const = default;
};

// Sets `target` again in Mesa's current context, whose state the shadow
// `current` describes (its textures are deleted first); the process's
// shadow is `target` after it. False, with `error` set, without a current
// context or when Mesa refused any of it.
bool RestoreGLState(const GLShadow& target, const GLShadow& current, std::string* error);
// The same from the process's shadow.
bool RestoreGLState(const GLShadow& target, std::string* error);

// The pixels of the current draw surface.
bool CaptureFramebuffer(FramebufferImage* image, std::string* error);
// Writes `image` back into the current draw surface, which must be its size.
bool RestoreFramebuffer(const FramebufferImage& image, std::string* error);

}  // namespace hsim
