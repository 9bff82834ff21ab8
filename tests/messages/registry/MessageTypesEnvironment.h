#pragma once

#include "messages/MessageTypeModuleList.h"

// The program's message start-up, run once for the whole test program on the process-wide
// registry and factory, and torn down at its end in the bootstrap's order.
namespace msgtest {

// The module list of the run, with a render-debugging module of the test's own; null
// before the environment is set up.
MessageTypeModuleList* StartedModules();

} // namespace msgtest
