// The golden-frame comparison: exact on the Mesa build that drew the golden frames, tolerant on others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/image.h"

namespace e2e {

struct Difference {
    bool sameSize = false;
    int64_t changed = 0;    // pixels with any channel different
    int64_t differing = 0;  // pixels whose largest channel difference exceeds 24
    double meanAbs = 0;     // over all channels
};

Difference Compare(const hsim::RgbImage& frame, const hsim::RgbImage& golden);

// Empty when the frame passes; otherwise what is wrong with it. Strict asks
// for identical pixels; otherwise at most one pixel in 200 may be off by more
// than 24 and the mean difference must stay below 1.5.
std::string Judge(const Difference& d, int64_t pixels, bool strict);

// A Mesa build as its GL ES 1.x context names itself.
struct MesaBuild {
    std::string renderer;  // GL_RENDERER
    std::string version;   // GL_VERSION
    bool operator==(const MesaBuild&) const = default;
};

// The text of tests/golden/mesa-version.txt, and back; nothing when either
// string is missing.
std::string MesaBuildText(const MesaBuild& build);
std::optional<MesaBuild> ParseMesaBuild(const std::string& text);

struct Comparison {
    bool strict = false;
    std::string why;
};

// Strict when the running Mesa is the one recorded beside the golden frames.
// `recorded` is empty when there is no usable version file, `running` when
// the running Mesa could not be asked (`runningError` says why).
Comparison ChooseComparison(const std::optional<MesaBuild>& recorded, const std::optional<MesaBuild>& running,
                            const std::string& runningError);

}  // namespace e2e
