/*
 * Registers the file services environment with GoogleTest during static initialisation.
 */
#include "../system/SystemTestSupport.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kFileServices =
    ::testing::AddGlobalTestEnvironment(new amv_test::FileServicesEnvironment());

} // namespace
