#pragma once

#include "messages/TableMessageTypeModule.h"

#include <cstddef>

// The game message names, numbered from 4000, and their prototypes. The ids land in
// the MsgType globals (MessageTypeIds.h).
class GameMessageTypes : public TableMessageTypeModule {
public:
    static constexpr int32_t kBase = 4000;

    GameMessageTypes();

    static const MessageTypeRow* Rows();
    static size_t RowCount();
};
