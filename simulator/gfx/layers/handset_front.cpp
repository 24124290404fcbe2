// The front's entries: the handset's versions, strings, extensions and
// configurations over a backend's GL and EGL.
#include "gfx/layers/handset_front.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "common/log.h"
#include "gfx/layers/gfx_state.h"
#include "gfx/layers/layer.h"

namespace hsim {
namespace {

// The state all entries below share. Configure starts it afresh and SetTarget then adds the
// backend's tables.
FrontState& Front() { return ProcessGfx().front; }

// Each entry of the front's clears the error it may have kept: eglGetError
// tells of the last call.
void Succeed() { Front().pending = EGL_SUCCESS; }
// A failure found by the front, not the backend.
template <typename R>
R Fail(EGLint error, R result) {
    // Kept until eglGetError reads it or the next EGL entry of the front clears it.
    Front().pending = error;
    return result;
}

std::optional<size_t> ConfigIndex(EGLConfig config) {
    const auto value = reinterpret_cast<uintptr_t>(config);
    // A handle is the index plus 1. With three configurations, 1 to 3 become the indexes 0 to 2,
    // while 0 and 4 are refused.
    if (value < 1 || value > Front().told.configs.size()) return std::nullopt;
    return static_cast<size_t>(value - 1);
}

// The display is the backend's and initialized: the backend says, setting
// its error when not (and clearing it when so).
bool DisplayOk(EGLDisplay dpy) {
    EGLint count = 0;
    // Asks for the count alone, the cheapest question that still makes the backend check the
    // display.
    return Front().egl.eglGetConfigs(dpy, nullptr, 0, &count) == EGL_TRUE;
}

void SayRefused(std::string_view function, EGLint attribute) {
    // The set takes each pair of function and attribute once, so an applet that repeats a refused
    // query logs it only the first time after an install.
    if (Front().refusedSaid.emplace(function, attribute).second)
        Log::Get().Printf("egl: %.*s: attribute 0x%04X is not one of EGL 1.0's; EGL_BAD_ATTRIBUTE",
                          static_cast<int>(function.size()), function.data(), static_cast<unsigned>(attribute));
}

// ---- Configurations --------------------------------------------------------

// Each EGL 1.0 configuration attribute: the default eglChooseConfig takes
// when it is not given, and how it selects (EGL 1.0, table 3.4).
enum class Match { kAtLeast, kExact, kMask, kIgnored };
// A row's position in kCriteria is also its slot in the `wanted` arrays, so the two are always
// indexed together.
struct Criterion {
    EGLint name;
    EGLint byDefault;
    Match match;
};
constexpr Criterion kCriteria[] = {
    {EGL_BUFFER_SIZE, 0, Match::kAtLeast},
    {EGL_RED_SIZE, 0, Match::kAtLeast},
    {EGL_GREEN_SIZE, 0, Match::kAtLeast},
    {EGL_BLUE_SIZE, 0, Match::kAtLeast},
    {EGL_ALPHA_SIZE, 0, Match::kAtLeast},
    {EGL_CONFIG_CAVEAT, EGL_DONT_CARE, Match::kExact},
    {EGL_CONFIG_ID, EGL_DONT_CARE, Match::kExact},
    {EGL_DEPTH_SIZE, 0, Match::kAtLeast},
    {EGL_LEVEL, 0, Match::kExact},
    {EGL_MAX_PBUFFER_WIDTH, EGL_DONT_CARE, Match::kIgnored},
    {EGL_MAX_PBUFFER_HEIGHT, EGL_DONT_CARE, Match::kIgnored},
    {EGL_MAX_PBUFFER_PIXELS, EGL_DONT_CARE, Match::kIgnored},
    {EGL_NATIVE_RENDERABLE, EGL_DONT_CARE, Match::kExact},
    {EGL_NATIVE_VISUAL_ID, EGL_DONT_CARE, Match::kIgnored},
    {EGL_NATIVE_VISUAL_TYPE, EGL_DONT_CARE, Match::kExact},
    {EGL_SAMPLE_BUFFERS, 0, Match::kAtLeast},
    {EGL_SAMPLES, 0, Match::kAtLeast},
    {EGL_STENCIL_SIZE, 0, Match::kAtLeast},
    {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, Match::kMask},
    {EGL_TRANSPARENT_TYPE, EGL_NONE, Match::kExact},
    {EGL_TRANSPARENT_RED_VALUE, EGL_DONT_CARE, Match::kExact},
    {EGL_TRANSPARENT_GREEN_VALUE, EGL_DONT_CARE, Match::kExact},
    {EGL_TRANSPARENT_BLUE_VALUE, EGL_DONT_CARE, Match::kExact},
};
constexpr size_t kCriterionCount = sizeof kCriteria / sizeof kCriteria[0];

// Callers subtract kCriteria from the result to get the slot. Null means the attribute is not one
// of EGL 1.0's, and they must test for it before subtracting.
const Criterion* FindCriterion(EGLint name) {
    for (const Criterion& c : kCriteria)
        if (c.name == name) return &c;
    return nullptr;
}

// The largest pbuffer: what Mesa's surfaceless configurations allow.
constexpr EGLint kMaxPbufferSide = 4096;

// The value of an EGL 1.0 attribute of configuration `index`.
EGLint AttributeOf(size_t index, EGLint name) {
    // `index` is not checked here; it must come from ConfigIndex or from a loop over the
    // configurations.
    const HandsetConfig& c = Front().told.configs[index];
    switch (name) {
        // Alpha counts too: 5 + 6 + 5 + 0 gives 16, and four components of 8 give 32.
        case EGL_BUFFER_SIZE: return c.red + c.green + c.blue + c.alpha;
        case EGL_RED_SIZE: return c.red;
        case EGL_GREEN_SIZE: return c.green;
        case EGL_BLUE_SIZE: return c.blue;
        case EGL_ALPHA_SIZE: return c.alpha;
        case EGL_CONFIG_CAVEAT: return EGL_NONE;
        // The same number as the handle's value, so IDs start at 1 as well.
        case EGL_CONFIG_ID: return static_cast<EGLint>(index + 1);
        case EGL_DEPTH_SIZE: return c.depth;
        case EGL_LEVEL: return 0;
        case EGL_MAX_PBUFFER_WIDTH:
        case EGL_MAX_PBUFFER_HEIGHT: return kMaxPbufferSide;
        case EGL_MAX_PBUFFER_PIXELS: return kMaxPbufferSide * kMaxPbufferSide;
        case EGL_NATIVE_RENDERABLE: return EGL_FALSE;
        case EGL_NATIVE_VISUAL_ID: return 0;
        case EGL_NATIVE_VISUAL_TYPE: return EGL_NONE;
        case EGL_SAMPLE_BUFFERS:
        case EGL_SAMPLES: return 0;
        case EGL_STENCIL_SIZE: return c.stencil;
        // No pixmap bit, which is why CreatePixmapSurface refuses every valid configuration.
        case EGL_SURFACE_TYPE: return EGL_WINDOW_BIT | EGL_PBUFFER_BIT;
        case EGL_TRANSPARENT_TYPE: return EGL_NONE;
        default: return 0;  // the transparent colour: undefined without transparency
    }
}

bool Selects(const Criterion& criterion, EGLint wanted, EGLint has) {
    // Must come first: EGL_DONT_CARE is -1, which an exact match would otherwise compare with the
    // real value and fail.
    if (wanted == EGL_DONT_CARE) return true;
    switch (criterion.match) {
        case Match::kAtLeast: return has >= wanted;
        case Match::kExact: return has == wanted;
        // All the wanted bits must be present. With window (4) and pbuffer (1) offered, asking for
        // 4 gives 5 & 4 = 4 and matches; asking for pixmap (2) gives 0 and does not.
        case Match::kMask: return (has & wanted) == wanted;
        case Match::kIgnored: return true;
    }
    return true;
}

// The configurations that match `wanted` (one value per criterion), in EGL
// 1.0's order: caveat, then more colour bits (of the components asked for
// with a size other than 0 and EGL_DONT_CARE), smaller buffer, fewer sample
// buffers and samples, smaller depth, smaller stencil, native visual type,
// smaller EGL_CONFIG_ID.
std::vector<size_t> Choose(const EGLint (&wanted)[kCriterionCount]) {
    std::vector<size_t> chosen;
    // The slot of the ID in `wanted`, worked out from the table so that its rows may be reordered.
    const size_t idAt = static_cast<size_t>(FindCriterion(EGL_CONFIG_ID) - kCriteria);
    for (size_t i = 0; i < Front().told.configs.size(); ++i) {
        bool all = true;
        if (wanted[idAt] != EGL_DONT_CARE) {
            // A configuration ID selects alone: the other attributes are ignored.
            all = AttributeOf(i, EGL_CONFIG_ID) == wanted[idAt];
        } else {
            for (size_t k = 0; k < kCriterionCount && all; ++k)
                all = Selects(kCriteria[k], wanted[k], AttributeOf(i, kCriteria[k].name));
        }
        if (all) chosen.push_back(i);
    }
    // Tells whether a component's bits count towards the order. A size of 0 or EGL_DONT_CARE still
    // lets configurations through but does not rank them.
    auto asked = [&](EGLint name) {
        const EGLint v = wanted[static_cast<size_t>(FindCriterion(name) - kCriteria)];
        return v != 0 && v != EGL_DONT_CARE;
    };
    const bool r = asked(EGL_RED_SIZE), g = asked(EGL_GREEN_SIZE), b = asked(EGL_BLUE_SIZE),
               a = asked(EGL_ALPHA_SIZE);
    auto key = [&](size_t i) {
        const HandsetConfig& c = Front().told.configs[i];
        // Sums only the components asked for. With red, green and blue asked for but not alpha,
        // 8-8-8-8 scores 24 and 5-6-5 scores 16, so the deeper one comes first even if the request
        // was for 5-6-5. The score is negated in the key because the sort is ascending.
        const int colour = (r ? c.red : 0) + (g ? c.green : 0) + (b ? c.blue : 0) + (a ? c.alpha : 0);
        // All caveats, sample counts and visual types are the same here.
        return std::make_tuple(-colour, AttributeOf(i, EGL_BUFFER_SIZE), c.depth, c.stencil, i);
    };
    // The index ends each key, so no two keys are equal and the order is fixed although std::sort
    // is not stable.
    std::sort(chosen.begin(), chosen.end(), [&](size_t x, size_t y) { return key(x) < key(y); });
    return chosen;
}

// Same buffers: a context and a surface of these may be made current together.
bool Compatible(size_t x, size_t y) { return Front().told.configs[x] == Front().told.configs[y]; }

// ---- EGL entries -----------------------------------------------------------

#define HSIM_FRONT_EGL(ret, name, params, args) \
    ret F_##name params {                         \
        Succeed();                                \
        return Front().egl.name args;                    \
    }
// Makes a plain forwarding entry for every EGL function. Fill installs them all, then puts the
// front's own versions over some of them.
PF_EGL_FUNCTIONS(HSIM_FRONT_EGL)
#undef HSIM_FRONT_EGL

// The front's own error first; the backend's is read in any case so that it
// is cleared too.
EGLint GetError() {
    const EGLint backend = Front().egl.eglGetError();
    // Reading clears the error, so it is told only once.
    const EGLint ours = std::exchange(Front().pending, EGL_SUCCESS);
    return ours != EGL_SUCCESS ? ours : backend;
}

EGLBoolean Initialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
    Succeed();
    // The backend's version is not asked for, as the applet gets the handset's. On failure `major`
    // and `minor` stay untouched.
    if (!Front().egl.eglInitialize(dpy, nullptr, nullptr)) return EGL_FALSE;
    if (major) *major = Front().told.eglMajor;
    if (minor) *minor = Front().told.eglMinor;
    return EGL_TRUE;
}

const char* QueryString(EGLDisplay dpy, EGLint name) {
    Succeed();
    // Asked of the backend only to check the display.
    if (!Front().egl.eglQueryString(dpy, EGL_VENDOR)) return nullptr;
    switch (name) {
        // These strings belong to the front's state, so the pointers hold only until Configure
        // replaces it.
        case EGL_VENDOR: return Front().told.eglVendor.c_str();
        case EGL_VERSION: return Front().told.eglVersion.c_str();
        case EGL_EXTENSIONS: return "";
        default: return Fail<const char*>(EGL_BAD_PARAMETER, nullptr);
    }
}

// The extension functions' entries: hsim's, going on to the backend's.
#define HSIM_FRONT_EXT(ext, ret, name, params, args) \
    ret X_##name params { return Front().extensions.name args; }
HSIM_GL_EXTENSION_FUNCTIONS(HSIM_FRONT_EXT)
#undef HSIM_FRONT_EXT

__eglMustCastToProperFunctionPointerType GetProcAddress(const char* procname) {
    Succeed();
    const GLStackState& stack = ProcessGfx().stack;
    // No address can be given before an install has set the applet's tables.
    if (!procname || !stack.appletGL) return nullptr;
    const std::string_view name(procname);
    using Proc = __eglMustCastToProperFunctionPointerType;
    // The entries of the applet's own tables, as its objects have them now.
    const GLInterfaceOps* gl = stack.appletGL;
    // Taken from the top of the stack, so a call through the returned pointer passes the same
    // layers as a call through the applet's table.
    const EGLInterfaceOps* egl = stack.appletEGL;
#define HSIM_PROC(ret, fn, params, args) \
    if (name == #fn) return reinterpret_cast<Proc>(gl->fn);
    // The lists expand to a chain of name comparisons. A name in none of them falls through to
    // null, and so does an extension function whose extension the handset does not report.
    PF_GL_FUNCTIONS(HSIM_PROC)
#undef HSIM_PROC
#define HSIM_PROC(ret, fn, params, args) \
    if (name == #fn) return reinterpret_cast<Proc>(egl->fn);
    PF_EGL_FUNCTIONS(HSIM_PROC)
#undef HSIM_PROC
#define HSIM_PROC(ext, ret, fn, params, args) \
    if (name == #fn && Front().told.HasGLExtension(#ext)) return reinterpret_cast<Proc>(X_##fn);
    HSIM_GL_EXTENSION_FUNCTIONS(HSIM_PROC)
#undef HSIM_PROC
    return nullptr;
}

EGLBoolean GetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    Succeed();
    // Checked before the display, so a null count with a bad display gives EGL_BAD_PARAMETER.
    if (!count) return Fail(EGL_BAD_PARAMETER, EGL_FALSE);
    if (!DisplayOk(dpy)) return EGL_FALSE;
    const auto total = static_cast<EGLint>(Front().told.configs.size());
    // Without an array the caller gets the total and `size` is ignored, so it can ask first and
    // allocate after.
    if (!configs) {
        *count = total;
        return EGL_TRUE;
    }
    // Never more than the array holds or the handset has: of three configurations, a size of 2
    // gets two, 5 gets three and a negative size none.
    const EGLint n = std::clamp<EGLint>(size, 0, total);
    for (EGLint i = 0; i < n; ++i) configs[i] = HandsetFront::ConfigHandle(static_cast<size_t>(i));
    *count = n;
    return EGL_TRUE;
}

EGLBoolean ChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size, EGLint* count) {
    Succeed();
    if (!count) return Fail(EGL_BAD_PARAMETER, EGL_FALSE);
    if (!DisplayOk(dpy)) return EGL_FALSE;
    EGLint wanted[kCriterionCount];
    // Each slot starts at its default, so an attribute left out still selects: without
    // EGL_SURFACE_TYPE, for one, window support is required.
    for (size_t k = 0; k < kCriterionCount; ++k) wanted[k] = kCriteria[k].byDefault;
    // A null list, like an empty one, asks for the defaults.
    for (const EGLint* a = attribs; a && *a != EGL_NONE; a += 2) {
        // The list is name and value pairs, ended by EGL_NONE. One unknown name fails the whole
        // call before anything is written, and a name given twice keeps its last value.
        const Criterion* c = FindCriterion(a[0]);
        if (!c) {
            SayRefused("eglChooseConfig", a[0]);
            return Fail(EGL_BAD_ATTRIBUTE, EGL_FALSE);
        }
        wanted[static_cast<size_t>(c - kCriteria)] = a[1];
    }
    const std::vector<size_t> chosen = Choose(wanted);
    if (!configs) {
        *count = static_cast<EGLint>(chosen.size());
        return EGL_TRUE;
    }
    // Cut after the sort, so a size of 1 yields the best match.
    const EGLint n = std::clamp<EGLint>(size, 0, static_cast<EGLint>(chosen.size()));
    for (EGLint i = 0; i < n; ++i) configs[i] = HandsetFront::ConfigHandle(chosen[static_cast<size_t>(i)]);
    *count = n;
    return EGL_TRUE;
}

EGLBoolean GetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    Succeed();
    if (!DisplayOk(dpy)) return EGL_FALSE;
    const std::optional<size_t> index = ConfigIndex(config);
    if (!index) return Fail(EGL_BAD_CONFIG, EGL_FALSE);
    // The criteria table doubles as the list of attributes that may be queried, so an unknown one
    // is refused here and does not reach AttributeOf, whose default would answer 0.
    if (!FindCriterion(attribute)) {
        SayRefused("eglGetConfigAttrib", attribute);
        return Fail(EGL_BAD_ATTRIBUTE, EGL_FALSE);
    }
    // Tested last: a bad display, configuration or attribute is reported ahead of a null `value`.
    if (!value) return Fail(EGL_BAD_PARAMETER, EGL_FALSE);
    *value = AttributeOf(*index, attribute);
    return EGL_TRUE;
}

// The configuration a surface or context is to be made with: its index, or
// nothing with the error set.
std::optional<size_t> ConfigFor(EGLDisplay dpy, EGLConfig config) {
    // The error is then the backend's own. `pending` stays EGL_SUCCESS, so GetError passes it on.
    if (!DisplayOk(dpy)) return std::nullopt;
    const std::optional<size_t> index = ConfigIndex(config);
    if (!index) Front().pending = EGL_BAD_CONFIG;
    return index;
}

EGLSurface CreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window, const EGLint* attribs) {
    Succeed();
    const std::optional<size_t> index = ConfigFor(dpy, config);
    if (!index) return EGL_NO_SURFACE;
    // The applet's handle means nothing to the backend, which gets its own configuration kept
    // under the same index.
    const EGLSurface surface = Front().egl.eglCreateWindowSurface(dpy, Front().backing[*index], window, attribs);
    // Remembered for MakeCurrent, which compares configurations, and for QuerySurface, which
    // reports the ID. Assigning also replaces an old entry should the backend hand out the same
    // handle again.
    if (surface != EGL_NO_SURFACE) Front().surfaces[surface] = *index;
    return surface;
}

EGLSurface CreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attribs) {
    Succeed();
    const std::optional<size_t> index = ConfigFor(dpy, config);
    if (!index) return EGL_NO_SURFACE;
    const EGLSurface surface = Front().egl.eglCreatePbufferSurface(dpy, Front().backing[*index], attribs);
    if (surface != EGL_NO_SURFACE) Front().surfaces[surface] = *index;
    return surface;
}

// No configuration of the handset's has EGL_PIXMAP_BIT.
EGLSurface CreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType, const EGLint*) {
    Succeed();
    // A bad display or configuration is reported ahead of the mismatch that any valid one gets.
    if (!ConfigFor(dpy, config)) return EGL_NO_SURFACE;
    return Fail(EGL_BAD_MATCH, EGL_NO_SURFACE);
}

EGLBoolean DestroySurface(EGLDisplay dpy, EGLSurface surface) {
    Succeed();
    const EGLBoolean ok = Front().egl.eglDestroySurface(dpy, surface);
    // Only on success, as a surface the backend did not destroy can still be used. `current` is
    // left alone: it holds a configuration's index, not the surface.
    if (ok) Front().surfaces.erase(surface);
    return ok;
}

EGLContext CreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share, const EGLint* attribs) {
    Succeed();
    const std::optional<size_t> index = ConfigFor(dpy, config);
    if (!index) return EGL_NO_CONTEXT;
    const EGLContext context = Front().egl.eglCreateContext(dpy, Front().backing[*index], share, attribs);
    // Kept for the same two uses as a surface's: the comparison in MakeCurrent and the ID in
    // QueryContext.
    if (context != EGL_NO_CONTEXT) Front().contexts[context] = *index;
    return context;
}

EGLBoolean DestroyContext(EGLDisplay dpy, EGLContext context) {
    Succeed();
    const EGLBoolean ok = Front().egl.eglDestroyContext(dpy, context);
    if (ok) Front().contexts.erase(context);
    return ok;
}

// Empty for a handle the front did not record, which includes EGL_NO_SURFACE and EGL_NO_CONTEXT,
// since the creating entries store only successes.
std::optional<size_t> Known(const auto& map, const auto& handle) {
    const auto it = map.find(handle);
    return it == map.end() ? std::nullopt : std::optional<size_t>(it->second);
}

EGLBoolean MakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
    Succeed();
    FrontState& front = Front();
    const std::optional<size_t> drawConfig = Known(front.surfaces, draw);
    if (const std::optional<size_t> contextConfig = Known(front.contexts, context)) {
        // Two of the handset's configurations may share one of the backend's:
        // the handset's own tell whether they go together.
        const std::optional<size_t> readConfig = Known(front.surfaces, read);
        // A surface the front does not know skips the comparison and is left to the backend. On a
        // mismatch the backend is not called, so what was current stays current.
        if ((drawConfig && !Compatible(*drawConfig, *contextConfig)) ||
            (readConfig && !Compatible(*readConfig, *contextConfig)))
            return Fail(EGL_BAD_MATCH, EGL_FALSE);
    }
    const EGLBoolean ok = Front().egl.eglMakeCurrent(dpy, draw, read, context);
    // Follows the draw surface, whose bits GetIntegerv reports. A release empties it; a failed
    // call leaves it as it was.
    if (ok) front.current = context == EGL_NO_CONTEXT ? std::nullopt : drawConfig;
    return ok;
}

EGLBoolean QuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
    Succeed();
    const EGLBoolean ok = Front().egl.eglQuerySurface(dpy, surface, attribute, value);
    // The backend wrote the ID of its own configuration. It is replaced by the handset's, the
    // number eglGetConfigAttrib gives for the configuration the applet chose.
    if (ok && value && attribute == EGL_CONFIG_ID)
        if (const std::optional<size_t> index = Known(Front().surfaces, surface))
            *value = static_cast<EGLint>(*index + 1);
    return ok;
}

EGLBoolean QueryContext(EGLDisplay dpy, EGLContext context, EGLint attribute, EGLint* value) {
    Succeed();
    const EGLBoolean ok = Front().egl.eglQueryContext(dpy, context, attribute, value);
    // The same replacement as for a surface, looked up among the contexts.
    if (ok && value && attribute == EGL_CONFIG_ID)
        if (const std::optional<size_t> index = Known(Front().contexts, context))
            *value = static_cast<EGLint>(*index + 1);
    return ok;
}

// ---- GL entries ------------------------------------------------------------

#define HSIM_FRONT_GL(ret, name, params, args) \
    ret G_##name params { return Front().gl.name args; }
// Forwarding entries for all of GL, of which Fill replaces two.
PF_GL_FUNCTIONS(HSIM_FRONT_GL)
#undef HSIM_FRONT_GL

const GLubyte* GetString(GLenum name) {
    // The backend's answer says whether there is one (a context current, a
    // name GL knows) and sets GL's error.
    const GLubyte* backend = Front().gl.glGetString(name);
    if (!backend) return nullptr;
    const FrontState& front = Front();
    const std::string* told = name == GL_VENDOR       ? &front.told.glVendor
                              : name == GL_RENDERER   ? &front.told.glRenderer
                              : name == GL_VERSION    ? &front.told.glVersion
                              : name == GL_EXTENSIONS ? &front.glExtensions
                                                      : nullptr;
    // A name other than these four keeps the backend's answer.
    return told ? reinterpret_cast<const GLubyte*>(told->c_str()) : backend;
}

// The buffers' bits are those of the current surface's configuration, which
// the backend's may exceed.
void GetIntegerv(GLenum pname, GLint* data) {
    // The backend goes first, so it sets any GL error and answers every name not listed below.
    Front().gl.glGetIntegerv(pname, data);
    const FrontState& front = Front();
    // With no current surface known to the front, the backend's values stand.
    if (!data || !front.current) return;
    // If a 5-6-5 configuration is backed by one with 8 bits each, GL_RED_BITS gives 5 and not 8.
    const HandsetConfig& c = front.told.configs[*front.current];
    switch (pname) {
        case GL_RED_BITS: *data = c.red; break;
        case GL_GREEN_BITS: *data = c.green; break;
        case GL_BLUE_BITS: *data = c.blue; break;
        case GL_ALPHA_BITS: *data = c.alpha; break;
        case GL_DEPTH_BITS: *data = c.depth; break;
        case GL_STENCIL_BITS: *data = c.stencil; break;
        default: break;
    }
}

}  // namespace

// Plus 1, so that the first configuration's handle is not null. ConfigIndex undoes it.
EGLConfig HandsetFront::ConfigHandle(size_t index) { return reinterpret_cast<EGLConfig>(uintptr_t{index + 1}); }

bool HandsetFront::Configure(const StackOptions& options) {
    FrontState& front = Front();
    // Drops the surfaces, contexts and pending error of an earlier install, and the backend's
    // tables with them. SetTarget must therefore come after Configure, as it does in
    // GLStack::Install.
    front = FrontState{};
    front.extensions = options.backend->extensions ? *options.backend->extensions : GLExtensionOps{};
    front.told = *options.told;
    front.glExtensions = options.told->GLExtensionsText();
    front.backing = options.backend->backing;
    // Gives `backing` one entry per handset configuration, so that an index ConfigIndex accepts is
    // in range for it too. Those the backend did not supply are null.
    front.backing.resize(options.told->configs.size(), nullptr);
    // The front is part of every install; there is no option that leaves it out.
    return true;
}

// Copied, so the front does not depend on the caller's table living on.
void HandsetFront::SetTarget(const GLInterfaceOps* gl) { Front().gl = gl ? *gl : GLInterfaceOps{}; }
void HandsetFront::SetTarget(const EGLInterfaceOps* egl) { Front().egl = egl ? *egl : EGLInterfaceOps{}; }

void HandsetFront::Fill(GLInterfaceOps* gl) {
#define HSIM_FILL(ret, name, params, args) gl->name = G_##name;
    PF_GL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
    gl->glGetString = GetString;
    // These assignments must follow the macro's, which sets every entry and would otherwise
    // overwrite them.
    gl->glGetIntegerv = GetIntegerv;
}

void HandsetFront::Fill(EGLInterfaceOps* egl) {
#define HSIM_FILL(ret, name, params, args) egl->name = F_##name;
    PF_EGL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
    egl->eglGetError = GetError;
    // An entry defined above takes effect only if it is assigned here; without that the applet
    // gets the forwarding version and sees the backend's own answer.
    egl->eglInitialize = Initialize;
    egl->eglQueryString = QueryString;
    egl->eglGetProcAddress = GetProcAddress;
    egl->eglGetConfigs = GetConfigs;
    egl->eglChooseConfig = ChooseConfig;
    egl->eglGetConfigAttrib = GetConfigAttrib;
    egl->eglCreateWindowSurface = CreateWindowSurface;
    egl->eglCreatePixmapSurface = CreatePixmapSurface;
    egl->eglCreatePbufferSurface = CreatePbufferSurface;
    egl->eglDestroySurface = DestroySurface;
    egl->eglQuerySurface = QuerySurface;
    egl->eglCreateContext = CreateContext;
    egl->eglDestroyContext = DestroyContext;
    egl->eglMakeCurrent = MakeCurrent;
    egl->eglQueryContext = QueryContext;
}

}  // namespace hsim
