#pragma once

#include "messages/TableMessageTypeModule.h"

#include <cstddef>

// The core message names, numbered from 1, and their prototypes. The ids land in
// the MsgType globals (MessageTypeIds.h).
class CoreMessageTypes : public TableMessageTypeModule {
public:
    static constexpr int32_t kBase = 1;

    CoreMessageTypes();

    static const MessageTypeRow* Rows();
    static size_t RowCount();
};
