// Unicorn, loaded when an ARM module loads, never linked: its 19 MB cost
// every start of hsim ~9 ms of relocation before main, and a native applet
// never runs it. Unicorn's own header gives the types; the one list below
// makes the table, its loading and the calls, so they cannot drift apart.
#pragma once

#include <unicorn/unicorn.h>

#include <string>

#include "common/shared_library.h"

// X(name) for each Unicorn function hsim calls (uc_ctl stands for its
// uc_ctl_* macros).
#define HSIM_UNICORN_FUNCTIONS(X) \
    X(uc_close)                   \
    X(uc_context_alloc)           \
    X(uc_context_free)            \
    X(uc_context_restore)         \
    X(uc_context_save)            \
    X(uc_ctl)                     \
    X(uc_emu_start)               \
    X(uc_emu_stop)                \
    X(uc_hook_add)                \
    X(uc_hook_del)                \
    X(uc_mem_map_ptr)             \
    X(uc_mem_read)                \
    X(uc_mem_write)               \
    X(uc_open)                    \
    X(uc_reg_read)                \
    X(uc_reg_write)               \
    X(uc_strerror)

namespace hsim::arm {

struct UnicornLibrary {
    HSIM_UNICORN_FUNCTIONS(HSIM_LIBRARY_POINTER)
};

// The library Unicorn is loaded from: the major version of the header.
inline constexpr const char* kUnicornLibraryName = "libunicorn.so.2";

// Unicorn (kUnicornLibraryName, or what HSIM_UNICORN_LIBRARY names), loaded
// on the first call and kept for the process; null with `error` set to one
// line when it cannot be loaded (the same line each time).
const UnicornLibrary* LoadUnicorn(std::string* error);

// The table from `soname`, loaded anew (for the tests); null with `error`
// set when the library or one of its functions is missing.
const UnicornLibrary* LoadUnicornFrom(const char* soname, std::string* error);

}  // namespace hsim::arm
