#pragma once

#include "animation/nodes/NodeMath.h"
#include "animation/nodes/NodeSupport.h"

#include <cstdint>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// Steer an animal toward a target by sampling a blend of steering clips, their one child (the
// second form also slows the blend down near the target). Their members load; until the
// steering is built each plays its child as it is.
class KRSampleGenerator final : public FirstChildGenerator {
public:
    std::vector<amv::behavior::Generator*> generator;
    int32_t eventWhenDone = -1;
    NodeVec4 targetPointWS;
    float acceptableErr = 5.0f;
    int32_t numSamples = 16;
    NodeVec4 characterForwardMS{0.0f, 0.0f, 1.0f, 0.0f};

protected:
    const std::vector<amv::behavior::Generator*>& ChildGenerators() const override {
        return generator;
    }
};

class KRSampleGenerator2 final : public FirstChildGenerator {
public:
    std::vector<amv::behavior::Generator*> generator;
    int32_t eventWhenDone = -1;
    NodeVec4 targetPointWS;
    float acceptableErr = 5.0f;
    int32_t numSamples = 16;
    NodeVec4 characterForwardMS{0.0f, 0.0f, 1.0f, 0.0f};

protected:
    const std::vector<amv::behavior::Generator*>& ChildGenerators() const override {
        return generator;
    }
};

void RegisterSampleGenerators(amv::behavior::ClassRegistry& registry);
