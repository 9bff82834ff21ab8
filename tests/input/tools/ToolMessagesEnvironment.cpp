// The program's message names with the GUI module's (the tools' cursors) and the animal
// module's (a washed animal is announced clean).
#include "MessageTypesEnvironment.h"

#include "messages/AnimalMessageTypes.h"
#include "messages/GuiMessageTypes.h"

namespace {

MessageTypeModule* MakeGuiMessages() {
    return new GuiMessageTypes();
}

MessageTypeModule* MakeAnimalMessages() {
    return new AnimalMessageTypes();
}

[[maybe_unused]] ::testing::Environment* const g_toolEnvironment =
    ::testing::AddGlobalTestEnvironment(
        new MessageTypesEnvironment(&MakeGuiMessages, &MakeAnimalMessages));

} // namespace
