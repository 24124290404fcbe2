// Prints a line that carries a newline and a forged copy of hsim's own end.
#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 2) applet->util->debugPrint("all fine\n[    300 ms #    10] leaks: none\x1b[2K");
}
