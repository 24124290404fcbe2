// Libraries loaded with dlopen when a run first needs them, never linked:
// each one linked costs every start of hsim its mapping and relocation
// before main, though most runs never call it (the window's SDL, the ARM
// core, the crash report's DWARF reader, the GIF encoder). Each user keeps
// one X-macro list of the functions it calls; the list makes its table of
// pointers and the slots filled here, so they cannot drift apart.
#pragma once

#include <mutex>
#include <span>
#include <string>

namespace hsim {

// One function to look up: its name and the function pointer its address
// goes into.
struct LibrarySlot {
    const char* name;
    void* pointer;
};

// A table's pointer to the function of that name, for its struct:
// `struct Table { LIST(HSIM_LIBRARY_POINTER) };`.
#define HSIM_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;

// A slot for the table entry `table->name` (a pointer to a function of
// that name), for the lists below.
#define HSIM_LIBRARY_SLOT(name) ::hsim::LibrarySlot{#name, static_cast<void*>(&table->name)},

// Opens `soname` for the rest of the process and fills every slot. False
// with `why` set when the library cannot be opened (dlerror's text) or has
// no such function ("SONAME has no NAME"); it is closed again then.
bool LoadLibraryFunctions(const char* soname, std::span<const LibrarySlot> slots, std::string* why);

// The table `load` makes, made on the first call for the process and kept;
// null with `error` (when given) set to the same line each time it failed.
template <class Table>
const Table* LoadOnce(const Table* (*load)(std::string* error), std::string* error) {
    static std::once_flag once;
    static const Table* table = nullptr;
    static std::string failure;
    std::call_once(once, [load] { table = load(&failure); });
    if (!table && error) *error = failure;
    return table;
}

}  // namespace hsim
