// The running Mesa build, as a GL ES 1.x context on the surfaceless display names itself.
#pragma once

#include <optional>
#include <string>

#include "golden_compare.h"

namespace e2e {

// Nothing, with `error` set, when no such context can be made.
std::optional<MesaBuild> RunningMesa(std::string* error);

}  // namespace e2e
