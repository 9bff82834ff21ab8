/*
 * Registers the core-names environment during static initialisation; googletest then owns it.
 */
#include "tests/support/MessageTypesEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment());

} // namespace
