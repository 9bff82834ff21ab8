#pragma once

// The program's message names with the interface's module, registered once for the run as
// start-up does. Included by one file of each of the interface's test programs.
#include "MessageTypesEnvironment.h"

#include "messages/GuiMessageTypes.h"

namespace {

MessageTypeModule* MakeGuiMessageTypes() {
    return new GuiMessageTypes();
}

[[maybe_unused]] ::testing::Environment* const g_guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(MakeGuiMessageTypes));

} // namespace
