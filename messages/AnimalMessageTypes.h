#pragma once

#include "messages/TableMessageTypeModule.h"

#include <cstddef>
#include <cstdint>

// The animal AI's message names, numbered from 11000, and their prototypes. The ids land in
// the MsgType globals (MessageTypeIds.h). Nothing here needs the AI itself, so the bus's
// layer holds it.
class AnimalMessageTypes : public TableMessageTypeModule {
public:
    static constexpr int32_t kBase = 11000;
    static constexpr int32_t kNameCount = 113;

    AnimalMessageTypes();

    static const MessageTypeRow* Rows();
    static size_t RowCount();
};
