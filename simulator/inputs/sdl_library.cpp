/*
 * Fills a table of SDL function pointers from a shared library at run time, with LoadSdl wrapping
 * LoadSdlFrom so that the process shares one table.
 */
#include "inputs/sdl_library.h"

#include <cstdlib>
#include <memory>

#include "common/shared_library.h"

namespace hsim {

const SdlLibrary* LoadSdlFrom(const char* soname, std::string* error) {
    auto sdl = std::make_unique<SdlLibrary>();
    SdlLibrary* table = sdl.get();
    const LibrarySlot slots[] = {HSIM_SDL_FUNCTIONS(HSIM_LIBRARY_SLOT)};
    std::string why;
    if (!LoadLibraryFunctions(soname, slots, &why)) {
        *error = "cannot load SDL (" + why + "): the window and key names need it; --headless runs without";
        return nullptr;
    }
    // Ownership ends here: the caller gets a plain pointer, while a failed load frees the table on
    // return.
    return sdl.release();
}

const SdlLibrary* LoadSdl(std::string* error) {
    return LoadOnce<SdlLibrary>(
        [](std::string* failure) {
            // HSIM_SDL_LIBRARY names another (the tests name none that exists).
            const char* name = std::getenv("HSIM_SDL_LIBRARY");
            // A variable set to nothing counts as unset.
            return LoadSdlFrom(name && *name ? name : kSdlLibraryName, failure);
        },
        error);
}

}  // namespace hsim
