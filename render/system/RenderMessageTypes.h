#pragma once

#include "messages/RenderDebugMessageTypes.h"

// The render module: its names from 13000 and the prototypes that let data and movies build
// its messages by name.
class RenderMessageTypes final : public RenderDebugMessageTypes {
public:
    void RegisterPrototypes(KRMessageFactory& factory) override;
};
