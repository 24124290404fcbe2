// Writes the 32 bytes just past a block, then frees it.
#include "heap_write_act.h"

const HeapWrite kHeapWrite = {"heap_overrun.cpp", __LINE__, 32, 'A', 32};
