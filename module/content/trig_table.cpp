#include "content/trig_table.h"

#include <math.h>

#include "base/base.h"

namespace {

// pi and 2pi as GLfixed radians.
const GLfixed kPi = 205887;
const GLfixed kTwoPi = 411774;

// Interpolated table value at angle b in [0, pi]; the divisor 259 keeps the
// index at or below 794, so entry i + 1 always exists.
GLfixed Lookup(const GLfixed* table, GLfixed b) {
    const int32_t p = static_cast<int32_t>(static_cast<int64_t>(b) * 65536 / 259);
    const int32_t i = p >> 16;
    const int32_t f = p & 0xFFFF;
    const int64_t delta = static_cast<int64_t>(table[i + 1]) - table[i];
    return table[i] + static_cast<GLfixed>(delta * f / 65536);
}

// Folds x in [-2pi, 2pi] into [-pi, pi] by reflecting about +-pi for the
// sine (reach pi) or about +-2pi for the cosine (reach 2pi).
GLfixed Fold(GLfixed x, GLfixed reach) {
    if (x >= kPi) return reach - x;
    if (x <= -kPi) return -reach - x;
    return x;
}

}  // namespace

// Fills both tables once, in double, truncated toward zero.
bool TrigTable::Init() {
    mSinTable = BASE_NEW_ARRAY(GLfixed, TRIG_TABLE_SIZE);
    mCosTable = BASE_NEW_ARRAY(GLfixed, TRIG_TABLE_SIZE);
    if (!mSinTable || !mCosTable) {
        Free();
        DBGPRINTF(" *** Out of memory: TrigTable");
        return false;
    }
    for (int32_t i = 0; i < TRIG_TABLE_SIZE; ++i) {
        const double angle = i / 256.0;
        mSinTable[i] = static_cast<GLfixed>(sin(angle) * 65536.0);
        mCosTable[i] = static_cast<GLfixed>(cos(angle) * 65536.0);
    }
    mStep = 1.0f / 256.0f;
    return true;
}

// Sine first, then cosine; an empty table is skipped.
void TrigTable::Free() {
    if (mSinTable) {
        BaseFree(mSinTable);
        mSinTable = nullptr;
    }
    if (mCosTable) {
        BaseFree(mCosTable);
        mCosTable = nullptr;
    }
}

// Folds with sin(pi - x) = sin x, then looks up |a| and restores the sign.
GLfixed TrigTable::Sin(GLfixed x) const {
    const GLfixed a = Fold(x, kPi);
    const GLfixed r = Lookup(mSinTable, a < 0 ? -a : a);
    return a < 0 ? -r : r;
}

// Folds with cos(2pi - x) = cos x; cosine is even, so the sign is dropped.
GLfixed TrigTable::Cos(GLfixed x) const {
    const GLfixed a = Fold(x, kTwoPi);
    return Lookup(mCosTable, a < 0 ? -a : a);
}
