// Arguments and results by the ARM procedure call standard (hard float):
// the first four core words in r0-r3, the rest on the stack, doubles and
// floats in the VFP registers; and how each type crosses to the host.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "arm/bridge.h"

namespace hsim::arm {

// How a thunk's arguments and result cross: the GL's pointers are the
// applet's data; EGL's untyped pointers are handles (or the display and
// view objects as native types); the objects' typed pointers are objects.
enum class Mode { kGL, kEGL, kObject, kRuntime };

template <typename T>
constexpr bool kIsObjectPointer =
    std::is_same_v<T, Shell*> || std::is_same_v<T, Display*> || std::is_same_v<T, Bitmap*> ||
    std::is_same_v<T, DibView*> || std::is_same_v<T, GLInterface*> || std::is_same_v<T, EGLInterface*>;

template <typename T>
constexpr ObjectKind KindOf() {
    if constexpr (std::is_same_v<T, Shell*>) return ObjectKind::kShell;
    else if constexpr (std::is_same_v<T, Display*>) return ObjectKind::kDisplay;
    else if constexpr (std::is_same_v<T, Bitmap*>) return ObjectKind::kBitmap;
    else if constexpr (std::is_same_v<T, DibView*>) return ObjectKind::kView;
    else if constexpr (std::is_same_v<T, GLInterface*>) return ObjectKind::kGL;
    else return ObjectKind::kEGL;
}

class Args {
public:
    explicit Args(Bridge& b, int firstCore = 0) : b_(b), core_(firstCore) {}

    uint32_t Core() {
        if (core_ < 4) return b_.Core().Reg(core_++);
        const uint32_t v = b_.Word(b_.Core().Reg(13) + stack_);
        stack_ += 4;
        return v;
    }
    uint64_t Core64() {
        if (core_ % 2) ++core_;
        if (core_ < 4) {
            const uint64_t lo = b_.Core().Reg(core_), hi = b_.Core().Reg(core_ + 1);
            core_ += 2;
            return lo | hi << 32;
        }
        core_ = 4;
        stack_ = (stack_ + 7) / 8 * 8;
        const uint64_t lo = b_.Word(b_.Core().Reg(13) + stack_), hi = b_.Word(b_.Core().Reg(13) + stack_ + 4);
        stack_ += 8;
        return lo | hi << 32;
    }

    template <Mode M, typename T>
    T Next() {
        if constexpr (std::is_same_v<T, double>) {
            return b_.Core().D(d_++);
        } else if constexpr (std::is_same_v<T, float>) {
            return b_.Core().S(2 * d_++);
        } else if constexpr ((std::is_integral_v<T> || std::is_enum_v<T>) && sizeof(T) <= 4) {
            return static_cast<T>(Core());
        } else if constexpr (M == Mode::kEGL && std::is_integral_v<T>) {
            // A native window or pixmap: the view given as an integer.
            const Address at = Core();
            if (void* host = b_.Mirrored(at)) return static_cast<T>(reinterpret_cast<uintptr_t>(host));
            return static_cast<T>(at);
        } else if constexpr (std::is_pointer_v<T>) {
            const Address at = Core();
            if constexpr (M == Mode::kObject && kIsObjectPointer<T>) {
                return static_cast<T>(b_.HostObject(at, KindOf<T>()));
            } else if constexpr (M == Mode::kEGL && std::is_same_v<T, void*>) {
                // A handle, or the display or view given as a native type.
                if (void* host = b_.Mirrored(at)) return host;
                return reinterpret_cast<void*>(static_cast<uintptr_t>(at));
            } else if constexpr (M == Mode::kGL) {
                return b_.GLPointer<T>(at);
            } else {
                return b_.Pointer<T>(at, "a platform call");
            }
        } else {
            static_assert(sizeof(T) == 0, "an argument type that does not cross");
        }
    }

    Bridge& bridge() { return b_; }

private:
    Bridge& b_;
    int core_;
    uint32_t stack_ = 0;
    int d_ = 0;
};

template <Mode M, typename R>
void SetResult(Bridge& b, R r) {
    if constexpr (std::is_same_v<R, double>) {
        b.Core().SetD(0, r);
    } else if constexpr (std::is_same_v<R, float>) {
        b.Core().SetS(0, r);
    } else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>) {
        b.Core().SetReg(0, static_cast<uint32_t>(r));
    } else if constexpr (std::is_same_v<R, const GLubyte*> || std::is_same_v<R, const char*>) {
        b.Core().SetReg(0, b.Intern(reinterpret_cast<const char*>(r)));
    } else if constexpr (M == Mode::kObject && kIsObjectPointer<R>) {
        b.Core().SetReg(0, b.MirrorOf(r, KindOf<R>()));
    } else if constexpr (M == Mode::kEGL && std::is_same_v<R, void*>) {
        b.Core().SetReg(0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r)));
    } else {
        // eglGetProcAddress's function pointer has a thunk of its own.
        b.Fault("a result that cannot cross to the applet");
    }
}

template <Mode M, typename R, typename... A>
void Invoke(Bridge& b, R (*fn)(A...), int firstCore = 0) {
    Args args(b, firstCore);
    // Braces read the arguments in order.
    std::tuple<A...> values{args.template Next<M, A>()...};
    if (b.Faulted()) return;
    if (!fn) {
        b.Fault("the platform has no such function now");
        return;
    }
    if constexpr (std::is_void_v<R>) {
        std::apply(fn, values);
    } else {
        SetResult<M>(b, std::apply(fn, values));
    }
}

}  // namespace hsim::arm
