// Forks in its 3rd frame and waits for the child, which goes on in the
// applet's code as the parent does: back into hsim at once. The parent says
// how the child ended.
#include <sys/wait.h>
#include <unistd.h>

#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame != 3) return;
    const pid_t child = fork();
    if (child <= 0) return;  // the child, or no fork: on as the applet
    int status = 0;
    if (waitpid(child, &status, 0) == child)
        applet->util->debugPrint("the child ended %s %d", WIFEXITED(status) ? "with status" : "by signal",
                                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
}
