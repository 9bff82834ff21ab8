/*
 * Connects the head-look and movement controllers to an animal's behaviour component. Thin
 * adapters forward each call, converting between Vector3 and AnimVec3 where needed, and give a
 * neutral answer when the component is null. The two factory functions look up the animal's data
 * and component, fill a Setup with adapters around that one component and move it into the
 * controller. The adapters keep a plain pointer, so the component has to outlive them.
 */
#include "ai/movement/BehaviorLinks.h"

#include "ai/movement/HeadTurnSolver.h"
#include "ai/touch/MovementInfo.h"
#include "animation/component/BehaviorComponent.h"
#include "animation/component/NamedNodeTree.h"
#include "animation/model/HeadLookController.h"
#include "animation/nodes/NodeMath.h"
#include "core/math/Matrix44.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/HeadlookInfo.h"

#include <functional>
#include <utility>

namespace {

AnimVec3 ToAnim(const Vector3& v) {
    return {v.x, v.y, v.z};
}

Vector3 FromAnim(const AnimVec3& v) {
    return {v.x, v.y, v.z};
}

} // namespace

// Without a component the value is dropped silently, so the controller can run the same code for
// an animal that has none.
void BehaviorHeadlookGraph::SetFloat(const char* name, float value) {
    if (m_component != nullptr) {
        m_component->SetFloatVariable(name, value);
    }
}

void BehaviorHeadlookGraph::SetInt(const char* name, int32_t value) {
    if (m_component != nullptr) {
        m_component->SetIntVariable(name, value);
    }
}

void BehaviorHeadlookGraph::SetBool(const char* name, bool value) {
    if (m_component != nullptr) {
        m_component->SetBoolVariable(name, value);
    }
}

// False means out holds no answer; with a null component it is not touched.
bool BehaviorHeadlookGraph::GetFloat(const char* name, float& out) {
    return m_component != nullptr && m_component->GetFloatVariable(name, out);
}

// The adapter stores no path itself: the point count and the points are read back from the
// component, so plan first and read them afterwards.
bool BehaviorDockingSplines::PlanSpline(const Vector3& start, const Vector3& facing,
                                        const Vector3& dock, const Vector3& dockDirection,
                                        float bias, float scale) {
    return m_component != nullptr &&
           m_component->PlanDockingPath(ToAnim(start), ToAnim(facing), ToAnim(dock),
                                        ToAnim(dockDirection), bias, scale);
}

int32_t BehaviorDockingSplines::GetSplinePointCount() {
    return m_component != nullptr ? m_component->GetDockingPointCount() : 0;
}

// An empty docking path counts as straight. A null component answers false here although its point
// count is 0, so the count alone does not tell the two cases apart.
bool BehaviorDockingSplines::IsSplineStraight() {
    return m_component != nullptr && m_component->IsDockingPathEmpty();
}

// The index goes through unchecked; callers keep it below GetSplinePointCount(). A null component
// leaves out as it was.
void BehaviorDockingSplines::GetSplinePoint(int32_t index, Vector3& out) {
    if (m_component != nullptr) {
        AnimVec3 point;
        m_component->GetDockingPoint(index, point);
        out = FromAnim(point);
    }
}

bool BehaviorTravelSampler::SampleTravelPoint(const char* generator, const Vector3& position,
                                              const Vector3& direction, Vector3& out) {
    if (m_component == nullptr) {
        return false;
    }
    // Seeded from out because the result is copied back even when nothing is found. If the
    // component then leaves point alone, the caller's value survives the round trip.
    AnimVec3 point = ToAnim(out);
    const bool found =
        m_component->SampleTravelPoint(generator, ToAnim(position), ToAnim(direction), point);
    out = FromAnim(point);
    return found;
}

void BehaviorMovementGraph::SetFloat(const char* name, float value) {
    if (m_component != nullptr) {
        m_component->SetFloatVariable(name, value);
    }
}

void BehaviorMovementGraph::SetBool(const char* name, bool value) {
    if (m_component != nullptr) {
        m_component->SetBoolVariable(name, value);
    }
}

bool BehaviorMovementGraph::GetBool(const char* name, bool& out) {
    return m_component != nullptr && m_component->GetBoolVariable(name, out);
}

void BehaviorMovementGraph::SendEvent(const char* name) {
    if (m_component != nullptr) {
        m_component->SendEventByName(name);
    }
}

bool BehaviorMovementGraph::GetSpeedOutput(float& out) {
    return m_component != nullptr && m_component->GetSpeedOutput(out);
}

bool BehaviorMovementGraph::IsLocomotionModifierActive() {
    return m_component != nullptr && m_component->IsLocomotionModifierActive();
}

// The component call reports no result, so true says only that there was a component to ask.
bool BehaviorMovementGraph::GetChestTransform(Matrix44& out) {
    if (m_component == nullptr) {
        return false;
    }
    m_component->GetRibcageWorldTransform(out);
    return true;
}

void BehaviorMovementGraph::SnapTo(const Vector3& position, const Vector3& direction) {
    if (m_component != nullptr) {
        m_component->SnapTo(ToAnim(position), ToAnim(direction));
    }
}

bool BehaviorMovementGraph::SetClimbOrigin(const char* frameName, float radius) {
    return m_component != nullptr && m_component->SetClimbOrigin(frameName, radius);
}

void BehaviorMovementGraph::SetClimbTarget(const Vector3& start, const Vector3& target) {
    if (m_component != nullptr) {
        m_component->SetClimbTarget(ToAnim(start), ToAnim(target));
    }
}

bool FindHeadPosition(Entity& entity, Vector3& out) {
    IBehaviorBones* bones = FindBehaviorBones(entity);
    if (bones == nullptr) {
        return false;
    }
    // The default stands unless the animal names another bone. This property is separate from the
    // \"HeadBoneName\" used for turning, so the measured bone and the turned bone can differ.
    StringToken bone("Head");
    KRPropertyMap::GetStringToken(entity, StringToken("BoneForHeadPosition"), bone);
    Matrix44 world;
    if (!bones->GetBoneWorldTransformByName(bone, world)) {
        return false;
    }
    // Transforming the bone's own origin yields its world position: with a translation of (2, 3,
    // 4) the result is (2, 3, 4), whatever the rotation.
    world.TransformPoint(out, Vector3(0.0f, 0.0f, 0.0f));
    return true;
}

std::unique_ptr<HeadlookController> CreateAnimalHeadlook(KRMessageManager* messages,
                                                         uint32_t ownerValue,
                                                         const EntityHandle& animal,
                                                         FrameClock* clock) {
    Entity* entity = animal.Get();
    HeadlookInfo* info = entity != nullptr ? FindHeadlookInfo(entity) : nullptr;
    if (info == nullptr) {
        return nullptr;
    }
    // The cast gives null when there is no component or it is of another type. The controller is
    // still built then, with a graph adapter that answers nothing and no solver.
    auto* component = dynamic_cast<BehaviorComponent*>(FindBehaviorComponent(entity));
    HeadlookController::Setup setup;
    setup.messages = messages;
    setup.ownerValue = ownerValue;
    setup.owner = animal;
    setup.info = info;
    setup.ownedGraph = std::make_unique<BehaviorHeadlookGraph>(component);
    setup.clock = clock;
    setup.headOf = &FindHeadPosition;
    if (component != nullptr) {
        StringToken bone("Head");
        KRPropertyMap::GetStringToken(*entity, StringToken("HeadBoneName"), bone);
        // The local reference keeps the owner alive while the solver is being built. For an animal
        // whose graph alone turns the head, CreateHeadTurnSolver returns null and setup.solver
        // stays empty.
        KRIntrusivePointer<IHeadLookOwner> owner(new BehaviorHeadLookOwner(component));
        setup.solver =
            CreateHeadTurnSolver(entity->GetName().CStr(), owner.Get(), bone.CStr(), clock);
    }
    return std::make_unique<HeadlookController>(std::move(setup));
}

std::unique_ptr<MovementController>
CreateAnimalMovement(KRMessageManager* messages, uint32_t ownerValue, const EntityHandle& animal,
                     const FrameClock* clock, NavRepService* planner, IEntityLog* log,
                     std::function<amv::physics::World*()> physics) {
    Entity* entity = animal.Get();
    MovementInfo* info = entity != nullptr ? FindMovementInfo(entity) : nullptr;
    if (info == nullptr) {
        return nullptr;
    }
    // Declared at function level so that its reference lasts until Create has returned;
    // setup.table is filled from the bare pointer.
    KRIntrusivePointer<IKRPropertyContainer> table;
    KRPropertyMap::GetObjectRef(*entity, StringToken("VariableTable"), table);
    auto* component = dynamic_cast<BehaviorComponent*>(FindBehaviorComponent(entity));
    MovementController::Setup setup;
    setup.messages = messages;
    setup.ownerValue = ownerValue;
    setup.animal = animal;
    setup.info = info;
    setup.clock = clock;
    // The graph, the splines and the sampler share one component, so events, docking paths and
    // travel samples all act on the same animation state.
    setup.ownedGraph = std::make_unique<BehaviorMovementGraph>(component);
    setup.table = table.Get();
    setup.planner = planner;
    setup.ownedSplines = std::make_unique<BehaviorDockingSplines>(component);
    setup.ownedSampler = std::make_unique<BehaviorTravelSampler>(component);
    setup.headOf = &FindHeadPosition;
    setup.log = log;
    // An empty source leaves surfaceAbove unset. Otherwise the probe takes over the source and
    // lives inside the callback, beyond this function's return.
    if (physics) {
        setup.surfaceAbove = [probe = WaterSurfaceProbe(std::move(physics))](const Vector3& at,
                                                                             Vector3& out) {
            AnimVec3 surface;
            // The probe's call needs a place for the depth, but only the surface point is passed
            // on. On failure out is left alone.
            float depth = 0.0f;
            if (!probe.FindWaterSurface(surface, ToAnim(at), depth)) {
                return false;
            }
            out = FromAnim(surface);
            return true;
        };
    }
    return MovementController::Create(std::move(setup));
}
