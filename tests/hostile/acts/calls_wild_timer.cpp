// Hands the shell a timer callback that is not code: the timer the 2nd
// frame asks for fires first, in the 3rd.
#include <cstdint>

#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 2)
        applet->shell->ops->SetTimer(applet->shell, 10, reinterpret_cast<TimerCallback>(uintptr_t{0xdeadbeef}), nullptr);
}
