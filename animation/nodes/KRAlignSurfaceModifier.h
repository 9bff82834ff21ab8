#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// Keeps a four-legged animal's body along the ground under its feet: rays find the ground under
// each foot, their smoothed mean normal tilts the body a quarter of the way each frame while it
// is turned back toward upright, and the height follows the tilt.
class KRAlignSurfaceModifier final : public amv::behavior::Modifier {
public:
    // The layer whose rays meet the terrain alone; the stored filter info is not used.
    static constexpr uint32_t kGroundRayLayer = 19;

    int16_t leftRearFootIndex = -1;
    int16_t rightRearFootIndex = -1;
    int16_t leftFrontFootIndex = -1;
    int16_t rightFrontFootIndex = -1;
    bool override_ = false; // "override" in files
    float raycastDistanceDown = 0.1f;
    uint32_t collisionFilterInfo = 3;

    // Run-time state. The feet in the order left front, right front, left rear, right rear;
    // a loaded node starts with the lists empty and fills them on its first modify.
    bool inContact = false;
    std::vector<AnimVec3> feetMS;
    std::vector<AnimVec3> surfaceNormalsWS;
    // Where each foot was at its last hit, or the far marker: cast again.
    std::vector<AnimVec3> surfacePositionsWS;
    AnimVec3 meanSurfaceNormalWS;
    AnimVec3 meanSurfacePointWS;

    static AnimVec3 NoSurface() { return {-1000.0f, -1000.0f, -1000.0f}; }

    void Activate(amv::behavior::Context& context) override;
    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;

private:
    void ReadFeet(const amv::behavior::Context& context, const amv::behavior::GeneratorOutput& out);
    // The mean ground normal under the feet this frame.
    AnimVec3 ProbeGround(const amv::behavior::Context& context,
                         const amv::behavior::GeneratorOutput& out);
};

void RegisterAlignSurfaceModifier(amv::behavior::ClassRegistry& registry);
