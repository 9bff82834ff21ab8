#pragma once

#include "ai/movement/HeadlookController.h"
#include "ai/movement/MovementController.h"
#include "ai/movement/RouteAdapter.h"
#include "physics/navigation/NavRoute.h"

#include <functional>
#include <memory>

class BehaviorComponent;
class Entity;
class FrameClock;
class IEntityLog;
class KRMessageManager;
class NavRepService;
namespace amv::physics {
class World;
}

// The animal's behaviour component seen through what the head-look and the route need of it.
// None owns the component; a null one answers nothing.
class BehaviorHeadlookGraph final : public IHeadlookGraph {
public:
    explicit BehaviorHeadlookGraph(BehaviorComponent* component) : m_component(component) {}
    void SetFloat(const char* name, float value) override;
    void SetInt(const char* name, int32_t value) override;
    void SetBool(const char* name, bool value) override;
    bool GetFloat(const char* name, float& out) override;

private:
    BehaviorComponent* m_component;
};

class BehaviorDockingSplines final : public IDockingSplineSource {
public:
    explicit BehaviorDockingSplines(BehaviorComponent* component) : m_component(component) {}
    bool PlanSpline(const Vector3& start, const Vector3& facing, const Vector3& dock,
                    const Vector3& dockDirection, float bias, float scale) override;
    int32_t GetSplinePointCount() override;
    bool IsSplineStraight() override;
    void GetSplinePoint(int32_t index, Vector3& out) override;

private:
    BehaviorComponent* m_component;
};

class BehaviorTravelSampler final : public INavTravelSampler {
public:
    explicit BehaviorTravelSampler(BehaviorComponent* component) : m_component(component) {}
    bool SampleTravelPoint(const char* generator, const Vector3& position, const Vector3& direction,
                           Vector3& out) override;

private:
    BehaviorComponent* m_component;
};

class BehaviorMovementGraph final : public IMovementGraph {
public:
    explicit BehaviorMovementGraph(BehaviorComponent* component) : m_component(component) {}
    void SetFloat(const char* name, float value) override;
    void SetBool(const char* name, bool value) override;
    bool GetBool(const char* name, bool& out) override;
    void SendEvent(const char* name) override;
    bool GetSpeedOutput(float& out) override;
    bool IsLocomotionModifierActive() override;
    bool GetChestTransform(Matrix44& out) override;
    void SnapTo(const Vector3& position, const Vector3& direction) override;
    bool SetClimbOrigin(const char* frameName, float radius) override;
    void SetClimbTarget(const Vector3& start, const Vector3& target) override;

private:
    BehaviorComponent* m_component;
};

// Where the entity's head is: its "BoneForHeadPosition" bone (default "Head") when its
// behaviour component has one; otherwise false and out untouched.
bool FindHeadPosition(Entity& entity, Vector3& out);

// The animal's head-look: its "HeadlookInfo", its behaviour component's graph and, unless the
// animal's graph alone turns the head, a solver on its "HeadBoneName" bone (default "Head").
// Null when the animal has no "HeadlookInfo".
std::unique_ptr<HeadlookController> CreateAnimalHeadlook(KRMessageManager* messages,
                                                         uint32_t ownerValue,
                                                         const EntityHandle& animal,
                                                         FrameClock* clock);

// The animal's movement over its "MovementInfo", its variable table and its behaviour
// component, planning with the setting's navigation; the water surface comes from the physics
// world the source gives at each step, when there is a source. Null when the animal has no
// "MovementInfo" or its table lacks the transition variables.
std::unique_ptr<MovementController>
CreateAnimalMovement(KRMessageManager* messages, uint32_t ownerValue, const EntityHandle& animal,
                     const FrameClock* clock, NavRepService* planner, IEntityLog* log,
                     std::function<amv::physics::World*()> physics = {});
