// An event for the applet, as the platform delivers it.
#pragma once

#include <cstdint>

namespace hsim {

struct InputEvent {
    uint32_t code;
    uint32_t param1;
    uint32_t param2;
};

}  // namespace hsim
