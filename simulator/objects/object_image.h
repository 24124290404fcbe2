// The objects the applet holds, at one moment: which objects are listed,
// the references on each, the pixels of every bitmap and the fields of
// every view (the applet may write both). Put back only onto the same
// objects: an applet that made or released one since is refused, since an
// object cannot be brought back from its release.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/state_stream.h"
#include "objects/object.h"

namespace hsim {

class ObjectsImage {
public:
    static ObjectsImage Take();
    // Whether Restore would put the image back; false with `why` set.
    bool Check(std::string* why) const;
    // False with `why` set (naming the first object that differs) when the
    // listed objects or their references are not those of the image; then
    // nothing is changed.
    bool Restore(std::string* why) const;
    size_t Bytes() const;

    void Encode(StateWriter& out) const;
    static bool Decode(StateReader& in, ObjectsImage* image);

private:
    struct Item {
        uint64_t serial;
        ObjectKind kind;
        const void* handle;
        uint32_t appletReferences;
        uint32_t references;
        std::string label;
        std::vector<uint8_t> bytes;  // a bitmap's stored rows, a view's record
    };
    std::vector<Item> items_;
};

}  // namespace hsim
