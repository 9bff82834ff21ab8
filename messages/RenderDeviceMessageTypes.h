#pragma once

#include "messages/TableMessageTypeModule.h"

#include <cstdint>

// The render device's one name, "DeviceLostOrReset" (16000). It has no prototype: only the
// device sends it.
class RenderDeviceMessageTypes : public TableMessageTypeModule {
public:
    static constexpr int32_t kBase = 16000;

    RenderDeviceMessageTypes();
};
