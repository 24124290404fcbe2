// 16.16 fixed-point arithmetic shared by the game's rules.
#ifndef MODULE_CONTENT_FIXED_H
#define MODULE_CONTENT_FIXED_H

#include "platform/platform.h"

#define FIXED_ONE 65536

// a * b / 65536 in 64 bits, truncated toward zero, low 32 bits kept.
inline GLfixed FixedMul(GLfixed a, GLfixed b) {
    return static_cast<GLfixed>(static_cast<uint32_t>(static_cast<int64_t>(a) * b / 65536));
}

// Whole units or degrees as GLfixed.
constexpr GLfixed FixedFromInt(int32_t v) {
    return static_cast<GLfixed>(static_cast<uint32_t>(v) << 16);
}

// A constant with a fraction as GLfixed, truncated toward zero as the game's
// constants are (0.1 is 6553, not 6554). Compile time only: no float code.
consteval GLfixed FixedFromReal(double v) { return static_cast<GLfixed>(v * FIXED_ONE); }

// Degrees (GLfixed) to radians (GLfixed): degrees * 1144 / 65536.
inline GLfixed DegreesToRadians(GLfixed degrees) { return FixedMul(degrees, 1144); }

// 359 degrees: no angle the game turns leaves [-359, 359].
#define FIXED_TURN_LIMIT FixedFromInt(359)

// GLfixed degrees `angle` turned by `step`. A sum outside +-359 degrees is
// not wrapped: the angle starts again from the step alone. Deliberate: the
// game tests the sum before it adds, so a turn past the limit jumps.
inline GLfixed AddDegrees(GLfixed angle, GLfixed step) {
    const int64_t sum = static_cast<int64_t>(angle) + step;
    return (sum > FIXED_TURN_LIMIT || sum < -FIXED_TURN_LIMIT) ? step : static_cast<GLfixed>(sum);
}

#endif
