#pragma once

#include "messages/TableMessageTypeModule.h"

#include <cstddef>

// The application message names, numbered from 5000, and their prototypes. The ids land in
// the MsgType globals (MessageTypeIds.h).
class AppMessageTypes : public TableMessageTypeModule {
public:
    static constexpr int32_t kBase = 5000;

    AppMessageTypes();

    static const MessageTypeRow* Rows();
    static size_t RowCount();
};
