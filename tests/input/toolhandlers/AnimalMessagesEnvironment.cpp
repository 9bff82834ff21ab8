// The program's message names with the GUI module's (the cursor) and the animal module's (the
// throw and the scanner), which the carry and tool handlers send and hear.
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

[[maybe_unused]] ::testing::Environment* const g_animalEnvironment =
    ::testing::AddGlobalTestEnvironment(
        new MessageTypesEnvironment(&MakeGuiMessages, &MakeAnimalMessages));

} // namespace
