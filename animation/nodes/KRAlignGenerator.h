#pragma once

#include "animation/nodes/NodeMath.h"
#include "animation/nodes/NodeSupport.h"

#include <cstdint>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// Turns an animal to face a target with a parametric blend of turning clips, its one child.
// Its members load; until the turning is built it plays its child as it is.
class KRAlignGenerator final : public FirstChildGenerator {
public:
    std::vector<amv::behavior::Generator*> generator;
    int32_t eventWhenDone = -1;
    NodeVec4 targetPointWS;
    float acceptableErr = 5.0f;
    bool equalizeTurns = true;
    int32_t numSamples = 16;
    NodeVec4 characterForwardMS{0.0f, 0.0f, 1.0f, 0.0f};

protected:
    const std::vector<amv::behavior::Generator*>& ChildGenerators() const override {
        return generator;
    }
};

void RegisterAlignGenerator(amv::behavior::ClassRegistry& registry);
