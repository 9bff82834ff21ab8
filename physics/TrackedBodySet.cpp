/*
 * Keeps heap-allocated records that tie a body or a phantom to an entity handle, and steps them in
 * Update. A step drops the followers whose entity is gone, moves the others to their entity's
 * matrix, then asks each phantom which bodies it overlaps and launches or reports them. A report
 * can lead back into the set, so m_walking makes RemoveAll hand records to m_retired instead of
 * freeing them under the walk. The box helpers at the top serve the static point test alone.
 */
#include "physics/TrackedBodySet.h"

#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsObject.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

#include <algorithm>

using amv::physics::Phantom;
using amv::physics::PhysRef;
using amv::physics::Shape;
using amv::physics::ShapeKind;
using amv::physics::Transform;
using amv::physics::Vec3;

namespace {

const StringToken kTrackedKeySliding("PhysicsSliding");

// The core generator's range.
constexpr float kTrackedRandomRange = 32767.0f;

Transform TrackedEntityTransform(const Entity& entity) {
    return TransformFromMatrix(entity.GetWorldMatrix());
}

// A missing property map or a missing key reads as not sliding, so such an entity's phantom
// reports bodies instead of launching them.
bool IsTrackedSliding(Entity& entity) {
    IKRPropertyContainer* map = entity.GetPropertyMap();
    const bool* sliding =
        map != nullptr ? KRPropertyMap::FindValue<bool>(*map, kTrackedKeySliding) : nullptr;
    return sliding != nullptr && *sliding;
}

// Rotates v by the inverse of q, which must be of unit length, by negating its vector part. A
// quarter turn about y, q = (0, 0.707, 0, 0.707), takes (1, 0, 0) to (0, 0, 1) here.
Vec3 TrackedUnrotate(const amv::physics::Quat& q, const Vec3& v) {
    const Vec3 u{-q.x, -q.y, -q.z};
    const Vec3 t = u.Cross(v) * 2.0f;
    return v + t * q.w + u.Cross(t);
}

void TrackedGrow(Vec3& low, Vec3& high, const Vec3& p) {
    low = Vec3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = Vec3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

// The shape's box in its own frame; false for a shape without extent (an empty list).
bool TrackedLocalBox(const Shape& shape, Vec3& low, Vec3& high) {
    const float r = shape.GetRadius();
    switch (shape.GetKind()) {
    case ShapeKind::Sphere:
        low = Vec3{-r, -r, -r};
        high = Vec3{r, r, r};
        return true;
    case ShapeKind::Box:
        high = shape.GetHalfExtents();
        low = high * -1.0f;
        return true;
    case ShapeKind::Capsule:
    case ShapeKind::ConvexHull:
    case ShapeKind::TriangleMesh: {
        const auto& points = shape.GetPoints();
        if (points.empty()) {
            return false;
        }
        // A capsule's points are only its core, so the box grows by the radius on each side; hull
        // and mesh points already bound the shape.
        const float grow = shape.GetKind() == ShapeKind::Capsule ? r : 0.0f;
        // Seeding from a real point instead of zero keeps the origin out of the box when the shape
        // lies away from it.
        low = points.front();
        high = low;
        for (const Vec3& p : points) {
            TrackedGrow(low, high, p);
        }
        low = low - Vec3{grow, grow, grow};
        high = high + Vec3{grow, grow, grow};
        return true;
    }
    case ShapeKind::List: {
        // Each child's box corners, placed as the child is.
        bool found = false;
        for (const amv::physics::ListChild& child : shape.GetChildren()) {
            Vec3 childLow;
            Vec3 childHigh;
            if (!child.shape || !TrackedLocalBox(*child.shape, childLow, childHigh)) {
                continue;
            }
            // The bits of corner pick the high or low side per axis: corner 5 takes high x, low y
            // and high z. All eight are needed because a rotated box can reach its extremes at any
            // corner.
            for (int corner = 0; corner < 8; ++corner) {
                Vec3 p{(corner & 1) != 0 ? childHigh.x : childLow.x,
                       (corner & 2) != 0 ? childHigh.y : childLow.y,
                       (corner & 4) != 0 ? childHigh.z : childLow.z};
                if (child.wrap == amv::physics::ChildWrap::Transform) {
                    const amv::physics::Quat& q = child.transform.rotation;
                    // Handing over the conjugate turns the inverse rotation into the forward one,
                    // so the corner goes from the child's frame to the list's. It must come before
                    // the offset, since the child turns about its own origin.
                    p = TrackedUnrotate(amv::physics::Quat{-q.x, -q.y, -q.z, q.w}, p);
                }
                if (child.wrap != amv::physics::ChildWrap::None) {
                    p = p + child.transform.position;
                }
                if (!found) {
                    low = p;
                    high = p;
                    found = true;
                }
                TrackedGrow(low, high, p);
            }
        }
        return found;
    }
    }
    return false;
}

} // namespace

// The fallback generator and clock are members of this object. They are declared before the
// pointers that may refer to them, and the pointers stay valid for the object's life.
TrackedBodySet::TrackedBodySet(amv::physics::World* world, KRMessageManager* messages,
                               IRandomGenerator* random, IFrameTimeSource* clock)
    : m_world(world), m_messages(messages), m_random(random != nullptr ? random : &m_coreRandom),
      m_clock(clock != nullptr ? clock : &m_platformTime) {}

TrackedBodySet::~TrackedBodySet() {
    RemoveAll();
}

// Replaces the registry that SetEntityRegistry may have set; a manager that does not implement
// IEntityResolver leaves it null.
void TrackedBodySet::SetEntityManager(IEntityManager* entities) {
    m_registry = dynamic_cast<IEntityResolver*>(entities);
}

// Without a live entity the body's own transform is the starting place. The two branches differ
// afterwards: a phantom follows its entity, while a body added here moves by simulation and Update
// neither moves it nor drops it.
void TrackedBodySet::AddBodyOrPhantom(PhysicsBody& body, const EntityHandle& entity,
                                      bool asPhantom) {
    Entity* owner = entity.Get();
    const Transform at = owner != nullptr ? TrackedEntityTransform(*owner) : body.GetTransform();
    auto* record = new TrackedBody();
    record->entity = entity;
    if (asPhantom) {
        record->followsEntity = true;
        // The phantom holds a counted reference to the body's shape, not to the body, and the body
        // itself is not added to the world here.
        record->phantom = PhysRef<Phantom>(new Phantom(
            PhysRef<Shape>(const_cast<Shape*>(&body.GetShape())), at, kSlideFilterInfo));
    } else {
        record->body = PhysRef<PhysicsBody>(&body);
        body.SetTransform(at);
        if (owner != nullptr) {
            // Entity and body start from the same matrix, the one read back from the body.
            owner->SetCachedMatrix(MatrixFromTransform(body.GetTransform()));
        }
        if (m_world != nullptr && body.GetWorld() == nullptr) {
            m_world->AddBody(body);
        }
        body.Activate();
    }
    m_records.push_back(record);
}

// The object must really point to a PhysicsBody, as the cast is unchecked. Unlike a body from
// AddBodyOrPhantom, this one is put back at its entity on each Update and goes when the entity
// goes.
void TrackedBodySet::AddObjectBody(void* object, PhysicsBody* value, const EntityHandle& entity) {
    auto* body = static_cast<PhysicsBody*>(object);
    if (body == nullptr) {
        return;
    }
    auto* record = new TrackedBody();
    record->entity = entity;
    record->followsEntity = true;
    record->value = reinterpret_cast<uintptr_t>(value);
    record->body = PhysRef<PhysicsBody>(body);
    // An owner already set is kept. The id matters to the slides: Update ignores an overlapping
    // body that has no owner property.
    if (!body->HasProperty(BodyKey::kOwnerGuid)) {
        body->SetPropertyInt(BodyKey::kOwnerGuid, static_cast<int32_t>(entity.GetId()));
    }
    if (const Entity* owner = entity.Get()) {
        body->SetTransform(TrackedEntityTransform(*owner));
    }
    if (m_world != nullptr && body->GetWorld() == nullptr) {
        m_world->AddBody(*body);
    }
    body->Activate();
    m_records.push_back(record);
}

// Takes the body out of the world it is in, which need not be m_world. The record's pointer stays
// in whatever list held it, so the caller has to remove it there.
void TrackedBodySet::Delete(TrackedBody* record) {
    if (record->body && record->body->GetWorld() != nullptr) {
        record->body->GetWorld()->RemoveBody(*record->body);
    }
    delete record;
}

// Each record leaves the list before it is freed or retired. During a walk the body leaves the
// world at once, but the record's memory stays, because Update still holds a pointer to it.
void TrackedBodySet::RemoveAll() {
    while (!m_records.empty()) {
        TrackedBody* record = m_records.back();
        m_records.pop_back();
        if (m_walking) {
            // The slides are being walked: the record goes at the end of the walk.
            if (record->body && record->body->GetWorld() != nullptr) {
                record->body->GetWorld()->RemoveBody(*record->body);
            }
            m_retired.push_back(record);
        } else {
            Delete(record);
        }
    }
}

void TrackedBodySet::Update() {
    for (auto it = m_records.begin(); it != m_records.end();) {
        if ((*it)->followsEntity && (*it)->entity.Get() == nullptr) {
            Delete(*it);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
    // Followers are moved before the overlaps are asked for, so the slides are tested where their
    // entities stand in this step. This also runs when there is no world.
    for (TrackedBody* record : m_records) {
        const Entity* owner = record->followsEntity ? record->entity.Get() : nullptr;
        if (owner == nullptr) {
            continue;
        }
        const Transform at = TrackedEntityTransform(*owner);
        if (record->phantom) {
            record->phantom->SetTransform(at);
        } else if (record->body) {
            record->body->SetTransform(at);
        }
    }
    if (m_world == nullptr) {
        return;
    }
    // A listener of "IncomingObject" may add records or empty the set: the walk goes by index
    // over the records there were, and stops at a record that went.
    m_walking = true;
    const size_t count = m_records.size();
    for (size_t i = 0; i < count && i < m_records.size(); ++i) {
        TrackedBody* record = m_records[i];
        if (!record->phantom) {
            continue;
        }
        m_overlaps.clear();
        record->phantom->GetOverlaps(*m_world, m_overlaps);
        // The copy holds references, so a body that a listener lets go of stays alive until this
        // loop has passed it.
        std::vector<PhysRef<PhysicsBody>> touching(m_overlaps.begin(), m_overlaps.end());
        // Comparing addresses is enough: a retired record is not freed before the walk ends, so a
        // record added meanwhile cannot take its address.
        const auto present = [&] { return i < m_records.size() && m_records[i] == record; };
        for (const PhysRef<PhysicsBody>& body : touching) {
            if (!present()) {
                break;
            }
            if (!body || !body->HasProperty(BodyKey::kOwnerGuid)) {
                continue;
            }
            Entity* owner = record->entity.Get();
            // Read again for every body, since a listener called for the one before may have
            // changed the property.
            if (owner != nullptr && IsTrackedSliding(*owner)) {
                Launch(*record, *body);
            } else {
                SendIncomingObject(*record, *body);
            }
        }
        // The window ends on the first step at or past the limit: launched at 1000, the record
        // still launches at 1098 and stops at 1099. Clearing the property then turns the slide
        // back to reporting.
        if (present() && record->launching &&
            m_clock->GetMilliseconds() - record->launchStamp >= kLaunchMilliseconds) {
            record->launching = false;
            Entity* owner = record->entity.Get();
            if (owner != nullptr && owner->GetPropertyMap() != nullptr) {
                KRPropertyMap::SetBool(*owner->GetPropertyMap(), kTrackedKeySliding, false);
            }
        }
    }
    m_walking = false;
    for (TrackedBody* record : m_retired) {
        Delete(record);
    }
    m_retired.clear();
}

// Gives 0 to 1 with both ends included, provided the generator stays within 0 to 32767; a
// generator passed to the constructor has to keep that range.
float TrackedBodySet::RandomUnit() {
    return static_cast<float>(m_random->Rand()) / kTrackedRandomRange;
}

void TrackedBodySet::Launch(TrackedBody& record, PhysicsBody& body) {
    const float m = body.GetMass();
    const float r1 = RandomUnit();
    const float r2 = RandomUnit();
    body.Activate();
    body.ApplyLinearImpulse(Vec3{3.0f * m * r1, 3.0f * m, 5.0f * m * r2});
    // Only the first launch sets the stamp; later ones inside the window do not prolong it.
    if (!record.launching) {
        record.launchStamp = m_clock->GetMilliseconds();
        record.launching = true;
    }
}

// The target is the slide's entity, and the message carries the handle of the touching body's
// owner.
void TrackedBodySet::SendIncomingObject(const TrackedBody& record, const PhysicsBody& body) {
    if (m_messages == nullptr) {
        return;
    }
    EntityHandleMessage message(MsgType::IncomingObject, GetBodyOwnerHandle(&body, m_registry));
    m_messages->SendToTarget(static_cast<int32_t>(record.entity.GetId()), &message);
}

// Tests the box, not the shape: for a sphere of radius 1 the local point (0.9, 0.9, 0.9) counts as
// inside, though it is about 1.56 from the centre. A shape without extent contains nothing.
bool TrackedBodySet::PointInsideShapeAabb(const Vec3& point, const Shape& shape,
                                          const Transform& placement) {
    const Vec3 local = TrackedUnrotate(placement.rotation, point - placement.position);
    Vec3 low;
    Vec3 high;
    if (!TrackedLocalBox(shape, low, high)) {
        return false;
    }
    return local.x >= low.x && local.x <= high.x && local.y >= low.y && local.y <= high.y &&
           local.z >= low.z && local.z <= high.z;
}
