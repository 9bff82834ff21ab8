#pragma once

#include "messages/TableMessageTypeModule.h"

#include <cstddef>
#include <cstdint>

// The user interface's message names ("OpenGUI", "CloseGUI" and the rest), numbered from
// 10000, with their prototypes; the ids land in the MsgType globals (MessageTypeIds.h).
class GuiMessageTypes : public TableMessageTypeModule {
public:
    static constexpr int32_t kBase = 10000;
    static constexpr int32_t kNameCount = 26;

    GuiMessageTypes();

    static const MessageTypeRow* Rows();
    static size_t RowCount();
};
