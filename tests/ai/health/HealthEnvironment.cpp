#include "messages/AnimalMessageTypes.h"
#include "messages/GuiMessageTypes.h"
#include "tests/support/MessageTypesEnvironment.h"

#include <new>

namespace {

// The core names, the GUI's and the animal AI's, registered once as start-up does.
[[maybe_unused]] ::testing::Environment* const g_healthEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(
        [] { return static_cast<MessageTypeModule*>(new (std::nothrow) GuiMessageTypes()); },
        [] { return static_cast<MessageTypeModule*>(new (std::nothrow) AnimalMessageTypes()); }));

} // namespace
