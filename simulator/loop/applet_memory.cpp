/*
 * Answers two questions for checks made while an applet runs: whether a byte range lies wholly in
 * memory the applet can reach, and where in the module the current call came from. Both go through
 * FindModule, which keeps the module's segments, base and name once they are known. The stack test
 * and the backtrace look at the calling thread, so their answers hold for the applet only on the
 * thread that runs it.
 */
#include "loop/applet_memory.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "objects/bitmap.h"
#include "objects/object.h"

namespace hsim {
namespace {

// Subtracting from `end` keeps a huge `bytes` from wrapping round, as `start + bytes` could. With
// begin 0x1000 and end 0x2000, start 0x1ff0 fits 0x10 bytes but not 0x11. Zero bytes at `end`
// itself still fit.
bool Within(uintptr_t start, size_t bytes, uintptr_t begin, uintptr_t end) {
    return start >= begin && start <= end && bytes <= end - start;
}

// The top of this thread's stack (its highest address), asked once.
uintptr_t StackTop() {
    // Stays 0 if either query fails, and Contains then skips the stack test.
    thread_local uintptr_t top = [] {
        pthread_attr_t attr;
        uintptr_t value = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0) value = reinterpret_cast<uintptr_t>(low) + size;
            pthread_attr_destroy(&attr);
        }
        return value;
    }();
    return top;
}

}  // namespace

// Only a non-empty segment list is remembered, so a call made before the module is loaded fails
// and a later one asks again, without adding duplicates.
bool RunMemory::FindModule() const {
    if (found_) return true;
    const ModuleLibrary* library = library_ ? library_() : nullptr;
    if (!library) return false;
    for (const ModuleLibrary::Range& r : library->LoadedSegments()) segments_.push_back({r.begin, r.end});
    base_ = library->Base();
    moduleName_ = std::filesystem::path(library->Path()).filename().string();
    found_ = !segments_.empty();
    return found_;
}

// The range must fit in one region: one that runs across two segments is refused, even if they
// touch.
bool RunMemory::Contains(const void* begin, size_t bytes) const {
    const auto start = reinterpret_cast<uintptr_t>(begin);
    // The applet's stack: from here (below every frame of its call) to the top.
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (const uintptr_t top = StackTop(); top != 0 && Within(start, bytes, here, top)) return true;
    if (FindModule())
        for (const Range& segment : segments_)
            if (Within(start, bytes, segment.begin, segment.end)) return true;
    if (heap_.Contains(begin, bytes)) return true;
    // Pixels are looked for last, since this walks the process's registered objects.
    return ObjectRegistry::Process().Any([&](const ObjectCore& o) {
        if (o.Kind() != ObjectKind::kBitmap) return false;
        auto* bitmap = static_cast<Bitmap*>(const_cast<void*>(o.Handle()));
        const auto pixels = reinterpret_cast<uintptr_t>(BitmapBytes(bitmap));
        return Within(start, bytes, pixels, pixels + BitmapByteCount(bitmap));
    });
}

std::string RunMemory::Backtrace() const {
    if (!FindModule()) return {};
    // A module whose code has no host frames (one run on an emulated core)
    // says where its code called the platform.
    const ModuleLibrary* library = library_ ? library_() : nullptr;
    if (const std::string site = library ? library->CallSite() : std::string(); !site.empty()) return " at " + site;
    void* frames[64];
    const int count = backtrace(frames, 64);
    std::string text;
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        // Keeps only the module's own frames, told by their load base; hsim's and the system
        // libraries' drop out.
        if (dladdr(frames[i], &info) == 0 || reinterpret_cast<uintptr_t>(info.dli_fbase) != base_) continue;
        // A return address points past its call; one byte back is inside it.
        const uintptr_t pc = reinterpret_cast<uintptr_t>(frames[i]) - 1;
        char where[64];
        std::snprintf(where, sizeof where, "%s+0x%lx", moduleName_.c_str(), static_cast<unsigned long>(pc - base_));
        // Innermost frame first, each followed by its caller.
        text += text.empty() ? " at " : " < ";
        text += where;
        if (info.dli_sname && info.dli_saddr) {
            int status = 0;
            char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            char offset[32];
            std::snprintf(offset, sizeof offset, "+0x%lx",
                          static_cast<unsigned long>(pc - reinterpret_cast<uintptr_t>(info.dli_saddr)));
            // A plain C name does not demangle and is printed as it stands. With base 0x10000, a
            // symbol at 0x10100 and return address 0x10124, the frame reads +0x123, then the name
            // with +0x23.
            text += " (" + std::string(status == 0 && demangled ? demangled : info.dli_sname) + offset + ")";
            std::free(demangled);
        }
    }
    return text;
}

}  // namespace hsim
