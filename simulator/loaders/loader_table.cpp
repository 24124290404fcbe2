// The choice of loader, made once for every file, over whichever rows the
// build has (module_loaders.cpp on the desktop, web/module_loaders.cpp in
// the page).
#include <algorithm>

#include "loaders/module_loaders.h"

namespace hsim {

const LoaderRow* RowFor(std::span<const LoaderRow> rows, const ModuleFile& file) {
    const std::span<const char> first(file.Bytes().data(), std::min(file.Bytes().size(), kLoaderFirstBytes));
    for (const LoaderRow& row : rows)
        if (row.accepts(first)) return &row;
    return nullptr;
}

std::unique_ptr<LoadedModule> LoadModule(const ModuleFile& file, std::string* error) {
    if (const LoaderRow* row = RowFor(LoaderRows(), file)) return row->load(file, error);
    return NoRowTakes(file, error);
}

}  // namespace hsim
