#include "objects/random_source.h"

#include <sstream>

namespace hsim {

uint32_t RandomSource::DrawSeed() {
    std::random_device device;
    return device();
}

void RandomSource::Fill(uint8_t* buffer, int32_t count) {
    if (!buffer) return;
    for (int32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(engine_() >> 24);
}

// The engine as the standard writes it: its state words in text.
void RandomSource::Encode(StateWriter& out) const {
    std::ostringstream text;
    text << engine_;
    out.U32(seed_);
    out.String(text.str());
}

bool RandomSource::Decode(StateReader& in, RandomSource* source) {
    source->seed_ = in.U32();
    std::istringstream text(in.String());
    text >> source->engine_;
    return in.Ok() && !text.fail();
}

}  // namespace hsim
