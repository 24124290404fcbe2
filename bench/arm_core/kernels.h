// The spike's kernels: see kernels.c. C, so the bare ARM image needs no
// C++ runtime.
#pragma once
#include <stdint.h>

#define KERNEL_WIDTH 240
#define KERNEL_HEIGHT 320
#define KERNEL_LIT_CELLS 192

#ifdef __cplusplus
extern "C" {
#endif
uint32_t DotsFrames(uint8_t* pixels, const uint8_t* lit, uint32_t frames);
uint32_t FixedLoop(uint32_t passes);
#ifdef __cplusplus
}
#endif
