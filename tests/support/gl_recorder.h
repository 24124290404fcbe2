// A GL and an EGL interface object whose every entry records its call (name
// and arguments as 64-bit words) and returns a chosen result. The module's
// unit tests bind these and read back exactly what the module asked of GL.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/platform.h"

namespace fake {

// How a call's argument or result is kept: addresses, or integers widened
// with their sign.
template <typename T>
uint64_t RecordedWord(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint64_t>(static_cast<int64_t>(value));
}

struct GLCall {
    std::string name;
    std::vector<uint64_t> args;  // integers sign-extended, pointers as addresses

    int64_t Int(size_t i) const { return static_cast<int64_t>(args.at(i)); }
    template <typename T>
    T* Ptr(size_t i) const { return reinterpret_cast<T*>(static_cast<uintptr_t>(args.at(i))); }
};

class GLRecorder {
public:
    using Handler = std::function<uint64_t(const GLCall&)>;

    // Becomes the recorder the table entries report to.
    GLRecorder();
    ~GLRecorder();

    GLInterface* gl() { return &gl_; }
    EGLInterface* egl() { return &egl_; }

    // Every call since construction or Clear(), GL and EGL interleaved.
    const std::vector<GLCall>& calls() const { return calls_; }
    void Clear() { calls_.clear(); }

    // Calls of one function, in order.
    std::vector<GLCall> Calls(const std::string& name) const;
    size_t Count(const std::string& name) const;
    // Names only, in order (for order checks).
    std::vector<std::string> Names() const;

    // Replaces what an entry does (it is still recorded); the handler's
    // result is returned, converted to the entry's result type. Defaults:
    // a working EGL (display 0x1, config 0x2, surface 0x3, context 0x4,
    // version 1.4, EGL_TRUE), glGenTextures writing 1, 2, 3 ..., glGetError 0.
    void On(const std::string& name, Handler handler) { handlers_[name] = std::move(handler); }
    // Makes an entry return `result` and do nothing else.
    void Return(const std::string& name, uint64_t result) {
        On(name, [result](const GLCall&) { return result; });
    }

    // Reference counts of the two objects (base entries are recorded too).
    int glRefs = 1;
    int eglRefs = 1;

    // Used by the generated entries.
    static GLRecorder* current;
    uint64_t Record(GLCall call);

private:
    void InstallDefaults();

    GLInterface gl_{};
    EGLInterface egl_{};
    std::vector<GLCall> calls_;
    std::map<std::string, Handler> handlers_;
    GLuint nextTexture_ = 1;
};

}  // namespace fake
