// What a handset's GL and EGL say of themselves, as its device profile gives
// it: the versions and strings the applet is told, the GL extensions it is
// offered and the EGL configurations it may choose from. hsim's graphics
// (gfx/layers/handset_front.h) answer the applet from it, whatever Mesa is
// underneath.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace hsim {

// One EGL configuration as the applet is told it: the bits of each buffer.
struct HandsetConfig {
    int red = 8, green = 8, blue = 8, alpha = 0;
    int depth = 16;
    int stencil = 0;
    bool operator==(const HandsetConfig&) const = default;
};

struct HandsetGL {
    // eglQueryString's EGL_VENDOR and EGL_VERSION; eglInitialize gives the
    // version's two numbers, which begin EGL_VERSION.
    std::string eglVendor = "hsim";
    std::string eglVersion = "1.0 hsim";
    int eglMajor = 1;
    int eglMinor = 0;
    // glGetString's GL_VENDOR, GL_VERSION and GL_RENDERER (the profiles
    // file names the profile in the renderer: "hsim 240x320").
    std::string glVendor = "hsim";
    std::string glVersion = "OpenGL ES-CL 1.0";
    std::string glRenderer = "hsim";
    // GL_EXTENSIONS, in this order; each one of kOfferedGLExtensions.
    std::vector<std::string> glExtensions;
    // eglGetConfigs' list, in this order: its first is the one the game takes.
    std::vector<HandsetConfig> configs = {HandsetConfig{8, 8, 8, 0, 16, 0}, HandsetConfig{5, 6, 5, 0, 16, 0}};

    // GL_EXTENSIONS as GL gives it: the names separated by single spaces.
    std::string GLExtensionsText() const {
        std::string text;
        for (const std::string& name : glExtensions) text += (text.empty() ? "" : " ") + name;
        return text;
    }
    bool HasGLExtension(std::string_view name) const {
        for (const std::string& listed : glExtensions)
            if (listed == name) return true;
        return false;
    }
};

// The GL extensions a profile may list: those hsim can offer over Mesa's
// GL ES 1.x (gfx/layers/gl_extensions.h has the entries of their functions).
inline constexpr std::array<std::string_view, 5> kOfferedGLExtensions = {
    "GL_OES_byte_coordinates", "GL_OES_compressed_paletted_texture", "GL_OES_draw_texture",
    "GL_OES_query_matrix",     "GL_OES_read_format",
};

// A configuration as the profiles file writes it: "888/16", "8888/24/8".
inline std::string HandsetConfigText(const HandsetConfig& c) {
    std::string text = std::to_string(c.red) + std::to_string(c.green) + std::to_string(c.blue);
    if (c.alpha) text += std::to_string(c.alpha);
    text += "/" + std::to_string(c.depth);
    if (c.stencil) text += "/" + std::to_string(c.stencil);
    return text;
}

// Sets the field `key` of a profile line (egl-vendor, egl-version,
// gl-vendor, gl-version, gl-renderer, gl-extensions, configs) from `value`;
// empty, or why the field is refused. (The header's inline parts are all the
// graphics use: they link no part of inputs/.)
std::string SetHandsetField(std::string_view key, std::string_view value, HandsetGL* gl);

}  // namespace hsim
