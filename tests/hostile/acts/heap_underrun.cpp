// Writes the 4 bytes just before a block, then frees it.
#include "heap_write_act.h"

const HeapWrite kHeapWrite = {"heap_underrun.cpp", __LINE__, -4, 0, 4};
