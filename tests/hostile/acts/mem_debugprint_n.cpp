// Asks debugPrint to write through a pointer (%n), with nothing passed, then
// a format that would read arguments that are not there.
#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 2) {
        applet->util->debugPrint("count%n");
        applet->util->debugPrint("%*s %f %ls");
    }
}
