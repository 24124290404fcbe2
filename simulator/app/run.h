// One hsim run from parsed options: sets up the log, the script, graphics,
// the front end and capture, runs the simulator and gives the exit status.
#pragma once

#include "app/options.h"

namespace hsim {

int RunHsim(const Options& options);

}  // namespace hsim
