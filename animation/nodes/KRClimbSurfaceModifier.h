#pragma once

#include "animation/nodes/KRBSplineUtils.h"
#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"
#include "platform/physics/PhysRef.h"

#include <array>
#include <cstdint>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// Collision layer of the foot probes ("NoCollisionsExceptTerrain"), whatever the data stores.
inline constexpr uint32_t kClimbProbeLayer = 19;

// Moves a climbing animal along waypoints on the unrolled surface of a cylinder about the
// climb origin, probes the surface under its four feet and tilts the root towards it.
class KRClimbSurfaceModifier final : public amv::behavior::Modifier {
public:
    enum Mode : int16_t {
        CM_MODE_OFF = 0,
        CM_MODE_ARRIVED = 1,
        CM_MODE_JUST_ARRIVED = 2,
        CM_MODE_CLIMBING = 3,
    };

    KRClimbSurfaceModifier();

    int16_t leftRearFootIndex = -1;
    int16_t rightRearFootIndex = -1;
    int16_t leftFrontFootIndex = -1;
    int16_t rightFrontFootIndex = -1;
    bool override_ = false;
    float raycastDistanceDown = 0.1f;
    uint32_t collisionFilterInfo = kClimbProbeLayer;
    float climbRadius = 2.0f;
    float climbSpeed = 0.1f;
    NodeVec4 climbOrigin;
    NodeVec4 climbTarget;
    int32_t climbArrivedEvent = -1;
    float climbDirection = 1.0f;
    bool inContact = false;
    std::array<AnimVec3, 4> feetMS{};
    std::array<AnimVec3, 4> surfaceNormalsWS{};
    std::array<AnimVec3, 4> surfacePositionsWS{};
    AnimVec3 meanSurfaceNormalWS{0.0f, 1.0f, 0.0f};
    AnimVec3 meanSurfacePointWS;
    amv::physics::PhysRef<KRBSplineUtils> spline;
    float t = 0.0f;
    float dt = 0.0f;
    std::vector<AnimVec3> wayPoints3D;
    int16_t climbState = CM_MODE_OFF;
    bool validPlan = false;

    // Waypoints relative to the climb origin. Under two there is no cylinder to climb: no plan.
    void SetWaypoints(const std::vector<AnimVec3>& relative);
    // World point to cylinder coordinates (u along the surface, v the height) and back.
    AnimVec3 ToCylinder(const AnimVec3& world) const;
    AnimVec3 FromCylinder(const AnimVec3& cylinder) const;

    void Activate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float timestep) override;
    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
    void AfterClone(const amv::behavior::Node& original) override;

private:
    void StartClimbing(const AnimVec3& position);
    void Advance(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& out);
    void ReadFeet(const amv::behavior::Context& context, const amv::behavior::GeneratorOutput& out);
    void Probe(const amv::behavior::Context& context, const amv::behavior::GeneratorOutput& out);
    void Align(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) const;
};

// The shortest rotation from unit a to unit b, scaled down to the fraction f.
AnimQuat DampedShortestRotation(const AnimVec3& a, const AnimVec3& b, float f);

void RegisterClimbSurfaceModifier(amv::behavior::ClassRegistry& registry);
