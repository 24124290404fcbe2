// Closes standard output and standard error in its load: the next files
// opened take fds 1 and 2, where hsim's lines (and any library's) would land.
#include <unistd.h>

#include "fds_act.h"

void FdsOnLoad() {
    close(1);
    close(2);
}

void FdsOnFrame(uint32_t) {}
