/*
 * Carries a character proxy through one physics step. AdjustVelocity takes the requested velocity
 * and adds buoyancy, falling, ground snapping and the push away from overlapping animals, sending
 * water, fall and bump messages on the way. Integrate hands the result to the mover and reports
 * the triggers and slide surfaces it touched, and AfterIntegrate stores the solved position and
 * swim speed for the next step. Swimming may replace the phantom and its mover part-way through
 * AdjustVelocity, so the support and overlap queries come after that swap.
 */
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "physics/CharacterProxyBody.h"
#include "physics/PhysicsWorld.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>

using amv::physics::ClosestPoint;
using amv::physics::MoverContact;
using amv::physics::MoverPointCollector;
using amv::physics::PhysRef;
using amv::physics::RayHit;
using amv::physics::RayInput;
using amv::physics::Shape;
using amv::physics::ShapeKind;
using amv::physics::SupportInfo;
using amv::physics::SupportState;
using amv::physics::Transform;
using amv::physics::Vec3;

namespace {

const StringToken kStepKeyAnimalFlag("AnimalFlag");
const StringToken kStepKeyPhysicsSliding("PhysicsSliding");

constexpr float kStepSnapMoved = 0.001f;
constexpr float kStepSinkLimit = 0.007f;
// Serves both as a per-axis distance below which two points count as the same and as the margin at
// either end of the swim blend.
constexpr float kStepCoincident = 0.0055f;
constexpr uint32_t kStepTeleportFrames = 120;

// One entry per 10 degrees: 0 ahead (330 to 30), then 1 to 5 round in 60-degree steps.
constexpr int32_t kContactSectors[36] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3,
                                         3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 0, 0, 0};

} // namespace

// The angle is measured about +Y from the forward axis to the direction, both flattened.
int32_t ContactSectorOf(const Vec3& forward, const Vec3& direction) {
    const Vec3 a{forward.x, 0.0f, forward.z};
    const Vec3 b{direction.x, 0.0f, direction.z};
    // Facing +Z, a direction towards +X gives a positive angle and one towards -X a negative one,
    // which is then brought into 0 to 2 pi.
    float theta = std::atan2(a.z * b.x - a.x * b.z, a.Dot(b));
    if (theta < 0.0f) {
        theta += 6.2831853f;
    }
    // The table runs against the angle. Facing +Z, direction (1, 0, 1) has theta 45, so h is 315,
    // slot 31 and sector 5; direction (-1, 0, 1) has theta 315, so h is 45, slot 4 and sector 1.
    const float h = 360.0f - theta * 57.29578f;
    const auto slot = static_cast<int32_t>(std::floor(h / 10.0f));
    // Straight ahead gives h = 360 and slot 36, one past the table, so the slot is wrapped back to
    // 0.
    return kContactSectors[((slot % 36) + 36) % 36];
}

float CharacterProxyBody::ReadPhantomFloat(int32_t key) const {
    return m_phantom->GetPropertyFloat(key);
}

// Measures the shape's vertical extent in its own frame, adding each list child's offset. A
// capsule with ends at y 0.3 and 1.2 and radius 0.3 spans 0 to 1.5. An empty list gives 0, which
// ApplyBuoyancy handles separately.
float CharacterProxyBody::PhantomBoxHeight() const {
    const Shape& shape = m_phantom->GetShape();
    bool first = true;
    float low = 0.0f;
    float high = 0.0f;
    const auto take = [&](const Shape& part, const Vec3& offset) {
        const float r = part.GetRadius();
        float lo = 0.0f;
        float hi = 0.0f;
        switch (part.GetKind()) {
        case ShapeKind::Sphere:
            lo = -r;
            hi = r;
            break;
        case ShapeKind::Box:
            lo = -part.GetHalfExtents().y;
            hi = part.GetHalfExtents().y;
            break;
        case ShapeKind::Capsule:
            lo = std::min(part.GetPoints()[0].y, part.GetPoints()[1].y) - r;
            hi = std::max(part.GetPoints()[0].y, part.GetPoints()[1].y) + r;
            break;
        case ShapeKind::ConvexHull:
        case ShapeKind::TriangleMesh:
        case ShapeKind::List:
            for (size_t i = 0; i < part.GetPoints().size(); ++i) {
                lo = i == 0 ? part.GetPoints()[i].y : std::min(lo, part.GetPoints()[i].y);
                hi = i == 0 ? part.GetPoints()[i].y : std::max(hi, part.GetPoints()[i].y);
            }
            break;
        }
        // The first part seeds both limits. Starting from 0 instead would stretch a shape that
        // lies wholly above or below the origin.
        low = first ? lo + offset.y : std::min(low, lo + offset.y);
        high = first ? hi + offset.y : std::max(high, hi + offset.y);
        first = false;
    };
    if (shape.GetKind() == ShapeKind::List) {
        for (const auto& child : shape.GetChildren()) {
            take(*child.shape, child.transform.position);
        }
    } else {
        take(shape, Vec3{});
    }
    return high - low;
}

// Finds the nearest hit straight below a point. The out parameter is written only when the result
// is true, and hit.fraction is a share of length, not a distance.
bool CharacterProxyBody::CastDown(const Vec3& from, float length, RayHit& out,
                                  uint32_t filterInfo) const {
    amv::physics::World* world = GetHavokWorld();
    if (world == nullptr) {
        return false;
    }
    std::vector<RayHit> hits;
    world->CastRayAll(RayInput{from, from + Vec3{0.0f, -length, 0.0f}, filterInfo}, hits);
    bool found = false;
    for (const RayHit& hit : hits) {
        // The ray usually starts inside the proxy's own phantoms, so every hit is collected and
        // these two are passed over.
        if (hit.body == m_phantom.Get() || hit.body == m_bumpPhantom.Get()) {
            continue;
        }
        if (!found || hit.fraction < out.fraction) {
            out = hit;
            found = true;
        }
    }
    return found;
}

// Answers whether there is too little ground below to stand on: true when the ray under the body
// misses, or when a second ray under the chest does. Water, a lost entity or an unavailable
// ribcage transform gives false.
bool CharacterProxyBody::ShouldFall() {
    if (m_phantom->GetPropertyInt(ProxyKey::kInWater) == 1) {
        return false;
    }
    const Entity* entity = GetEntityObject();
    if (entity == nullptr) {
        return false;
    }
    const Matrix44& world = entity->GetWorldMatrix();
    const Vec3 origin{world.At(3, 0), world.At(3, 1), world.At(3, 2)};
    const Vec3 proxy = m_mover->GetPosition();
    RayHit hit;
    // The ray starts half a unit above the midpoint of proxy and entity heights. With both at y =
    // 10 it runs from 10.5 to 9.25, so ground up to 0.75 below still counts.
    if (!CastDown(Vec3{origin.x, (proxy.y + origin.y) * 0.5f + 0.5f, origin.z}, 1.25f, hit)) {
        return true;
    }
    if (SkipsChestProbe() || m_behavior == nullptr) {
        return false;
    }
    Matrix44 ribcage;
    if (!m_behavior->GetRibcageModelTransform(ribcage)) {
        return false;
    }
    Vector3 chest;
    // The ribcage's height is dropped, so the chest ray starts from the entity's base plane and
    // reaches as far below it as the first ray does when proxy and entity heights agree.
    world.TransformPoint(chest, Vector3(ribcage.At(3, 0), 0.0f, ribcage.At(3, 2)));
    return !CastDown(Vec3{chest.x, chest.y + 0.5f, chest.z}, 1.25f, hit);
}

// Turns the mover's support state into two flags. They are opposites except in the Unsupported
// case, where both can be true: no contact, yet ground within reach. AdjustVelocity uses that pair
// to snap down instead of falling.
void CharacterProxyBody::CheckSupport(bool& unsupported, bool& groundNear) {
    m_surfaceNormal = Vec3{0.0f, 1.0f, 0.0f};
    SupportInfo info;
    switch (m_mover->CheckSupport(Vec3{0.0f, -1.0f, 0.0f}, info)) {
    case SupportState::Supported:
        m_surfaceNormal = info.normal;
        // ShouldFall can also be true for a proxy that skips the chest probe; such a proxy trusts
        // the mover and stays supported.
        if (ShouldFall() && !SkipsChestProbe()) {
            unsupported = true;
            groundNear = false;
        } else {
            unsupported = false;
            groundNear = true;
        }
        break;
    case SupportState::Sliding: {
        RayHit hit;
        // The fraction is of a 0.1 ray, so the ground must lie within 0.01 of the mover's
        // position.
        const bool near = CastDown(m_mover->GetPosition(), 0.1f, hit) && hit.fraction < 0.1f;
        unsupported = !near;
        groundNear = near;
        break;
    }
    case SupportState::Unsupported:
        unsupported = true;
        groundNear = !ShouldFall();
        break;
    }
}

// Adds the floating velocity to v.y and decides whether the proxy is swimming. The water
// properties are read from the phantom, and the submerged fraction counts as 0 outside water.
void CharacterProxyBody::ApplyBuoyancy(Vector3& v, float dt, bool verticalInWater) {
    const bool inWater = m_phantom->GetPropertyInt(ProxyKey::kInWater) == 1;
    const float f = inWater ? ReadPhantomFloat(ProxyKey::kSubmergedFraction) : 0.0f;
    const float f0 = ReadPhantomFloat(ProxyKey::kFloatingFraction);
    // Nearly submerged, the proxy sinks no faster than 2; upward speed is left alone.
    if (f > 0.9f) {
        v.y = std::max(v.y, -2.0f);
    }
    const float rate = verticalInWater ? 2.0f * dt : dt;
    // The blend moves between 0 and 0.5 by dt, or by twice that during a vertical move. With dt at
    // 1/60 the full way takes about 30 steps, or 15 when doubled.
    m_swimBlend = std::clamp(m_swimBlend + (inWater ? rate : -rate), 0.0f, 0.5f);
    if (f >= 0.8f) {
        m_swimBlend = 0.5f;
    }
    // This must follow the jump to 0.5 above: over world height 1 the blend is zeroed even when
    // deeply submerged, which ends swimming.
    if (m_mover->GetPosition().y > 1.0f) {
        m_swimBlend = 0.0f;
    }
    // Between the two ends m_swimming keeps its last value, so it doesn't flicker while the blend
    // is under way.
    if (m_swimBlend <= kStepCoincident) {
        m_swimming = false;
    } else if (m_swimBlend >= 0.5f - kStepCoincident) {
        m_swimming = true;
    }
    if (!m_swimming || verticalInWater) {
        m_previousDepthError = 0.0f;
        m_buoyancyVelocity = 0.0f;
        return;
    }
    // Seeding the error with the current one makes the first pass's damping zero.
    m_previousDepthError = f - f0;
    const float h = PhantomBoxHeight();
    if (!(h > 0.0f)) {
        // A flat box has no fraction to follow: the buoyancy velocity stays as it was.
        v.y += m_buoyancyVelocity;
        return;
    }
    float world[3] = {0.0f, -9.8f, 0.0f};
    if (m_physicsWorld != nullptr) {
        m_physicsWorld->GetGravity(world);
    }
    const float g = world[1];
    const float quarter = dt * 0.25f;
    float u = m_buoyancyVelocity;
    float depth = -(h * f);
    float p = f;
    float q = f;
    // Four quarter steps keep the spring and its damping steadier than one full step would. Depth
    // is negative below the surface, so -depth / h turns it back into a submerged fraction.
    for (int i = 0; i < 4; ++i) {
        const float e = p - f0;
        // Sinking deeper raises the error and gives an upward kick, while rising gives a downward
        // one, so damping opposes the motion.
        const float damping = (e - m_previousDepthError) * 8.0f;
        m_previousDepthError = e;
        // Gravity and lift cancel when q equals f0. With g = -9.8 and f0 = 0.8, q = 0.4 gives -4.9
        // and q = 1 gives +2.45. A floating fraction of 0 gives no acceleration and avoids the
        // division.
        const float a = f0 != 0.0f ? std::clamp(g - g * (q / f0), -30.0f, 30.0f) : 0.0f;
        u = u + a * quarter + damping;
        depth += u * quarter;
        if (depth <= 0.0f) {
            p = -depth / h;
            q = p;
        } else {
            // Out of the water lift is gone and full gravity applies. Leaving p as it was makes
            // the next pass's damping zero.
            q = 0.0f;
        }
    }
    m_buoyancyVelocity = u;
    v.y += u;
}

// Makes the swimming capsule follow the root bone, and goes back to the stand shape afterwards.
// The first call takes the swimming path even on land, to record the capsule relative to the root.
void CharacterProxyBody::SwapSwimShape(bool verticalInWater) {
    PhysRef<Shape> next;
    if (m_swimming || verticalInWater || m_firstSwimShape) {
        Transform root;
        if (m_behavior == nullptr || m_standShape->GetKind() != ShapeKind::Capsule ||
            !m_behavior->GetPoseBone(0, root)) {
            return;
        }
        if (m_firstSwimShape) {
            // The stand capsule's ends in the root bone's frame.
            const auto inverse = ProxyMath::Inverse(root.rotation);
            for (int i = 0; i < 2; ++i) {
                m_swimEnds[i] = ProxyMath::Rotate(
                    inverse, m_standShape->GetPoints()[static_cast<size_t>(i)] - root.position);
            }
            m_swimRadius = m_standShape->GetRadius();
            m_firstSwimShape = false;
        }
        next = Shape::MakeCapsule(ProxyMath::Rotate(root.rotation, m_swimEnds[0]) + root.position,
                                  ProxyMath::Rotate(root.rotation, m_swimEnds[1]) + root.position,
                                  m_swimRadius);
    } else if (m_currentShape.Get() != m_standShape.Get()) {
        next = m_standShape;
    }
    if (!next) {
        return;
    }
    // The shape is recorded only once the phantom has taken it, so a refused return to the stand
    // shape is tried again on the next call.
    if (TryPhantomShape(next, -0.1f)) {
        m_currentShape = next;
    }
}

// Swaps the phantom for a clone with the new shape, tests it for penetration against the limit and
// swaps back on failure. Either way m_mover is recreated, so pointers to the earlier mover must
// not be kept across this call.
bool CharacterProxyBody::TryPhantomShape(const PhysRef<Shape>& next, float limit) {
    // The phantom takes the shape through a fresh body: bodies keep theirs for life.
    amv::physics::World* world = m_phantom->GetWorld();
    // Cloning comes before anything is removed, so a failed clone leaves the world and mover as
    // they were.
    PhysRef<PhysicsBody> swapped = m_phantom->Clone(next);
    if (world == nullptr || !swapped) {
        return false;
    }
    // This reference keeps the old body alive while it is out of the world, in case it has to go
    // back.
    const PhysRef<PhysicsBody> previous = m_phantom;
    // Order matters: the description is read from the old mover before it is replaced, and the old
    // phantom leaves the world before m_phantom is overwritten.
    const auto use = [&](const PhysRef<PhysicsBody>& in) {
        amv::physics::CharacterMoverDesc desc = m_mover->GetDesc();
        desc.position = in->GetPosition();
        world->RemoveBody(*m_phantom);
        world->AddBody(*in);
        m_mover = amv::physics::CharacterMover::Create(in, desc);
        AttachMover();
        m_phantom = in;
        m_body = in;
    };
    use(swapped);
    if (Penetrates(limit)) {
        use(previous);
        return false;
    }
    return true;
}

// Rebuilds m_shove from nothing on each call, using overlaps with other entities whose AnimalFlag
// is true. A missing map or flag counts as not an animal. AdjustVelocity scales the sum and adds
// it to the velocity.
void CharacterProxyBody::Shove() {
    m_shove = Vec3{};
    amv::physics::World* world = m_phantom->GetWorld();
    if (world == nullptr) {
        return;
    }
    std::vector<ClosestPoint> points;
    world->GetClosestPoints(*m_phantom, 0.0f, points);
    for (const ClosestPoint& point : points) {
        if (point.distance >= 0.0f || point.other == nullptr ||
            !point.other->HasProperty(BodyKey::kOwnerGuid)) {
            continue;
        }
        Entity* other = GetBodyOwnerHandle(point.other, m_registry).Get();
        if (other == nullptr || other == GetEntityObject() || !m_shoveEnabled) {
            continue;
        }
        const bool* animal =
            other->GetPropertyMap() != nullptr
                ? other->GetPropertyMap()->GetValueOrDefault<bool>(kStepKeyAnimalFlag, nullptr)
                : nullptr;
        if (animal == nullptr || !*animal) {
            continue;
        }
        const Vec3 at = point.other->GetPosition();
        // The push is horizontal and points from the other body to this proxy: stored x 2 against
        // body x 1.5 adds +0.5. Several closest points on one body add up.
        m_shove = m_shove + Vec3{m_storedPosition.x - at.x, 0.0f, m_storedPosition.z - at.z};
    }
}

// Tells each entity overlapping the bump phantom that this one touched it, and from which side.
// The message goes to that entity's GUID alone, with this proxy as the first party.
void CharacterProxyBody::ReportBumps() {
    amv::physics::World* world = m_bumpPhantom ? m_bumpPhantom->GetWorld() : nullptr;
    Entity* self = GetEntityObject();
    if (world == nullptr || m_movementDisabled || self == nullptr || m_messages == nullptr) {
        return;
    }
    std::vector<ClosestPoint> points;
    world->GetClosestPoints(*m_bumpPhantom, 0.0f, points);
    const Matrix44& frame = self->GetWorldMatrix();
    const Vec3 origin{frame.At(3, 0), frame.At(3, 1), frame.At(3, 2)};
    for (const ClosestPoint& point : points) {
        if (point.distance >= 0.0f || point.other == nullptr ||
            !point.other->HasProperty(BodyKey::kOwnerGuid)) {
            continue;
        }
        const EntityHandle otherHandle = GetBodyOwnerHandle(point.other, m_registry);
        Entity* other = otherHandle.Get();
        if (other == nullptr || other == self) {
            continue;
        }
        const Vec3 at = point.other->GetPosition();
        const Vec3 apart = at - origin;
        // Coincident origins give no direction to choose a sector from.
        if (std::fabs(apart.x) <= kStepCoincident && std::fabs(apart.y) <= kStepCoincident &&
            std::fabs(apart.z) <= kStepCoincident) {
            continue;
        }
        const int32_t sector = ContactSectorOf(Vec3{frame.At(2, 0), 0.0f, frame.At(2, 2)}, apart);
        TwoEntityMessage message(MsgType::CollisionDetected);
        message.SetFlags(CharacterProxyContactListener::kProxyFlag);
        CollisionBodyRecord& first = message.GetFirstBody();
        CollisionBodyRecord& second = message.GetSecondBody();
        first.entity = m_entity;
        second.entity = otherHandle;
        const Vec3 mine = m_mover->GetLinearVelocity();
        // Where the other body is a character's phantom, its mover holds the velocity to report;
        // otherwise the body's own is used.
        const amv::physics::CharacterMover* theirs =
            amv::physics::CharacterMover::FromPhantom(point.other);
        const Vec3 yours =
            theirs != nullptr ? theirs->GetLinearVelocity() : point.other->GetLinearVelocity();
        first.motion[0] = mine.x;
        first.motion[1] = mine.y;
        first.motion[2] = mine.z;
        second.motion[0] = yours.x;
        second.motion[1] = yours.y;
        second.motion[2] = yours.z;
        // The position is the other body's, not the touching point, and the normal is left zero;
        // the direction travels as the sector in extra word 2.
        message.SetContactVectors(ToVector3(at), Vector3());
        message.SetExtraWord(2, static_cast<uint32_t>(sector));
        m_messages->SendToTarget(static_cast<int32_t>(other->GetGUID()), &message);
    }
}

void CharacterProxyBody::AdjustVelocity(Vector3& v, float dt) {
    // Taken before buoyancy alters v.y, so it reflects the caller's request. The same goes for
    // requestedVy, which the landing test needs later.
    const bool verticalInWater = std::fabs(v.y) > 0.01f && m_applyBuoyancy;
    const float requestedVy = v.y;
    if (m_applyBuoyancy) {
        ApplyBuoyancy(v, dt, verticalInWater);
    }
    Vec3 root;
    if (m_trackingRagdoll && GetRagdollRootPosition(root)) {
        Vector3 surface;
        float depth = 0.0f;
        const bool found =
            m_water != nullptr && m_water->FindWaterSurface(ToVector3(root), surface, depth);
        // A surface point equal to the ragdoll root counts as no water found.
        const bool none = !found || (std::fabs(surface.x - root.x) <= kStepCoincident &&
                                     std::fabs(surface.y - root.y) <= kStepCoincident &&
                                     std::fabs(surface.z - root.z) <= kStepCoincident);
        SendToEntity(none || depth < 0.25f ? MsgType::EntityOutOfWater : MsgType::EntityInWater);
    } else if (m_phantom->HasProperty(ProxyKey::kInWater)) {
        SendToEntity(m_phantom->GetPropertyInt(ProxyKey::kInWater) == 1
                         ? MsgType::EntityInWater
                         : MsgType::EntityOutOfWater);
    }
    // Must come before Shove, ReportBumps and CheckSupport, which use the phantom and mover that
    // this call may replace.
    if (m_shapeSwappable && m_applyBuoyancy) {
        SwapSwimShape(verticalInWater);
    }
    Shove();
    if (!m_collisionOff || m_trackingRagdoll) {
        ReportBumps();
    }
    bool unsupported = false;
    bool groundNear = true;
    CheckSupport(unsupported, groundNear);
    m_supported = groundNear;
    const bool grounded = groundNear && !m_swimming;
    // Any axis more than 0.001 from the requested position counts as moved.
    const Vec3 now = m_transformNow.position;
    const bool moved = std::fabs(now.x - m_requestedPosition.x) > kStepSnapMoved ||
                       std::fabs(now.y - m_requestedPosition.y) > kStepSnapMoved ||
                       std::fabs(now.z - m_requestedPosition.z) > kStepSnapMoved;
    if (unsupported && !verticalInWater) {
        // A proxy with buoyancy stops falling once its swim blend reaches 0.1, well before it
        // counts as swimming.
        if (!m_applyBuoyancy || m_swimBlend < 0.1f) {
            if (grounded) {
                v.y += m_snapVelocity;
            } else {
                // The speed is added before it grows, and the growth itself rises by 0.15 per
                // step. From the landing reset of -1 the steps add -1, -1, -1.15, -1.45. This
                // counts steps, not dt.
                v.y += m_fallVelocity;
                m_fallVelocity += static_cast<float>(m_fallFrames) * -0.15f;
                ++m_fallFrames;
            }
        }
    } else if (moved && m_stuck) {
        // One downward nudge on the first move after a step without movement; clearing the flag
        // keeps it from repeating.
        v.y -= 1.0f;
        m_stuck = false;
    } else if (!m_applyBuoyancy || !m_swimming) {
        if (!moved) {
            m_stuck = true;
        } else if (m_transformBefore.position.y - m_phantomAtSyncStart.position.y >
                   kStepSinkLimit) {
            // The pull down grows with the distance from the requested position, with a floor: d =
            // 0.05 gives 1 and d = 0.3 gives 3.
            const float d = (now - m_requestedPosition).Length();
            v.y -= 10.0f * std::max(d, 0.1f);
        }
    }
    // Leaving the ground during the teleport window sends no StartFall. m_wasGrounded is still
    // updated below, so the message doesn't arrive late when the window closes.
    if (!grounded && m_wasGrounded && !m_teleportWindow) {
        SendToEntity(MsgType::StartFall);
    }
    if (m_teleportSnap) {
        v.y += m_snapVelocity;
        m_teleportSnap = false;
    }
    // Landing resets the fall ramp, so the next fall starts again from -1.
    if (grounded && !m_wasGrounded) {
        m_fallFrames = 0;
        m_fallVelocity = -1.0f;
        SendToEntity(MsgType::EndFall);
        if (std::fabs(requestedVy) <= 0.01f) {
            SendToEntity(MsgType::PathNeedsReevaulation);
        }
    }
    m_wasGrounded = grounded;
    v = v + ToVector3(m_shove * m_actorCollisionScaleFactor);
    // The counter advances only while the window is open, and the window closes on the 121st step.
    if (m_teleportWindow && ++m_teleportFrames > kStepTeleportFrames) {
        m_teleportWindow = false;
        m_teleportFrames = 0;
    }
}

// Moves the mover by one step, then handles what it touched. If the mover refuses the velocity,
// nothing moves and no trigger or slide is reported.
void CharacterProxyBody::Integrate(const Vector3& velocity, float dt) {
    if (!m_mover->SetLinearVelocity(ToVec3(velocity))) {
        return;
    }
    // Bodies carrying the trigger property are set aside by the collectors, so they are read apart
    // from the ordinary hits.
    MoverPointCollector cast(BodyKey::kTrigger);
    MoverPointCollector start(BodyKey::kTrigger);
    float gravity[3] = {0.0f, -9.8f, 0.0f};
    if (m_physicsWorld != nullptr) {
        m_physicsWorld->GetGravity(gravity);
    }
    m_mover->Integrate(dt, Vec3{gravity[0], gravity[1], gravity[2]}, cast, start);
    Entity* entity = GetEntityObject();
    const Vector3 proxyVelocity = ToVector3(m_mover->GetLinearVelocity());
    for (const MoverContact& trigger : start.GetSetAside()) {
        if (trigger.distance < 0.0f) {
            m_triggerReporter.Report(GetBodyOwnerGuid(*trigger.body), m_entity,
                                     StringToken(trigger.body->GetName().c_str()), proxyVelocity);
        }
    }
    if (!MayDetectSlides() || entity == nullptr) {
        return;
    }
    const float originY = entity->GetWorldMatrix().At(3, 1);
    for (const MoverContact& hit : start.GetHits()) {
        // A slide contact must be within 0.01, lower than 0.7 above the entity's origin, and have
        // a normal less than 45 degrees off vertical. Normal (0.6, 0.8, 0) passes, as 0.36 < 0.64.
        const Vec3& n = hit.normal;
        if (hit.body == nullptr || !hit.body->HasProperty(BodyKey::kSlideSurface) ||
            !(hit.distance < 0.01f) || !(hit.position.y < originY + 0.7f) ||
            !(n.x * n.x + n.z * n.z < n.y * n.y)) {
            continue;
        }
        if (IKRPropertyContainer* map = entity->GetPropertyMap()) {
            KRPropertyMap::SetBool(*map, kStepKeyPhysicsSliding, true);
        }
        SendToEntity(MsgType::AnimalOnSlide);
        // One slide contact is enough; going on would send the message again in the same step.
        break;
    }
}

// Must run after Integrate. A swimmer carries on with the vertical speed the mover ended with, and
// Shove measures from the position stored here.
void CharacterProxyBody::AfterIntegrate() {
    if (m_swimming) {
        m_buoyancyVelocity = m_mover->GetLinearVelocity().y;
    }
    m_newPosition = m_mover->GetPosition();
    m_storedPosition = m_newPosition;
}
