// Every exported GL and EGL function, and each second name, reaches the bound
// object's entry of the same name with its arguments and result untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "render/gl_binding.h"
#include "support/gl_recorder.h"

extern "C" {
EGLDisplay _eglGetDisplay(EGLNativeDisplayType display_id);
EGLBoolean _eglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target);
EGLSurface _eglCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap,
                                   const EGLint* attrib_list);
EGLSurface _eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win,
                                   const EGLint* attrib_list);
}

namespace {

// A value for parameter `slot` of the `seed`th function, distinct from its
// neighbours: odd addresses, bytes other than 0 and 1, negative signed
// integers and unsigned ones with the top bit set.
template <typename T>
T ArgValue(int seed, int slot) {
    const int n = seed * 16 + slot + 1;
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(0x100000 + n * 0x10 + 1));
    else if constexpr (sizeof(T) == 1)
        return static_cast<T>(0x40 + slot);
    else if constexpr (std::is_signed_v<T>)
        return static_cast<T>(-(n * 1000 + 7));
    else
        return static_cast<T>(0x80000000u + static_cast<uint32_t>(n));
}

// How the recorder stores an argument or result: addresses, or integers
// widened with their sign.
template <typename T>
uint64_t Word(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint64_t>(static_cast<int64_t>(value));
}

template <typename... A, size_t... I>
std::tuple<A...> MakeArgs([[maybe_unused]] int seed, std::index_sequence<I...>) {
    return std::tuple<A...>{ArgValue<A>(seed, static_cast<int>(I))...};
}

template <typename... A>
std::vector<uint64_t> Words(const std::tuple<A...>& args) {
    return std::apply([](auto... v) { return std::vector<uint64_t>{Word(v)...}; }, args);
}

// Calls `fn` once and checks what reached the recorder and what came back.
template <typename R, typename... A>
void ExpectForwarded(fake::GLRecorder& recorder, const char* entry, R (*fn)(A...), int seed) {
    SCOPED_TRACE(entry);
    const uint64_t result = 0x5A000000u + static_cast<uint64_t>(seed);
    recorder.Return(entry, result);
    recorder.Clear();
    const auto args = MakeArgs<A...>(seed, std::index_sequence_for<A...>{});
    if constexpr (std::is_void_v<R>) {
        std::apply(fn, args);
    } else {
        const R got = std::apply(fn, args);
        EXPECT_EQ(Word(got), result);
    }
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].name, entry);
    EXPECT_EQ(recorder.calls()[0].args, Words(args));
}

class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        SetGLInterface(recorder.gl());
        SetEGLInterface(recorder.egl());
    }
    fake::GLRecorder recorder;
};

TEST_F(Binding, EveryGLFunctionReachesItsEntry) {
    int seed = 1;
#define CHECK_GL(ret, name, params, args) ExpectForwarded(recorder, #name, &::name, seed++);
    PF_GL_FUNCTIONS(CHECK_GL)
#undef CHECK_GL
}

TEST_F(Binding, EveryEGLFunctionReachesItsEntry) {
    int seed = 100;
#define CHECK_EGL(ret, name, params, args) ExpectForwarded(recorder, #name, &::name, seed++);
    PF_EGL_FUNCTIONS(CHECK_EGL)
#undef CHECK_EGL
}

TEST_F(Binding, SecondNamesBehaveAsThePlainNames) {
    ExpectForwarded(recorder, "eglGetDisplay", &_eglGetDisplay, 201);
    ExpectForwarded(recorder, "eglCopyBuffers", &_eglCopyBuffers, 202);
    ExpectForwarded(recorder, "eglCreatePixmapSurface", &_eglCreatePixmapSurface, 203);
    ExpectForwarded(recorder, "eglCreateWindowSurface", &_eglCreateWindowSurface, 204);
}

// A stand-in second GL object: the recorder's table with glClear replaced.
int gSecondClears = 0;
GLbitfield gSecondMask = 0;
void SecondClear(GLbitfield mask) {
    ++gSecondClears;
    gSecondMask = mask;
}

TEST_F(Binding, ALaterSetterRedirectsTheNextCallAndTakesNoReference) {
    GLInterfaceOps ops = *recorder.gl()->ops;
    ops.glClear = SecondClear;
    GLInterface second{&ops};
    gSecondClears = 0;

    SetGLInterface(&second);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(gSecondClears, 1);
    EXPECT_EQ(gSecondMask, static_cast<GLbitfield>(16640));
    EXPECT_EQ(recorder.Count("glClear"), 0u);

    SetGLInterface(recorder.gl());
    glClear(GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(gSecondClears, 1);
    ASSERT_EQ(recorder.Count("glClear"), 1u);
    EXPECT_EQ(recorder.Calls("glClear")[0].Int(0), GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(recorder.Count("GL.AddRef"), 0u);
    EXPECT_EQ(recorder.glRefs, 1);
}

}  // namespace
