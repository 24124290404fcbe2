// Moves the working folder into "elsewhere" (made by the test in the run's
// folder) in its load: outputs named relative to the start must not follow.
#include <unistd.h>

#include "fds_act.h"

void FdsOnLoad() {
    if (chdir("elsewhere") != 0) _exit(9);
}

void FdsOnFrame(uint32_t) {}
