// The program's message names with the GUI module's, whose modal-screen messages the lock
// hears.
#include "MessageTypesEnvironment.h"

#include "messages/GuiMessageTypes.h"

namespace {

MessageTypeModule* MakeGuiMessages() {
    return new GuiMessageTypes();
}

[[maybe_unused]] ::testing::Environment* const g_guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(&MakeGuiMessages));

} // namespace
