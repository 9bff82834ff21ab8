#pragma once

#include "animation/nodes/NodeMath.h"
#include "animation/nodes/NodeSupport.h"

#include <cstdint>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// Graph files' "KRSamplePositionGenerator": covers the distance to a target with one cycle of
// a parametric blend, its first child (the second plays when the target is out of reach). Its
// members load; until the sampling is built it plays its first child as it is, and offers the
// behaviour component no samples.
class KRSamplePositionGeneratorNode final : public FirstChildGenerator {
public:
    std::vector<amv::behavior::Generator*> generator;
    int32_t eventWhenDone = -1;
    int32_t eventIfOutOfRange = -1;
    NodeVec4 targetPointWS;
    float acceptableErr = 5.0f;
    float sampleAtPercentLocalTime = 1.0f;
    int32_t numSamples = 16;
    NodeVec4 characterForwardMS{0.0f, 0.0f, 1.0f, 0.0f};
    NodeVec4 mask{1.0f, 0.0f, 1.0f, 0.0f};
    float outOfRangeEpsilon = 0.001f;
    float scale = 1.0f;

protected:
    const std::vector<amv::behavior::Generator*>& ChildGenerators() const override {
        return generator;
    }
};

void RegisterSamplePositionGenerator(amv::behavior::ClassRegistry& registry);
