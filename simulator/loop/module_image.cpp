// A module's writable data as a state holds it: the same in every build,
// however the module is loaded.
#include "loop/module_library.h"

namespace hsim {

void ModuleImage::Encode(StateWriter& out) const {
    out.U64(pieces.size());
    for (const Piece& p : pieces) {
        out.U64(p.at);
        out.Bytes(p.bytes);
    }
}

bool ModuleImage::Decode(StateReader& in, ModuleImage* image) {
    const uint64_t n = in.Count(16);
    for (uint64_t i = 0; i < n && in.Ok(); ++i) {
        Piece p;
        p.at = in.U64();
        p.bytes = in.Bytes();
        image->pieces.push_back(std::move(p));
    }
    return in.Ok();
}

size_t ModuleImage::Bytes() const {
    size_t total = 0;
    for (const Piece& p : pieces) total += p.bytes.size();
    return total;
}

}  // namespace hsim
