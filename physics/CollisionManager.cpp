/*
 * Turns the physics world's contact events into game messages and builds its layer filter. Trigger
 * contacts are rejected as collisions and reported as TriggerHit; both they and processed contacts
 * then pass the kill plane check before SendCollisionDetected. A body touching a kill plane has
 * its owner put in the graveyard, and no CollisionDetected follows. The manager registers itself
 * with the world while it lives.
 */
#include "physics/CollisionManager.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "physics/PhysicsWorld.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ListPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"

#include <bit>
#include <cmath>

namespace {

const StringToken kKeyCollisionMatrix("CollisionMatrix");
const StringToken kKeyEntity("Entity");
const StringToken kKeyRigidBodyName("RigidBodyName");
const StringToken kKeyVelocity("Velocity");

constexpr uint8_t kFlagTrigger = 1u << 2;
constexpr float kImpactSpeed = 1.0f;
constexpr float kSlideThreshold = 0.05f;

// Gives null for a missing key, an empty holder or a value of another type. The pointer refers to
// the property's own list, so it is good only while that value exists.
const std::vector<int32_t>* FindIntList(const IKRPropertyContainer& map, const StringToken& key) {
    KRPropertyValueRef* holder = map.Find(key);
    if (holder == nullptr || holder->GetValue() == nullptr) {
        return nullptr;
    }
    const auto* list = dynamic_cast<const IntListPropertyValue*>(holder->GetValue());
    return list != nullptr ? &list->Payload() : nullptr;
}

// The record's derived field carries the body's mass here.
void FillBody(CollisionBodyRecord& record, const PhysicsBody& body) {
    record.bodyValue = body.GetUid();
    const amv::physics::Vec3 v = body.GetLinearVelocity();
    record.motion[0] = v.x;
    record.motion[1] = v.y;
    record.motion[2] = v.z;
    record.derived = body.GetMass();
}

} // namespace

TriggerHitReporter::TriggerHitReporter(KRMessageManager* messages)
    : m_messages(messages), m_payload(new KRPropertyMap()) {}

// One payload map serves all reports: the same three keys are overwritten before each send.
void TriggerHitReporter::Report(uint32_t target, const EntityHandle& other, const StringToken& name,
                                const Vector3& velocity) {
    if (m_messages == nullptr) {
        return;
    }
    KRPropertyMap::SetEntityValue(*m_payload, kKeyEntity, other.Get());
    KRPropertyMap::SetStringToken(*m_payload, kKeyRigidBodyName, name);
    KRPropertyMap::SetVector3(*m_payload, kKeyVelocity, velocity);
    KRPropertyMapMessage message(MsgType::TriggerHit, m_payload.Get());
    m_messages->SendToTarget(static_cast<int32_t>(target), &message);
}

// The world gets a bare pointer to this manager and must outlive it, since the destructor calls
// back to unregister.
KRHavokCollisionManager::KRHavokCollisionManager(KRMessageManager* messages,
                                                 IEntityResolver* registry,
                                                 IEntityGraveyard* graveyard,
                                                 amv::physics::World* world,
                                                 const IKRPropertyContainer* collisionLayers)
    : m_messages(messages), m_registry(registry), m_graveyard(graveyard), m_world(world),
      m_reporter(messages) {
    if (m_world != nullptr) {
        m_world->AddContactListener(this);
    }
    BuildCollisionFilter(collisionLayers);
}

KRHavokCollisionManager::~KRHavokCollisionManager() {
    if (m_world != nullptr) {
        m_world->RemoveContactListener(this);
    }
}

// Reads the matrix as the upper triangle of layers 1 to 31, diagonal included: 31 * 32 / 2 = 496
// entries. A zero turns a pair off; pairs past the end of a short list are left as the filter's
// defaults.
void KRHavokCollisionManager::BuildCollisionFilter(const IKRPropertyContainer* collisionLayers) {
    amv::physics::CollisionFilter filter;
    const std::vector<int32_t>* matrix =
        collisionLayers != nullptr ? FindIntList(*collisionLayers, kKeyCollisionMatrix) : nullptr;
    if (matrix == nullptr) {
        ReportPropertyError("CollisionMatrix is missing; every layer pair collides");
    } else if (matrix->size() < static_cast<size_t>(kCollisionMatrixEntries)) {
        ReportPropertyError("CollisionMatrix has %zu of 496 entries; the missing pairs collide",
                            matrix->size());
    }
    if (matrix != nullptr) {
        const auto count = static_cast<int32_t>(
            std::min(matrix->size(), static_cast<size_t>(kCollisionMatrixEntries)));
        int32_t index = 0;
        for (int32_t j = 1; j <= 31 && index < count; ++j) {
            // The index runs on across rows: (1,1) is 0, (1,31) is 30 and (2,2) is 31.
            for (int32_t k = j; k <= 31 && index < count; ++k, ++index) {
                if ((*matrix)[static_cast<size_t>(index)] == 0) {
                    filter.DisableCollisionsBetween(static_cast<uint32_t>(j),
                                                    static_cast<uint32_t>(k));
                }
            }
        }
    }
    // The filter is set even when the matrix is missing, so the world then gets the default one.
    if (m_world != nullptr) {
        m_world->SetCollisionFilter(filter);
    }
}

// True means the contact is used up and the caller sends no CollisionDetected. The whole filter
// info is compared, so a body with further bits set beside the layer number doesn't match.
bool KRHavokCollisionManager::HandleKillPlane(PhysicsBody& a, PhysicsBody& b) {
    if (a.GetCollisionFilterInfo() == static_cast<uint32_t>(kLayerKillPlane)) {
        OnKillPlane(b);
        return true;
    }
    if (b.GetCollisionFilterInfo() == static_cast<uint32_t>(kLayerKillPlane)) {
        OnKillPlane(a);
        return true;
    }
    return false;
}

void KRHavokCollisionManager::OnContactProcessed(const amv::physics::ContactPairEvent& event) {
    // The kill plane is tested first, so it works even for an event without contact points.
    if (HandleKillPlane(event.first, event.second) || event.pointCount < 1) {
        return;
    }
    // Only the first point is reported, with the relative speed of the two bodies at that point.
    const amv::physics::ContactPoint& point = event.points[0];
    const amv::physics::Vec3 relative = event.first.GetPointVelocity(point.position) -
                                        event.second.GetPointVelocity(point.position);
    SendCollisionDetected(event.first, event.second, ToVector3(point.position),
                          ToVector3(point.normal), relative.Length(), false);
}

void KRHavokCollisionManager::OnContactPointAdded(amv::physics::ContactPointEvent& event) {
    PhysicsBody* trigger = nullptr;
    PhysicsBody* other = nullptr;
    // When both bodies are triggers, the first one is taken as the trigger.
    if (event.first.HasProperty(BodyKey::kTrigger)) {
        trigger = &event.first;
        other = &event.second;
    } else if (event.second.HasProperty(BodyKey::kTrigger)) {
        trigger = &event.second;
        other = &event.first;
    } else {
        return;
    }
    // Keeps the contact from acting as a solid collision, whatever the messages below lead to.
    event.reject = true;
    // TriggerHit goes out before the kill plane check, so a trigger touching a kill plane still
    // reports. The velocity is the other body's relative to the trigger.
    m_reporter.Report(GetBodyOwnerGuid(*trigger), GetBodyOwnerHandle(other, m_registry),
                      StringToken(trigger->GetName().c_str()),
                      ToVector3(other->GetLinearVelocity() - trigger->GetLinearVelocity()));
    if (!HandleKillPlane(event.first, event.second)) {
        SendCollisionDetected(event.first, event.second, ToVector3(event.point.position),
                              ToVector3(event.point.normal), event.projectedVelocity, true);
    }
}

// Gives 0 for speeds over 1, otherwise 2 when the contact point moves along with the bodies'
// relative motion, else 1. Sliding at 0.5 gives a dot product of 0.25 and so 2; pure rolling has
// no relative speed at the contact point and gives 1.
int32_t KRHavokCollisionManager::ComputeContactKind(const PhysicsBody& a, const PhysicsBody& b,
                                                    const Vector3& position, float speed) {
    if (std::fabs(speed) > kImpactSpeed) {
        return 0;
    }
    const amv::physics::Vec3 at = ToVec3(position);
    const amv::physics::Vec3 pointRelative = a.GetPointVelocity(at) - b.GetPointVelocity(at);
    const amv::physics::Vec3 linearRelative = a.GetLinearVelocity() - b.GetLinearVelocity();
    return pointRelative.Dot(linearRelative) > kSlideThreshold ? 2 : 1;
}

void KRHavokCollisionManager::SendCollisionDetected(PhysicsBody& a, PhysicsBody& b,
                                                    const Vector3& position, const Vector3& normal,
                                                    float speed, bool fromTrigger) {
    if (m_messages == nullptr) {
        return;
    }
    const uint32_t guidA = GetBodyOwnerGuid(a);
    const uint32_t guidB = GetBodyOwnerGuid(b);
    // Bodies with the same owner GUID, such as parts of one entity, don't report hitting each
    // other.
    if (guidA == guidB) {
        return;
    }
    const int32_t soundA = a.GetPropertyInt(BodyKey::kSoundSurface);
    const int32_t soundB = b.GetPropertyInt(BodyKey::kSoundSurface);
    // A negative sound surface on either body suppresses the whole message, not just the sound.
    if (soundA < 0 || soundB < 0) {
        return;
    }
    TwoEntityMessage message(MsgType::CollisionDetected);
    message.SetFlags(fromTrigger ? kFlagTrigger : 0);
    CollisionBodyRecord& first = message.GetFirstBody();
    CollisionBodyRecord& second = message.GetSecondBody();
    FillBody(first, a);
    FillBody(second, b);
    message.SetContactVectors(position, normal);
    first.entity = GetBodyOwnerHandle(&a, m_registry);
    second.entity = GetBodyOwnerHandle(&b, m_registry);
    first.properties[0] = static_cast<uint32_t>(a.GetPropertyInt(BodyKey::kSurfaceType));
    first.properties[1] = static_cast<uint32_t>(soundA);
    second.properties[0] = static_cast<uint32_t>(b.GetPropertyInt(BodyKey::kSurfaceType));
    second.properties[1] = static_cast<uint32_t>(soundB);
    const float absSpeed = std::fabs(speed);
    message.SetExtraWord(0, static_cast<uint32_t>(ComputeContactKind(a, b, position, speed)));
    // The speed travels as the raw bits of a float, so a reader must cast the bits back rather
    // than convert the integer: 1.0 is stored as 0x3F800000.
    message.SetExtraWord(1, std::bit_cast<uint32_t>(absSpeed));
    m_messages->Send(&message);
}

// Does nothing when there is no graveyard or the owner no longer resolves.
void KRHavokCollisionManager::OnKillPlane(const PhysicsBody& body) {
    if (m_graveyard == nullptr) {
        return;
    }
    const EntityHandle owner = GetBodyOwnerHandle(&body, m_registry);
    if (Entity* entity = owner.Get()) {
        m_graveyard->PutInGraveyard(entity);
    }
}
