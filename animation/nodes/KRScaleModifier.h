#pragma once

#include "platform/behavior/graph/Nodes.h"

// Sizes an animal: the whole skeleton by `scale`, head and ears on top of it. The component
// sets the values; scaling the pose belongs to the node's own modify, which the animation
// side's scale work brings (until then it leaves the pose as generated).
class KRScaleModifier final : public amv::behavior::Modifier {
public:
    float scale = 1.0f;
    float headScale = 1.0f;
    float earScale = 1.0f;
};
