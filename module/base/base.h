// Module-wide access to the platform's utility table, and the allocation
// helpers every record and array of the game goes through.
#ifndef MODULE_BASE_BASE_H
#define MODULE_BASE_BASE_H

#include "platform/platform.h"

// The utility table handed to AEEMod_Load, kept for the life of the module.
extern const UtilityTable* gUtil;

// Allocates a zero-filled block and tags it with `file` and `line`; null when
// the platform has no memory left.
void* BaseAllocTagged(uint32_t size, const char* file, int32_t line);

// Frees a block from BaseAllocTagged; null is ignored.
void BaseFree(void* block);

// One debug line through the platform's print.
#define DBGPRINTF(...) gUtil->debugPrint(__VA_ARGS__)

// One byte from the platform's random source.
uint8_t BaseRandomByte();

// Zero-filled record or array, tagged "Base" with the caller's line.
#define BASE_NEW(T) static_cast<T*>(BaseAllocTagged(sizeof(T), "Base", __LINE__))
#define BASE_NEW_ARRAY(T, n) \
    static_cast<T*>(BaseAllocTagged(static_cast<uint32_t>(sizeof(T) * (n)), "Base", __LINE__))

#endif
