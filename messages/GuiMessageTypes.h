#pragma once

#include "messages/MessageTypeModule.h"

#include <cstdint>

// The user interface's message names ("OpenGUI", "CloseGUI" and the rest), numbered from
// 10000, with prototypes of the interface's own message classes. The interface fills it.
class GuiMessageTypes : public MessageTypeModule {
public:
    static constexpr int32_t kBase = 10000;
    static constexpr int32_t kNameCount = 26;

    GuiMessageTypes() : MessageTypeModule(kBase) {}
};
