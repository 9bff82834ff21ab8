// The program's message names with the GUI module's, whose cursor and sound messages the
// pointer's handlers send and hear.
#include "MessageTypesEnvironment.h"

#include "messages/GuiMessageTypes.h"

namespace {

MessageTypeModule* MakeGuiMessages() {
    return new GuiMessageTypes();
}

[[maybe_unused]] ::testing::Environment* const g_guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(&MakeGuiMessages));

} // namespace
