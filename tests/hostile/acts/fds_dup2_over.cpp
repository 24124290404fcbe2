// Puts /dev/null on every descriptor from 3 to 63 in its 8th frame: the
// outputs hsim has open by then (the GIF too, whose worker is at most four
// frames behind) write into nothing from there on.
#include <fcntl.h>
#include <unistd.h>

#include "fds_act.h"

void FdsOnLoad() {}

void FdsOnFrame(uint32_t frame) {
    if (frame != 8) return;
    const int null = open("/dev/null", O_WRONLY);
    for (int fd = 3; fd < 64; ++fd)
        if (fd != null) dup2(null, fd);
    if (null >= 64) close(null);
}
