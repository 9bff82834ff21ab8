#include "boot/BootstrapStandIns.h"
#include "tests/support/MessageTypesEnvironment.h"

namespace {

// The program's message names, the interface's among them, so that the setting manager's
// "CloseGUI" has its id as in the game.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(
        CreateGuiMessageTypes, CreateAnimalMessageTypes, CreateRenderDebugMessageTypes));

} // namespace
