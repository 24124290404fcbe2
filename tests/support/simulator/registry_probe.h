// What the object registry says of one object, or of the bitmaps, for tests
// that check who holds what.
#pragma once

#include <cstdint>
#include <optional>

#include "objects/object.h"

namespace hsim {

// The object's reference count; nothing when it is not listed.
inline std::optional<uint32_t> ReferencesOf(const void* handle) {
    for (const ObjectRegistry::Entry& entry : ObjectRegistry::Process().List())
        if (entry.handle == handle) return entry.references;
    return std::nullopt;
}

// Bitmaps and views alive in the process.
inline int LiveBitmapsAndViews() { return ObjectRegistry::Process().Count({ObjectKind::kBitmap, ObjectKind::kView}); }

}  // namespace hsim
