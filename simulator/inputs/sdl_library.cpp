#include "inputs/sdl_library.h"

#include <dlfcn.h>

#include <cstdlib>

#include <memory>
#include <mutex>

namespace hsim {

const SdlLibrary* LoadSdlFrom(const char* soname, std::string* error) {
    // Kept open for the process: SDL's own threads and handlers may outlive
    // any one user.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        *error = std::string("cannot load SDL (") + (why ? why : soname) +
                 "): the window and key names need it; --headless runs without";
        return nullptr;
    }
    auto sdl = std::make_unique<SdlLibrary>();
#define HSIM_SDL_LOAD(name)                                                                               \
    sdl->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                \
    if (!sdl->name) {                                                                                     \
        *error = std::string("cannot load SDL: ") + soname + " has no " #name;                            \
        dlclose(handle);                                                                                  \
        return nullptr;                                                                                   \
    }
    HSIM_SDL_FUNCTIONS(HSIM_SDL_LOAD)
#undef HSIM_SDL_LOAD
    return sdl.release();
}

const SdlLibrary* LoadSdl(std::string* error) {
    static std::once_flag once;
    static const SdlLibrary* sdl = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        // HSIM_SDL_LIBRARY names another (the tests name none that exists).
        const char* name = std::getenv("HSIM_SDL_LIBRARY");
        sdl = LoadSdlFrom(name && *name ? name : kSdlLibraryName, &failure);
    });
    if (!sdl && error) *error = failure;
    return sdl;
}

}  // namespace hsim
