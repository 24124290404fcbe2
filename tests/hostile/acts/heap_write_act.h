// The frame of an act that writes outside its block: 32 bytes allocated at
// start and tagged with the act's own file and line, then in frame 3 the
// act's bytes written from its offset (past the end, or before the start),
// and the block freed.
#ifndef TESTS_HOSTILE_ACTS_HEAP_WRITE_ACT_H
#define TESTS_HOSTILE_ACTS_HEAP_WRITE_ACT_H

#include <cstddef>
#include <cstring>

#include "../hostile.h"

struct HeapWrite {
    const char* file;  // the tag's
    int32_t line;
    int offset;  // from the block's start
    unsigned char value;
    size_t count;
};

// Defined by each act.
extern const HeapWrite kHeapWrite;

inline unsigned char* gHeapBlock;

extern "C" {
void HostileOnStart(Hostile* applet) {
    gHeapBlock =
        static_cast<unsigned char*>(applet->util->tag(applet->util->alloc(32), kHeapWrite.file, kHeapWrite.line));
}
void HostileOnFrame(Hostile* applet) {
    if (applet->frame != 3) return;
    std::memset(gHeapBlock + kHeapWrite.offset, kHeapWrite.value, kHeapWrite.count);
    applet->util->free(gHeapBlock);
}
}

#endif
