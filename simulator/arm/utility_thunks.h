// The thunks of the utility table.
#pragma once

#include "arm/bridge.h"

namespace hsim::arm {

void AddUtilityThunks(Bridge& b);

}  // namespace hsim::arm
