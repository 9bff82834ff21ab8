/*
 * Declares a node whose settings, progress and planned curve live side by side as fields. The
 * curve sits in spline, which planPath is there to plan and the small accessors read. The private
 * steps hand their data on as parameters: a ribcage distance goes into Advance, which gives back a
 * position and a tangent through its references, and SpineBend and PlaceRoot take values of those
 * same kinds.
 */
#pragma once

#include "animation/nodes/KRBSplineUtils.h"
#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"
#include "platform/physics/PhysRef.h"

#include <cstdint>
#include <string>

namespace amv::behavior {
class ClassRegistry;
}

// Brings the animal along a planned curve onto a docking point, facing a given direction:
// the root follows the curve at the locomotion clip's speed, the spine bends with it, and an
// arrived event goes out at the end.
class KRDynamicDockingModifier final : public amv::behavior::Modifier {
public:
    // The underlying type matches the int16_t of dynamicDockingMode, which holds one of these as a
    // plain number. Turning that number back into a Mode therefore needs a cast.
    enum Mode : int16_t {
        DD_MODE_OFF = 0,
        DD_MODE_ARRIVED = 1,
        DD_MODE_ON_ROUTE_IN_BLEND = 2,
        DD_MODE_ON_ROUTE = 3,
        DD_MODE_ON_ROUTE_TO_INTERMEDIATE_PT = 4,
        DD_MODE_ARRIVED_AFTER_BLEND = 5,
        DD_MODE_JUST_ARRIVED = 6,
    };

    KRDynamicDockingModifier();

    int16_t startBoneIndex = -1;
    int16_t endBoneIndex = -1;
    int16_t ribcageIndex = -1;
    NodeVec4 dynamicDockingTargetWS;
    NodeVec4 dynamicDockingTargetDirWS;
    float clipDistPerSecForBlend = 1.0f;
    float dynamicDockingTurnDiameter = 2.0f;
    float entryTurnBias = 0.0f;
    float exitTurnBias = 0.0f;
    int32_t dynamicDockingArrivedEvent = -1;
    int32_t DynamicDockingReservedEvent1 = -1;
    int32_t emergencyEvent = -1;
    bool dynamicDockingOn = false;
    bool dockingBlendEnable = false;
    float linearSpeed = 1.0f;
    float angle = 0.0f;
    float degreesPerSecond = 0.0f;
    bool emergencyEventSent = false;
    float dt = 0.0f;
    int16_t dynamicDockingMode = DD_MODE_OFF;
    NodeVec4 dynamicDockingExitWS;
    NodeVec4 dynamicDockingExitTangentWS;
    NodeVec4 dynamicDockingEntryWS;
    NodeVec4 dynamicDockingEntryTangentWS;
    float t = 0.0f;
    float twistAngle = 0.0f;
    float tToBeginBlend = 0.0f;
    bool sentArrivedAtStartOfBlend = false;
    // Can be null, so the four inline accessors below each test it before reading through it.
    amv::physics::PhysRef<KRBSplineUtils> spline;

    // Reads the curve's own flag, not dynamicDockingOn, so the two can differ.
    bool IsDockingActive() const { return spline && spline->active; }
    // Goes by useSpline, not by the control points: a path can count as empty here while
    // GetPointCount still returns more than 0.
    bool IsPathEmpty() const { return !spline || !spline->useSpline; }
    int32_t GetPointCount() const {
        return spline ? static_cast<int32_t>(spline->controlPoints.size()) : 0;
    }
    // Without a spline, out keeps its former value and nothing tells the caller, so give it a
    // starting value first.
    void GetPoint(int32_t index, AnimVec3& out) const {
        if (spline) {
            spline->getControlPoint(index, out);
        }
    }
    // Plans the path from the start transform along the entry tangent to the docking target.
    void planPath(const AnimXf& characterWorldFromModel, const AnimXf& start,
                  const AnimVec3& entryTangent, float scale, float entryBias);
    // The same with the exit point and tangent given instead of the node's target.
    void planPath(const AnimXf& characterWorldFromModel, const AnimXf& start,
                  const AnimVec3& entryTangent, const AnimVec3& exitPoint,
                  const AnimVec3& exitTangent, float scale, float entryBias);

    void Activate(amv::behavior::Context& context) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float timestep) override;
    void HandleEvent(amv::behavior::Context& context, const amv::behavior::Event& event) override;
    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
    bool Validate(std::string& error) const override;
    void AfterClone(const amv::behavior::Node& original) override;

private:
    void LeaveDocking();
    // Being const, it cannot set emergencyEventSent or sentArrivedAtStartOfBlend; whoever raises
    // an event once only has to keep those flags itself.
    void Raise(amv::behavior::Context& context, int32_t id) const;
    float RibcageDistance(const amv::behavior::Context& context,
                          const amv::behavior::GeneratorOutput& out) const;
    AnimXf RibcageWorldTransform(const amv::behavior::Context& context,
                                 const amv::behavior::GeneratorOutput& out);
    // Neither this nor SpineBend receives the generator output, so their results travel through
    // the reference parameters or the node's fields.
    void Advance(const amv::behavior::Context& context, float ribcageDistance, AnimVec3& position,
                 AnimVec3& tangent);
    void SpineBend(const amv::behavior::Context& context, float ribcageDistance,
                   const AnimVec3& tangent);
    // Const: the result goes into out, and the node's own fields stay as they are.
    void PlaceRoot(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& out,
                   const AnimVec3& position, const AnimVec3& tangent) const;
};

void RegisterDockingModifier(amv::behavior::ClassRegistry& registry);
