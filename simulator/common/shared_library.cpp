#include "common/shared_library.h"

#include <dlfcn.h>

#include <cstring>

namespace hsim {

bool LoadLibraryFunctions(const char* soname, std::span<const LibrarySlot> slots, std::string* why) {
    // Kept open for the process: what it made (threads, handlers, caches)
    // may outlive any one user.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        *why = text ? text : soname;
        return false;
    }
    for (const LibrarySlot& slot : slots) {
        void* address = dlsym(handle, slot.name);
        if (!address) {
            *why = std::string(soname) + " has no " + slot.name;
            dlclose(handle);
            return false;
        }
        // Copied, not cast: a function pointer is not a void*.
        std::memcpy(slot.pointer, &address, sizeof address);
    }
    return true;
}

}  // namespace hsim
