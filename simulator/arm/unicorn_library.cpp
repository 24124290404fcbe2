#include "arm/unicorn_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace hsim::arm {

const UnicornLibrary* LoadUnicornFrom(const char* soname, std::string* error) {
    // Kept open for the process: a Cpu may live as long as it.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        *error = std::string("cannot load the ARM emulator (") + (why ? why : soname) + "): ARM modules need it";
        return nullptr;
    }
    auto unicorn = std::make_unique<UnicornLibrary>();
#define HSIM_UNICORN_LOAD(name)                                                             \
    unicorn->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));              \
    if (!unicorn->name) {                                                                   \
        *error = std::string("cannot load the ARM emulator: ") + soname + " has no " #name; \
        dlclose(handle);                                                                    \
        return nullptr;                                                                     \
    }
    HSIM_UNICORN_FUNCTIONS(HSIM_UNICORN_LOAD)
#undef HSIM_UNICORN_LOAD
    return unicorn.release();
}

const UnicornLibrary* LoadUnicorn(std::string* error) {
    static std::once_flag once;
    static const UnicornLibrary* unicorn = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        // HSIM_UNICORN_LIBRARY names another (the tests name none that exists).
        const char* name = std::getenv("HSIM_UNICORN_LIBRARY");
        unicorn = LoadUnicornFrom(name && *name ? name : kUnicornLibraryName, &failure);
    });
    if (!unicorn && error) *error = failure;
    return unicorn;
}

}  // namespace hsim::arm
