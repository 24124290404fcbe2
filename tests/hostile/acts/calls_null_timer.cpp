// Asks for a timer with no callback in the 2nd frame: the shell refuses it
// and the run goes on.
#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 2)
        applet->util->debugPrint("null timer: %d", static_cast<int>(applet->shell->ops->SetTimer(applet->shell, 10, nullptr, nullptr)));
}
