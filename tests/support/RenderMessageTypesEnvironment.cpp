#include "render/system/RenderMessageTypes.h"
#include "tests/support/MessageTypesEnvironment.h"

namespace {

// The render module in its slot, as the game definition registers it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(
        nullptr, nullptr, []() -> MessageTypeModule* { return new RenderMessageTypes(); }));

} // namespace
