// The applet's random bytes: a 32-bit Mersenne Twister (std::mt19937, whose
// output the C++ standard fixes) from a seed, so that a seed repeats a run on
// any machine. Each byte is the top eight bits of one output.
#pragma once

#include <cstdint>
#include <random>

#include "common/state_stream.h"

namespace hsim {

class RandomSource {
public:
    explicit RandomSource(uint32_t seed) : seed_(seed), engine_(seed) {}

    // A seed from the host's entropy source, for runs without --seed.
    static uint32_t DrawSeed();

    uint32_t Seed() const { return seed_; }
    void Fill(uint8_t* buffer, int32_t count);
    // The source at one moment is the source itself: it is a plain value.
    void Encode(StateWriter& out) const;
    static bool Decode(StateReader& in, RandomSource* source);

private:
    uint32_t seed_;
    std::mt19937 engine_;
};

}  // namespace hsim
