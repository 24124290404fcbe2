/*
 * Serves GL and EGL calls from memory: the entries of both function tables turn a call into a
 * GLCall, its name plus its arguments as 64-bit words, and hand it to the recorder in `current`.
 * Record logs it and lets the handler registered under that name choose the result, which the
 * entry converts back to its return type. A recorder must be alive whenever an entry is called,
 * since the entries reach it only through `current`.
 */
#include "support/gl_recorder.h"

#include <type_traits>

namespace fake {
namespace {

template <typename... T>
std::vector<uint64_t> Pack(T... values) {
    return {RecordedWord(values)...};
}

template <typename R>
R FromWord(uint64_t word) {
    // The branches not taken are discarded at compile time, so void and pointer results never meet
    // a cast that would not compile for them.
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<uintptr_t>(word));
    else
        return static_cast<R>(word);
}

// `args` arrives with its parentheses, so `Pack args` becomes a call: (a, b) gives Pack(a, b).
#define FAKE_RECORDING_ENTRY(ret, name, params, args) \
    ret Rec_##name params { return FromWord<ret>(GLRecorder::current->Record(GLCall{#name, Pack args})); }
PF_GL_FUNCTIONS(FAKE_RECORDING_ENTRY)
PF_EGL_FUNCTIONS(FAKE_RECORDING_ENTRY)
#undef FAKE_RECORDING_ENTRY

// A base entry: its call recorded, then the object's count moved by `step`.
uint32_t Counted(const char* call, int& refs, int step) {
    GLRecorder::current->Record(GLCall{call, {}});
    return static_cast<uint32_t>(refs += step);
}
uint32_t GLAddRef(GLInterface*) { return Counted("GL.AddRef", GLRecorder::current->glRefs, 1); }
uint32_t GLRelease(GLInterface*) { return Counted("GL.Release", GLRecorder::current->glRefs, -1); }
uint32_t EGLAddRef(EGLInterface*) { return Counted("EGL.AddRef", GLRecorder::current->eglRefs, 1); }
uint32_t EGLRelease(EGLInterface*) { return Counted("EGL.Release", GLRecorder::current->eglRefs, -1); }
// Neither object offers another interface.
template <typename Object>
int32_t Query(Object*, uint32_t, void** out) {
    if (out) *out = nullptr;
    return 1;
}

#define FAKE_TABLE_ENTRY(ret, name, params, args) Rec_##name,
// Filled by position: the three base entries first, then the list's own order, which must match
// the table's fields.
const GLInterfaceOps kGLOps = {GLAddRef, GLRelease, Query<GLInterface>, PF_GL_FUNCTIONS(FAKE_TABLE_ENTRY)};
const EGLInterfaceOps kEGLOps = {EGLAddRef, EGLRelease, Query<EGLInterface>, PF_EGL_FUNCTIONS(FAKE_TABLE_ENTRY)};
#undef FAKE_TABLE_ENTRY

}  // namespace

GLRecorder* GLRecorder::current = nullptr;

GLRecorder::GLRecorder() {
    gl_.ops = &kGLOps;
    egl_.ops = &kEGLOps;
    current = this;
    InstallDefaults();
}

GLRecorder::~GLRecorder() {
    // A newer recorder may have taken over; destroying the older one must not unhook it.
    if (current == this) current = nullptr;
}

uint64_t GLRecorder::Record(GLCall call) {
    calls_.push_back(call);
    auto it = handlers_.find(call.name);
    // Without a handler the result is 0, which reaches the caller as zero or a null pointer.
    return it == handlers_.end() ? 0 : it->second(call);
}

std::vector<GLCall> GLRecorder::Calls(const std::string& name) const {
    std::vector<GLCall> out;
    for (const auto& c : calls_)
        if (c.name == name) out.push_back(c);
    return out;
}

size_t GLRecorder::Count(const std::string& name) const {
    size_t n = 0;
    for (const auto& c : calls_) n += c.name == name;
    return n;
}

std::vector<std::string> GLRecorder::Names() const {
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.name);
    return out;
}

void GLRecorder::InstallDefaults() {
    // Handles are distinct and nonzero, since Record's 0 would read as a null handle.
    Return("eglGetDisplay", 0x1);
    On("eglInitialize", [](const GLCall& c) -> uint64_t {
        if (auto* major = c.Ptr<EGLint>(1)) *major = 1;
        if (auto* minor = c.Ptr<EGLint>(2)) *minor = 4;
        return EGL_TRUE;
    });
    On("eglGetConfigs", [](const GLCall& c) -> uint64_t {
        if (auto* configs = c.Ptr<EGLConfig>(1); configs && c.Int(2) >= 1)
            configs[0] = reinterpret_cast<EGLConfig>(0x2);
        // The count is 1 even when no array is passed, so a caller can ask for the number first.
        if (auto* count = c.Ptr<EGLint>(3)) *count = 1;
        return EGL_TRUE;
    });
    Return("eglCreateWindowSurface", 0x3);
    Return("eglCreateContext", 0x4);
    for (const char* name : {"eglMakeCurrent", "eglDestroyContext", "eglDestroySurface", "eglTerminate",
                             "eglSwapBuffers"})
        Return(name, EGL_TRUE);
    // Numbering runs on across calls: asking for 3 names and then 2 yields five different ones.
    On("glGenTextures", [this](const GLCall& c) -> uint64_t {
        auto* names = c.Ptr<GLuint>(1);
        for (int64_t i = 0; names && i < c.Int(0); ++i) names[i] = nextTexture_++;
        return 0;
    });
}

}  // namespace fake
