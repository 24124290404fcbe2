/*
 * Checks the text of one device-profile field and stores it in a HandsetGL. SetHandsetField picks
 * the branch by key: version strings go through LeadingVersion, lists through SplitCommas, and
 * each configuration on to ParseConfig, with Number testing the digits underneath. Refusals travel
 * upwards as text, so an empty string means the field was taken and anything else is the reason to
 * show. No field reads what another one set, so they may come in any order.
 */
#include "inputs/handset_gl.h"

#include <algorithm>
#include <charconv>

namespace hsim {
namespace {

constexpr size_t kMaxConfigs = 32;

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Printable ASCII only: what GL and EGL strings hold.
bool Printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A whole number from `lowest` to `highest`, all of `text`.
bool Number(std::string_view text, int lowest, int highest, int* out) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the `end` test is what refuses
    // "16x"; a value too big for an int comes back in `ec`. *out is written only on success.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
        return false;
    *out = value;
    return true;
}

// "MAJOR.MINOR" of one digit each at the start of `text`, then the end or a
// space.
bool LeadingVersion(std::string_view text, int* major, int* minor) {
    // The length is tested first so that text[1] and text[3] exist. "1.0 hsim" passes because
    // text[3] is a space; "1.10" fails because it is '0'.
    if (text.size() < 3 || text[1] != '.' || (text.size() > 3 && text[3] != ' ')) return false;
    return Number(text.substr(0, 1), 0, 9, major) && Number(text.substr(2, 1), 0, 9, minor);
}

// The items are views into the caller's text and must not outlive it. Empty items are kept: "a,"
// gives "a" and "", and an empty list gives one empty item, so callers decide what an empty item
// means.
std::vector<std::string_view> SplitCommas(std::string_view list) {
    std::vector<std::string_view> items;
    while (true) {
        const size_t comma = list.find(',');
        items.push_back(list.substr(0, comma));
        if (comma == std::string_view::npos) return items;
        list.remove_prefix(comma + 1);
    }
}

std::string ParseConfig(std::string_view text, HandsetConfig* out) {
    const std::string why = Quoted(text) +
                            " is not a configuration: RGB or RGBA digits (each 0 to 8, red, green and blue at "
                            "least 1), '/' and the depth bits (0 to 24), optionally '/' and the stencil bits (0 to 8)";
    // "8888/24/8" splits here into "8888" and "24/8", and at the second slash into depth 24 and
    // stencil 8.
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) return why;
    const std::string_view colour = text.substr(0, slash);
    std::string_view rest = text.substr(slash + 1);
    if (colour.size() != 3 && colour.size() != 4) return why;
    int bits[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < colour.size(); ++i)
        if (!Number(colour.substr(i, 1), i < 3 ? 1 : 0, 8, &bits[i])) return why;
    const size_t second = rest.find('/');
    HandsetConfig c{bits[0], bits[1], bits[2], bits[3], 0, 0};
    // Without a second slash substr takes all of `rest`. With one, the stencil must be there:
    // "888/16/" leaves an empty text, which Number refuses, as it does the "8/1" of "888/16/8/1".
    if (!Number(rest.substr(0, second), 0, 24, &c.depth)) return why;
    if (second != std::string_view::npos && !Number(rest.substr(second + 1), 0, 8, &c.stencil)) return why;
    *out = c;
    return {};
}

}  // namespace

std::string SetHandsetField(std::string_view key, std::string_view value, HandsetGL* gl) {
    const bool isString = key == "egl-vendor" || key == "egl-version" || key == "gl-vendor" || key == "gl-version" ||
                          key == "gl-renderer";
    if (isString && !Printable(value)) return std::string(key) + " " + Quoted(value) + " is not printable ASCII";
    if (key == "egl-vendor") {
        gl->eglVendor = value;
    } else if (key == "egl-version") {
        int major = 0, minor = 0;
        if (!LeadingVersion(value, &major, &minor) || major != 1 || minor > 5)
            return "egl-version " + Quoted(value) +
                   " is not an EGL version string: 1.0 to 1.5, then the end or a space and anything";
        gl->eglVersion = value;
        // The two numbers are set together with the string they were read from, so what
        // eglInitialize gives agrees with the start of EGL_VERSION.
        gl->eglMajor = major;
        gl->eglMinor = minor;
    } else if (key == "gl-vendor") {
        gl->glVendor = value;
    } else if (key == "gl-version") {
        int major = 0, minor = 0;
        const bool profile = value.starts_with("OpenGL ES-CL ") || value.starts_with("OpenGL ES-CM ");
        // Both prefixes are 13 characters long. `profile` has to be tested first: substr(13)
        // throws on a shorter value.
        if (!profile || !LeadingVersion(value.substr(13), &major, &minor) || major != 1 || minor > 1)
            return "gl-version " + Quoted(value) +
                   " is not a GL ES 1.x version string: 'OpenGL ES-CL' or 'OpenGL ES-CM', a space, 1.0 or 1.1, "
                   "then the end or a space and anything";
        gl->glVersion = value;
    } else if (key == "gl-renderer") {
        gl->glRenderer = value;
    } else if (key == "gl-extensions") {
        // Emptied first so that the field replaces an earlier list and the duplicate test below
        // sees only names from this value.
        gl->glExtensions.clear();
        // An empty value means no extensions; SplitCommas would turn it into one empty name, which
        // is not on offer.
        if (value.empty()) return {};
        for (const std::string_view name : SplitCommas(value)) {
            if (std::find(kOfferedGLExtensions.begin(), kOfferedGLExtensions.end(), name) ==
                kOfferedGLExtensions.end()) {
                std::string offered;
                for (const std::string_view o : kOfferedGLExtensions) offered += (offered.empty() ? "" : ", ") + std::string(o);
                return "GL extension " + Quoted(name) + " is not one hsim offers (" + offered + ")";
            }
            if (gl->HasGLExtension(name)) return "GL extension " + std::string(name) + " is listed twice";
            gl->glExtensions.emplace_back(name);
        }
    } else if (key == "configs") {
        const std::vector<std::string_view> items = SplitCommas(value);
        if (items.size() > kMaxConfigs) return "more than " + std::to_string(kMaxConfigs) + " configurations";
        // Collected aside, so a bad item leaves gl->configs as it was. An empty value is refused
        // as a bad configuration, so this never stores an empty list.
        std::vector<HandsetConfig> configs;
        for (const std::string_view item : items) {
            HandsetConfig c;
            if (std::string why = ParseConfig(item, &c); !why.empty()) return why;
            // Compares the six numbers, not the text: "888/16" and "8880/16/0" are the same
            // configuration.
            if (std::find(configs.begin(), configs.end(), c) != configs.end())
                return "configuration " + HandsetConfigText(c) + " is listed twice";
            configs.push_back(c);
        }
        gl->configs = std::move(configs);
    } else {
        return "unknown field " + Quoted(key) +
               " (egl-vendor, egl-version, gl-vendor, gl-version, gl-renderer, gl-extensions, configs, cpu-mhz, cpi)";
    }
    return {};
}

}  // namespace hsim
