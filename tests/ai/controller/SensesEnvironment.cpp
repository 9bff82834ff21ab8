#include "messages/AnimalMessageTypes.h"
#include "tests/support/MessageTypesEnvironment.h"

#include <new>

namespace {

// The core names and the animal AI's, registered once as start-up does.
[[maybe_unused]] ::testing::Environment* const g_sensesEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(nullptr, [] {
        return static_cast<MessageTypeModule*>(new (std::nothrow) AnimalMessageTypes());
    }));

} // namespace
