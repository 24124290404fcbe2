// The game's constants are written as what they mean (0.1, -90 degrees) and
// must come out as the exact GLfixed values the game has always used.
#include <gtest/gtest.h>

#include "content/fixed.h"

namespace {

struct ConstantCase {
    const char* written;
    GLfixed value;
    GLfixed want;
};

// A fraction truncates toward zero, never rounds: 0.1 * 65536 is 6553.6.
TEST(FixedConstants, AreTheGamesExactValues) {
    const ConstantCase cases[] = {
        {"0.03", FixedFromReal(0.03), 1966},
        {"0.1", FixedFromReal(0.1), 6553},
        {"0.35", FixedFromReal(0.35), 22937},
        {"0.6", FixedFromReal(0.6), 39321},
        {"0.5", FixedFromReal(0.5), 32768},
        {"-0.1", FixedFromReal(-0.1), -6553},
        {"1.0", FixedFromReal(1.0), FIXED_ONE},
        {"-90", FixedFromInt(-90), -5898240},
        {"359", FixedFromInt(359), 23527424},
    };
    for (const ConstantCase& c : cases) EXPECT_EQ(c.value, c.want) << c.written;
}

}  // namespace
