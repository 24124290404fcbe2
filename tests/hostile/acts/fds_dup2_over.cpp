// Puts /dev/null on every descriptor from 3 to 63 in its 5th frame: the
// outputs hsim has open by then write into nothing from there on.
#include <fcntl.h>
#include <unistd.h>

#include "fds_act.h"

void FdsOnLoad() {}

void FdsOnFrame(uint32_t frame) {
    if (frame != 5) return;
    const int null = open("/dev/null", O_WRONLY);
    for (int fd = 3; fd < 64; ++fd)
        if (fd != null) dup2(null, fd);
    if (null >= 64) close(null);
}
