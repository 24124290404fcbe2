/*
 * Fills one process-wide table of libelf function pointers through LoadOnce, so later calls get
 * the same table, or the same error text, without another try.
 */
#include "arm/elf_library.h"

#include <memory>

#include "common/shared_library.h"

namespace hsim::arm {

const ElfLibrary* LoadElf(std::string* error) {
    return LoadOnce<ElfLibrary>(
        [](std::string* why) -> const ElfLibrary* {
            auto loaded = std::make_unique<ElfLibrary>();
            // HSIM_LIBRARY_SLOT expands to `&table->name`, so a variable of this name must be in
            // scope.
            ElfLibrary* table = loaded.get();
            const LibrarySlot slots[] = {HSIM_ELF_FUNCTIONS(HSIM_LIBRARY_SLOT)};
            if (LoadLibraryFunctions("libelf.so.1", slots, why)) return loaded.release();
            *why = "cannot read ARM files (" + *why + "): ARM modules need libelf";
            return nullptr;
        },
        error);
}

}  // namespace hsim::arm
