// Sine and cosine of GLfixed radians from 804-entry tables.
#ifndef MODULE_CONTENT_TRIG_TABLE_H
#define MODULE_CONTENT_TRIG_TABLE_H

#include "platform/platform.h"

#define TRIG_TABLE_SIZE 804

struct TrigTable {
    GLfixed* mSinTable;  // entry i = sin(i/256) * 65536, truncated
    GLfixed* mCosTable;  // entry i = cos(i/256) * 65536, truncated
    float mStep;         // 1/256 radian; kept as the record has it, though nothing reads it

    // Allocates and fills both tables; false (nothing kept) without memory.
    bool Init();
    // Frees both tables; harmless when empty.
    void Free();
    // x in [-2pi, 2pi] as GLfixed radians; result in [-65536, 65536].
    GLfixed Sin(GLfixed x) const;
    GLfixed Cos(GLfixed x) const;
};

#endif
