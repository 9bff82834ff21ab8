// The program's message names with the GUI module's, whose cursor messages the scanner
// sends.
#include "MessageTypesEnvironment.h"

#include "messages/GuiMessageTypes.h"

namespace {

MessageTypeModule* MakeGuiMessages() {
    return new GuiMessageTypes();
}

[[maybe_unused]] ::testing::Environment* const g_guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(&MakeGuiMessages));

} // namespace
