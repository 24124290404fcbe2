#include "objects/random_source.h"

namespace hsim {

uint32_t RandomSource::DrawSeed() {
    std::random_device device;
    return device();
}

void RandomSource::Fill(uint8_t* buffer, int32_t count) {
    if (!buffer) return;
    for (int32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(engine_() >> 24);
}

}  // namespace hsim
