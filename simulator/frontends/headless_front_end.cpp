/*
 * Returns at once without input, and false once an interrupt came.
 */
#include "frontends/headless_front_end.h"

namespace hsim {

bool HeadlessFrontEnd::WaitEvents(int64_t, std::vector<InputEvent>&) { return Interrupts::First() == 0; }

}  // namespace hsim
