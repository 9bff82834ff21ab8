/*
 * Moves an animal as a character proxy and lets its ragdoll take over when messages ask for that.
 * On each step AdjustVelocity first follows the ragdoll or refits a climber's capsule, then
 * applies gravity or swimming; Integrate moves the proxy and AfterIntegrate settles the positions.
 * While tracking, FollowRagdoll places the model from the ragdoll's root through a relation
 * captured by BeginRagdollTracking, and m_trackedPosition carries the goal on to Integrate and
 * CheckSupport. The flags for proxy, collision, tracking and gravity are switched by OnMessage and
 * by a teleport in SyncPhysicsFromEntity.
 */
#include "physics/AnimalProxyBody.h"

#include "messages/EntityNameValueMessage.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsWorld.h"
#include "platform/physics/Constraint.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>

using amv::physics::PhysRef;
using amv::physics::Quat;
using amv::physics::RayHit;
using amv::physics::Shape;
using amv::physics::ShapeKind;
using amv::physics::Transform;
using amv::physics::Vec3;

namespace {

const StringToken kAnimalKeyIsSwimmer("IsSwimmer");
const StringToken kAnimalKeyIsClimber("IsClimber");
const StringToken kAnimalKeyBaseBone("ClimberBaseBoneName");
const StringToken kAnimalKeyHeadBone("ClimberHeadBoneName");
const StringToken kAnimalKeyJustTeleported("JustTeleported");
const StringToken kAnimalEventProxyOn("ProxyOn");
const StringToken kAnimalEventProxyOff("ProxyOff");
const StringToken kAnimalEventCollisionOn("CollisionOn");
const StringToken kAnimalEventCollisionOff("CollisionOff");
const StringToken kAnimalEventTrackOn("TrackRagdollOn");
const StringToken kAnimalEventTrackOff("TrackRagdollOff");
const StringToken kAnimalEventGravityOn("ApplyGravityOn");
const StringToken kAnimalEventGravityOff("ApplyGravityOff");

constexpr uint32_t kAnimalRagdollFilter = 19;
constexpr uint32_t kAnimalRagdollRayFilter = 3;
// The largest ratio allowed between the inertias of two jointed ragdoll bodies before SetUpRagdoll
// raises the smaller one.
constexpr float kAnimalInertiaFactor = 1.5f;
constexpr float kAnimalCapsuleSink = -0.05f;

// A null map and a missing key both read as false.
bool AnimalReadBool(const IKRPropertyContainer* map, const StringToken& key) {
    const bool* value = map != nullptr ? KRPropertyMap::FindValue<bool>(*map, key) : nullptr;
    return value != nullptr && *value;
}

StringToken AnimalReadToken(const IKRPropertyContainer* map, const StringToken& key,
                            const char* fallback) {
    const StringToken* value =
        map != nullptr ? KRPropertyMap::FindValue<StringToken>(*map, key) : nullptr;
    return value != nullptr ? *value : StringToken(fallback);
}

} // namespace

// ---------------------------------------------------------------------------------------------

ClimberCapsule::ClimberCapsule(const PhysRef<Shape>& start, IProxyBehavior* behavior,
                               int32_t baseBone, int32_t headBone)
    : m_startShape(start), m_behavior(behavior), m_baseBone(baseBone), m_headBone(headBone) {
    // The radius is taken over only from a capsule; with another start shape m_radius keeps its
    // initial value.
    if (m_startShape && m_startShape->GetKind() == ShapeKind::Capsule) {
        m_radius = m_startShape->GetRadius();
    }
}

// Refits the phantom to the animal's pose, or to the start capsule on a reset. A reset without a
// start capsule falls back to the pose. When a bone cannot be read or the capsule cannot be made,
// the phantom is left as it is.
void ClimberCapsule::Update(CharacterProxyBody& body, bool reset) {
    Vec3 ends[2];
    if (reset && m_startShape && m_startShape->GetKind() == ShapeKind::Capsule) {
        ends[0] = m_startShape->GetPoints()[0];
        ends[1] = m_startShape->GetPoints()[1];
    } else {
        Transform base;
        Transform head;
        if (m_behavior == nullptr || !m_behavior->GetPoseBone(m_baseBone, base) ||
            !m_behavior->GetPoseBone(m_headBone, head)) {
            return;
        }
        Vec3 second = base.position;
        // A base bone this close to the origin gives no usable direction and would make the
        // division below blow up, so straight up is taken instead.
        if (second.Length() < 0.01f) {
            second = Vec3{0.0f, 1.0f, 0.0f};
        }
        // The base end lies in the direction of the base bone but exactly one radius from the
        // origin, so the round end of the capsule touches the origin. With a radius of 0.3 and the
        // bone at (0, 0.8, 0.6), whose length is 1, the end is (0, 0.24, 0.18).
        ends[1] = second * (m_radius / second.Length());
        ends[0] = head.position;
    }
    PhysRef<Shape> capsule = Shape::MakeCapsule(ends[0], ends[1], m_radius);
    if (!capsule) {
        return;
    }
    // The new shape is remembered only once the body has accepted it, so m_extraShape keeps
    // referring to the last accepted capsule after a refusal.
    if (body.TryPhantomShape(capsule, kAnimalCapsuleSink)) {
        m_extraShape = capsule;
    }
}

// Turns the mover to the model's rotation at its present position, and takes the turn back if the
// capsule would then penetrate something.
void ClimberCapsule::AfterStep(CharacterProxyBody& body, const ProxyQsTransform& root) {
    amv::physics::CharacterMover* mover = body.GetProxy();
    if (mover == nullptr) {
        return;
    }
    const Transform before = mover->GetPhantom().GetTransform();
    mover->SetTransform(Transform{root.rotation, before.position});
    if (body.Penetrates(kAnimalCapsuleSink)) {
        mover->SetTransform(before);
    }
}

// ---------------------------------------------------------------------------------------------

SwimController::SwimController(PhysicsBody& phantom) {
    // These properties are how the controller and the phantom's buoyancy exchange data. Update
    // reads the floating fraction back on each call, so changing the property later changes the
    // level at which the animal floats.
    phantom.SetPropertyInt(ProxyKey::kBuoyancyRequested, 1);
    phantom.SetPropertyFloat(ProxyKey::kFloatingFraction, 0.6f);
    phantom.SetPropertyFloat(ProxyKey::kBuoyantAcceleration, 0.0f);
}

float SwimController::Update(Vector3& v, float dt, PhysicsBody& phantom, float h, float g) {
    if (!(h > 0.0f)) {
        // A flat box has no fraction to follow: the swim velocity stays as it was.
        v.y = m_velocity;
        return v.y;
    }
    const float f0 = phantom.GetPropertyFloat(ProxyKey::kFloatingFraction);
    float f = phantom.GetPropertyFloat(ProxyKey::kSubmergedFraction);
    float depth = -(h * f);
    const float target = -(h * f0);
    if (m_lastDepth > depth && m_velocity < 0.0f) {
        // Sinking deeper while moving down: the swimmer stops before it goes further.
        m_velocity = 0.0f;
    }
    // The measured depth is stored before the loop changes it, so the sinking test compares one
    // call's measurement with the next.
    m_lastDepth = depth;
    const float quarter = dt * 0.25f;
    // Four short steps instead of one keep the spring-like motion from overshooting; each one
    // estimates the depth and submerged fraction that the next one uses.
    for (int i = 0; i < 4; ++i) {
        const float e = target - depth;
        // The value 111 marks that there is no earlier error yet, so the first step has no
        // damping. Later the change in error since the last step, scaled by m_gain, is added to
        // the speed.
        const float damping = m_lastError == 111.0f ? 0.0f : (e - m_lastError) * m_gain / quarter;
        m_lastError = e;
        // Lift cancels gravity exactly when the submerged fraction equals f0. With g = -9.8, f0 =
        // 0.6 and f = 0.9, a is -9.8 + 14.7 = 4.9, upwards; with f = 0 it is the full -9.8. The
        // clamp limits the push of a deeply sunk body when f0 is small.
        const float a = f0 != 0.0f ? std::clamp(g - g * (f / f0), -30.0f, 30.0f) : 0.0f;
        m_velocity += a * quarter + damping;
        depth += m_velocity * quarter;
        f = depth <= 0.0f ? -depth / h : 0.0f;
    }
    v.y = m_velocity;
    return v.y;
}

// ---------------------------------------------------------------------------------------------

AnimalProxyBody::AnimalProxyBody(const CharacterProxySetup& setup) : CharacterProxyBody(setup) {
    // Without an entity the map is null, so both flags are false and the bone names take their
    // defaults.
    Entity* entity = GetEntityObject();
    const IKRPropertyContainer* map = entity != nullptr ? entity->GetPropertyMap() : nullptr;
    m_isSwimmer = AnimalReadBool(map, kAnimalKeyIsSwimmer);
    m_isClimber = AnimalReadBool(map, kAnimalKeyIsClimber);
    m_climberBaseBone = AnimalReadToken(map, kAnimalKeyBaseBone, "Pelvis");
    m_climberHeadBone = AnimalReadToken(map, kAnimalKeyHeadBone, "Head");
    SetUpRagdoll(entity != nullptr ? entity->GetGUID() : 0);
    if (m_isClimber && m_behavior != nullptr) {
        m_climberCapsule = std::make_unique<ClimberCapsule>(
            m_standShape, m_behavior, m_behavior->GetBoneIndex(m_climberBaseBone),
            m_behavior->GetBoneIndex(m_climberHeadBone));
    }
    // The swim controller is made only when the base class does not apply buoyancy itself, so that
    // two mechanisms do not drive the same vertical speed. It needs the phantom, as its
    // constructor writes properties there.
    if (m_isSwimmer && !m_applyBuoyancy && m_phantom) {
        m_swimController = std::make_unique<SwimController>(*m_phantom);
    }
}

AnimalProxyBody::~AnimalProxyBody() {
    m_climberCapsule.reset();
    m_swimController.reset();
}

void AnimalProxyBody::SetUpRagdoll(uint32_t entityId) {
    // An animal without a ragdoll simply never tracks one.
    m_ragdoll = m_behavior != nullptr ? m_behavior->GetRagdoll() : nullptr;
    if (m_ragdoll == nullptr) {
        return;
    }
    // Jointed neighbours' inertias are brought within the factor of each other, so that the
    // chain stays stable under the solver.
    for (int32_t i = 0; i < m_ragdoll->GetConstraintCount(); ++i) {
        amv::physics::Constraint* joint = m_ragdoll->GetConstraint(i);
        if (joint == nullptr) {
            continue;
        }
        PhysicsBody* a = joint->GetDesc().first.Get();
        PhysicsBody* b = joint->GetDesc().second.Get();
        // Bodies without mass are left out, and their partners with them.
        if (a != nullptr && b != nullptr && a->GetMass() > 0.0f && b->GetMass() > 0.0f) {
            // A body without a positive inertia is judged by its mass instead.
            const float ia = a->GetInertia() > 0.0f ? a->GetInertia() : a->GetMass();
            const float ib = b->GetInertia() > 0.0f ? b->GetInertia() : b->GetMass();
            // Only the smaller inertia is changed, and it is raised: with 6 against 2, the 2
            // becomes 6 / 1.5 = 4 and the 6 stays.
            if (ia > ib * kAnimalInertiaFactor) {
                b->SetInertia(ia / kAnimalInertiaFactor);
            } else if (ib > ia * kAnimalInertiaFactor) {
                a->SetInertia(ib / kAnimalInertiaFactor);
            }
        }
        joint->SetFriction(0.0f);
    }
    for (int32_t i = 0; i < m_ragdoll->GetBodyCount(); ++i) {
        PhysicsBody* body = m_ragdoll->GetBody(i);
        if (body == nullptr) {
            continue;
        }
        body->SetCollisionFilterInfo(kAnimalRagdollFilter);
        // The filter is set first, then the world is told to evaluate it again. A body outside a
        // world just keeps the new value.
        if (amv::physics::World* world = body->GetWorld()) {
            world->UpdateCollisionFilter(*body);
        }
        // An owner already written on the body is kept.
        if (!body->HasProperty(BodyKey::kOwnerGuid)) {
            body->SetPropertyInt(BodyKey::kOwnerGuid, static_cast<int32_t>(entityId));
        }
    }
}

// Gives a climber a capsule between its head and base bones in the reference pose; other animals,
// and climbers with a missing bone, get the base shape. The radius is the base bone's distance
// from the origin, so a base bone 0.5 above it gives a radius of 0.5 and a capsule that just
// reaches the origin, the same contact ClimberCapsule::Update keeps.
bool AnimalProxyBody::MakeProxyShape(const PhysicsBodyRecord& node, PhysRef<Shape>& out) {
    if (!m_isClimber || m_behavior == nullptr) {
        return MakeBaseProxyShape(node, out);
    }
    Transform head;
    Transform base;
    if (!m_behavior->GetReferenceBone(m_behavior->GetBoneIndex(m_climberHeadBone), head) ||
        !m_behavior->GetReferenceBone(m_behavior->GetBoneIndex(m_climberBaseBone), base)) {
        return MakeBaseProxyShape(node, out);
    }
    out = Shape::MakeCapsule(head.position, base.position, base.position.Length());
    return static_cast<bool>(out);
}

// Handles the named physics events addressed to this entity and returns at once. Everything else,
// including an unknown name or another entity's event, goes on to the base class.
void AnimalProxyBody::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::GamePhysics) {
        const auto* physics = dynamic_cast<EntityNameValueMessage*>(message);
        const Entity* self = GetEntityObject();
        if (physics != nullptr && self != nullptr && physics->GetEntity().Get() == self) {
            const StringToken& name = physics->GetName();
            if (name == kAnimalEventProxyOn) {
                // The proxy takes over again before tracking ends; ending it still puts the model
                // at the ragdoll's last place.
                SetProxyEnabled(true);
                SetTrackRagdoll(false);
                return;
            }
            if (name == kAnimalEventProxyOff) {
                SetProxyEnabled(false);
                return;
            }
            if (name == kAnimalEventCollisionOn) {
                // SetProxyEnabled(false) also sets m_collisionOff when there is a mover, so this
                // branch runs after ProxyOff as well as after CollisionOff.
                if (m_collisionOff) {
                    SetCollisionEnabled(true);
                    SetProxyEnabled(true);
                    SetTrackRagdoll(false);
                    m_gravityOn = true;
                }
                return;
            }
            if (name == kAnimalEventCollisionOff) {
                if (!m_collisionOff) {
                    SetProxyEnabled(false);
                    SetCollisionEnabled(false);
                    m_gravityOn = false;
                }
                return;
            }
            if (name == kAnimalEventTrackOn) {
                // A repeated event is ignored, because BeginRagdollTracking would capture the
                // relation anew in the middle of tracking.
                if (!m_trackingRagdoll && m_ragdoll != nullptr) {
                    m_trackingRagdoll = true;
                    BeginRagdollTracking();
                }
                return;
            }
            if (name == kAnimalEventTrackOff) {
                SetTrackRagdoll(false);
                SetProxyEnabled(true);
                return;
            }
            if (name == kAnimalEventGravityOn) {
                m_gravityOn = true;
                return;
            }
            if (name == kAnimalEventGravityOff) {
                m_gravityOn = false;
                return;
            }
        }
    }
    CharacterProxyBody::OnMessage(message);
}

void AnimalProxyBody::SetProxyEnabled(bool on) {
    // With no change, or no mover to configure, only the flag is stored and m_collisionOff is left
    // alone.
    if (on == m_proxyOn || !m_mover) {
        m_proxyOn = on;
        return;
    }
    m_proxyOn = on;
    amv::physics::CharacterMoverDesc desc = m_mover->GetDesc();
    // The present position goes into the description so that SetDesc leaves the mover where it is,
    // whatever position the description held.
    desc.position = m_mover->GetPosition();
    if (on) {
        if (desc.refreshManifoldInCheckSupport) {
            desc.refreshManifoldInCheckSupport = false;
            m_mover->SetDesc(desc);
        }
        m_collisionOff = false;
    } else {
        desc.refreshManifoldInCheckSupport = true;
        m_mover->SetDesc(desc);
        m_collisionOff = true;
    }
}

void AnimalProxyBody::SetCollisionEnabled(bool on) {
    // The flag changes even without a phantom; adding to or removing from the world needs one.
    m_collisionOff = !on;
    if (!m_phantom) {
        return;
    }
    if (on) {
        AddPhantom(*m_phantom);
    } else {
        RemovePhantom(*m_phantom);
    }
}

// Takes body 0 as the root. The scale is set to one because a body's transform carries none.
// Returns false, with out untouched, when there is no such body.
bool AnimalProxyBody::GetRagdollRoot(ProxyQsTransform& out) {
    PhysicsBody* root =
        m_ragdoll != nullptr && m_ragdoll->GetBodyCount() > 0 ? m_ragdoll->GetBody(0) : nullptr;
    if (root == nullptr) {
        return false;
    }
    const Transform t = root->GetTransform();
    out.translation = t.position;
    out.rotation = t.rotation;
    out.scale = Vec3{1.0f, 1.0f, 1.0f};
    return true;
}

bool AnimalProxyBody::GetRagdollRootPosition(Vec3& out) {
    ProxyQsTransform root;
    if (!GetRagdollRoot(root)) {
        return false;
    }
    out = root.translation;
    return true;
}

// Applies the relation captured by BeginRagdollTracking to the root's present transform. If the
// root was at (2, 1, 0) and the model at (2, 0, 0), both unturned, the offset is (0, -1, 0); a
// root now at (5, 3, 0) puts the model at (5, 2, 0).
ProxyQsTransform AnimalProxyBody::RelatedToRagdoll(const ProxyQsTransform& root) const {
    ProxyQsTransform m;
    m.translation = root.translation + ProxyMath::Rotate(root.rotation, m_ragdollOffset);
    m.rotation = ProxyMath::Normalised(ProxyMath::Multiply(root.rotation, m_ragdollRotation));
    m.scale = Vec3{root.scale.x * m_ragdollScaleRatio.x, root.scale.y * m_ragdollScaleRatio.y,
                   root.scale.z * m_ragdollScaleRatio.z};
    return m;
}

void AnimalProxyBody::BeginRagdollTracking() {
    ProxyQsTransform root;
    if (m_behavior == nullptr || !GetRagdollRoot(root)) {
        return;
    }
    const ProxyQsTransform m = m_behavior->GetWorldFromModel();
    m_trackedPosition = m.translation;
    // A climber gets a neutral relation, so its model takes the root's transform directly, and its
    // capsule goes back to the start shape.
    if (m_isClimber) {
        m_ragdollOffset = Vec3{};
        m_ragdollRotation = Quat{};
        m_ragdollScaleRatio = Vec3{1.0f, 1.0f, 1.0f};
        if (m_climberCapsule) {
            m_climberCapsule->Update(*this, true);
        }
    } else {
        // The offset and rotation are expressed in the root's own frame, so they turn along with
        // the root later on.
        const Quat inverse = ProxyMath::Inverse(root.rotation);
        m_ragdollOffset = ProxyMath::Rotate(inverse, m.translation - root.translation);
        m_ragdollRotation = ProxyMath::Normalised(ProxyMath::Multiply(inverse, m.rotation));
        const auto ratio = [](float a, float b) { return b != 0.0f ? a / b : 1.0f; };
        m_ragdollScaleRatio = Vec3{ratio(m.scale.x, root.scale.x), ratio(m.scale.y, root.scale.y),
                                   ratio(m.scale.z, root.scale.z)};
    }
    // Integrate blends in the previous velocity, so each tracking starts from rest.
    m_proxyOffVelocity = Vec3{};
}

void AnimalProxyBody::FollowRagdoll() {
    ProxyQsTransform root;
    if (m_behavior == nullptr || !GetRagdollRoot(root)) {
        return;
    }
    ProxyQsTransform m = RelatedToRagdoll(root);
    // Only the turn about the vertical axis is kept, so that an animal that is not a climber stays
    // upright however the ragdoll tumbles. A climber keeps the full rotation.
    if (!m_isClimber) {
        m.rotation = ProxyMath::TwistAboutY(m.rotation);
    }
    // Only the height follows the relation: the root's ground position is where the animal is.
    m.translation = Vec3{root.translation.x, m.translation.y, root.translation.z};
    m_behavior->SetWorldFromModel(m);
    m_trackedPosition = m.translation;
}

// Ending the tracking places the model once more from the ragdoll, here with the full relation and
// without the changes FollowRagdoll makes. Passing true sets just the flag; the relation has to
// come from BeginRagdollTracking.
void AnimalProxyBody::SetTrackRagdoll(bool on) {
    if (m_trackingRagdoll && !on && m_behavior != nullptr) {
        ProxyQsTransform root;
        if (GetRagdollRoot(root)) {
            m_behavior->SetWorldFromModel(RelatedToRagdoll(root));
        }
    }
    m_trackingRagdoll = on;
}

void AnimalProxyBody::SyncPhysicsFromEntity() {
    Entity* entity = GetEntityObject();
    // Read once before the base sync, so the steps before and after it act on the same answer.
    const bool justTeleported =
        entity != nullptr && AnimalReadBool(entity->GetPropertyMap(), kAnimalKeyJustTeleported);
    if (justTeleported) {
        // Tracking ends before the base sync because ending it writes the model's transform from
        // the ragdoll, which would otherwise overwrite what the sync sets for the new place.
        if (m_trackingRagdoll) {
            SetTrackRagdoll(false);
        } else if (m_collisionOff) {
            SetCollisionEnabled(true);
        }
    }
    CharacterProxyBody::SyncPhysicsFromEntity();
    // After a teleport the animal starts over as an ordinary proxy with gravity, whatever earlier
    // events had switched off.
    if (justTeleported) {
        m_gravityOn = true;
        if (!m_proxyOn) {
            SetProxyEnabled(true);
        }
    }
}

const Vector3& AnimalProxyBody::Step(const Vector3& requested, Vector3& velocity, float seconds) {
    return CharacterProxyBody::Step(requested, velocity, seconds);
}

void AnimalProxyBody::AdjustVelocity(Vector3& v, float dt) {
    if (m_isClimber) {
        if (m_trackingRagdoll) {
            FollowRagdoll();
        } else if (m_climberCapsule) {
            m_climberCapsule->Update(*this, false);
        }
        if (m_gravityOn) {
            CharacterProxyBody::AdjustVelocity(v, dt);
            // A climber resting on nearly level ground, within about 11 degrees, gets a small
            // downward speed so that it keeps pressing against the surface.
            if (std::fabs(v.y) < 0.00001f && m_surfaceNormal.y > 0.98f) {
                v.y = -0.25f;
            }
        }
        return;
    }
    if (m_trackingRagdoll) {
        FollowRagdoll();
    }
    // Remembered before gravity is added, for the swimming case below.
    const float entryVy = v.y;
    const bool swimmer = m_swimController != nullptr;
    if (swimmer && m_phantom) {
        m_swimming = m_phantom->GetPropertyInt(ProxyKey::kInWater) == 1;
    }
    if (m_gravityOn) {
        CharacterProxyBody::AdjustVelocity(v, dt);
    }
    if (swimmer && m_swimming) {
        const float gravityVy = v.y;
        v.y = entryVy;
        // The standard downward pull serves when there is no physics world to ask; only the
        // vertical part is used.
        float gravity[3] = {0.0f, -9.8f, 0.0f};
        if (m_physicsWorld != nullptr) {
            m_physicsWorld->GetGravity(gravity);
        }
        m_swimController->Update(v, dt, *m_phantom, PhantomBoxHeight(), gravity[1]);
        // If the controller ends at the very speed the step began with while the animal stands on
        // something, the speed with gravity is used instead.
        if (m_supported && v.y == entryVy) {
            v.y = gravityVy;
        }
    }
}

void AnimalProxyBody::Integrate(const Vector3& velocity, float dt) {
    if (m_proxyOn || !m_mover) {
        CharacterProxyBody::Integrate(velocity, dt);
        return;
    }
    const Vec3 at = m_mover->GetPosition();
    // Half the old velocity plus half of what would reach the tracked position in this step. From
    // rest, 1 unit away with dt = 0.1, the speed is 5 and the proxy covers 0.5 if nothing blocks
    // it. The velocity passed in is not used here, and dt must not be zero.
    m_proxyOffVelocity = m_proxyOffVelocity * 0.5f + (m_trackedPosition - at) * (0.5f / dt);
    CharacterProxyBody::Integrate(ToVector3(m_proxyOffVelocity), dt);
    // The goal becomes the place actually reached. Unless FollowRagdoll sets a new one, the next
    // pull is zero and the speed halves with each step.
    m_trackedPosition = m_mover->GetPosition();
    // Cleared so that the catching-up speed does not stay on the mover after this step.
    m_mover->SetLinearVelocity(Vec3{});
}

void AnimalProxyBody::AfterIntegrate() {
    // The climber's turn is tried first, so that the base class works with the final rotation.
    if (m_isClimber && m_climberCapsule && m_behavior != nullptr) {
        m_climberCapsule->AfterStep(*this, m_behavior->GetWorldFromModel());
    }
    if (m_proxyOn) {
        CharacterProxyBody::AfterIntegrate();
        return;
    }
    const Vec3 root =
        m_behavior != nullptr ? m_behavior->GetWorldFromModel().translation : m_trackedPosition;
    // The reported position lies midway between where the proxy got to and where the model stands:
    // heights of 1.0 and 1.2 give 1.1. Without a behavior both are the tracked position.
    m_newPosition = (m_trackedPosition + root) * 0.5f;
    m_storedPosition = m_trackedPosition;
}

void AnimalProxyBody::CheckSupport(bool& unsupported, bool& groundNear) {
    if (!m_trackingRagdoll) {
        CharacterProxyBody::CheckSupport(unsupported, groundNear);
        return;
    }
    // The proxy's own phantoms are no ground under the ragdoll.
    RayHit hit;
    // The cast starts half a unit above the tracked position, so ground level with it or slightly
    // higher is still found. While tracking, unsupported keeps the value the caller gave it.
    groundNear = CastDown(m_trackedPosition + Vec3{0.0f, 0.5f, 0.0f}, m_fallingDistanceThreshold,
                          hit, kAnimalRagdollRayFilter);
}
