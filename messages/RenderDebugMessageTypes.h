#pragma once

#include "messages/TableMessageTypeModule.h"

#include <cstdint>

// The renderer's debugging names, numbered from 13000 into the MsgType globals. The names are
// fixed here; their prototypes are of the renderer's own classes, so the renderer derives and
// registers them.
class RenderDebugMessageTypes : public TableMessageTypeModule {
public:
    static constexpr int32_t kBase = 13000;

    RenderDebugMessageTypes();

    void RegisterPrototypes(KRMessageFactory& factory) override = 0;
};
