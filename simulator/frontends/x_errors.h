// Keeps a known harmless X error from ending the run: SDL sends its own
// window a wake-up on a second connection, which the server may see after
// the window is gone.
#pragma once

namespace hsim {

// Installs the handler before SDL opens its X connections, so SDL chains to
// it and puts it back when it closes them. Harmless without X.
void IgnoreSendEventsToGoneWindows();

}  // namespace hsim
