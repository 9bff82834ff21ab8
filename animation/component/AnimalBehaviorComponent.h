#pragma once

#include "animation/component/BehaviorComponent.h"
#include "messages/KRUListener.h"
#include "platform/behavior/graph/GraphTypes.h"

#include <memory>
#include <vector>

class KRSamplePositionGenerator;

class KRClimbSurfaceModifier;

// Passes the bus's messages to the component that owns it.
class BehaviorComponentListener final : public KRUListener {
public:
    BehaviorComponentListener(KRMessageManager* messages, BehaviorComponent& owner,
                              void (*handler)(BehaviorComponent&, KRMessage*))
        : KRUListener(messages), m_owner(owner), m_handler(handler) {}
    void OnMessage(KRMessage* message) override { m_handler(m_owner, message); }

private:
    BehaviorComponent& m_owner;
    void (*m_handler)(BehaviorComponent&, KRMessage*);
};

// An animal's behaviour component: the graph's root stood upright, scaled and moved through
// physics each frame, and the climbing, docking and position operations the AI steers with.
class AnimalBehaviorComponent final : public BehaviorComponent {
public:
    explicit AnimalBehaviorComponent(const BehaviorComponentSetup& setup);
    ~AnimalBehaviorComponent() override;

    void UpdatePose(float dt, Matrix44& world) override;
    void OnMessage(KRMessage* message);
    StringToken GetBehaviorStateName() const override;

    void GetRagdollRootTransform(Matrix44& out) override;
    bool SampleTravelPoint(const char* name, const AnimVec3& position, const AnimVec3& direction,
                           AnimVec3& out) override;
    bool GetMinimumTurnRadius(float& out) override;
    bool GetSpeedOutput(float& out) override;
    bool IsLocomotionModifierActive() override;
    bool GetSideStepPoint(float x, float y, float z, float distance, AnimVec3& out) override;
    bool SetClimbOrigin(const char* frameName, float radius) override;
    void SetClimbTarget(const AnimVec3& start, const AnimVec3& target) override;
    bool AdvanceClimb(const AnimVec3& current, AnimVec3& next) override;
    bool PlanDockingPath(const AnimVec3& entry, const AnimVec3& entryDirection,
                         const AnimVec3& exit, const AnimVec3& exitDirection, const float& bias,
                         const float& scale) override;
    int32_t GetDockingPointCount() override;
    bool IsDockingPathEmpty() override;
    void GetDockingPoint(int32_t index, AnimVec3& out) override;

    const std::vector<amv::behavior::Modifier*>& GetLocomotionModifiers() const {
        return m_locomotion;
    }
    const std::vector<KRDynamicDockingModifier*>& GetDockingModifiers() const { return m_docking; }
    // The climb's route; null before the first climb.
    const IClimbPath* GetClimbPath() const { return m_climbPath.get(); }
    // The one docking node whose docking is active; null for none or more than one.
    KRDynamicDockingModifier* FindActiveDockingModifier() const;
    void CheckBlockedWhileDocking(const AnimVec3& desired, const AnimVec3& reached);

protected:
    void OnCharacterChanged() override;

private:
    enum class LocomotionValue { TurnRadius, Speed };
    // The value of the one active locomotion node; false for none, several or one not above 0.
    bool OneActiveLocomotionValue(LocomotionValue value, float& out) const;
    void Initialise(const Matrix44& world);
    void ApplyEntityScale(float scale);
    void CollectGameNodes();

    BehaviorComponentListener m_listener;
    std::vector<KRSamplePositionGenerator*> m_samplers;
    std::vector<amv::behavior::Modifier*> m_locomotion;
    std::vector<KRDynamicDockingModifier*> m_docking;
    std::unique_ptr<IClimbPath> m_climbPath;
    KRClimbSurfaceModifier* m_climbSurface = nullptr;
    bool m_climbSurfaceLooked = false;
    // Kept between frames so that its buffers are made once.
    amv::behavior::GeneratorOutput m_output;
    int32_t m_targetKey = 0;
};

// The plain component (type 5): plays the graph onto the model and moves nothing.
class SimpleBehaviorComponent final : public BehaviorComponent {
public:
    explicit SimpleBehaviorComponent(const BehaviorComponentSetup& setup);
    ~SimpleBehaviorComponent() override;

    void UpdatePose(float dt, Matrix44& world) override;
    void OnMessage(KRMessage* message);

private:
    BehaviorComponentListener m_listener;
    amv::behavior::GeneratorOutput m_output;
    int32_t m_targetKey = 0;
};

// The component for a type: the plain one for type 5, the animal's otherwise.
KRIntrusivePointer<BehaviorComponent> MakeBehaviorComponent(const BehaviorComponentSetup& setup);
