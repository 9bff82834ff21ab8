#include "messages/AnimalMessageTypes.h"
#include "render/system/RenderMessageTypes.h"
#include "tests/support/MessageTypesEnvironment.h"

#include <new>

namespace {

// The core names, the animal AI's and the render module's (heart particles), registered once as
// start-up does.
[[maybe_unused]] ::testing::Environment* const g_setEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(
        nullptr,
        [] { return static_cast<MessageTypeModule*>(new (std::nothrow) AnimalMessageTypes()); },
        []() -> MessageTypeModule* { return new (std::nothrow) RenderMessageTypes(); }));

} // namespace
