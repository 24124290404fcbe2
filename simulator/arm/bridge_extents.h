// How much of the applet's memory each pointer it hands the platform, GL or
// EGL names, from the call's own arguments and the GL state they depend on
// (the pixel-store alignments, the client arrays a draw reads, both as the
// GL state's shadow holds them). One rule a
// pointer parameter, in one table; every thunk asserts at compile time that
// each pointer parameter of its entry has its rule, so an entry added to
// the header's lists cannot cross unchecked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "arm/arm_layout.h"
#include "platform/platform.h"

namespace hsim::arm {

class Bridge;

// The GL state the extents depend on: the pixel-store alignments as GL
// holds them (the GL state's shadow keeps them, across a state too), and
// the compressed formats GL lists, asked of it for the one call that needs
// them.
struct GLClientState {
    int32_t packAlignment = 4;
    int32_t unpackAlignment = 4;
    uint32_t compressedFormats = 0;
};

// A call's arguments as the applet passed them, a word each (Common-Lite GL,
// EGL and the objects' operations pass nothing wider), the object first for
// an operation.
inline constexpr size_t kMaxCallWords = 10;
using CallWords = std::array<uint32_t, kMaxCallWords>;

enum class ExtentKind : uint8_t {
    kBytes,        // `bytes` of them
    kString,       // to its NUL
    kWideString,   // 16-bit units to a 0 unit, unless `bytes` gives its length
    kAttribList,   // EGLint pairs to EGL_NONE
    kClientArray,  // read by the draws: checked there, over what each draws
    kNotRead,      // handed back to the applet, never read (a timer's data; its
                   // callback is checked as code when it fires)
};

// What `bytes` answers for a wide string that runs to its terminator.
inline constexpr uint64_t kToTerminator = UINT64_MAX;

struct ExtentRule {
    std::string_view function;  // the header's name of the entry
    int param;                  // which parameter (the object is 0 for an operation)
    ExtentKind kind;
    uint64_t (*bytes)(const CallWords&, const GLClientState&) = nullptr;
};

// The values glGetIntegerv writes for `pname`; those of the light, material,
// fog, light-model and texture-environment vectors for theirs.
uint64_t GetValues(uint32_t pname, const GLClientState& state);
uint64_t VectorValues(uint32_t pname);
// Bytes of width x height pixels of `format` and `type` with rows aligned
// to `alignment`; 0 for a pair GL refuses.
uint64_t PixelBytes(uint32_t width, uint32_t height, uint32_t format, uint32_t type, int32_t alignment);

inline uint64_t Words(uint32_t n) { return static_cast<int32_t>(n) > 0 ? uint64_t{n} * 4 : 0; }

// Every pointer parameter of the platform's entries (the objects'
// operations, GL, EGL and the GL extensions). EGL's untyped pointers are
// handles and the platform's objects are objects: neither is the applet's
// data, and neither has a rule.
inline constexpr ExtentRule kExtentRules[] = {
    // The objects' operations.
    {"CreateInstance", 2, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
    {"QueryInterface", 2, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
    {"GetDeviceInfo", 1, ExtentKind::kBytes,
     [](const CallWords&, const GLClientState&) -> uint64_t { return sizeof(DeviceInfo); }},
    {"SetTimer", 2, ExtentKind::kNotRead},
    {"SetTimer", 3, ExtentKind::kNotRead},
    {"LoadResBitmap", 1, ExtentKind::kString},
    // A negative length runs to the terminator.
    {"DrawText", 2, ExtentKind::kWideString,
     [](const CallWords& w, const GLClientState&) -> uint64_t {
         return static_cast<int32_t>(w[3]) < 0 ? kToTerminator : uint64_t{w[3]} * 2;
     }},
    {"DrawText", 6, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return sizeof(Rect); }},
    {"GetDeviceBitmap", 1, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
    // GL.
    {"glColorPointer", 3, ExtentKind::kClientArray},
    {"glNormalPointer", 2, ExtentKind::kClientArray},
    {"glTexCoordPointer", 3, ExtentKind::kClientArray},
    {"glVertexPointer", 3, ExtentKind::kClientArray},
    {"glCompressedTexImage2D", 7, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return static_cast<int32_t>(w[6]) > 0 ? w[6] : 0; }},
    {"glCompressedTexSubImage2D", 8, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return static_cast<int32_t>(w[7]) > 0 ? w[7] : 0; }},
    {"glDeleteTextures", 1, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return Words(w[0]); }},
    {"glGenTextures", 1, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return Words(w[0]); }},
    // GL reads nothing of an index type it refuses.
    {"glDrawElements", 3, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t {
         const uint64_t size = w[2] == GL_UNSIGNED_BYTE ? 1 : w[2] == GL_UNSIGNED_SHORT ? 2 : 0;
         return static_cast<int32_t>(w[1]) > 0 ? w[1] * size : 0;
     }},
    {"glGetIntegerv", 1, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState& s) -> uint64_t { return 4 * GetValues(w[0], s); }},
    {"glFogxv", 1, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return 4 * VectorValues(w[0]); }},
    {"glLightModelxv", 1, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return 4 * VectorValues(w[0]); }},
    {"glLightxv", 2, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return 4 * VectorValues(w[1]); }},
    {"glMaterialxv", 2, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return 4 * VectorValues(w[1]); }},
    {"glTexEnvxv", 2, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return 4 * VectorValues(w[1]); }},
    {"glLoadMatrixx", 0, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 64; }},
    {"glMultMatrixx", 0, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 64; }},
    {"glReadPixels", 6, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState& s) -> uint64_t {
         return PixelBytes(w[2], w[3], w[4], w[5], s.packAlignment);
     }},
    {"glTexImage2D", 8, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState& s) -> uint64_t {
         return PixelBytes(w[3], w[4], w[6], w[7], s.unpackAlignment);
     }},
    {"glTexSubImage2D", 8, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState& s) -> uint64_t {
         return PixelBytes(w[4], w[5], w[6], w[7], s.unpackAlignment);
     }},
    // The GL extensions.
    {"glDrawTexsvOES", 0, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 10; }},
    {"glDrawTexivOES", 0, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 20; }},
    {"glDrawTexxvOES", 0, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 20; }},
    {"glQueryMatrixxOES", 0, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 64; }},
    {"glQueryMatrixxOES", 1, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 64; }},
    // EGL.
    {"eglInitialize", 1, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
    {"eglInitialize", 2, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
    {"eglGetProcAddress", 0, ExtentKind::kString},
    {"eglGetConfigs", 1, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return Words(w[2]); }},
    {"eglGetConfigs", 3, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
    {"eglChooseConfig", 1, ExtentKind::kAttribList},
    {"eglChooseConfig", 2, ExtentKind::kBytes,
     [](const CallWords& w, const GLClientState&) -> uint64_t { return Words(w[3]); }},
    {"eglChooseConfig", 4, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
    {"eglGetConfigAttrib", 3, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
    {"eglCreateWindowSurface", 3, ExtentKind::kAttribList},
    {"eglCreatePixmapSurface", 3, ExtentKind::kAttribList},
    {"eglCreatePbufferSurface", 2, ExtentKind::kAttribList},
    {"eglQuerySurface", 3, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
    {"eglCreateContext", 3, ExtentKind::kAttribList},
    {"eglQueryContext", 3, ExtentKind::kBytes, [](const CallWords&, const GLClientState&) -> uint64_t { return 4; }},
};

// The rules' parameters of `function` as a bit mask.
constexpr uint32_t RuleMask(std::string_view function) {
    uint32_t mask = 0;
    for (const ExtentRule& rule : kExtentRules)
        if (rule.function == function) mask |= 1u << rule.param;
    return mask;
}

// The rules of `function`, found when the thunk is built.
template <uint32_t kCount>
constexpr std::array<ExtentRule, kCount> RulesOf(std::string_view function) {
    std::array<ExtentRule, kCount> rules{};
    size_t n = 0;
    for (const ExtentRule& rule : kExtentRules)
        if (rule.function == function) rules[n++] = rule;
    return rules;
}

// The parameters of entry type `Fn` that are the applet's data: with
// `handles`, an untyped pointer is a handle (EGL's), not data; the
// platform's objects' pointers are objects.
template <typename Fn, bool handles>
struct DataParams;
template <typename R, typename... A, bool handles>
struct DataParams<R (*)(A...), handles> {
    template <typename T>
    static constexpr bool kData = std::is_pointer_v<T> && !(handles && std::is_same_v<T, void*>) &&
                                  !std::is_same_v<T, Shell*> && !std::is_same_v<T, Display*> &&
                                  !std::is_same_v<T, Bitmap*> && !std::is_same_v<T, DibView*> &&
                                  !std::is_same_v<T, GLInterface*> && !std::is_same_v<T, EGLInterface*>;
    static constexpr uint32_t Mask() {
        uint32_t mask = 0;
        uint32_t bit = 1;
        ((mask |= kData<A> ? bit : 0, bit <<= 1), ...);
        return mask;
    }
    static constexpr size_t kCount = sizeof...(A);
};

// The entry type of a table's member `Member`.
template <typename C, typename T>
T EntryOf(T C::*);
template <auto Member>
using EntryType = decltype(EntryOf(Member));

// Whether every data parameter of the entry has its rule, and no rule names
// a parameter that is none.
template <auto Member, bool handles>
constexpr bool EveryPointerHasItsRule(std::string_view function) {
    return DataParams<EntryType<Member>, handles>::Mask() == RuleMask(function);
}

// A name as a template argument, for the thunks.
template <size_t N>
struct EntryName {
    char text[N];
    constexpr EntryName(const char (&name)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = name[i];
    }
    constexpr std::string_view View() const { return {text, N - 1}; }
};

// The words of the call crossing now, `count` of them, from the first core
// register on.
CallWords ReadCallWords(Bridge& b, size_t count);

// Checks every pointer argument of `function`'s call over the whole extent
// its rule (one of `rules`) gives: false after a fault when one starts in the
// applet's memory and runs out of the region it starts in. One that does not
// start there is left to the crossing's own check.
bool CheckExtents(Bridge& b, std::string_view function, std::span<const ExtentRule> rules, const CallWords& words);

// A draw's client arrays over the vertices it reads: false after a fault.
bool CheckDraw(Bridge& b, std::string_view function, const CallWords& words);

}  // namespace hsim::arm
