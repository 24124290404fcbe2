#include "loop/module_library.h"

#include <dlfcn.h>

namespace hsim {

std::unique_ptr<ModuleLibrary> ModuleLibrary::Open(const std::string& path, std::string* error) {
    // A bare name would send dlopen searching the library path; a module is
    // always a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        if (error) *error = "cannot load module: " + std::string(why ? why : file);
        return nullptr;
    }
    void* entry = dlsym(handle, PF_MODULE_ENTRY);
    if (!entry) {
        dlclose(handle);
        if (error) *error = "module " + path + " has no " PF_MODULE_ENTRY " entry";
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(
        new ModuleLibrary(handle, reinterpret_cast<AEEModLoadFn>(entry), path));
}

ModuleLibrary::~ModuleLibrary() {
    if (!keep_) dlclose(handle_);
}

}  // namespace hsim
