/*
 * Opens libEGL at run time and fills a table of function pointers through its eglGetProcAddress.
 * Load makes one attempt and yields either a complete table or an error text. LoadMesaLibrary runs
 * it once and keeps the outcome, failure included, in the process's MesaState, which owns the
 * table callers point to. ProcessMesaState makes that record on first use, so after a reset of the
 * gfx record the next request loads again.
 */
#include "gfx/mesa/mesa_library.h"

#include <dlfcn.h>

#include <memory>
#include <type_traits>

#include "gfx/layers/gfx_state.h"
#include "gfx/mesa/mesa_state.h"

namespace hsim {
namespace {

// One of the two is set: `library` stays null whenever `error` is filled.
struct LoadResult {
    std::unique_ptr<MesaLibrary> library;
    std::string error;
};

LoadResult Load() {
    LoadResult result;
    // RTLD_LOCAL: the module's exported gl*/egl* forwarders and Mesa's
    // functions must never resolve to each other.
    void* handle = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, which must not be appended to a std::string.
        const char* why = dlerror();
        result.error = std::string("cannot load libEGL.so.1: ") + (why ? why : "unknown error");
        return result;
    }
    auto getProcAddress =
        reinterpret_cast<PFN_PF_eglGetProcAddress>(dlsym(handle, "eglGetProcAddress"));
    if (!getProcAddress) {
        result.error = "libEGL.so.1 has no eglGetProcAddress";
        return result;
    }
    auto library = std::make_unique<MesaLibrary>();
    std::string missing;
    auto take = [&](auto& slot, const char* name) {
        // Mesa hands out core EGL and GL ES functions this way too
        // (EGL_KHR_client_get_all_proc_addresses).
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(getProcAddress(name));
        // Missing names are gathered instead of stopping at the first, so one error lists them
        // all, as in "eglFoo, glBar".
        if (!slot) missing += missing.empty() ? name : std::string(", ") + name;
    };
#define HSIM_TAKE(ret, name, params, args) take(library->egl.name, #name);
    PF_EGL_FUNCTIONS(HSIM_TAKE)
    take(library->egl.eglGetPlatformDisplayEXT, "eglGetPlatformDisplayEXT");
#undef HSIM_TAKE
    // A null here is no failure: the presenter calls glFinish instead when any of the three fence
    // functions is absent.
    auto optional = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(getProcAddress(name));
    };
    optional(library->egl.eglCreateSyncKHR, "eglCreateSyncKHR");
    optional(library->egl.eglClientWaitSyncKHR, "eglClientWaitSyncKHR");
    optional(library->egl.eglDestroySyncKHR, "eglDestroySyncKHR");
#define HSIM_TAKE(ret, name, params, args) take(library->gl.name, #name);
    PF_GL_FUNCTIONS(HSIM_TAKE)
#undef HSIM_TAKE
#define HSIM_TAKE(ext, ret, name, params, args) take(library->extensions.name, #name);
    HSIM_GL_EXTENSION_FUNCTIONS(HSIM_TAKE)
#undef HSIM_TAKE
    if (!missing.empty()) {
        result.error = "libEGL.so.1 does not provide " + missing;
        return result;
    }
    result.library = std::move(library);
    return result;
}

}  // namespace

MesaState& ProcessMesaState() {
    std::shared_ptr<MesaState>& state = ProcessGfx().backend.mesa;
    if (!state) state = std::make_shared<MesaState>();
    return *state;
}

// `error` may be null, and is left untouched on success. After a failure each later call gives the
// stored text again without another dlopen.
const MesaLibrary* LoadMesaLibrary(std::string* error) {
    MesaState& state = ProcessMesaState();
    if (!state.loadTried) {
        LoadResult loaded = Load();
        state.loaded = std::move(loaded.library);
        state.loadError = std::move(loaded.error);
        state.loadTried = true;
    }
    if (!state.loaded && error) *error = state.loadError;
    return state.loaded.get();
}

}  // namespace hsim
