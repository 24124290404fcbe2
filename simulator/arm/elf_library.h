// libelf, loaded when an ARM module loads, never linked (see
// common/shared_library.h): a native module's run never reads an ELF file
// itself. libelf's own headers give the types.
#pragma once

#include <gelf.h>
#include <libelf.h>

#include <string>

#include "common/shared_library.h"

// X(name) for each libelf function hsim calls.
#define HSIM_ELF_FUNCTIONS(X) \
    X(elf_end)                \
    X(elf_getdata)            \
    X(elf_getphdrnum)         \
    X(elf_kind)               \
    X(elf_memory)             \
    X(elf_nextscn)            \
    X(elf_strptr)             \
    X(elf_version)            \
    X(gelf_getehdr)           \
    X(gelf_getphdr)           \
    X(gelf_getshdr)           \
    X(gelf_getsym)

namespace hsim::arm {

struct ElfLibrary {
    HSIM_ELF_FUNCTIONS(HSIM_LIBRARY_POINTER)
};

// libelf.so.1, loaded on the first call and kept for the process; null with
// `error` set to one line when it cannot be loaded (the same line each time).
const ElfLibrary* LoadElf(std::string* error);

}  // namespace hsim::arm
