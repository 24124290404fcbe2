// Adds a reference to the shell it was lent and never releases it.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) { applet->shell->ops->AddRef(applet->shell); }
