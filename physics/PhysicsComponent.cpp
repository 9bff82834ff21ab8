/*
 * Turns the bodies of a physics model into simulated objects for one entity, then forwards
 * per-frame syncs, impulses, property changes and releases to those objects. CreateObjects has to
 * run first: it stores the model data, the entity and the kind that the other methods read, then
 * either clones, scales and places the model's bodies or sorts them by role for a maker of
 * character objects. m_objects and m_objectBodies run in parallel, the second giving the model
 * body index behind each object. Ray casts, bounds and node transforms read the model's own
 * bodies, while the motion methods work on the objects.
 */
#include "physics/PhysicsComponent.h"

#include "core/math/Ray.h"
#include "physics/PhysicsSystemComponent.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBodyObject.h"
#include "physics/scene/PhysicsUtilities.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "render/util/BoundingVolume.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

#include <algorithm>
#include <cmath>
#include <string>

using amv::physics::MotionType;
using amv::physics::PhysRef;
using amv::physics::Shape;
using amv::physics::ShapeKind;
using amv::physics::Transform;
using amv::physics::Vec3;

namespace {

const StringToken kBodyKeyMotionType("MotionType");
const StringToken kBodyKeyFriction("Friction");
const StringToken kBodyKeyRestitution("Restitution");
const StringToken kBodyKeyMass("Mass");
const StringToken kBodyKeyInertiaTensor("InertiaTensor");
const StringToken kBodyKeyAngularDampening("AngularDampening");
const StringToken kBodyKeyCollisionLayer("CollisionLayer");
const StringToken kBodyKeyIsTrigger("IsTrigger");
const StringToken kBodyKeyName("RigidBodyName");

// The one stored value that maps to Dynamic; ApplyRigidBodyProperties turns every other value into
// Fixed.
constexpr int32_t kMotionTypeDynamic = 2;
// An absolute tolerance for each compared number, not relative to the shape's size.
constexpr float kShapeShareThreshold = 0.0055f;
constexpr float kScaleUnchanged = 0.0055f;
constexpr float kMinimumHullRadius = 0.01f;
// The two values of the kQueryRole property that ClassifyProxyBody remembers as bodies instead of
// handing them to the body service.
constexpr int32_t kProxyRoleBump = 675;
constexpr int32_t kProxyRoleProxy = 677;

// A number stored as a float or as an int.
bool ReadNumber(const IKRPropertyContainer& map, const StringToken& key, float& out) {
    // The float is tried first and the int only as a fallback, so a mass stored as the int 3 reads
    // as 3.0. When neither is there, out keeps its old value and the caller must not use it.
    if (KRPropertyMap::GetFloat(map, key, out)) {
        return true;
    }
    int32_t whole = 0;
    if (KRPropertyMap::GetInt(map, key, whole)) {
        out = static_cast<float>(whole);
        return true;
    }
    return false;
}

// A NaN on either side makes the comparison false, so such shapes are not shared.
bool Close(float a, float b) {
    return std::fabs(a - b) <= kShapeShareThreshold;
}

bool ClosePoints(const Vec3& a, const Vec3& b) {
    return Close(a.x, b.x) && Close(a.y, b.y) && Close(a.z, b.z);
}

// Shapes alike within the sharing threshold may stand for each other.
bool ShapesAlike(const Shape& a, const Shape& b) {
    // The identity test comes first because it is the only way a triangle mesh can match: two
    // separate mesh objects are rejected below, whatever they hold.
    if (&a == &b) {
        return true;
    }
    if (a.GetKind() != b.GetKind() || a.GetKind() == ShapeKind::TriangleMesh ||
        !Close(a.GetRadius(), b.GetRadius()) ||
        !ClosePoints(a.GetHalfExtents(), b.GetHalfExtents()) ||
        a.GetPoints().size() != b.GetPoints().size()) {
        return false;
    }
    // Points are compared in their stored order, so the same hull with its points listed
    // differently counts as another shape. The equal sizes checked above keep the index valid for
    // both.
    for (size_t i = 0; i < a.GetPoints().size(); ++i) {
        if (!ClosePoints(a.GetPoints()[i], b.GetPoints()[i])) {
            return false;
        }
    }
    return true;
}

// Turns v by a unit quaternion with two cross products instead of a matrix. For a quarter turn
// about z, q = (0, 0, 0.707, 0.707) and v = (1, 0, 0): t = (0, 1.414, 0), t * w = (0, 1, 0), u x t
// = (-1, 0, 0), and the sum is (0, 1, 0).
Vec3 Rotate(const amv::physics::Quat& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = u.Cross(v) * 2.0f;
    return v + t * q.w + u.Cross(t);
}

// Takes a point from the outer frame into the frame of t by undoing the position first and the
// rotation second. Negating x, y and z inverts the rotation only while the quaternion has unit
// length.
Vec3 Conjugated(const Transform& t, const Vec3& point) {
    const amv::physics::Quat inverse{-t.rotation.x, -t.rotation.y, -t.rotation.z, t.rotation.w};
    return Rotate(inverse, point - t.position);
}

// The points whose hull bounds the shape in its own frame.
void ShapeExtremes(const Shape& shape, std::vector<Vec3>& out) {
    switch (shape.GetKind()) {
    case ShapeKind::Sphere: {
        const float r = shape.GetRadius();
        out = {Vec3{-r, -r, -r}, Vec3{r, r, r}};
        return;
    }
    case ShapeKind::Box: {
        const Vec3 h = shape.GetHalfExtents();
        // The three low bits of corner pick the signs of x, y and z: corner 5 is binary 101 and
        // gives (+x, -y, +z).
        for (int corner = 0; corner < 8; ++corner) {
            out.push_back(Vec3{(corner & 1) != 0 ? h.x : -h.x, (corner & 2) != 0 ? h.y : -h.y,
                               (corner & 4) != 0 ? h.z : -h.z});
        }
        return;
    }
    case ShapeKind::Capsule: {
        const float r = shape.GetRadius();
        // Each end point of the segment is widened by the radius on every axis, so ends at y 0 and
        // 1 with radius 0.3 span y from -0.3 to 1.3.
        for (const Vec3& end : shape.GetPoints()) {
            out.push_back(end - Vec3{r, r, r});
            out.push_back(end + Vec3{r, r, r});
        }
        return;
    }
    case ShapeKind::ConvexHull:
    case ShapeKind::TriangleMesh:
        out = shape.GetPoints();
        return;
    case ShapeKind::List:
        for (const amv::physics::ListChild& child : shape.GetChildren()) {
            // A fresh vector for each child, because some cases above assign to out and others
            // append to it.
            std::vector<Vec3> part;
            ShapeExtremes(*child.shape, part);
            for (const Vec3& p : part) {
                // Points come back in the child's frame; rotating and then moving them brings them
                // into the list's frame. With nested lists the recursion applies this once per
                // level.
                out.push_back(Rotate(child.transform.rotation, p) + child.transform.position);
            }
        }
        return;
    }
}

} // namespace

// Changes only what the map names: a missing key leaves that setting of the body as it was. The
// one value variable is reused between keys, but it is read only after a successful lookup, so an
// earlier number cannot leak into a later setting.
void ApplyRigidBodyProperties(PhysicsBody& body, const IKRPropertyContainer& properties) {
    int32_t motion = 0;
    if (KRPropertyMap::GetInt(properties, kBodyKeyMotionType, motion)) {
        body.SetMotionType(motion == kMotionTypeDynamic ? MotionType::Dynamic : MotionType::Fixed);
        body.Activate();
    }
    float value = 0.0f;
    if (ReadNumber(properties, kBodyKeyFriction, value)) {
        body.SetFriction(value);
    }
    if (ReadNumber(properties, kBodyKeyRestitution, value)) {
        body.SetRestitution(value);
    }
    if (ReadNumber(properties, kBodyKeyMass, value)) {
        body.SetMass(value);
    }
    if (ReadNumber(properties, kBodyKeyInertiaTensor, value)) {
        body.SetInertia(value);
    }
    if (ReadNumber(properties, kBodyKeyAngularDampening, value)) {
        body.SetAngularDamping(value);
    }
    int32_t layer = 0;
    // The filter may be stored as an unsigned word or as an int. The unsigned form wins and is
    // used whole, and the int is cast to the same 32 bits.
    const uint32_t* word = KRPropertyMap::FindValue<uint32_t>(properties, kBodyKeyCollisionLayer);
    if (word != nullptr || KRPropertyMap::GetInt(properties, kBodyKeyCollisionLayer, layer)) {
        body.SetCollisionFilterInfo(word != nullptr ? *word : static_cast<uint32_t>(layer));
        // The world is told after the new filter info is on the body, and only when there is a
        // world; without one the body just carries the new value.
        if (PhysicsWorld* world = GetPhysicsWorld()) {
            world->UpdateCollisionFilter(&body);
        }
    }
    if (const bool* trigger = KRPropertyMap::FindValue<bool>(properties, kBodyKeyIsTrigger)) {
        // A true flag adds the trigger key with the value 0, so it is the presence of the key that
        // carries the meaning. A false flag does not take away a key that is already there.
        if (*trigger) {
            body.SetPropertyInt(BodyKey::kTrigger, 0);
        }
    }
}

namespace {

// A hull the kit finds too small once scaled (a unit hull at 0.001 has no volume for it) is
// stood in for by the box of its scaled points grown by its radius, centred at offset: the
// body keeps its size.
PhysRef<Shape> ScaleHull(const Shape& hull, float s, Vec3& offset) {
    offset = Vec3{};
    std::vector<Vec3> points = hull.GetPoints();
    for (Vec3& p : points) {
        p = p * s;
    }
    // The radius shrinks with the hull but not below the minimum: 0.05 at scale 0.1 would be 0.005
    // and is raised to 0.01.
    const float radius = std::max(hull.GetRadius() * s, kMinimumHullRadius);
    PhysRef<Shape> scaled = Shape::MakeConvexHull(points.data(), points.size(), radius);
    // Besides the normal success, this returns the null result for a hull without points, since
    // points.front() below needs at least one.
    if (scaled || points.empty()) {
        return scaled;
    }
    Vec3 lower = points.front();
    Vec3 upper = points.front();
    for (const Vec3& p : points) {
        lower = Vec3{std::min(lower.x, p.x), std::min(lower.y, p.y), std::min(lower.z, p.z)};
        upper = Vec3{std::max(upper.x, p.x), std::max(upper.y, p.y), std::max(upper.z, p.z)};
    }
    // Half the span of the points plus the radius on each side. Points from x = 0 to 0.002 with
    // radius 0.01 give a half extent of 0.011, centred at x = 0.001.
    const Vec3 half = (upper - lower) * 0.5f + Vec3{radius, radius, radius};
    PhysRef<Shape> box = Shape::MakeBox(half);
    if (box) {
        offset = (lower + upper) * 0.5f;
        ReportPropertyError("ScaleShape: a convex hull at scale %g is too small for the physics; "
                            "a box of %g x %g x %g stands in",
                            static_cast<double>(s), static_cast<double>(half.x * 2.0f),
                            static_cast<double>(half.y * 2.0f), static_cast<double>(half.z * 2.0f));
    }
    return box;
}

// The same formula as Rotate, again for unit quaternions; ScaleAnyShape uses it to bring a box's
// offset from the child's frame into the list's.
Vec3 TurnedBy(const amv::physics::Quat& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = u.Cross(v) * 2.0f;
    return v + t * q.w + u.Cross(t);
}

// Returns null when the scaled shape cannot be made, which ScaleShape answers by keeping the
// original.
PhysRef<Shape> ScaleAnyShape(const Shape& shape, float s) {
    switch (shape.GetKind()) {
    case ShapeKind::Sphere:
    case ShapeKind::Box:
    case ShapeKind::Capsule:
        return shape.Scaled(s);
    case ShapeKind::ConvexHull: {
        Vec3 offset;
        amv::physics::ListChild child;
        child.shape = ScaleHull(shape, s, offset);
        if (!child.shape || offset.Dot(offset) == 0.0f) {
            return child.shape;
        }
        child.transform = amv::physics::TranslationOf(offset);
        child.wrap = amv::physics::ChildWrap::Translate;
        return Shape::MakeList(&child, 1);
    }
    case ShapeKind::List: {
        // A copy of the children, so the list being scaled, which other bodies may share, stays as
        // it is.
        std::vector<amv::physics::ListChild> children = shape.GetChildren();
        for (amv::physics::ListChild& child : children) {
            Vec3 offset;
            child.shape = child.shape->GetKind() == ShapeKind::ConvexHull
                              ? ScaleHull(*child.shape, s, offset)
                              : child.shape->Scaled(s);
            if (!child.shape) {
                // One child that fails gives up the whole list, so a body does not end up with
                // some parts scaled and others missing.
                return PhysRef<Shape>();
            }
            if (child.wrap == amv::physics::ChildWrap::None) {
                child.transform = Transform{};
                if (offset.Dot(offset) != 0.0f) {
                    child.wrap = amv::physics::ChildWrap::Translate;
                }
            }
            // Positions scale and rotations stay: a child at (2, 0, 0) scaled by 0.5 moves to (1,
            // 0, 0). The offset is already at the new scale, so it is only turned, not scaled
            // again.
            child.transform.position =
                child.transform.position * s + TurnedBy(child.transform.rotation, offset);
        }
        return Shape::MakeList(children.data(), children.size());
    }
    case ShapeKind::TriangleMesh:
        break;
    }
    return PhysRef<Shape>();
}

} // namespace

// Gives a usable shape back for every shape that is not null: when scaling is refused or fails,
// the result is the original pointer, still shared with its other holders.
PhysRef<Shape> ScaleShape(const PhysRef<Shape>& shape, float s) {
    if (!shape) {
        return shape;
    }
    // The negated comparison refuses zero and negative scales, and isfinite refuses NaN and
    // infinity.
    if (!std::isfinite(s) || !(s > 0.0f)) {
        ReportPropertyError("ScaleShape: scale %g is not positive; the shape keeps its size",
                            static_cast<double>(s));
        return shape;
    }
    // Scales this near to 1 reuse the shape: 1.005 is left alone, while 1.01 makes a new one.
    // Triangle meshes keep their size at any scale, without a report.
    if (std::fabs(s - 1.0f) <= kScaleUnchanged || shape->GetKind() == ShapeKind::TriangleMesh) {
        return shape;
    }
    PhysRef<Shape> scaled = ScaleAnyShape(*shape, s);
    if (!scaled) {
        ReportPropertyError("ScaleShape: the shape cannot be made at scale %g; it keeps its size",
                            static_cast<double>(s));
        return shape;
    }
    return scaled;
}

PhysicsComponent::~PhysicsComponent() {
    // The objects go before the model data they were made from.
    m_objects.clear();
    m_data.Reset();
}

void PhysicsComponent::AddToWorld(int32_t) {
    for (auto& object : m_objects) {
        object->ReturnToWorld();
    }
}

void PhysicsComponent::RemoveFromWorld() {
    for (auto& object : m_objects) {
        object->RemoveFromWorld();
    }
}

void PhysicsComponent::RemoveFromWorldIfKind(int32_t kind) {
    for (auto& object : m_objects) {
        if (object->GetKind() == kind) {
            object->RemoveFromWorld();
        }
    }
}

bool PhysicsComponent::AnyObjectQuery() {
    // The search stops at the first object that answers true, so later objects may not be asked.
    return std::any_of(m_objects.begin(), m_objects.end(),
                       [](const auto& object) { return object->QueryFlag(); });
}

// Only the first object is stepped, and only for the two character kinds. Otherwise the member
// m_block is returned, since the result is a reference and could not point to a local.
const Vector3& PhysicsComponent::StepCharacter(const Vector3& requested, Vector3& velocity,
                                               float seconds) {
    const bool character =
        m_kind == ControllerKind::kRagdoll || m_kind == ControllerKind::kBehavior;
    if (!character || m_objects.empty()) {
        return m_block;
    }
    return m_objects.front()->Step(requested, velocity, seconds);
}

void PhysicsComponent::SyncEntityFromPhysics() {
    // A disabled component checks the entity's property on each sync and skips its objects while
    // it is true. Once the property is false or missing, or the entity is gone, the simulation
    // resumes and this same call goes on to sync.
    if (m_disabled) {
        Entity* entity = m_entity.Get();
        const bool* still = entity != nullptr && entity->GetPropertyMap() != nullptr
                                ? KRPropertyMap::FindValue<bool>(*entity->GetPropertyMap(),
                                                                 kWorldKeyPhysicsDisabled)
                                : nullptr;
        if (still != nullptr && *still) {
            return;
        }
        ResumeSimulation();
    }
    for (auto& object : m_objects) {
        object->SyncEntityFromPhysics();
    }
}

void PhysicsComponent::SyncPhysicsFromEntity() {
    for (auto& object : m_objects) {
        object->SyncPhysicsFromEntity();
    }
}

void PhysicsComponent::ApplyImpulse(const Vector3& impulse) {
    for (auto& object : m_objects) {
        object->Launch(impulse);
    }
}

void PhysicsComponent::ApplyVelocityChange(const Vector3& change) {
    // A change of velocity, as the system component makes it: each moving body's own mass
    // times the change, on top of what it has.
    for (auto& object : m_objects) {
        PhysicsBody* body = object->GetBody();
        if (body != nullptr && body->GetMotionType() != MotionType::Fixed) {
            body->Activate();
            // Impulse is mass times change of velocity: a body of mass 80 asked for a change of
            // (0, 2, 0) gets (0, 160, 0), so bodies of different mass gain the same speed.
            body->ApplyLinearImpulse(ToVec3(change) * body->GetMass());
        }
    }
}

Vector3 PhysicsComponent::AverageLinearVelocity() const {
    Vector3 sum;
    for (const auto& object : m_objects) {
        sum = sum + object->GetLinearVelocity();
    }
    // A plain mean over the objects, not weighted by mass. The empty case returns the untouched
    // sum and so avoids a division by zero.
    return m_objects.empty() ? sum : sum * (1.0f / static_cast<float>(m_objects.size()));
}

Vector3 PhysicsComponent::AverageAngularVelocity() const {
    Vector3 sum;
    for (const auto& object : m_objects) {
        sum = sum + object->GetAngularVelocity();
    }
    return m_objects.empty() ? sum : sum * (1.0f / static_cast<float>(m_objects.size()));
}

// Only the target pose and the time are used; the starting matrix and the behavior component are
// ignored.
void PhysicsComponent::AnimatedStep(float seconds, const Matrix44&, const Matrix44& to,
                                    IBehaviorComponent*) {
    for (auto& object : m_objects) {
        object->KeyframeTo(seconds, to, 0);
    }
}

bool PhysicsComponent::RayCast(const Matrix44& entityWorld, const Ray& ray, float length,
                               Vector3& hitPoint, Vector3& hitNormal, bool stopAtFirstHit) {
    IPhysicsBodyContainer* container = GetBodyContainer();
    if (container == nullptr || container->GetBodyCount() <= 0) {
        return false;
    }
    Matrix44 toLocal(entityWorld);
    // A matrix without an inverse, such as one with a zero scale, leaves no local frame to cast in
    // and counts as a miss.
    if (!toLocal.Invert()) {
        return false;
    }
    // The direction is multiplied as it comes, so length is a distance only when the direction has
    // unit length.
    const Vector3 end = ray.origin + ray.direction * length;
    Vector3 localStart;
    Vector3 localEnd;
    toLocal.TransformPoint(localStart, ray.origin);
    toLocal.TransformPoint(localEnd, end);
    // Starts above 1, the end of the ray, so that a value still above 1 after the loop means
    // nothing was hit.
    float best = 2.0f;
    Vec3 bestNormal;
    for (int32_t i = 0; i < container->GetBodyCount(); ++i) {
        const PhysicsBody* body = container->GetBody(i);
        if (body == nullptr) {
            continue;
        }
        // Into the body's own frame, where its shape sits.
        const Transform place = body->GetTransform();
        float fraction = 1.0f;
        Vec3 normal;
        // Both ends go through the same transform, which keeps fractions along the ray unchanged.
        // That is why fractions from different bodies can be compared and later applied to the
        // world ray.
        if (!body->GetShape().CastRay(Conjugated(place, ToVec3(localStart)),
                                      Conjugated(place, ToVec3(localEnd)), fraction, normal)) {
            continue;
        }
        if (fraction < best) {
            best = fraction;
            bestNormal = Rotate(place.rotation, normal);
        }
        // Ends at the first body hit in container order, which need not be the nearest one.
        if (stopAtFirstHit) {
            break;
        }
    }
    if (best > 1.0f) {
        return false;
    }
    // Uses the world ray directly, with no transform back: length 10 and fraction 0.25 give the
    // point 2.5 directions from the origin.
    hitPoint = ray.origin + ray.direction * (length * best);
    Vector3 worldNormal;
    entityWorld.RotateVector(ToVector3(bestNormal), worldNormal);
    // The entity's matrix may carry scale, so the turned normal is brought back to unit length; a
    // zero normal is passed on to avoid dividing by zero.
    const float size = std::sqrt(worldNormal.LengthSquared());
    hitNormal = size > 0.0f ? worldNormal * (1.0f / size) : worldNormal;
    return true;
}

void PhysicsComponent::ApplyPropertiesByName(KRIntrusivePointer<IKRPropertyContainer> properties) {
    if (properties == nullptr) {
        return;
    }
    const StringToken* wanted = KRPropertyMap::FindValue<StringToken>(*properties, kBodyKeyName);
    // Without a name in the map the search uses an empty string, which matches only a body whose
    // name is empty.
    const std::string name = wanted != nullptr ? std::string(wanted->CStr()) : std::string();
    for (auto& object : m_objects) {
        PhysicsBody* body = object->GetBody();
        if (body != nullptr && body->GetName() == name) {
            ApplyRigidBodyProperties(*body, *properties);
            // Only the first body with the name is changed, even if others share it.
            return;
        }
    }
}

void PhysicsComponent::ApplyPropertiesToAll(KRIntrusivePointer<IKRPropertyContainer> properties) {
    if (properties == nullptr) {
        return;
    }
    for (auto& object : m_objects) {
        if (PhysicsBody* body = object->GetBody()) {
            ApplyRigidBodyProperties(*body, *properties);
        }
    }
}

bool PhysicsComponent::HasObjectOfKind(int32_t kind) const {
    return std::any_of(m_objects.begin(), m_objects.end(),
                       [kind](const auto& object) { return object->GetKind() == kind; });
}

void PhysicsComponent::ReleaseAll() {
    // The objects stay in the list after releasing what they hold, so the indices shared with
    // m_objectBodies remain valid.
    for (auto& object : m_objects) {
        object->ReleaseHavokObject();
    }
}

void PhysicsComponent::ReleaseKinded() {
    for (auto& object : m_objects) {
        // Objects of kind 0 are left as they are.
        if (object->GetKind() != 0) {
            object->ReleaseHavokObject();
        }
    }
}

bool PhysicsComponent::CreateObjects(KRMessageManager*, IPhysicsData* data,
                                     const EntityHandle& entity, int32_t kind,
                                     IPhysicsBodyService* bodies, IPhysicsVolumeService* volumes,
                                     IPhysicsWorldAccess* world) {
    // These members are set before anything else because GetBodyContainer reads m_data and the
    // steps below depend on it.
    m_kind = kind;
    m_entity = entity;
    m_data = KRIntrusivePointer<IPhysicsData>(data);
    IPhysicsBodyContainer* container = GetBodyContainer();
    if (container == nullptr || container->GetBodyCount() <= 0) {
        // Data without bodies is not an error: the component simply has no objects.
        return true;
    }
    if (kind == ControllerKind::kNoController || kind == ControllerKind::kFixedPhysicsConstraint) {
        CreateBodyObjects(entity, bodies, volumes, world != nullptr ? world->GetWorld() : nullptr);
    } else if (kind == ControllerKind::kRagdoll || kind == ControllerKind::kBehavior ||
               kind == ControllerKind::kPhysics || kind == ControllerKind::kLightWeight) {
        // Must run before the maker is called, as it fills m_proxy and m_bump, which the maker
        // receives.
        ClassifyKindBodies(entity, bodies);
        // The ragdoll and physics kinds have their bodies classified but get no object here.
        const bool proxyKind =
            kind == ControllerKind::kBehavior || kind == ControllerKind::kLightWeight;
        if (proxyKind && m_maker != nullptr) {
            if (std::unique_ptr<PhysicsObject> made =
                    m_maker->MakeKindObject(kind, entity, m_proxy, m_bump)) {
                m_objects.push_back(std::move(made));
                // This object comes from no single model body; the -1 keeps the two lists the same
                // length.
                m_objectBodies.push_back(-1);
            }
        }
    }
    // New objects take the entity's pose once, whichever branch made them.
    for (auto& object : m_objects) {
        object->SyncPhysicsFromEntity();
    }
    return true;
}

void PhysicsComponent::CreateBodyObjects(const EntityHandle& entity, IPhysicsBodyService* bodies,
                                         IPhysicsVolumeService* volumes, PhysicsWorld* world) {
    IPhysicsBodyContainer& container = *GetBodyContainer();
    const int32_t count = container.GetBodyCount();
    // Alike shapes are shared: the first of each kind stands for the rest.
    std::vector<PhysRef<Shape>> shared(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const PhysicsBody* body = container.GetBody(i);
        if (body == nullptr) {
            continue;
        }
        // The cast only lets the counted reference hold the shape; the shape is not changed
        // through it.
        shared[static_cast<size_t>(i)] = PhysRef<Shape>(const_cast<Shape*>(&body->GetShape()));
        for (int32_t j = 0; j < i; ++j) {
            if (shared[static_cast<size_t>(j)] &&
                ShapesAlike(*shared[static_cast<size_t>(j)], body->GetShape())) {
                // Takes the entry rather than the shape of body j, so chains lead to the first
                // one: if bodies 0 and 2 are alike, the entries are A, B, A.
                shared[static_cast<size_t>(i)] = shared[static_cast<size_t>(j)];
                break;
            }
        }
    }
    // Each object holds a clone: the model's bodies stay templates that other entities share.
    for (int32_t i = 0; i < count; ++i) {
        const PhysicsBody* body = container.GetBody(i);
        if (body == nullptr) {
            continue;
        }
        PhysRef<PhysicsBody> clone = body->Clone(shared[static_cast<size_t>(i)]);
        if (!clone) {
            // A body that cannot be cloned is skipped, so object positions and body indices can
            // differ: if body 1 of three fails, m_objectBodies holds 0 and 2.
            continue;
        }
        m_objects.push_back(std::make_unique<RigidBodyObject>(entity, clone.Get(), world));
        m_objectBodies.push_back(i);
    }
    // Volume bodies leave the lists before scaling and placing, so neither step is spent on them.
    HandOverVolumeBodies(kLayerWater, entity, volumes);
    HandOverVolumeBodies(kLayerAir, entity, volumes);
    // Scaled once per shared shape, so that the clones keep sharing.
    std::vector<std::pair<const Shape*, PhysRef<Shape>>> scaled;
    std::vector<PhysRef<Shape>> shapes;
    for (int32_t bodyIndex : m_objectBodies) {
        const PhysRef<Shape>& original = shared[static_cast<size_t>(bodyIndex)];
        auto known = std::find_if(scaled.begin(), scaled.end(),
                                  [&](const auto& entry) { return entry.first == original.Get(); });
        if (known == scaled.end()) {
            scaled.emplace_back(original.Get(), ScaleShape(original, m_scale));
            // Looked up again because emplace_back may move the storage and leave the old iterator
            // invalid.
            known = scaled.end() - 1;
        }
        // One shape per remaining object, in the same order; PlaceBodies relies on this when it
        // indexes shapes by object.
        shapes.push_back(known->second);
    }
    PlaceBodies(entity, bodies, shapes);
    // Moving bodies float in water by the volume they enclose, at the size they were placed at.
    for (auto& object : m_objects) {
        PhysicsBody* body = object->GetBody();
        // Only dynamic bodies are measured, and one that already has a volume keeps it. This
        // follows PlaceBodies so that the shape read is the placed one.
        if (body != nullptr && body->GetMotionType() == MotionType::Dynamic &&
            !body->HasProperty(PhysicsSystemComponent::kBodyKeyVolume)) {
            body->SetPropertyFloat(PhysicsSystemComponent::kBodyKeyVolume,
                                   ShapeEnclosedVolume(body->GetShape()));
        }
    }
}

void PhysicsComponent::HandOverVolumeBodies(int32_t layer, const EntityHandle& entity,
                                            IPhysicsVolumeService* volumes) {
    IPhysicsBodyContainer& container = *GetBodyContainer();
    const Entity* owner = entity.Get();
    const Matrix44 world = owner != nullptr ? owner->GetWorldMatrix() : Matrix44();
    for (int32_t t = 0; t < container.GetTagCount(); ++t) {
        const PhysicsModelTag tag = container.GetTag(t);
        if (tag.key != layer) {
            continue;
        }
        auto found = std::find(m_objectBodies.begin(), m_objectBodies.end(), tag.bodyIndex);
        // The tagged body may have no object, because it could not be cloned or an earlier tag
        // already handed it over.
        if (found == m_objectBodies.end()) {
            continue;
        }
        const size_t index = static_cast<size_t>(found - m_objectBodies.begin());
        PhysicsBody* body = m_objects[index]->GetBody();
        // Bodies with "Surface" in their name stay ordinary objects even when tagged.
        if (body == nullptr || body->GetName().find("Surface") != std::string::npos) {
            continue;
        }
        if (volumes != nullptr) {
            volumes->AddVolume(*body, layer, world, entity);
        }
        // Erased only after the service has had the body, since dropping the object may drop the
        // last reference to it. The loop runs over tags, so the shift in object indices does no
        // harm.
        EraseObject(index);
    }
}

void PhysicsComponent::PlaceBodies(const EntityHandle& entity, IPhysicsBodyService* bodies,
                                   const std::vector<PhysRef<Shape>>& shapes) {
    IPhysicsBodyContainer& container = *GetBodyContainer();
    // The anchor: one tagged body of several takes the others over once one is made.
    size_t anchor = m_objects.size();
    void* anchorObject = nullptr;
    int32_t anchorTags = 0;
    int32_t anchorBody = -1;
    for (int32_t t = 0; t < container.GetTagCount(); ++t) {
        const PhysicsModelTag tag = container.GetTag(t);
        if (tag.key == kPhysicsTagAnchor) {
            ++anchorTags;
            anchorBody = tag.bodyIndex;
            anchorObject = tag.object;
        }
    }
    // With no anchor tag, several of them, or a single object, anchor stays at the list's size,
    // which means none, and every object is placed.
    if (anchorTags == 1 && m_objects.size() > 1) {
        auto found = std::find(m_objectBodies.begin(), m_objectBodies.end(), anchorBody);
        // If the anchor's body has no object, the search ends at end(), and the difference is
        // again the list's size, so the value falls back to no anchor.
        anchor = static_cast<size_t>(found - m_objectBodies.begin());
    }
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (i == anchor) {
            continue;
        }
        PhysicsObject& object = *m_objects[i];
        // Not null: indices are recorded only for model bodies that exist.
        const PhysicsBody* model = container.GetBody(m_objectBodies[i]);
        if (object.GetBody() != nullptr) {
            ClassifyProxyBody(*object.GetBody(), entity, bodies);
        }
        PhysicsBodyRecord record{shapes[i], model->GetTransform()};
        PhysicsBody* created = object.CreateBody(record, false);
        // Without an anchor the loop goes on to place the rest; with one, the first body created
        // ends it.
        if (anchor >= m_objects.size()) {
            continue;
        }
        if (bodies != nullptr) {
            bodies->AddObjectBody(anchorObject, created, entity);
        }
        // Only what was placed stays: the anchor goes, and so does every object after this.
        for (size_t later = m_objects.size(); later-- > i + 1;) {
            // Runs from the back so the indices still to be erased stay valid. With four objects
            // and the anchor at 1, object 0 is placed and 3, 2 and 1 go, the anchor among them.
            EraseObject(later);
        }
        // An anchor ahead of the placed object was not reached by the loop above. With four
        // objects and the anchor at 0, object 1 is placed, 3 and 2 go there, and 0 goes here.
        if (anchor < i) {
            EraseObject(anchor);
        }
        return;
    }
}

void PhysicsComponent::ClassifyKindBodies(const EntityHandle& entity, IPhysicsBodyService* bodies) {
    IPhysicsBodyContainer& container = *GetBodyContainer();
    for (int32_t i = 0; i < container.GetBodyCount(); ++i) {
        PhysicsBody* body = container.GetBody(i);
        if (body == nullptr || !body->HasProperty(BodyKey::kQueryRole)) {
            continue;
        }
        const int32_t role = body->GetPropertyInt(BodyKey::kQueryRole);
        // These two roles are only remembered for the maker and not passed to the service, so the
        // model's own body can be used without a clone.
        if (role == kProxyRoleBump || role == kProxyRoleProxy) {
            ClassifyProxyBody(*body, entity, bodies);
            continue;
        }
        // The service simulates what it is given: never the model's own body.
        PhysRef<PhysicsBody> clone = body->Clone();
        if (clone) {
            ClassifyProxyBody(*clone, entity, bodies);
        }
    }
}

// The result says whether the body has a role at all, not whether the service took it: with no
// service the body is skipped and the answer is still true. If several bodies share the bump or
// proxy role, the last one is kept.
bool PhysicsComponent::ClassifyProxyBody(PhysicsBody& body, const EntityHandle& entity,
                                         IPhysicsBodyService* bodies) {
    if (!body.HasProperty(BodyKey::kQueryRole)) {
        return false;
    }
    const int32_t role = body.GetPropertyInt(BodyKey::kQueryRole);
    if (role == kProxyRoleBump) {
        m_bump = &body;
    } else if (role == kProxyRoleProxy) {
        m_proxy = &body;
    } else if (bodies != nullptr) {
        bodies->AddBodyOrPhantom(body, entity, true);
    }
    return true;
}

// The way to remove an object: both lists must lose the same index, or later objects would be
// matched with the wrong model bodies. Everything behind the index moves down by one.
void PhysicsComponent::EraseObject(size_t index) {
    m_objects.erase(m_objects.begin() + static_cast<std::ptrdiff_t>(index));
    m_objectBodies.erase(m_objectBodies.begin() + static_cast<std::ptrdiff_t>(index));
}

void PhysicsComponent::SetPoseSource(IPhysicsPoseSource* source) {
    if (IPhysicsBodyContainer* container = GetBodyContainer()) {
        container->SetPoseSource(source);
    }
}

void PhysicsComponent::SetCollisionFilterInfo(uint32_t info) {
    PhysicsWorld* world = GetPhysicsWorld();
    for (auto& object : m_objects) {
        if (PhysicsBody* body = object->GetBody()) {
            body->SetCollisionFilterInfo(info);
            if (world != nullptr) {
                world->UpdateCollisionFilter(body);
            }
        }
    }
}

void PhysicsComponent::NotifyObjectsFirst(int32_t value) {
    for (auto& object : m_objects) {
        object->NotifyFirst(value);
    }
}

void PhysicsComponent::NotifyObjectsSecond(int32_t value) {
    for (auto& object : m_objects) {
        object->NotifySecond(value);
    }
}

uint32_t PhysicsComponent::GetDataValue() const {
    return m_data != nullptr ? m_data->GetDataValue() : 0;
}

IPhysicsBodyContainer* PhysicsComponent::GetBodyContainer() const {
    return m_data != nullptr ? m_data->GetBodyContainer() : nullptr;
}

const void* PhysicsComponent::GetDataArea() const {
    return m_data != nullptr ? m_data->GetDataArea() : nullptr;
}

void PhysicsComponent::StopAll() {
    for (auto& object : m_objects) {
        object->StopMotion();
    }
}

bool PhysicsComponent::NotifyFirstObject(int32_t value) {
    // Only the value 1 is handled. For it the answer is true even when there is no object to
    // notify.
    if (value != 1) {
        return false;
    }
    if (!m_objects.empty()) {
        m_objects.front()->Notify();
    }
    return true;
}

bool PhysicsComponent::ClampMoveByCast(IPhysicsCaster& caster, const Vector3& from, Vector3& to) {
    float fraction = 1.0f;
    if (!caster.Cast(kCollisionLayerRayWorldOnly, from, to, fraction)) {
        return false;
    }
    // Shortens the move to the point of contact: from x = 0 to x = 10 with fraction 0.4 ends at x
    // = 4. Without a hit, to is left unchanged.
    to = from + (to - from) * fraction;
    return true;
}

void PhysicsComponent::AddToAntiGravity(IPhysicsAntiGravityAction* action) {
    if (action == nullptr) {
        return;
    }
    for (auto& object : m_objects) {
        object->AddToAntiGravity(*action);
    }
}

void PhysicsComponent::RemoveFromAntiGravity(IPhysicsAntiGravityAction* action) {
    if (action == nullptr) {
        return;
    }
    for (auto& object : m_objects) {
        object->RemoveFromAntiGravity(*action);
    }
}

void PhysicsComponent::RegisterObjects(IPhysicsRegistrationTarget& target) {
    for (auto& object : m_objects) {
        target.RegisterObject(object.get());
    }
}

void PhysicsComponent::UnregisterFrom(IPhysicsRegistrationTarget& target) {
    target.UnregisterComponent(this);
}

void PhysicsComponent::Disable() {
    // A second call must not run the loop again: the bodies are keyframed by then, and that would
    // overwrite the saved motion types.
    if (m_disabled) {
        return;
    }
    m_disabled = true;
    m_motionBeforeDisable.clear();
    for (auto& object : m_objects) {
        PhysicsBody* body = object->GetBody();
        // An object without a body still gets an entry, so the saved types line up with m_objects
        // by index.
        m_motionBeforeDisable.push_back(body != nullptr ? body->GetMotionType()
                                                        : MotionType::Fixed);
        if (body != nullptr) {
            body->SetMotionType(MotionType::Keyframed);
        }
    }
}

void PhysicsComponent::ResumeSimulation() {
    m_disabled = false;
    // Bounded by both lists, since the number of objects may have changed since Disable saved the
    // types.
    for (size_t i = 0; i < m_objects.size() && i < m_motionBeforeDisable.size(); ++i) {
        if (PhysicsBody* body = m_objects[i]->GetBody()) {
            body->SetMotionType(m_motionBeforeDisable[i]);
        }
    }
    m_motionBeforeDisable.clear();
}

bool GetModelNodeTransform(const IPhysicsBodyContainer* container, const Entity* entity,
                           const StringToken& name, Matrix44& transform) {
    Matrix44 local;
    if (container == nullptr || !container->GetNodeTransform(name, local)) {
        return false;
    }
    // Without an entity the result stays in the model's space; otherwise the node's transform is
    // followed by the entity's world matrix.
    if (entity == nullptr) {
        transform = local;
        return true;
    }
    local.Multiply(entity->GetWorldMatrix(), transform);
    return true;
}

bool PhysicsComponent::GetNodeTransform(const StringToken& name, Matrix44& transform) {
    return GetModelNodeTransform(GetBodyContainer(), m_entity.Get(), name, transform);
}

// The size is the total volume of the model's bodies, not a length, and 0 without a model.
float PhysicsComponent::MeasureSize() const {
    const IPhysicsBodyContainer* container = GetBodyContainer();
    return container != nullptr ? container->GetTotalVolume() : 0.0f;
}

bool GetModelBounds(const IPhysicsBodyContainer* container, const Entity* entity, Vector3& lower,
                    Vector3& upper) {
    if (container == nullptr) {
        return false;
    }
    // The box starts at the origin, wherever the bodies lie.
    Vec3 low;
    Vec3 high;
    bool found = false;
    for (int32_t i = 0; i < container->GetBodyCount(); ++i) {
        const PhysicsBody* body = container->GetBody(i);
        if (body == nullptr) {
            continue;
        }
        Vec3 bodyLow;
        Vec3 bodyHigh;
        ShapeWorldBox(body->GetShape(), body->GetTransform(), bodyLow, bodyHigh);
        // Because the box grows from zero, a lone body between y = 2 and y = 3 gives a box from y
        // = 0 to y = 3.
        low = Vec3{std::min(low.x, bodyLow.x), std::min(low.y, bodyLow.y),
                   std::min(low.z, bodyLow.z)};
        high = Vec3{std::max(high.x, bodyHigh.x), std::max(high.y, bodyHigh.y),
                    std::max(high.z, bodyHigh.z)};
        found = true;
    }
    // Tracked separately because a box of zero size cannot tell a model without bodies from one at
    // the origin. The outputs are untouched on this path.
    if (!found) {
        return false;
    }
    lower = ToVector3(low);
    upper = ToVector3(high);
    // Every corner: a turned entity's two extreme corners need not stay its lowest and highest.
    if (entity != nullptr) {
        TransformAabb(lower, upper, entity->GetWorldMatrix());
    }
    return true;
}

bool GetModelBoundingBox(const IPhysicsBodyContainer* container, const Entity* entity, AABox& box) {
    Vector3 lower;
    Vector3 upper;
    if (!GetModelBounds(container, entity, lower, upper)) {
        return false;
    }
    box = AABox::FromMinMax(lower, upper);
    return true;
}

bool PhysicsComponent::GetBoundingBox(AABox& box) const {
    return GetModelBoundingBox(GetBodyContainer(), m_entity.Get(), box);
}

// Half the height of the first object that has a body, measured in the shape's own frame without
// the body's rotation. A sphere of radius 0.5 gives 0.5, and a component without bodies gives 0.
float PhysicsComponent::GetGroundProbeLength() const {
    for (const auto& object : m_objects) {
        const PhysicsBody* body = object->GetBody();
        if (body == nullptr) {
            continue;
        }
        const Shape& shape = body->GetShape();
        std::vector<Vec3> extremes;
        ShapeExtremes(shape, extremes);
        float low = 0.0f;
        float high = 0.0f;
        for (size_t i = 0; i < extremes.size(); ++i) {
            // The first point replaces the starting zeros, so a shape lying wholly above or below
            // its origin is measured by its own height and not from the origin.
            low = i == 0 ? extremes[i].y : std::min(low, extremes[i].y);
            high = i == 0 ? extremes[i].y : std::max(high, extremes[i].y);
        }
        return 0.5f * (high - low);
    }
    return 0.0f;
}
