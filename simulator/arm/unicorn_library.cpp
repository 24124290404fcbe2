/*
 * Fills a table of Unicorn function pointers from a named library. LoadUnicorn goes through
 * LoadOnce, so its first result stands for the process, while LoadUnicornFrom loads anew on each
 * call.
 */
#include "arm/unicorn_library.h"

#include <cstdlib>
#include <memory>

#include "common/shared_library.h"

namespace hsim::arm {

const UnicornLibrary* LoadUnicornFrom(const char* soname, std::string* error) {
    auto unicorn = std::make_unique<UnicornLibrary>();
    UnicornLibrary* table = unicorn.get();
    const LibrarySlot slots[] = {HSIM_UNICORN_FUNCTIONS(HSIM_LIBRARY_SLOT)};
    std::string why;
    if (!LoadLibraryFunctions(soname, slots, &why)) {
        *error = "cannot load the ARM emulator (" + why + "): ARM modules need it";
        return nullptr;
    }
    return unicorn.release();
}

const UnicornLibrary* LoadUnicorn(std::string* error) {
    return LoadOnce<UnicornLibrary>(
        [](std::string* failure) {
            // HSIM_UNICORN_LIBRARY names another (the tests name none that exists).
            const char* name = std::getenv("HSIM_UNICORN_LIBRARY");
            // A variable set to an empty string counts as unset. It is read on the first call
            // only, so changing it later has no effect.
            return LoadUnicornFrom(name && *name ? name : kUnicornLibraryName, failure);
        },
        error);
}

}  // namespace hsim::arm
