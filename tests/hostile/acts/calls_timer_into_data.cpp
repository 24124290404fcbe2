// Hands the shell a timer callback inside its own writable data, not its
// code: a jump there faults in the module.
#include "../hostile.h"

namespace {
int gNotCode[16];
}

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 2)
        applet->shell->ops->SetTimer(applet->shell, 10, reinterpret_cast<TimerCallback>(&gNotCode[4]), nullptr);
}
