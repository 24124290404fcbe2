/*
 * Forwards allocation, freeing and random bytes through gUtil, which stays null until AEEMod_Load
 * sets it.
 */
#include "base/base.h"

const UtilityTable* gUtil = nullptr;

void* BaseAllocTagged(uint32_t size, const char* file, int32_t line) {
    void* block = gUtil->alloc(size);
    if (block) gUtil->tag(block, file, line);
    return block;
}

void BaseFree(void* block) {
    if (block) gUtil->free(block);
}

uint8_t BaseRandomByte() {
    // Zero is the result if the call writes nothing.
    uint8_t byte = 0;
    gUtil->random(&byte, 1);
    return byte;
}
