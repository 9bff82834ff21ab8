// The program's message names with the animal module's, whose tool messages these handlers send.
#include "MessageTypesEnvironment.h"

#include "messages/AnimalMessageTypes.h"

namespace {

MessageTypeModule* MakeAnimalMessages() {
    return new AnimalMessageTypes();
}

[[maybe_unused]] ::testing::Environment* const g_animalEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment(nullptr, &MakeAnimalMessages));

} // namespace
