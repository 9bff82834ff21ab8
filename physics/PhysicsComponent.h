#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "physics/PhysicsComponentServices.h"
#include "physics/PhysicsObject.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "world/IPhysicsComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

class IKRPropertyContainer;

// Values of the entity's "ControllerType".
namespace ControllerKind {
inline constexpr int32_t kNoController = 0;
inline constexpr int32_t kRagdoll = 1;
inline constexpr int32_t kBehavior = 3;
inline constexpr int32_t kPhysics = 4;
inline constexpr int32_t kLightWeight = 5;
inline constexpr int32_t kFixedPhysicsConstraint = 6;
} // namespace ControllerKind

// A rigid-body properties map onto the body: only the keys present, in a fixed order. A new
// collision layer is refreshed on the published world.
void ApplyRigidBodyProperties(PhysicsBody& body, const IKRPropertyContainer& properties);

// The shape with every length times s; the shape itself when s is within 0.0055 of 1 or the
// kind has no lengths to scale. The shape given is never changed: others may share it. A
// scale of 0 or less keeps the shape, with an error.
amv::physics::PhysRef<amv::physics::Shape>
ScaleShape(const amv::physics::PhysRef<amv::physics::Shape>& shape, float s);

class Entity;

// The model's node transform times the entity's matrix (the model's own without an entity);
// false without a model or such a node.
bool GetModelNodeTransform(const IPhysicsBodyContainer* container, const Entity* entity,
                           const StringToken& name, Matrix44& transform);
// The bounds of an entity: the box round the entity's origin and its model's bodies (each
// shape's box where the model places it), every corner taken through the entity's matrix (the
// model's own box without an entity); false without a model or bodies.
bool GetModelBounds(const IPhysicsBodyContainer* container, const Entity* entity, Vector3& lower,
                    Vector3& upper);
// Those bounds as a box: what both components answer for their bounding box.
bool GetModelBoundingBox(const IPhysicsBodyContainer* container, const Entity* entity, AABox& box);

// The physics of an entity as a list of physics objects driven as one: the bodies of its
// model, or the character object of its kind.
class PhysicsComponent final : public IPhysicsComponent {
public:
    // The maker is not owned; null makes no character objects.
    explicit PhysicsComponent(IPhysicsKindObjectMaker* maker = nullptr) : m_maker(maker) {}
    ~PhysicsComponent() override;

    void AddToWorld(int32_t mode) override;
    void RemoveFromWorld() override;
    void RemoveFromWorldIfKind(int32_t kind) override;
    bool AnyObjectQuery() override;
    const Vector3& StepCharacter(const Vector3& requested, Vector3& velocity,
                                 float seconds) override;
    bool HasObjects() const override { return !m_objects.empty(); }
    void SyncEntityFromPhysics() override;
    void SyncPhysicsFromEntity() override;
    void SetScale(float scale) override { m_scale = scale; }
    // Launches every object with the impulse.
    void ApplyImpulse(const Vector3& impulse) override;
    // The linear damping of every object, carried in the vector's x.
    void ApplyVelocityChange(const Vector3& change) override;
    Vector3 AverageLinearVelocity() const override;
    Vector3 AverageAngularVelocity() const override;
    // Every object is keyframed toward the matrix it should reach in the time.
    void AnimatedStep(float seconds, const Matrix44& from, const Matrix44& to,
                      IBehaviorComponent* behavior) override;
    bool RayCast(const Matrix44& entityWorld, const Ray& ray, float length, Vector3& hitPoint,
                 Vector3& hitNormal, bool stopAtFirstHit) override;
    void ApplyPropertiesByName(KRIntrusivePointer<IKRPropertyContainer> properties) override;
    void ApplyPropertiesToAll(KRIntrusivePointer<IKRPropertyContainer> properties) override;
    bool HasObjectOfKind(int32_t kind) const override;
    void ReleaseAll() override;
    void ReleaseKinded() override;
    bool CreateObjects(KRMessageManager* messages, IPhysicsData* data, const EntityHandle& entity,
                       int32_t kind, IPhysicsBodyService* bodies, IPhysicsVolumeService* volumes,
                       IPhysicsWorldAccess* world) override;
    void SetPoseSource(IPhysicsPoseSource* source) override;
    void SetCollisionFilterInfo(uint32_t info) override;
    void NotifyObjectsFirst(int32_t value) override;
    void NotifyObjectsSecond(int32_t value) override;
    int32_t GetKind() const override { return m_kind; }
    uint32_t GetDataValue() const override;
    IPhysicsBodyContainer* GetBodyContainer() const override;
    const void* GetDataArea() const override;
    void StopAll() override;
    bool NotifyFirstObject(int32_t value) override;
    uintptr_t GetOwner() const override { return m_owner; }
    void SetOwner(uintptr_t owner) override { m_owner = owner; }
    bool ClampMoveByCast(IPhysicsCaster& caster, const Vector3& from, Vector3& to) override;
    void AddToAntiGravity(IPhysicsAntiGravityAction* action) override;
    void RemoveFromAntiGravity(IPhysicsAntiGravityAction* action) override;
    void RegisterObjects(IPhysicsRegistrationTarget& target) override;
    void UnregisterFrom(IPhysicsRegistrationTarget& target) override;

    // The bodies stop simulating and follow the entity until its "PhysicsDisabled" reads
    // false at a later sync from physics.
    void Disable() override;
    // The model's node transform times the entity's matrix.
    bool GetNodeTransform(const StringToken& name, Matrix44& transform) override;
    // The model's total volume; 0 without a model.
    float MeasureSize() const override;
    // The model's bodies' shape boxes, from the origin, under the entity's matrix.
    bool GetBoundingBox(AABox& box) const override;
    // The first body's shape half height (a ball's radius); 0 without bodies.
    float GetGroundProbeLength() const override;

    size_t GetObjectCount() const { return m_objects.size(); }
    PhysicsObject* GetObject(size_t index) const { return m_objects[index].get(); }
    bool IsDisabled() const { return m_disabled; }

private:
    void CreateBodyObjects(const EntityHandle& entity, IPhysicsBodyService* bodies,
                           IPhysicsVolumeService* volumes, PhysicsWorld* world);
    void HandOverVolumeBodies(int32_t layer, const EntityHandle& entity,
                              IPhysicsVolumeService* volumes);
    void PlaceBodies(const EntityHandle& entity, IPhysicsBodyService* bodies,
                     const std::vector<amv::physics::PhysRef<amv::physics::Shape>>& shapes);
    void ClassifyKindBodies(const EntityHandle& entity, IPhysicsBodyService* bodies);
    bool ClassifyProxyBody(PhysicsBody& body, const EntityHandle& entity,
                           IPhysicsBodyService* bodies);
    void EraseObject(size_t index);
    void ResumeSimulation();

    std::vector<std::unique_ptr<PhysicsObject>> m_objects;
    // The model's body each object was made from.
    std::vector<int32_t> m_objectBodies;
    KRIntrusivePointer<IPhysicsData> m_data;
    IPhysicsKindObjectMaker* m_maker;
    uintptr_t m_owner = 0;
    int32_t m_kind = 0;
    float m_scale = 1.0f;
    Vector3 m_block;
    EntityHandle m_entity;
    PhysicsBody* m_proxy = nullptr;
    PhysicsBody* m_bump = nullptr;
    bool m_disabled = false;
    std::vector<amv::physics::MotionType> m_motionBeforeDisable;
};
