#pragma once

#include "animation/component/BehaviorComponentServices.h"
#include "animation/nodes/NodeMath.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/EntityComponents.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BehaviorCharacter;
class IKRPropertyContainer;
class IPhysicsComponent;
class KRDynamicDockingModifier;
class KRMessageManager;
class KRScaleModifier;
class Matrix44;
class NamedNodeTree;
class SimpleCharacter;

namespace amv::behavior {
class BehaviorGraph;
class GeneratorOutput;
class Node;
class StateMachine;
} // namespace amv::behavior
namespace amv::physics {
class World;
}
namespace amv::anim {
struct Skeleton;
}

// Component type that selects the plain component.
inline constexpr int32_t kSimpleBehaviorComponentType = 5;

// What a behaviour component is made with.
struct BehaviorComponentSetup {
    KRMessageManager* messages = nullptr;
    BehaviorCharacter* character = nullptr;
    IPhysicsComponent* physics = nullptr;
    amv::physics::World* world = nullptr;
    void* contextService = nullptr;
    int32_t componentType = 0;
    EntityHandle entity;
    bool fromCache = false;
    IBehaviorComponentServices* services = nullptr; // null: the null services
};

// An animated entity's behaviour graph as the game sees it: events and variables by name,
// bones in model and world space, the graph's events out to the dispatcher, and the scale
// node that sizes the animal. The two concrete components add the per-frame pose update.
class BehaviorComponent : public IBehaviorComponent, public IBehaviorBones {
public:
    explicit BehaviorComponent(const BehaviorComponentSetup& setup);
    ~BehaviorComponent() override;
    BehaviorComponent(const BehaviorComponent&) = delete;
    BehaviorComponent& operator=(const BehaviorComponent&) = delete;

    // IBehaviorComponent.
    bool GetFloat(const StringToken& name, float& out) override;
    void SetFloat(const StringToken& name, float value) override;
    bool GetInt(const StringToken& name, int32_t& out) override;
    void SetInt(const StringToken& name, int32_t value) override;
    void SetBool(const StringToken& name, bool value) override;
    void SendEvent(const StringToken& name) override;
    // The head bone's world transform.
    void GetReferenceTransform(Matrix44& out) override;

    // Advances the graph and hands its events to the dispatcher.
    void Update(float dt);
    // Generates the pose and moves the entity; `world` is its world matrix, in and out.
    virtual void UpdatePose(float dt, Matrix44& world) = 0;

    bool SendEventByName(const char* name);
    bool SetFloatVariable(const char* name, float value);
    bool GetFloatVariable(const char* name, float& out) const;
    bool SetIntVariable(const char* name, int32_t value);
    bool GetIntVariable(const char* name, int32_t& out) const;
    bool SetBoolVariable(const char* name, bool value);
    bool GetBoolVariable(const char* name, bool& out) const;
    // The first float of a vector variable (numbers only in this runtime: the value).
    bool GetVectorVariable(const char* name, float& out) const;
    // "name number": sets that float variable; anything else sets nothing.
    void SetVariableFromText(const char* text);
    void RestartGraph();

    const char* GetEventName(int32_t id) const;
    int32_t GetEventId(const char* name);
    void GetEventNames(std::vector<std::string>& out) const;
    void GetVariableNames(std::vector<std::string>& out) const;

    // IBehaviorBones. False and the identity for an index outside the skeleton.
    bool GetBoneWorldTransform(int32_t bone, Matrix44& out) override;
    bool GetBoneWorldTransformByName(const StringToken& name, Matrix44& out) override;
    bool GetBoneModelTransform(int32_t bone, Matrix44& out) const;
    bool GetBoneModelTransformByName(const StringToken& name, Matrix44& out) const;
    // First bone of that name (letters in either case); -1 for none or an empty name.
    int16_t GetBoneIndex(const char* name) const;
    void GetHeadWorldTransform(Matrix44& out);
    void GetRibcageWorldTransform(Matrix44& out);
    void GetRibcageModelTransform(Matrix44& out) const;
    void GetHeadModelTransform(Matrix44& out) const;

    // Queries of the climbing, docking and position operations; neutral answers here.
    virtual void GetRagdollRootTransform(Matrix44& out);
    virtual bool SampleTravelPoint(const char* name, const AnimVec3& position,
                                   const AnimVec3& direction, AnimVec3& out);
    virtual bool GetMinimumTurnRadius(float& out);
    // The walking speed of the one active locomotion node.
    virtual bool GetSpeedOutput(float& out);
    virtual bool IsLocomotionModifierActive();
    virtual bool GetSideStepPoint(float x, float y, float z, float distance, AnimVec3& out);
    virtual bool SetClimbOrigin(const char* frameName, float radius);
    virtual void SetClimbTarget(const AnimVec3& start, const AnimVec3& target);
    virtual bool AdvanceClimb(const AnimVec3& current, AnimVec3& next);
    virtual bool PlanDockingPath(const AnimVec3& entry, const AnimVec3& entryDirection,
                                 const AnimVec3& exit, const AnimVec3& exitDirection,
                                 const float& bias, const float& scale);
    virtual int32_t GetDockingPointCount();
    virtual bool IsDockingPathEmpty();
    virtual void GetDockingPoint(int32_t index, AnimVec3& out);

    void SnapTo(const AnimVec3& position, const AnimVec3& direction);
    bool IsSnapPending() const { return m_snapPending; }
    void SetSnapPending(bool pending) { m_snapPending = pending; }
    bool QueueEvent(int32_t id, void* payload);

    // Marks the active states on the AI's state-name tree; the deepest becomes the current
    // behaviour-state record.
    void MarkActiveStates(NamedNodeTree& tree);
    virtual StringToken GetBehaviorStateName() const { return StringToken(); }
    static void DescribeStateMachine(std::string& out, const amv::behavior::StateMachine& machine);
    void GetActiveStateMachines(std::vector<int32_t>& out) const;
    IStatePathList* GetStatePathList();

    BehaviorCharacter* GetBehaviorCharacter() const { return m_character.Get(); }
    SimpleCharacter* GetCharacter() const;
    amv::behavior::BehaviorGraph* GetGraph() const;
    IPhysicsComponent* GetPhysicsComponent() const { return m_physics; }
    const EntityHandle& GetEntity() const { return m_entity; }
    bool AreEventsDisabled() const { return m_eventsDisabled; }
    void SetEventsDisabled(bool disabled) { m_eventsDisabled = disabled; }
    bool IsRootDriven() const { return m_rootDriven; }
    bool HasAlignSurfaceModifier() const { return m_hasAlignSurface; }
    KRScaleModifier* GetScaleModifier() const { return m_scaleModifier; }
    // The last pose handed to the model: one local transform per animation bone.
    const std::vector<AnimXf>& GetModelPose() const { return m_modelPose; }
    const NamedNodeTree* GetBehaviorStateRecord() const { return m_stateRecord; }

    // Ends the component's use of its character (graph deactivated, ragdoll out of the world).
    void ReleaseCharacter();
    // Another character: queues, tables and the nodes found in the old graph are dropped.
    void SetCharacter(BehaviorCharacter* character);
    void ActivateAt(const Matrix44& world);
    void Initialise(const Matrix44& world);
    void LinkGraphs();
    void ComputeOutputSizes();
    void DispatchOutputEvents();
    // The events the last update handed to the dispatcher, in their order.
    const amv::behavior::EventQueue& GetDispatchedEvents() const { return m_dispatchQueue; }
    void ProcessEvents(amv::behavior::Context& context);
    // The scale node's values from the entity's "EntityScale" and, for a baby, the variable
    // table's head and ear scales.
    void RefreshScaleValues();
    amv::behavior::Node* FindNodeByName(const char* name) const;

protected:
    // The derived components forget what they found in the old character's graph.
    virtual void OnCharacterChanged() {}
    amv::behavior::Context MakeContext(float stepSize) const;
    void SizeOutput(amv::behavior::GeneratorOutput& output) const;
    // The output's pose to the character (the next frame's previous pose), the model and the
    // entity's animation component, whose pose the renderer draws.
    void StorePose(const amv::behavior::GeneratorOutput& output);
    float EntityScale() const;
    IKRPropertyContainer* EntityProperties() const;
    IBehaviorEventDispatcher& Dispatcher() const { return m_services->Dispatcher(); }
    AnimXf BoneModel(int32_t bone) const;
    // A variable of any type: real ones take `real`, the others `integer`.
    bool SetVariableNumber(const char* name, float real, int32_t integer);

    KRIntrusivePointer<BehaviorCharacter> m_character;
    KRMessageManager* m_messages;
    IPhysicsComponent* m_physics;
    amv::physics::World* m_world;
    void* m_contextService;
    int32_t m_componentType;
    EntityHandle m_entity;
    bool m_fromCache;
    IBehaviorComponentServices* m_services;
    KRIntrusivePointer<IKRPropertyContainer> m_variableTable;
    StringToken m_headBoneName;
    int32_t m_ribcageBone = -1;
    size_t m_boneCount = 0;
    size_t m_ragdollBoneCount = 0;
    size_t m_floatSlotCount = 0;
    int32_t m_lastEventId = -1;
    const NamedNodeTree* m_stateRecord = nullptr;
    // The state marking's walk stack, kept between frames.
    std::vector<amv::behavior::Node*> m_markChildren;
    KRScaleModifier* m_scaleModifier = nullptr;
    amv::behavior::Node* m_alignSurface = nullptr;
    bool m_eventsDisabled = false;
    bool m_rootDriven = false;
    bool m_hasAlignSurface = false;
    bool m_snapPending = false;
    AnimVec3 m_snapPosition;
    AnimVec3 m_snapDirection;
    std::unique_ptr<IStatePathList> m_statePaths;
    std::vector<AnimXf> m_modelPose;
    amv::behavior::EventQueue m_dispatchQueue;

private:
    // The character's animation skeleton, copied: the entity's pose keeps it for as long as it
    // lives, which the rig that holds the original need not.
    void CopyPoseSkeleton();
    void PublishPose();

    std::shared_ptr<const amv::anim::Skeleton> m_poseSkeleton;
};

// Between the renderer's matrices and the behaviour runtime's transforms.
AnimXf XfFromMatrix(const Matrix44& matrix);
Matrix44 MatrixFromXf(const AnimXf& transform);
