// The module loaders, one row each: the first whose `accepts` takes the
// file's first bytes loads it. The only place that chooses between them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "loaders/loaded_module.h"
#include "loaders/module_file.h"

namespace hsim {

// As many of a file's first bytes as a row is shown (fewer when the file
// is shorter): an ELF header's.
inline constexpr size_t kLoaderFirstBytes = 64;

struct LoaderRow {
    const char* name;  // "arm", "system": for tests and reports
    bool (*accepts)(std::span<const char> first);
    // Null with `error` set (one line naming the file) when it cannot.
    std::unique_ptr<LoadedModule> (*load)(const ModuleFile& file, std::string* error);
};

// The rows, in the order they are asked; and what a file no row takes
// gets: on the desktop, the line dlopen gives for a file that is no ELF
// object; in the page, whose table has no rows, the module linked into it.
std::span<const LoaderRow> LoaderRows();
std::unique_ptr<LoadedModule> NoRowTakes(const ModuleFile& file, std::string* error);
// The row of `rows` that takes `file`; null when none does.
const LoaderRow* RowFor(std::span<const LoaderRow> rows, const ModuleFile& file);
// `file` loaded by its row of LoaderRows(); null with `error` set when it
// cannot be, or no row takes it.
std::unique_ptr<LoadedModule> LoadModule(const ModuleFile& file, std::string* error);

}  // namespace hsim
