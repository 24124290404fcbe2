// The kernels as a static ARM program for qemu-arm: runs one kernel and
// prints the time it took by the program's own monotonic clock, and its
// result, as arm_core reads them. Links the same kernels object as the
// bare image.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kernels.h"

static uint8_t pixels[KERNEL_WIDTH * KERNEL_HEIGHT * 3];
static uint8_t lit[KERNEL_LIT_CELLS];

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s dots|fixed COUNT\n", argv[0]);
        return 2;
    }
    const uint32_t count = (uint32_t)strtoul(argv[2], NULL, 10);
    for (int i = 0; i < KERNEL_LIT_CELLS; ++i) lit[i] = (uint8_t)(i % 7 == 0 ? i : 0);
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const uint32_t result = strcmp(argv[1], "dots") == 0 ? DotsFrames(pixels, lit, count) : FixedLoop(count);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    printf("%lld %u\n", (long long)(t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec), result);
    return 0;
}
