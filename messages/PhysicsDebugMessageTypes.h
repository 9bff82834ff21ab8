#pragma once

#include "messages/TableMessageTypeModule.h"

#include <cstdint>

// The physics debugging name, "DrawNavRepAll" (15000). It has no prototype.
class PhysicsDebugMessageTypes : public TableMessageTypeModule {
public:
    static constexpr int32_t kBase = 15000;

    PhysicsDebugMessageTypes();
};
