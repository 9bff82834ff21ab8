#pragma once

#include "animation/nodes/NodeMath.h"
#include "animation/nodes/NodeSupport.h"

#include <cstdint>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// Plays whichever of its clips ends nearest a target position and direction. Its members load;
// until the scoring is built it plays its first child.
class KRPickBestGenerator final : public FirstChildGenerator {
public:
    std::vector<amv::behavior::Generator*> generators;
    int32_t eventWhenDone = -1;
    bool scorePosition = true;
    NodeVec4 targetPosition;
    float maxErrDist = 100.0f;
    float acceptableErrDist = 1.0f;
    bool scoreDirection = false;
    bool useDirectionToTarget = false;
    NodeVec4 targetDirection;
    float maxErrDegrees = 90.0f;
    float acceptableErrDegrees = 10.0f;
    float directionWeight = 0.5f;
    NodeVec4 characterForward{0.0f, 0.0f, 1.0f, 0.0f};
    int8_t currentGeneratorIndex = 0;

protected:
    const std::vector<amv::behavior::Generator*>& ChildGenerators() const override {
        return generators;
    }
};

void RegisterPickBestGenerator(amv::behavior::ClassRegistry& registry);
