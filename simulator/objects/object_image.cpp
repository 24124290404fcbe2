/*
 * Saves the listed objects with their reference counts and, for bitmaps and views, their raw
 * bytes, and later writes those bytes back into the same objects. Take copies the registry's
 * listing; Restore has Check compare the present listing with the saved one, position by position,
 * before it writes. Reference counts are compared but never written back, and labels serve to name
 * an object in a refusal. Encode and Decode pass the items through a state file in one field
 * order, so the two must change together.
 */
#include "objects/object_image.h"

#include <cstring>

#include "objects/bitmap.h"
#include "platform/platform.h"

namespace hsim {
namespace {

// Where an object's own bytes are, for the kinds whose bytes the applet can
// change; empty for the others.
std::pair<uint8_t*, size_t> StateBytes(ObjectKind kind, const void* handle) {
    // The registry keeps handles const, but Restore writes through the pointer returned here.
    auto* mutableHandle = const_cast<void*>(handle);
    if (kind == ObjectKind::kBitmap) {
        auto* bitmap = static_cast<Bitmap*>(mutableHandle);
        return {BitmapMutableBytes(bitmap), BitmapByteCount(bitmap)};
    }
    if (kind == ObjectKind::kView) return {static_cast<uint8_t*>(mutableHandle), sizeof(DibView)};
    return {nullptr, 0};
}

}  // namespace

ObjectsImage ObjectsImage::Take() {
    ObjectsImage image;
    for (const ObjectRegistry::Entry& e : ObjectRegistry::Process().List()) {
        const auto [bytes, count] = StateBytes(e.kind, e.handle);
        // For kinds without bytes the range is null to null, which makes an empty vector that
        // Restore skips.
        image.items_.push_back({e.serial, e.kind, e.handle, e.appletReferences, e.references, e.label,
                                std::vector<uint8_t>(bytes, bytes + count)});
    }
    return image;
}

bool ObjectsImage::Restore(std::string* why) const {
    // The whole image is checked before the first write, so a refusal leaves no object half
    // restored.
    if (!Check(why)) return false;
    // Check has matched serial, address and size at each position, so index i names the same
    // object in both lists and the copy fits its target.
    const std::vector<ObjectRegistry::Entry> now = ObjectRegistry::Process().List();
    // Into the objects as listed now, which were found to be the same.
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].bytes.empty())
            std::memcpy(StateBytes(now[i].kind, now[i].handle).first, items_[i].bytes.data(), items_[i].bytes.size());
    return true;
}

bool ObjectsImage::Check(std::string* why) const {
    const std::vector<ObjectRegistry::Entry> now = ObjectRegistry::Process().List();
    const auto refuse = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    // Both lists are oldest first: the first difference is the one to name.
    for (size_t i = 0; i < std::max(now.size(), items_.size()); ++i) {
        // With serials 1, 2, 3 saved, a listing of 1, 2, 3, 4 gets here at i = 3 and names the
        // fourth object; a listing of 1, 3 differs at i = 1 and names the saved object 2 as
        // released.
        if (i >= items_.size()) return refuse(now[i].label + " was made since the state was taken");
        const Item& was = items_[i];
        if (i >= now.size() || now[i].serial != was.serial)
            return refuse(was.label + " was released since the state was taken");
        // A decoded image may come from another process, where an equal serial does not prove an
        // equal address or kind.
        if (now[i].handle != was.handle || now[i].kind != was.kind)
            return refuse(was.label + " is not where it was when the state was taken");
        if (now[i].references != was.references || now[i].appletReferences != was.appletReferences)
            return refuse("the references to " + was.label + " changed since the state was taken (" +
                          std::to_string(was.references) + " then, " + std::to_string(now[i].references) + " now)");
        // This must stay after the address and kind test: StateBytes reads a bitmap through the
        // saved handle, which by now is known to be a listed object's.
        if (StateBytes(was.kind, was.handle).second != was.bytes.size())
            return refuse(was.label + " changed its size since the state was taken");
    }
    return true;
}

size_t ObjectsImage::Bytes() const {
    size_t total = 0;
    for (const Item& item : items_) total += item.bytes.size();
    return total;
}

void ObjectsImage::Encode(StateWriter& out) const {
    out.U64(items_.size());
    for (const Item& item : items_) {
        out.U64(item.serial);
        out.U8(static_cast<uint8_t>(item.kind));
        out.U64(reinterpret_cast<uintptr_t>(item.handle));
        out.U32(item.appletReferences);
        out.U32(item.references);
        out.String(item.label);
        out.Bytes(item.bytes);
    }
}

// Only the fields are read here; whether they are this process's objects
// is for Restore to find.
bool ObjectsImage::Decode(StateReader& in, ObjectsImage* image) {
    // One term for each field Encode writes: serial 8, kind 1, handle 8, the two counts 4 each,
    // label and bytes 8 each, 41 in all.
    const uint64_t n = in.Count(8 + 1 + 8 + 4 + 4 + 8 + 8);
    for (uint64_t i = 0; i < n && in.Ok(); ++i) {
        Item item;
        item.serial = in.U64();
        const uint8_t kind = in.U8();
        // Checked while still a plain number, so that only 0 to 5 become an ObjectKind.
        if (kind >= kObjectKindCount) return false;
        item.kind = static_cast<ObjectKind>(kind);
        item.handle = reinterpret_cast<const void*>(static_cast<uintptr_t>(in.U64()));
        item.appletReferences = in.U32();
        item.references = in.U32();
        item.label = in.String();
        item.bytes = in.Bytes();
        image->items_.push_back(std::move(item));
    }
    // The loop appends an item before it tests the stream again, so this catches a read that
    // failed in the last one. On false, `image` may hold partial items.
    return in.Ok();
}

}  // namespace hsim
