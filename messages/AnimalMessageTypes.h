#pragma once

#include "messages/MessageTypeModule.h"

#include <cstdint>

// The animal AI's message names, numbered from 11000, with prototypes of the AI's own message
// classes. The AI fills it.
class AnimalMessageTypes : public MessageTypeModule {
public:
    static constexpr int32_t kBase = 11000;
    static constexpr int32_t kNameCount = 113;

    AnimalMessageTypes() : MessageTypeModule(kBase) {}
};
