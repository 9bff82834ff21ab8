/*
 * Runs an entity's physics as one connected set: the model's ragdoll if it has one, else a system
 * of its non-fixed bodies and their joints. CreateObjects takes the model data and world, marks
 * the shared templates, hands a clone of the anchor body to the body service and then places the
 * bodies. AddToWorld and RemoveFromWorld move the whole set, with m_inWorld guarding against doing
 * it twice, and m_bodies is the list that filters, impulses, averages and moves walk. The registry
 * of body lists and the system group counter are shared by the whole process.
 */
#include "physics/PhysicsSystemComponent.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "platform/physics/World.h"
#include "render/util/BoundingVolume.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

using amv::physics::Constraint;
using amv::physics::JointKind;
using amv::physics::MotionType;
using amv::physics::PhysicsSystem;
using amv::physics::PhysRef;
using amv::physics::Shape;
using amv::physics::ShapeKind;
using amv::physics::Transform;
using amv::physics::Vec3;

namespace {

// These are whole filter words for SetWholeFilter, which writes them unchanged and combines them
// with no group.
constexpr uint32_t kSystemFilterAllExceptAnimal = 6;
constexpr uint32_t kSystemFilterGameObject = 4;
constexpr float kSystemRagdollFriction = 2.5f;

bool IsSystemFixed(const PhysicsBody& body) {
    return body.GetMotionType() == MotionType::Fixed;
}

uint32_t g_lastSystemGroup = 0;

// The vectors are borrowed: a registered list must stay alive and in place until its number is
// unregistered.
struct SystemBodyLists {
    std::map<uint32_t, const std::vector<PhysRef<PhysicsBody>>*> byId;
    uint32_t lastId = 0;
};

SystemBodyLists& AllSystemBodyLists() {
    static SystemBodyLists lists;
    return lists;
}

} // namespace

// A measure by shape kind, exact for balls, boxes and capsules: half extents (1, 2, 3) give 48. A
// hull counts as the axis-aligned box round its points, so a tetrahedron with corners at the
// origin and one unit along each axis gives 1, not 1/6.
float ShapeEnclosedVolume(const Shape& shape) {
    constexpr float kPi = std::numbers::pi_v<float>;
    const float r = shape.GetRadius();
    switch (shape.GetKind()) {
    case ShapeKind::Sphere:
        return 4.0f / 3.0f * kPi * r * r * r;
    case ShapeKind::Box: {
        const Vec3& h = shape.GetHalfExtents();
        return 8.0f * h.x * h.y * h.z;
    }
    case ShapeKind::Capsule: {
        const auto& ends = shape.GetPoints();
        // Without exactly two end points the length is 0 and the capsule counts as a ball.
        const float length = ends.size() == 2 ? (ends[1] - ends[0]).Length() : 0.0f;
        return kPi * r * r * length + 4.0f / 3.0f * kPi * r * r * r;
    }
    case ShapeKind::ConvexHull: {
        if (shape.GetPoints().empty()) {
            return 0.0f;
        }
        Vec3 low = shape.GetPoints().front();
        Vec3 high = low;
        for (const Vec3& p : shape.GetPoints()) {
            low = Vec3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = Vec3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        const Vec3 size = high - low;
        return size.x * size.y * size.z;
    }
    case ShapeKind::TriangleMesh:
        // A mesh is treated as a surface that encloses nothing.
        return 0.0f;
    case ShapeKind::List: {
        float sum = 0.0f;
        // Children are simply added up: space where two overlap counts for both, and an empty
        // child adds nothing.
        for (const amv::physics::ListChild& child : shape.GetChildren()) {
            sum += child.shape ? ShapeEnclosedVolume(*child.shape) : 0.0f;
        }
        return sum;
    }
    }
    return 0.0f;
}

uint32_t RegisterPhysicsBodyList(const std::vector<PhysRef<PhysicsBody>>* list) {
    SystemBodyLists& lists = AllSystemBodyLists();
    // Numbers run from 1 to 0x7FFFFFFF and then start again at 1, so 0 is never given out and can
    // stand for no list. After the wrap the loop steps over numbers still in use.
    do {
        lists.lastId = lists.lastId == 0x7FFFFFFFu ? 1u : lists.lastId + 1u;
    } while (lists.byId.count(lists.lastId) != 0);
    lists.byId[lists.lastId] = list;
    return lists.lastId;
}

// Erasing a number that is not registered does nothing.
void UnregisterPhysicsBodyList(uint32_t id) {
    AllSystemBodyLists().byId.erase(id);
}

const std::vector<PhysRef<PhysicsBody>>* FindPhysicsBodyList(uint32_t id) {
    const SystemBodyLists& lists = AllSystemBodyLists();
    auto found = lists.byId.find(id);
    return found != lists.byId.end() ? found->second : nullptr;
}

uint32_t NewPhysicsSystemGroup() {
    // 65535 is followed by 1, so group 0 is never handed out.
    g_lastSystemGroup = g_lastSystemGroup >= 0xFFFFu ? 1u : g_lastSystemGroup + 1u;
    return g_lastSystemGroup;
}

PhysicsSystemComponent::PhysicsSystemComponent(KRMessageManager* messages,
                                               IEntityManager* entityManager)
    : KRUListener(messages), m_messages(messages), m_entityManager(entityManager) {}

PhysicsSystemComponent::~PhysicsSystemComponent() {
    // Done first, so that a number left in a body's kBodyList property finds nothing once this
    // component is going away.
    UnregisterPhysicsBodyList(m_bodyListId);
    UnregisterAll();
    LeaveAntiGravity();
    // Bodies left in the world would go on being simulated with nobody to own them.
    RemoveFromWorld();
}

// Answers true even without a model; then no template is touched, nothing is placed and no message
// is subscribed to. Without a world m_world is null and AddToWorld does nothing.
bool PhysicsSystemComponent::CreateObjects(KRMessageManager* messages, IPhysicsData* data,
                                           const EntityHandle& entity, int32_t kind,
                                           IPhysicsBodyService* bodies, IPhysicsVolumeService*,
                                           IPhysicsWorldAccess* world) {
    if (messages != nullptr) {
        m_messages = messages;
    }
    m_kind = kind;
    m_entity = entity;
    PhysicsWorld* physics = world != nullptr ? world->GetWorld() : nullptr;
    m_world = physics != nullptr ? physics->GetHavokWorld() : nullptr;
    // Has to be set before GetBodyContainer is called, which reads the container through it.
    m_data = KRIntrusivePointer<IPhysicsData>(data);
    IPhysicsBodyContainer* container = GetBodyContainer();
    if (container == nullptr) {
        return true;
    }
    if (IPhysicsRagdoll* ragdoll = container->GetRagdoll()) {
        m_ragdoll = KRIntrusivePointer<IPhysicsRagdoll>(ragdoll);
        for (int32_t i = 0; i < ragdoll->GetJointCount(); ++i) {
            if (Constraint* joint = ragdoll->GetJoint(i)) {
                joint->SetTimeOfImpact(true);
                // Only joints of the ragdoll kind get this friction; the others keep their own.
                if (joint->GetDesc().kind == JointKind::Ragdoll) {
                    joint->SetFriction(kSystemRagdollFriction);
                }
            }
        }
        // Room for the pose that SyncEntityFromPhysics reads back. A negative count is raised to
        // 0, as the cast would otherwise make it enormous.
        m_bones.resize(static_cast<size_t>(std::max(ragdoll->GetBoneCount(), 0)));
    } else {
        // Fixed bodies stay out of the system, and so do the joints that name one.
        m_system = PhysRef<PhysicsSystem>(new PhysicsSystem());
        for (int32_t i = 0; i < container->GetBodyCount(); ++i) {
            PhysicsBody* body = container->GetBody(i);
            if (body != nullptr && !IsSystemFixed(*body)) {
                m_system->AddBody(PhysRef<PhysicsBody>(body));
            }
        }
        const auto inSystem = [&](const PhysicsBody* body) {
            const auto& list = m_system->GetBodies();
            return std::any_of(list.begin(), list.end(),
                               [body](const auto& held) { return held.Get() == body; });
        };
        for (int32_t i = 0; i < container->GetJointCount(); ++i) {
            Constraint* joint = container->GetJoint(i);
            // A joint with no second body needs only its first in the system. A joint with no
            // first body is left out, because the system holds no null entry to match it.
            if (joint != nullptr && inSystem(joint->GetDesc().first.Get()) &&
                (!joint->GetDesc().second || inSystem(joint->GetDesc().second.Get()))) {
                m_system->AddConstraint(PhysRef<Constraint>(joint));
            }
        }
    }
    PrepareTemplates();
    HandOverTaggedBodies(bodies);
    const Entity* owner = m_entity.Get();
    // PrepareBody multiplies each body's place by this matrix, so it must hold the entity's
    // placement before any body is prepared.
    m_transform = owner != nullptr ? owner->GetWorldMatrix() : Matrix44();
    PlaceBodies();
    m_savedPositions.assign(m_bodies.size(), Vec3{});
    // OnMessage answers these two messages by changing the filter of the whole set. With no
    // manager or an entity id of 0 nothing is subscribed.
    const uint32_t guid = static_cast<uint32_t>(m_entity.GetId());
    if (m_messages != nullptr && guid != 0) {
        m_messages->SubscribeTarget(static_cast<int32_t>(guid),
                                    MsgType::DisableFoodandAnimalCollision, this);
        m_messages->SubscribeTarget(static_cast<int32_t>(guid),
                                    MsgType::EnableFoodandAnimalCollision, this);
    }
    return true;
}

// The template bodies are shared by every entity of the model: what is written here is the
// same for all of them and leaves values already present alone.
void PhysicsSystemComponent::PrepareTemplates() {
    std::vector<PhysicsBody*> list;
    if (m_ragdoll != nullptr) {
        for (int32_t i = 0; i < m_ragdoll->GetBodyCount(); ++i) {
            list.push_back(m_ragdoll->GetBody(i));
        }
    } else if (IPhysicsBodyContainer* container = GetBodyContainer()) {
        for (int32_t i = 0; i < container->GetBodyCount(); ++i) {
            list.push_back(container->GetBody(i));
        }
    }
    // Counts the whole list, fixed and null entries included: a model of one fixed and three
    // moving bodies puts 4 in each moving mark.
    const int32_t count = static_cast<int32_t>(list.size());
    for (PhysicsBody* body : list) {
        if (body == nullptr) {
            continue;
        }
        body->SetDeactivationAllowed(false);
        // Fixed bodies stop at their mark; the speed limit, continuous collision and volume are
        // for bodies that move.
        if (IsSystemFixed(*body)) {
            if (!body->HasProperty(BodyKey::kFixedMark)) {
                body->SetPropertyFloat(BodyKey::kFixedMark, kFixedMarkValue);
            }
            continue;
        }
        body->SetMaxLinearVelocity(kMaxLinearVelocity);
        body->SetContinuous(true);
        if (!body->HasProperty(BodyKey::kMovingMark)) {
            body->SetPropertyInt(BodyKey::kMovingMark, count);
        }
        if (!body->HasProperty(kBodyKeyVolume)) {
            body->SetPropertyFloat(kBodyKeyVolume, ShapeEnclosedVolume(body->GetShape()));
        }
    }
}

void PhysicsSystemComponent::HandOverTaggedBodies(IPhysicsBodyService* bodies) {
    IPhysicsBodyContainer* container = GetBodyContainer();
    if (bodies == nullptr || container == nullptr) {
        return;
    }
    for (int32_t t = 0; t < container->GetTagCount(); ++t) {
        const PhysicsModelTag tag = container->GetTag(t);
        if (tag.key != kPhysicsTagAnchor) {
            continue;
        }
        // The service simulates what it is given: a clone, never the shared template.
        PhysicsBody* model = tag.bodyIndex >= 0 && tag.bodyIndex < container->GetBodyCount()
                                 ? container->GetBody(tag.bodyIndex)
                                 : nullptr;
        if (model != nullptr) {
            PhysRef<PhysicsBody> clone = model->Clone();
            if (clone) {
                // The local reference ends with this block, so a service that keeps the clone has
                // to hold a reference of its own.
                bodies->AddObjectBody(clone.Get(), nullptr, m_entity);
            }
        }
        // Only the first anchor tag counts, even when its index names no body.
        return;
    }
}

// Replaces the set, and a null ragdoll leaves it empty. Call it while out of the world:
// RemoveFromWorld acts on whatever ragdoll or system is current, so it could no longer take out
// one that was swapped away.
void PhysicsSystemComponent::UseRagdoll(KRIntrusivePointer<IPhysicsRagdoll> ragdoll) {
    m_ragdoll = std::move(ragdoll);
    m_system.Reset();
    m_bodies.clear();
    if (m_ragdoll == nullptr) {
        return;
    }
    for (int32_t i = 0; i < m_ragdoll->GetBodyCount(); ++i) {
        if (PhysicsBody* body = m_ragdoll->GetBody(i)) {
            m_bodies.emplace_back(body);
        }
    }
    m_bones.resize(static_cast<size_t>(std::max(m_ragdoll->GetBoneCount(), 0)));
}

// Copies the system's body list, so bodies added to the system later do not appear in m_bodies. A
// ragdoll already set stays, and AddToWorld and RemoveFromWorld prefer it to the system.
void PhysicsSystemComponent::UseSystem(PhysRef<PhysicsSystem> system) {
    m_system = std::move(system);
    m_bodies = m_system ? m_system->GetBodies() : std::vector<PhysRef<PhysicsBody>>();
}

void PhysicsSystemComponent::PrepareBodies(IPhysicsSystemGroupSource* groupSource, uint32_t value) {
    // Fetched once before the loop, so that the whole set shares one group.
    const uint32_t group =
        groupSource != nullptr ? groupSource->GetSystemGroup() : NewPhysicsSystemGroup();
    for (const auto& body : m_bodies) {
        PrepareBody(*body, group, value);
    }
}

// To be run once for each placement: the transform is multiplied by the entity's matrix and the
// inertia by kInertiaFactor, and a second run would apply both again.
void PhysicsSystemComponent::PrepareBody(PhysicsBody& body, uint32_t group, uint32_t value) {
    if (!IsSystemFixed(body)) {
        body.SetMass(std::max(body.GetMass(), kMinimumMass));
        // Only the group changes; the layer is taken from the word the body already has.
        body.SetCollisionFilterInfo(amv::physics::MakeFilterInfo(
            amv::physics::LayerOf(body.GetCollisionFilterInfo()), group));
    }
    Matrix44 placed;
    // Takes the body from its place in the model to the world. With an unturned entity at x = 10
    // and scale 2, a body at x = 1 lands at x = 12; the offset is scaled, but TransformFromMatrix
    // keeps the scale out of the rotation.
    MatrixFromTransform(body.GetTransform()).Multiply(m_transform, placed);
    body.SetTransform(TransformFromMatrix(placed));
    const Vec3 inertia = body.GetLocalInertia();
    body.SetLocalInertia(inertia * kInertiaFactor);
    // A value of 0 means no list, and a number already on the body is kept.
    if (value != 0 && !body.HasProperty(BodyKey::kBodyList)) {
        body.SetProperty(BodyKey::kBodyList, value);
    }
    m_savedMotion.angularVelocity = body.GetAngularVelocity();
    m_savedMotion.inverseInertia = body.GetInverseInertia();
    m_savedMotion.friction = body.GetFriction();
    m_savedMotion.angularDamping = body.GetAngularDamping();
    // Read after the scaling above, so what Restore writes is the inertia with kInertiaFactor
    // applied, not the template's.
    m_savedMotion.inertia = body.GetLocalInertia();
    m_savedMotion.saved = true;
}

// The mode is ignored. When both are set, the ragdoll goes in and the system does not.
void PhysicsSystemComponent::AddToWorld(int32_t) {
    if (m_inWorld || m_world == nullptr) {
        return;
    }
    if (m_ragdoll != nullptr) {
        m_ragdoll->AddToWorld(*m_world, true);
    } else if (m_system) {
        m_system->AddToWorld(*m_world);
    }
    m_inWorld = true;
}

void PhysicsSystemComponent::RemoveFromWorld() {
    // These run even when the set is not in the world, so registrations and anti-gravity made
    // before an AddToWorld are dropped as well.
    UnregisterAll();
    LeaveAntiGravity();
    if (m_inWorld && m_world != nullptr) {
        if (m_ragdoll != nullptr) {
            m_ragdoll->RemoveFromWorld();
        } else if (m_system) {
            m_system->RemoveFromWorld(*m_world);
        }
    }
    m_inWorld = false;
}

// The whole set leaves the world, unlike PhysicsComponent, whose disabled bodies follow the
// entity. AddToWorld brings the bodies back, but not the registrations or anti-gravity actions
// dropped on the way out.
void PhysicsSystemComponent::Disable() {
    RemoveFromWorld();
}

void PhysicsSystemComponent::SyncEntityFromPhysics() {
    // Skips one update in full, including the restore countdown and the update count, then clears
    // itself.
    if (m_skipSync) {
        m_skipSync = false;
        return;
    }
    if (m_ragdoll != nullptr) {
        SetEntityFromRoot();
        m_ragdoll->GetPose(m_bones);
    }
    // The counter moves only while a restore is requested. With a limit of N, N syncs pass and the
    // next one restores.
    if (m_restoreRequested && ++m_restoreFrames > kRestoreFrames) {
        Restore();
        m_restoreRequested = false;
        m_restoreFrames = 0;
    }
    ++m_updateCount;
    PerFrameHook();
}

void PhysicsSystemComponent::SetEntityFromRoot() {
    Entity* entity = m_entity.Get();
    PhysicsBody* root = m_ragdoll != nullptr ? m_ragdoll->GetRootBody() : nullptr;
    if (entity == nullptr || root == nullptr) {
        return;
    }
    const Vec3 at = root->GetPosition();
    // Only the position follows the root body; the entity's rotation is not written.
    entity->SetPosition(at.x, at.y, at.z);
}

void PhysicsSystemComponent::Restore() {
    // Until PrepareBody has filled the record there is nothing to write back, and its defaults
    // must not reach the bodies.
    if (!m_savedMotion.saved) {
        return;
    }
    for (const auto& body : m_bodies) {
        body->Activate();
        body->SetAngularVelocity(m_savedMotion.angularVelocity);
        body->SetInverseInertia(m_savedMotion.inverseInertia);
        body->SetFriction(m_savedMotion.friction);
        body->SetAngularDamping(m_savedMotion.angularDamping);
        body->SetLocalInertia(m_savedMotion.inertia);
    }
}

void PhysicsSystemComponent::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::DisableFoodandAnimalCollision) {
        SetWholeFilter(kSystemFilterAllExceptAnimal);
    } else if (message->GetTypeId() == MsgType::EnableFoodandAnimalCollision) {
        SetWholeFilter(kSystemFilterGameObject);
    }
}

// The whole word goes: the system group with the layer.
void PhysicsSystemComponent::SetWholeFilter(uint32_t info) {
    for (const auto& body : m_bodies) {
        body->SetCollisionFilterInfo(info);
        // Only a body that is in the world has its collisions refreshed; one outside just carries
        // the new word.
        if (m_world != nullptr && m_world->Contains(*body)) {
            m_world->UpdateCollisionFilter(*body);
        }
    }
}

// An impulse of change times mass gives every non-fixed body the same change of velocity, heavy or
// light: for mass 5 and a change of 2 the impulse is 10, and 10 / 5 is 2 again. Here the vector is
// a real velocity change, where PhysicsComponent reads a damping from its x.
void PhysicsSystemComponent::ApplyVelocityChange(const Vector3& change) {
    for (const auto& body : m_bodies) {
        if (!IsSystemFixed(*body)) {
            body->Activate();
            body->ApplyLinearImpulse(ToVec3(change) * body->GetMass());
        }
    }
}

// A plain mean over the bodies, not weighted by mass, and fixed ones count in the divisor: speeds
// of 3 and 0 along one axis give 1.5. An empty set gives the default vector instead of a division
// by zero.
Vector3 PhysicsSystemComponent::AverageLinearVelocity() const {
    Vec3 sum;
    for (const auto& body : m_bodies) {
        sum = sum + body->GetLinearVelocity();
    }
    return m_bodies.empty() ? Vector3() : ToVector3(sum * (1.0f / float(m_bodies.size())));
}

Vector3 PhysicsSystemComponent::AverageAngularVelocity() const {
    Vec3 sum;
    for (const auto& body : m_bodies) {
        sum = sum + body->GetAngularVelocity();
    }
    return m_bodies.empty() ? Vector3() : ToVector3(sum * (1.0f / float(m_bodies.size())));
}

// Shifts every body by the same offset without testing for obstacles, so their places relative to
// each other hold and the joints are not stretched. Moving bodies lose their velocity.
void PhysicsSystemComponent::MoveBy(const Vector3& offset) {
    const Vec3 delta = ToVec3(offset);
    for (const auto& body : m_bodies) {
        const Transform was = body->GetTransform();
        body->SetTransform(Transform{was.rotation, was.position + delta});
        if (!IsSystemFixed(*body)) {
            body->SetLinearVelocity(Vec3{});
            body->SetAngularVelocity(Vec3{});
        }
    }
}

bool PhysicsSystemComponent::TryMoveBy(const Vector3& offset) {
    // The plain pointers are only for this call; m_bodies keeps the bodies alive meanwhile.
    std::vector<PhysicsBody*> list;
    list.reserve(m_bodies.size());
    for (const auto& body : m_bodies) {
        list.push_back(body.Get());
    }
    return TryMoveBodiesBy(m_world, list.data(), list.size(), ToVec3(offset));
}

// Picks the non-fixed body whose centre of mass lies furthest along world x, so the answer can
// change as the set moves. On a tie the earlier one stays: for x of 1, 4 and 4 it is the second.
// Null when there is no moving body.
PhysicsBody* PhysicsSystemComponent::ReferenceBody() {
    PhysicsBody* best = nullptr;
    for (const auto& body : m_bodies) {
        if (IsSystemFixed(*body)) {
            continue;
        }
        if (best == nullptr || body->GetCentreOfMassWorld().x > best->GetCentreOfMassWorld().x) {
            best = body.Get();
        }
    }
    return best;
}

void PhysicsSystemComponent::AddToAntiGravity(IPhysicsAntiGravityAction* action) {
    if (action == nullptr) {
        return;
    }
    for (const auto& body : m_bodies) {
        if (!IsSystemFixed(*body)) {
            action->AddBody(*body);
        }
    }
    // Remembered once however often it is added, so that LeaveAntiGravity can find it and take the
    // bodies out again.
    if (std::find(m_antiGravity.begin(), m_antiGravity.end(), action) == m_antiGravity.end()) {
        m_antiGravity.push_back(action);
    }
}

void PhysicsSystemComponent::RemoveFromAntiGravity(IPhysicsAntiGravityAction* action) {
    // An action that was never added, null included, is not in the list and is left alone.
    auto found = std::find(m_antiGravity.begin(), m_antiGravity.end(), action);
    if (found == m_antiGravity.end()) {
        return;
    }
    m_antiGravity.erase(found);
    for (const auto& body : m_bodies) {
        if (!IsSystemFixed(*body)) {
            action->RemoveBody(*body);
        }
    }
}

void PhysicsSystemComponent::LeaveAntiGravity() {
    // Ends because each call erases the action it is given from the list.
    while (!m_antiGravity.empty()) {
        RemoveFromAntiGravity(m_antiGravity.back());
    }
}

// The target is kept as a plain pointer until UnregisterFrom or UnregisterAll drops it, so it must
// stay alive that long.
void PhysicsSystemComponent::RegisterObjects(IPhysicsRegistrationTarget& target) {
    if (std::find(m_targets.begin(), m_targets.end(), &target) == m_targets.end()) {
        m_targets.push_back(&target);
    }
    target.RegisterObject(&m_mover);
}

void PhysicsSystemComponent::UnregisterFrom(IPhysicsRegistrationTarget& target) {
    std::erase(m_targets, &target);
    target.UnregisterComponent(this);
}

void PhysicsSystemComponent::UnregisterAll() {
    while (!m_targets.empty()) {
        IPhysicsRegistrationTarget* target = m_targets.back();
        // Taken off the list before the call, so that a target calling back into UnregisterFrom no
        // longer finds itself there, and the loop always gets shorter.
        m_targets.pop_back();
        target->UnregisterComponent(this);
    }
}

void PhysicsSystemComponent::SetPoseSource(IPhysicsPoseSource* source) {
    if (IPhysicsBodyContainer* container = GetBodyContainer()) {
        // Set on the model's container, not on this component, so everything that uses the same
        // container gets the same source.
        container->SetPoseSource(source);
    }
}

uint32_t PhysicsSystemComponent::GetDataValue() const {
    return m_data != nullptr ? m_data->GetDataValue() : 0;
}

IPhysicsBodyContainer* PhysicsSystemComponent::GetBodyContainer() const {
    return m_data != nullptr ? m_data->GetBodyContainer() : nullptr;
}

const void* PhysicsSystemComponent::GetDataArea() const {
    return m_data != nullptr ? m_data->GetDataArea() : nullptr;
}

bool PhysicsSystemComponent::GetNodeTransform(const StringToken& name, Matrix44& transform) {
    return GetModelNodeTransform(GetBodyContainer(), m_entity.Get(), name, transform);
}

// The model's own volume: the entity's matrix plays no part, so scaling the entity does not change
// the answer.
float PhysicsSystemComponent::MeasureSize() const {
    const IPhysicsBodyContainer* container = GetBodyContainer();
    return container != nullptr ? container->GetTotalVolume() : 0.0f;
}

bool PhysicsSystemComponent::GetBoundingBox(AABox& box) const {
    return GetModelBoundingBox(GetBodyContainer(), m_entity.Get(), box);
}
