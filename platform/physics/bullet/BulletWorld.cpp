/*
 * Implements bodies, worlds and world queries on top of Bullet, which the comments here call the
 * kit. A Body keeps its own description and pushes it into a btRigidBody whose user pointer leads
 * back to it; a World holds references to bodies and joints and decides when they enter the kit's
 * world. Step runs the actions, one simulation step, the contact and bounds passes and the step
 * listeners, then applies the edits queued meanwhile in m_pending. Queries let the broadphase
 * propose objects, filter them through their Body, and leave the exact test to the kit.
 */
#include "platform/physics/Body.h"
#include "platform/physics/PhysReports.h"
#include "platform/physics/World.h"
#include "platform/physics/bullet/BulletRayStart.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace amv::physics {

namespace {

// Marks a contact point the listeners have seen.
char g_seenPoint;

btVector3 ToBt(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
Vec3 FromBt(const btVector3& v) {
    return Vec3{v.x(), v.y(), v.z()};
}
btTransform ToBt(const Transform& t) {
    return btTransform(btQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w),
                       ToBt(t.position));
}
// The quaternion is rebuilt from the kit's rotation matrix, so it may come back with the opposite
// sign to the one put in; q and -q are the same rotation.
Transform FromBt(const btTransform& t) {
    const btQuaternion q = t.getRotation();
    return Transform{Quat{q.x(), q.y(), q.z(), q.w()}, FromBt(t.getOrigin())};
}

// The cast back from the untyped handle holds because Body::Create stores exactly a btRigidBody
// pointer there. A const Body still gives a mutable native object, which the const queries rely
// on.
btRigidBody* NativeOf(const Body& body) {
    return static_cast<btRigidBody*>(body.GetNative());
}
// Reads the user pointer that Body::Create sets. An object without one, such as the probe in
// GetOverlaps, gives null, so callers test the result.
Body* BodyOf(const btCollisionObject* object) {
    return object != nullptr ? static_cast<Body*>(object->getUserPointer()) : nullptr;
}

// Scales q to unit length, or returns false and leaves it as it was. Finite parts can still fail:
// 1e20 squared overflows a float, the length becomes infinite and q is refused. (0, 0, 0, 2) has
// length 2 and becomes (0, 0, 0, 1).
bool Normalise(Quat& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!std::isfinite(length) || length < 1e-6f) {
        return false;
    }
    q = Quat{q.x / length, q.y / length, q.z / length, q.w / length};
    return true;
}

// Returns false so that a bool method can report and fail in one statement.
bool Refuse(ReportId id, const char* text) {
    Report(id, text);
    return false;
}

// Shared filter of the queries. The world test matters during a step: RemoveBody clears the body's
// world at once, while its native object stays in the broadphase until the step's edits are
// applied, and queries must not return it in between.
bool QueryMeets(const World& world, uint32_t info, const btCollisionObject* object) {
    const Body* body = BodyOf(object);
    return body != nullptr && body->GetWorld() == &world &&
           world.GetCollisionFilter().IsCollisionEnabled(info, body->GetCollisionFilterInfo());
}

} // namespace

// Pairs meet as the world's filter says; fixed and keyframed bodies never meet each other.
class WorldPairFilter final : public btOverlapFilterCallback {
public:
    explicit WorldPairFilter(const World& world) : m_world(world) {}
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        const Body* first = BodyOf(static_cast<btCollisionObject*>(a->m_clientObject));
        const Body* second = BodyOf(static_cast<btCollisionObject*>(b->m_clientObject));
        // A phantom body forms no pairs, so it gets no contacts and the solver never pushes
        // against it.
        if (first == nullptr || second == nullptr || first->IsPhantom() || second->IsPhantom()) {
            return false;
        }
        if (first->IsFixedOrKeyframed() && second->IsFixedOrKeyframed()) {
            return false;
        }
        // This is asked when a pair is about to form, not again for a pair that exists. A change
        // of filter therefore needs the proxies refreshed, as UpdateCollisionFilter does.
        return m_world.GetCollisionFilter().IsCollisionEnabled(first->GetCollisionFilterInfo(),
                                                               second->GetCollisionFilterInfo());
    }

private:
    const World& m_world;
};

// The pair cache with each proxy's partners at hand, so that a body leaving the world drops its
// own pairs instead of walking every pair of the world. A moving body keeps at most
// kMaxMovingPartners pairs with other moving bodies: bodies heaped into one place would
// otherwise pair each with all (and hold a contact manifold per pair); the pairs left out
// form once others part.
class IndexedPairCache final : public btHashedOverlappingPairCache {
public:
    static constexpr size_t kMaxMovingPartners = World::kMaxMovingPairsPerBody;

    // Stays true once the limit has turned a pair away; nothing here resets it.
    bool BudgetReached() const { return m_budgetReported; }

    // Returns the known pair, or makes a new one if the filter and the limit on moving partners
    // allow it; null means refused. The order matters: a pair that already exists is returned
    // before the limit is looked at, so reaching the limit never drops an existing pair.
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) override {
        if (btBroadphasePair* known = findPair(a, b)) {
            return known;
        }
        if (!needsBroadphaseCollision(a, b)) {
            return nullptr;
        }
        // The limit counts only when both bodies move. With the limit of 32 that the report names,
        // a body with 32 moving partners is refused a 33rd, but still pairs with the fixed floor
        // beneath it, so a heap does not fall through the ground.
        if (Moving(a) && Moving(b) &&
            (MovingPartners(a) >= kMaxMovingPartners || MovingPartners(b) >= kMaxMovingPartners)) {
            if (!m_budgetReported) {
                m_budgetReported = true;
                Report(ReportId::PairBudget,
                       "A moving body overlaps more than 32 other moving bodies; the pairs "
                       "beyond those are left out until the bodies part");
            }
            return nullptr;
        }
        // The count tells whether the base class really added a pair. Linking without that check
        // could enter a partner twice, and the moving count would then use up the limit too early.
        const int before = getNumOverlappingPairs();
        btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(a, b);
        if (pair != nullptr && getNumOverlappingPairs() != before) {
            Link(a, b);
            Link(b, a);
        }
        return pair;
    }

    // Both partner lists are changed only if the base class really removed a pair, so a call for
    // an unknown pair leaves the lists alone.
    void* removeOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b,
                                btDispatcher* dispatcher) override {
        const int before = getNumOverlappingPairs();
        void* info = btHashedOverlappingPairCache::removeOverlappingPair(a, b, dispatcher);
        if (getNumOverlappingPairs() != before) {
            Unlink(a, b);
            Unlink(b, a);
        }
        return info;
    }

    // Replaces the base class's walk over the whole cache with a walk over this proxy's own
    // partners. A proxy without an entry has no pairs, so there is nothing to do.
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy,
                                               btDispatcher* dispatcher) override {
        auto found = m_partners.find(proxy);
        if (found == m_partners.end()) {
            return;
        }
        // The list is moved out and the entry erased first, because removeOverlappingPair calls
        // Unlink, which would otherwise shrink the vector during the walk. Unlink then finds no
        // entry for proxy and only takes proxy out of the other side's list.
        const std::vector<btBroadphaseProxy*> partners = std::move(found->second.all);
        m_partners.erase(found);
        for (btBroadphaseProxy* other : partners) {
            removeOverlappingPair(proxy, other, dispatcher);
        }
    }

    // Frees the collision data held by the proxy's pairs but keeps the pairs themselves. The
    // partner lists do not change, so they can be walked in place.
    void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override {
        auto found = m_partners.find(proxy);
        if (found == m_partners.end()) {
            return;
        }
        for (btBroadphaseProxy* other : found->second.all) {
            if (btBroadphasePair* pair = findPair(proxy, other)) {
                cleanOverlappingPair(*pair, dispatcher);
            }
        }
    }

private:
    // One proxy's partners. Links are kept on both sides: if b is in a's list, a is in b's.
    struct Partners {
        std::vector<btBroadphaseProxy*> all;
        // How many entries of the list were moving bodies when linked; kept as a number so that
        // the limit can be checked without walking the list.
        size_t moving = 0;
    };

    // A keyframed body does not count as moving here, though it may change place, and neither does
    // a proxy without a body.
    static bool Moving(const btBroadphaseProxy* proxy) {
        const Body* body = BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return body != nullptr && !body->IsFixedOrKeyframed();
    }
    size_t MovingPartners(btBroadphaseProxy* proxy) const {
        auto found = m_partners.find(proxy);
        return found != m_partners.end() ? found->second.moving : 0;
    }
    void Link(btBroadphaseProxy* proxy, btBroadphaseProxy* other) {
        Partners& partners = m_partners[proxy];
        partners.all.push_back(other);
        partners.moving += Moving(other) ? 1 : 0;
    }
    // Takes other out of proxy's list by writing the last entry over it, so the order of the list
    // is not kept. A missing proxy or partner is ignored, which
    // removeOverlappingPairsContainingProxy needs.
    void Unlink(btBroadphaseProxy* proxy, btBroadphaseProxy* other) {
        auto found = m_partners.find(proxy);
        if (found == m_partners.end()) {
            return;
        }
        std::vector<btBroadphaseProxy*>& all = found->second.all;
        // Searches from the back, where the newest partners are, so a pair that formed lately is
        // found early.
        auto at = std::find(all.rbegin(), all.rend(), other);
        if (at == all.rend()) {
            return;
        }
        *at = all.back();
        all.pop_back();
        // The test against zero keeps the unsigned count from wrapping round to a huge number,
        // which would refuse every further moving partner.
        found->second.moving -= Moving(other) && found->second.moving > 0 ? 1 : 0;
        // An empty list is erased, so an entry in the map means at least one partner, and a
        // destroyed proxy leaves no stale key behind.
        if (all.empty()) {
            m_partners.erase(found);
        }
    }

    std::unordered_map<btBroadphaseProxy*, Partners> m_partners;
    bool m_budgetReported = false;
};

// The kit's world, with the point-added phase between collision detection and the solver.
class SteppedWorld final : public btDiscreteDynamicsWorld {
public:
    SteppedWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                 btConstraintSolver* solver, btCollisionConfiguration* config,
                 void (*afterDetection)(void*), void* owner)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config),
          m_afterDetection(afterDetection), m_owner(owner) {
        // A sleeping or static body keeps its bounds: bodies move only by stepping, which wakes
        // them, or by Body::SetTransform, which updates the bounds itself.
        setForceUpdateAllAabbs(false);
    }

    // The kit calls this inside its step, after it has predicted the motion and before it solves
    // the contacts. Running the callback here lets a listener reject a point before the solver
    // acts on it.
    void performDiscreteCollisionDetection() override {
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        if (m_inStep) {
            m_afterDetection(m_owner);
        }
    }

    // World::Step sets this around stepSimulation, so that detection run outside a step does not
    // call the listeners.
    bool m_inStep = false;

private:
    void (*m_afterDetection)(void*);
    void* m_owner;
};

// The kit's objects for one world, together with the filter and pair cache defined above. It keeps
// a reference to the World, which must outlive it.
struct World::Native {
    // The lambda captures nothing, so it converts to the plain function pointer SteppedWorld
    // takes; the World travels beside it as the untyped owner. The broadphase is given the pair
    // cache and so does not delete it.
    explicit Native(World& owner)
        : dispatcher(&config), broadphase(&pairs), filter(owner),
          world(
              &dispatcher, &broadphase, &solver, &config,
              [](void* w) { static_cast<World*>(w)->OnPointsAdded(); }, &owner) {
        world.getPairCache()->setOverlapFilterCallback(&filter);
    }

    // The order of these members is the order of construction. The dispatcher needs the config,
    // the broadphase needs the pair cache, and the world needs the dispatcher, broadphase, solver
    // and config. Being last, the world is also destroyed first, while the objects it uses still
    // exist.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    IndexedPairCache pairs;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    WorldPairFilter filter;
    SteppedWorld world;
};

// ---------------------------------------------------------------------------------------------
// Body

uint32_t Body::s_nextUid = 1;

// Checks a copy of the description, then builds the native body from it. A refusal is reported and
// gives an empty reference, and no native object or uid has been used up by then. The new body is
// in no world; World::AddBody does that.
PhysRef<Body> Body::Create(const BodyDesc& desc) {
    if (!desc.shape) {
        Refuse(ReportId::MissingShape, "Body has no shape");
        return PhysRef<Body>();
    }
    BodyDesc checked = desc;
    // Making a phantom keyframed before the checks means that it needs no positive mass, and that
    // a phantom with a mesh shape is refused below like any other mesh body that is not fixed.
    if (checked.phantom) {
        checked.motion = MotionType::Keyframed;
    }
    // Normalise stands last in the chain, so it runs only once the transform is known to be
    // finite; it also writes the unit rotation back into the copy that the body keeps.
    if (!checked.transform.IsFinite() || !checked.centreOfMass.IsFinite() ||
        !std::isfinite(checked.mass) || !std::isfinite(checked.friction) ||
        !std::isfinite(checked.restitution) || !Normalise(checked.transform.rotation)) {
        Refuse(ReportId::NonFiniteValue, "Body description is not finite");
        return PhysRef<Body>();
    }
    // Written as a negated comparison so that zero and negative masses both fail. Fixed and
    // keyframed bodies may carry such a mass, and SetMotionType checks it when one is to become
    // dynamic.
    if (checked.motion == MotionType::Dynamic && !(checked.mass > 0.0f)) {
        Refuse(ReportId::BadMass, "Dynamic body mass must be positive");
        return PhysRef<Body>();
    }
    if (checked.motion != MotionType::Fixed &&
        checked.shape->GetKind() == ShapeKind::TriangleMesh) {
        Refuse(ReportId::DegenerateShape, "A mesh body must be fixed");
        return PhysRef<Body>();
    }
    auto* body = new Body();
    body->m_uid = s_nextUid++;
    body->m_desc = checked;
    auto* shape = static_cast<btCollisionShape*>(checked.shape->GetNative());
    btCollisionShape* used = shape;
    const Vec3& com = checked.centreOfMass;
    if (com.x != 0.0f || com.y != 0.0f || com.z != 0.0f) {
        // The kit's body frame is the centre of mass: the shape sits at minus it.
        auto* compound = new btCompoundShape(false, 1);
        // With a centre of mass of (0, 1, 0) the child sits at (0, -1, 0) in the compound. A body
        // placed at (5, 0, 0) then has its native origin at (5, 1, 0), and the shape ends up at
        // (5, 0, 0), where the caller asked for it.
        btTransform child;
        child.setIdentity();
        child.setOrigin(ToBt(com * -1.0f));
        compound->addChildShape(child, shape);
        body->m_nativeCompound = compound;
        used = compound;
    }
    // Starts with no mass and no motion state; ApplyMotion sets the real mass. Without a motion
    // state the body's world transform is the one place its position is kept.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, used);
    auto* native = new btRigidBody(info);
    // BodyOf depends on this pointer; without it the pair filter would refuse the body and the
    // queries would skip it.
    native->setUserPointer(body);
    body->m_native = native;
    body->ApplyMotion();
    body->SetTransform(checked.transform);
    return PhysRef<Body>(body);
}

// The rigid body points at the compound, so it goes first. The child shape is not the compound's
// to delete; the reference in m_desc holds it. The world's own references, queued edits included,
// keep a body from getting here while the kit's world still contains it.
Body::~Body() {
    delete static_cast<btRigidBody*>(m_native);
    delete static_cast<btCompoundShape*>(m_nativeCompound);
}

// Pushes the whole of m_desc into the native body, so the setters must keep m_desc current or
// their values would be lost here. It runs at creation, on a change of mass and on a change of
// motion type; for the last, World::Reinsert takes the body out of the kit's world first.
bool Body::ApplyMotion() {
    btRigidBody* native = NativeOf(*this);
    // Both motion flags are cleared first, so a body that becomes dynamic does not keep the flag
    // of its earlier motion type.
    int flags = native->getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (m_desc.motion == MotionType::Dynamic) {
        btVector3 inertia(0, 0, 0);
        static_cast<btCollisionShape*>(m_desc.shape->GetNative())
            ->calculateLocalInertia(m_desc.mass, inertia);
        // A positive inertia in the description replaces the one computed from the shape and is
        // the same about the three axes; zero or less means that the shape decides.
        if (m_desc.inertia > 0.0f) {
            inertia = btVector3(m_desc.inertia, m_desc.inertia, m_desc.inertia);
        }
        native->setCollisionFlags(flags);
        native->setMassProps(m_desc.mass, inertia);
        native->forceActivationState(m_desc.neverDeactivate ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    } else {
        flags |= m_desc.motion == MotionType::Fixed ? btCollisionObject::CF_STATIC_OBJECT
                                                    : btCollisionObject::CF_KINEMATIC_OBJECT;
        native->setCollisionFlags(flags);
        native->setMassProps(0.0f, btVector3(0, 0, 0));
        // Old velocities are cleared because contacts read them: a body fixed in mid-flight would
        // otherwise push others as if it still moved.
        native->setLinearVelocity(btVector3(0, 0, 0));
        native->setAngularVelocity(btVector3(0, 0, 0));
        // A keyframed body must not fall asleep, since the kit reads a kinematic body's new
        // transform only while it is awake. A fixed body has nothing to update and is put to
        // sleep.
        native->forceActivationState(m_desc.motion == MotionType::Keyframed ? DISABLE_DEACTIVATION
                                                                            : ISLAND_SLEEPING);
    }
    native->updateInertiaTensor();
    native->setFriction(m_desc.friction);
    native->setRestitution(m_desc.restitution);
    native->setDamping(m_desc.linearDamping, m_desc.angularDamping);
    ApplyTuning();
    return true;
}

// Copies the body with its present state, optionally with another shape. The result has a uid of
// its own and is in no world. It is empty if Create refuses, for example when a mesh shape is
// given to a dynamic body.
PhysRef<Body> Body::Clone(PhysRef<Shape> shape) const {
    BodyDesc desc = m_desc;
    if (shape) {
        desc.shape = std::move(shape);
    }
    // m_desc.transform still holds the place given at creation, so the current one is read from
    // the native body.
    desc.transform = GetTransform();
    PhysRef<Body> copy = Create(desc);
    if (copy) {
        copy->m_name = m_name;
        copy->m_properties = m_properties;
        copy->m_localFrames = m_localFrames;
        copy->SetLinearVelocity(GetLinearVelocity());
        copy->SetAngularVelocity(GetAngularVelocity());
    }
    return copy;
}

// Does nothing and returns true if the type is unchanged or the body is a phantom, which stays
// keyframed. The checks are those of Create, made before m_desc changes, so a refusal leaves the
// body as it was.
bool Body::SetMotionType(MotionType motion) {
    if (motion == m_desc.motion || m_desc.phantom) {
        return true;
    }
    if (motion != MotionType::Fixed && m_desc.shape->GetKind() == ShapeKind::TriangleMesh) {
        return Refuse(ReportId::DegenerateShape, "A mesh body must be fixed");
    }
    if (motion == MotionType::Dynamic && !(m_desc.mass > 0.0f)) {
        return Refuse(ReportId::BadMass, "Dynamic body mass must be positive");
    }
    // Set before Reinsert or ApplyMotion, because ApplyMotion reads the type from here. During a
    // step the native body follows only when the queued edit is applied.
    m_desc.motion = motion;
    if (m_world != nullptr) {
        m_world->Reinsert(*this);
    } else {
        ApplyMotion();
    }
    return true;
}

// Undoes the shift SetTransform makes, since the kit's origin is the centre of mass. With a centre
// of mass of (0, 1, 0) and no rotation, a native origin of (5, 1, 0) gives back the position (5,
// 0, 0).
Transform Body::GetTransform() const {
    const btTransform& native = NativeOf(*this)->getWorldTransform();
    Transform t = FromBt(native);
    t.position = FromBt(native.getOrigin() - native.getBasis() * ToBt(m_desc.centreOfMass));
    return t;
}

// Teleports the body and, if it is dynamic, wakes it. The rotation need not be unit length, but
// one of zero length is refused.
bool Body::SetTransform(const Transform& transform) {
    Transform t = transform;
    if (!t.IsFinite() || !Normalise(t.rotation)) {
        return Refuse(ReportId::NonFiniteValue, "Body transform is not finite");
    }
    btTransform native = ToBt(t);
    // The offset to the centre of mass is in the body's own axes, so it is rotated before it is
    // added.
    native.setOrigin(native.getOrigin() + native.getBasis() * ToBt(m_desc.centreOfMass));
    btRigidBody* body = NativeOf(*this);
    body->setWorldTransform(native);
    // The kit takes a keyframed body's velocity from the difference between this transform and the
    // world transform. Writing both makes that difference zero, so a teleport gives no speed to
    // whatever the body touches.
    body->setInterpolationWorldTransform(native);
    // The world does not refresh the bounds of sleeping or static bodies when it steps, so a body
    // already in it would keep being found at its old place without this.
    if (m_inNative && m_world != nullptr) {
        m_world->m_native->world.updateSingleAabb(body);
    }
    Activate();
    return true;
}

// Moves a keyframed body so that it sweeps to the target and pushes what it meets; a body of
// another motion type is simply teleported. Moved from x = 0 to x = 1 before a step of 0.5, it has
// a velocity of 2 during that step. Without a new target the next step finds no difference and the
// velocity drops to zero.
bool Body::SetKeyframe(const Transform& target) {
    Transform t = target;
    if (!t.IsFinite() || !Normalise(t.rotation)) {
        return Refuse(ReportId::NonFiniteValue, "Keyframe is not finite");
    }
    if (m_desc.motion != MotionType::Keyframed) {
        return SetTransform(t);
    }
    // The kit derives the keyframed body's velocity from where it was to where it is now.
    btTransform native = ToBt(t);
    native.setOrigin(native.getOrigin() + native.getBasis() * ToBt(m_desc.centreOfMass));
    // The interpolation transform is left alone on purpose: it still holds the old place, from
    // which the velocity is worked out.
    NativeOf(*this)->setWorldTransform(native);
    return true;
}

Vec3 Body::GetCentreOfMassWorld() const {
    return FromBt(NativeOf(*this)->getWorldTransform().getOrigin());
}

Vec3 Body::GetLinearVelocity() const {
    return FromBt(NativeOf(*this)->getLinearVelocity());
}
Vec3 Body::GetAngularVelocity() const {
    return FromBt(NativeOf(*this)->getAngularVelocity());
}

// A body that is not dynamic ignores the call and still returns true; false means only that the
// value was not finite.
bool Body::SetLinearVelocity(const Vec3& velocity) {
    if (!velocity.IsFinite()) {
        return Refuse(ReportId::NonFiniteValue, "Velocity is not finite");
    }
    if (m_desc.motion == MotionType::Dynamic) {
        NativeOf(*this)->setLinearVelocity(ToBt(velocity));
        Activate();
    }
    return true;
}

bool Body::SetAngularVelocity(const Vec3& velocity) {
    if (!velocity.IsFinite()) {
        return Refuse(ReportId::NonFiniteValue, "Velocity is not finite");
    }
    if (m_desc.motion == MotionType::Dynamic) {
        NativeOf(*this)->setAngularVelocity(ToBt(velocity));
        Activate();
    }
    return true;
}

// Adds the spin's part to the linear velocity: v + w x r, with r from the centre of mass to the
// point in world axes. At rest but spinning at (0, 0, 2), a point at r = (3, 0, 0) moves at (0, 6,
// 0).
Vec3 Body::GetPointVelocity(const Vec3& point) const {
    return FromBt(NativeOf(*this)->getVelocityInLocalPoint(ToBt(point - GetCentreOfMassWorld())));
}

// Gives 0 for a fixed or keyframed body, though the mass in the description is kept for a later
// change to dynamic.
float Body::GetMass() const {
    return m_desc.motion == MotionType::Dynamic ? m_desc.mass : 0.0f;
}

// Runs ApplyMotion rather than setting the mass alone, because the inertia computed from the shape
// depends on the mass. On a body that is not dynamic the value is only stored.
bool Body::SetMass(float mass) {
    if (!std::isfinite(mass) || !(mass > 0.0f)) {
        return Refuse(ReportId::BadMass, "Body mass must be positive");
    }
    m_desc.mass = mass;
    if (m_desc.motion == MotionType::Dynamic) {
        ApplyMotion();
    }
    return true;
}

bool Body::SetFriction(float friction) {
    if (!std::isfinite(friction) || friction < 0.0f) {
        return Refuse(ReportId::NonFiniteValue, "Friction must be finite and not negative");
    }
    // Stored as well as passed on, so that ApplyMotion and Clone use the new value. The setters
    // below follow the same pattern.
    m_desc.friction = friction;
    NativeOf(*this)->setFriction(friction);
    return true;
}

bool Body::SetRestitution(float restitution) {
    if (!std::isfinite(restitution) || restitution < 0.0f) {
        return Refuse(ReportId::NonFiniteValue, "Restitution must be finite and not negative");
    }
    m_desc.restitution = restitution;
    NativeOf(*this)->setRestitution(restitution);
    return true;
}

bool Body::SetLinearDamping(float damping) {
    if (!std::isfinite(damping) || damping < 0.0f) {
        return Refuse(ReportId::NonFiniteValue, "Damping must be finite and not negative");
    }
    m_desc.linearDamping = damping;
    // The kit takes both dampings in one call, so the other one is passed again from the
    // description to keep it unchanged.
    NativeOf(*this)->setDamping(m_desc.linearDamping, m_desc.angularDamping);
    return true;
}

bool Body::SetAngularDamping(float damping) {
    if (!std::isfinite(damping) || damping < 0.0f) {
        return Refuse(ReportId::NonFiniteValue, "Damping must be finite and not negative");
    }
    m_desc.angularDamping = damping;
    NativeOf(*this)->setDamping(m_desc.linearDamping, m_desc.angularDamping);
    return true;
}

// Sets one value about the three axes. As it is kept in the description, a later SetMass uses it
// too instead of computing the inertia from the shape.
bool Body::SetInertia(float inertia) {
    if (!std::isfinite(inertia) || !(inertia > 0.0f)) {
        return Refuse(ReportId::NonFiniteValue, "Inertia must be positive");
    }
    m_desc.inertia = inertia;
    m_desc.customInverseInertia = false;
    if (m_desc.motion == MotionType::Dynamic) {
        NativeOf(*this)->setMassProps(m_desc.mass, btVector3(inertia, inertia, inertia));
        // The kit solves with an inertia tensor in world axes, which has to be rebuilt from the
        // new values.
        NativeOf(*this)->updateInertiaTensor();
    }
    return true;
}

bool Body::ApplyLinearImpulse(const Vec3& impulse) {
    if (!impulse.IsFinite()) {
        return Refuse(ReportId::NonFiniteValue, "Impulse is not finite");
    }
    if (m_desc.motion == MotionType::Dynamic) {
        NativeOf(*this)->applyCentralImpulse(ToBt(impulse));
        Activate();
    }
    return true;
}

// The kit wants the point relative to the centre of mass, while callers give it in world space. An
// impulse at the centre of mass adds no spin; the further its line passes from there, the more it
// adds.
bool Body::ApplyImpulseAt(const Vec3& impulse, const Vec3& point) {
    if (!impulse.IsFinite() || !point.IsFinite()) {
        return Refuse(ReportId::NonFiniteValue, "Impulse is not finite");
    }
    if (m_desc.motion == MotionType::Dynamic) {
        NativeOf(*this)->applyImpulse(ToBt(impulse), ToBt(point - GetCentreOfMassWorld()));
        Activate();
    }
    return true;
}

// Wakes a dynamic body. One that CheckBounds has frozen outside the world is left alone, and is
// woken there once it is back inside.
void Body::Activate() {
    if (m_desc.motion == MotionType::Dynamic && !m_outside) {
        NativeOf(*this)->activate(true);
        if (m_desc.neverDeactivate) {
            // A body whose state was forced to plain ACTIVE_TAG could fall asleep after
            // activate(), so the state that forbids sleep is written again.
            NativeOf(*this)->forceActivationState(DISABLE_DEACTIVATION);
        }
    }
}

// False for a sleeping body and for one frozen outside the bounds; a keyframed body counts as
// active because its state forbids sleep.
bool Body::IsActive() const {
    return NativeOf(*this)->isActive();
}

bool Body::HasProperty(int32_t key) const {
    return std::any_of(m_properties.begin(), m_properties.end(),
                       [key](const auto& p) { return p.first == key; });
}

// A missing key gives 0, the same as a stored zero; HasProperty tells the two apart.
uint64_t Body::GetProperty(int32_t key) const {
    for (const auto& [k, value] : m_properties) {
        if (k == key) {
            return value;
        }
    }
    return 0;
}

// Takes the low 32 bits. SetPropertyInt stores -1 as 0xFFFFFFFF with the upper half zero, and the
// cast here turns it back into -1.
int32_t Body::GetPropertyInt(int32_t key) const {
    return static_cast<int32_t>(static_cast<uint32_t>(GetProperty(key)));
}

// Reads the low 32 bits as the bits of a float, not as a number to convert: 1.0 is stored as
// 0x3F800000. A property written with SetPropertyInt must not be read with this.
float Body::GetPropertyFloat(int32_t key) const {
    return std::bit_cast<float>(static_cast<uint32_t>(GetProperty(key)));
}

// Overwrites the value if the key exists, so a key appears at most once and the lookups may stop
// at the first match.
void Body::SetProperty(int32_t key, uint64_t value) {
    for (auto& [k, stored] : m_properties) {
        if (k == key) {
            stored = value;
            return;
        }
    }
    m_properties.emplace_back(key, value);
}

void Body::SetPropertyInt(int32_t key, int32_t value) {
    SetProperty(key, static_cast<uint32_t>(value));
}

void Body::SetPropertyFloat(int32_t key, float value) {
    SetProperty(key, std::bit_cast<uint32_t>(value));
}

void Body::RemoveProperty(int32_t key) {
    std::erase_if(m_properties, [key](const auto& p) { return p.first == key; });
}

// ---------------------------------------------------------------------------------------------
// World

World::World(const WorldDesc& desc) : m_desc(desc), m_native(std::make_unique<Native>(*this)) {
    m_native->world.setGravity(ToBt(desc.gravity));
    btContactSolverInfo& solver = m_native->world.getSolverInfo();
    solver.m_numIterations = desc.solverIterations;
    solver.m_tau = desc.solverTau;
    solver.m_damping = desc.solverDamping;
}

// Drops the queued edits, then takes joints out before bodies, because the kit's joints point at
// its bodies. Bodies and joints that others still hold live on; clearing their world lets them be
// added to another one.
World::~World() {
    m_pending.clear();
    for (PhysRef<Constraint>& constraint : m_constraints) {
        RemoveConstraintNative(*constraint);
        constraint->m_world = nullptr;
    }
    m_constraints.clear();
    for (PhysRef<Body>& body : m_bodies) {
        if (body->m_inNative) {
            RemoveNative(*body);
        }
        body->m_world = nullptr;
        body->m_index = -1;
    }
    m_bodies.clear();
}

// Counts pairs whose bounds overlap in the broadphase, which need not touch.
int32_t World::GetPairCount() const {
    return m_native->world.getPairCache()->getNumOverlappingPairs();
}

bool World::IsPairBudgetReached() const {
    return m_native->pairs.BudgetReached();
}

// Puts the body into the kit's world, and does nothing if it is there already, so repeated edits
// do no harm. With placing set, a body that would land in a crowded heap is moved clear first;
// that has to come before addRigidBody, which makes the proxy and starts the pairing.
void World::InsertNative(Body& body, bool placing) {
    if (!body.m_inNative) {
        if (placing) {
            // The clearance is asked for first so that a body that needs no move keeps its
            // transform exactly, without the rounding of a trip through SetTransform.
            const Vec3 move = HeapClearance(body, body.GetTransform());
            if (move.x != 0.0f || move.y != 0.0f || move.z != 0.0f) {
                PlaceClearOfHeap(body, body.GetTransform());
            }
        }
        m_native->world.addRigidBody(NativeOf(body));
        body.m_inNative = true;
        // The body enters as if inside the bounds; the next CheckBounds finds out if it is not and
        // freezes it then.
        body.m_outside = false;
        // A joint may have been added before its bodies. Each body that enters tries its joints
        // again, and the one that completes the pair puts the joint in.
        for (PhysRef<Constraint>& constraint : m_constraints) {
            const JointDesc& desc = constraint->m_desc;
            if (desc.first.Get() == &body || desc.second.Get() == &body) {
                InsertConstraintNative(*constraint);
            }
        }
    }
}

void World::RemoveNative(Body& body) {
    if (body.m_inNative) {
        // The kit's joints must not outlast their bodies in its world.
        for (PhysRef<Constraint>& constraint : m_constraints) {
            const JointDesc& desc = constraint->m_desc;
            if (desc.first.Get() == &body || desc.second.Get() == &body) {
                RemoveConstraintNative(*constraint);
            }
        }
        m_native->world.removeRigidBody(NativeOf(body));
        body.m_inNative = false;
    }
}

// Puts the joint into the kit's world once it belongs to this world and its bodies are in there;
// otherwise does nothing and leaves it to InsertNative. Joints and bodies can therefore be added
// in either order.
void World::InsertConstraintNative(Constraint& constraint) {
    const JointDesc& desc = constraint.m_desc;
    // A null body counts as ready, so a joint may have one side with no body.
    const auto ready = [this](const Body* body) {
        return body == nullptr || (body->m_world == this && body->m_inNative);
    };
    if (!constraint.m_inNative && constraint.m_world == this && ready(desc.first.Get()) &&
        ready(desc.second.Get())) {
        // The true turns off collision between the two joined bodies, which may overlap at the
        // joint.
        m_native->world.addConstraint(static_cast<btTypedConstraint*>(constraint.m_native), true);
        constraint.m_inNative = true;
    }
}

void World::RemoveConstraintNative(Constraint& constraint) {
    if (constraint.m_inNative) {
        m_native->world.removeConstraint(static_cast<btTypedConstraint*>(constraint.m_native));
        constraint.m_inNative = false;
    }
}

// The joint belongs to the world at once, even during a step, so a second add is refused straight
// away; only its entry into the kit's world waits.
bool World::AddConstraint(Constraint& constraint) {
    if (constraint.m_world != nullptr) {
        return Refuse(ReportId::AlreadyInWorld, "Joint is already in a world");
    }
    constraint.m_world = this;
    m_constraints.emplace_back(&constraint);
    if (m_stepping) {
        m_pending.push_back(
            {Edit::AddConstraint, PhysRef<Body>(), nullptr, PhysRef<Constraint>(&constraint)});
    } else {
        InsertConstraintNative(constraint);
    }
    return true;
}

bool World::RemoveConstraint(Constraint& constraint) {
    if (constraint.m_world != this) {
        return Refuse(ReportId::NotInWorld, "Joint is not in this world");
    }
    // The list may hold the last reference to the joint, so one is taken before the entry is
    // erased. During a step it passes into the queued edit and keeps the joint alive until the kit
    // has released it.
    PhysRef<Constraint> keep(&constraint);
    std::erase_if(m_constraints, [&](const auto& c) { return c.Get() == &constraint; });
    constraint.m_world = nullptr;
    if (m_stepping) {
        m_pending.push_back({Edit::RemoveConstraint, PhysRef<Body>(), nullptr, std::move(keep)});
    } else {
        RemoveConstraintNative(constraint);
    }
    return true;
}

// Takes a reference and lists the body at once; during a step its entry into the kit's world waits
// in the queue. m_index is the body's place in m_bodies and lets RemoveBody find it without a
// search.
bool World::AddBody(Body& body) {
    if (body.m_world != nullptr) {
        return Refuse(ReportId::AlreadyInWorld, "Body is already in a world");
    }
    body.m_world = this;
    body.m_index = static_cast<int32_t>(m_bodies.size());
    m_bodies.emplace_back(&body);
    if (m_stepping) {
        m_pending.push_back({Edit::AddBody, PhysRef<Body>(&body)});
    } else {
        InsertNative(body, true);
    }
    return true;
}

bool World::RemoveBody(Body& body) {
    if (body.m_world != this) {
        return Refuse(ReportId::NotInWorld, "Body is not in this world");
    }
    // The entry that leaves keeps the body alive until the kit has let go of it too.
    PhysRef<Body> keep(&body);
    const auto index = static_cast<size_t>(body.m_index);
    // Fills the gap with the last body instead of shifting the rest: removing A from A, B, C
    // leaves C, B, and C's index becomes 0. The test skips the case where the body is itself the
    // last, which would move a reference onto itself.
    if (index + 1 != m_bodies.size()) {
        m_bodies[index] = std::move(m_bodies.back());
        m_bodies[index]->m_index = static_cast<int32_t>(index);
    }
    m_bodies.pop_back();
    body.m_world = nullptr;
    body.m_index = -1;
    if (m_stepping) {
        m_pending.push_back({Edit::RemoveBody, std::move(keep)});
    } else {
        RemoveNative(body);
    }
    return true;
}

// Takes the body out, applies its motion type and puts it back. The kit sorts bodies into static
// and moving ones and hands them gravity when they are added, so changing the flags in place would
// not be enough.
void World::Reinsert(Body& body) {
    if (m_stepping) {
        m_pending.push_back({Edit::Reinsert, PhysRef<Body>(&body)});
        return;
    }
    // A body that is not in the kit's world yet gets its new motion type but is not inserted.
    const bool wasIn = body.m_inNative;
    RemoveNative(body);
    body.ApplyMotion();
    if (wasIn) {
        InsertNative(body);
    }
}

// Has the pairs of one body judged again after its filter info or the world's filter has changed.
bool World::UpdateCollisionFilter(Body& body) {
    if (body.m_world != this) {
        return Refuse(ReportId::NotInWorld, "Body is not in this world");
    }
    if (m_stepping) {
        m_pending.push_back({Edit::Refilter, PhysRef<Body>(&body)});
    } else if (body.m_inNative) {
        // Destroys the proxy and makes a new one, which drops the body's pairs and asks the filter
        // again for the ones that overlap now.
        m_native->world.refreshBroadphaseProxy(NativeOf(body));
    }
    return true;
}

// Every body is refreshed because a pair formed under the old filter would otherwise last until
// its bounds part.
void World::SetCollisionFilter(const CollisionFilter& filter) {
    m_filter = filter;
    for (PhysRef<Body>& body : m_bodies) {
        UpdateCollisionFilter(*body);
    }
}

// Works during a step too: the loops over listeners use an index and read the size again each
// time, so growing the vector does not upset them. The world does not own the listener, and one
// added twice is called twice.
void World::AddContactListener(IContactListener* listener) {
    if (listener != nullptr) {
        m_contactListeners.push_back(listener);
    }
}

// During a step the removal waits until the end, so that the loops do not skip an entry. The
// listener can therefore still be called until Step returns and must live that long.
void World::RemoveContactListener(IContactListener* listener) {
    if (m_stepping) {
        m_pending.push_back({Edit::RemoveContactListener, PhysRef<Body>(), listener});
        return;
    }
    std::erase(m_contactListeners, listener);
}

void World::AddStepListener(IStepListener* listener) {
    if (listener != nullptr) {
        m_stepListeners.push_back(listener);
    }
}

void World::RemoveStepListener(IStepListener* listener) {
    if (m_stepping) {
        m_pending.push_back({Edit::RemoveStepListener, PhysRef<Body>(), listener});
        return;
    }
    std::erase(m_stepListeners, listener);
}

// Adding an action a second time does nothing, unlike adding a listener twice. During a step it is
// queued, so it first runs in the next step.
void World::AddAction(IStepAction* action) {
    if (action == nullptr) {
        return;
    }
    if (m_stepping) {
        m_pending.push_back({Edit::AddAction, PhysRef<Body>(), action});
        return;
    }
    if (!HasAction(action)) {
        m_actions.push_back(action);
    }
}

void World::RemoveAction(IStepAction* action) {
    if (m_stepping) {
        m_pending.push_back({Edit::RemoveAction, PhysRef<Body>(), action});
        return;
    }
    std::erase(m_actions, action);
}

bool World::HasAction(const IStepAction* action) const {
    return std::find(m_actions.begin(), m_actions.end(), action) != m_actions.end();
}

bool World::SetAirResistance(float perSecond) {
    if (!std::isfinite(perSecond) || perSecond < 0.0f) {
        return Refuse(ReportId::NonFiniteValue, "Air resistance must be finite and not negative");
    }
    m_airResistance = perSecond;
    return true;
}

void World::ApplyAirResistance(float dt) {
    if (!(m_airResistance > 0.0f)) {
        return;
    }
    // The share of speed kept in this step. A resistance of 0.5 with a step of 0.1 keeps 0.95.
    // With 20 and 0.1 the plain formula gives -1, which would turn the body round; the lower limit
    // stops it instead.
    const btScalar keep = std::max(0.0f, 1.0f - m_airResistance * dt);
    for (const PhysRef<Body>& body : m_bodies) {
        if (body->m_desc.motion != MotionType::Dynamic || body->m_outside) {
            continue;
        }
        // Slowed on the kit's body itself: the body's own setter wakes it, and a body the air
        // brings to rest must still fall asleep.
        btRigidBody* native = NativeOf(*body);
        if (native->isActive()) {
            native->setLinearVelocity(native->getLinearVelocity() * keep);
        }
    }
}

// Carries out one queued edit, with m_stepping already off so that the calls act directly.
// Membership is tested again because later calls in the same step may have changed it. A body
// added and then removed is never inserted; one removed and added again stays in, since the
// removal is skipped and the insertion finds it there.
void World::ApplyEdit(const PendingEdit& edit) {
    switch (edit.edit) {
    case Edit::AddBody:
        if (edit.body->m_world == this) {
            InsertNative(*edit.body, true);
        }
        break;
    case Edit::RemoveBody:
        if (edit.body->m_world != this) {
            RemoveNative(*edit.body);
        }
        break;
    case Edit::Refilter:
        if (edit.body->m_inNative) {
            m_native->world.refreshBroadphaseProxy(NativeOf(*edit.body));
        }
        break;
    case Edit::Reinsert:
        Reinsert(*edit.body);
        break;
    case Edit::AddAction:
        AddAction(static_cast<IStepAction*>(edit.other));
        break;
    case Edit::RemoveAction:
        RemoveAction(static_cast<IStepAction*>(edit.other));
        break;
    case Edit::RemoveContactListener:
        RemoveContactListener(static_cast<IContactListener*>(edit.other));
        break;
    case Edit::RemoveStepListener:
        RemoveStepListener(static_cast<IStepListener*>(edit.other));
        break;
    case Edit::AddConstraint:
        InsertConstraintNative(*edit.constraint);
        break;
    case Edit::RemoveConstraint:
        if (edit.constraint->m_world != this) {
            RemoveConstraintNative(*edit.constraint);
        }
        break;
    }
}

// Advances the world by dt. The order is fixed: actions and air resistance change velocities
// before the kit uses them, contact and bounds passes see the result, and the step listeners run
// last with that state complete. A call from inside a callback is refused.
bool World::Step(float dt) {
    if (!std::isfinite(dt) || !(dt > 0.0f)) {
        return Refuse(ReportId::BadStep, "Step time must be positive");
    }
    if (m_stepping) {
        return Refuse(ReportId::BadStep, "World is already stepping");
    }
    // From here until the listeners are done, changes to the kit's world and to the lists being
    // walked are queued, so callbacks may add or remove bodies freely.
    m_stepping = true;
    m_stepDt = dt;
    for (size_t i = 0; i < m_actions.size(); ++i) {
        m_actions[i]->Apply(*this, dt);
    }
    ApplyAirResistance(dt);
    m_native->world.m_inStep = true;
    // Zero substeps makes the kit take dt as one step of variable length, instead of saving time
    // up for fixed steps. Each call therefore detects and solves once, and OnPointsAdded runs
    // once.
    m_native->world.stepSimulation(dt, 0, dt);
    m_native->world.m_inStep = false;
    OnPairsProcessed();
    CheckBounds();
    for (size_t i = 0; i < m_stepListeners.size(); ++i) {
        m_stepListeners[i]->OnPostStep(*this, dt);
    }
    m_stepping = false;
    // Edits apply in the order asked; applying one never queues another.
    std::vector<PendingEdit> pending;
    pending.swap(m_pending);
    for (const PendingEdit& edit : pending) {
        ApplyEdit(edit);
    }
    return true;
}

// Tells the listeners of contact points that are new since they last looked, between detection and
// solving. The kit keeps a point from step to step along with its user data, so a mark on the
// point is enough to tell old from new.
void World::OnPointsAdded() {
    // Without listeners no point is seen: a listener added later hears the points then present
    // as new ones.
    if (m_contactListeners.empty()) {
        return;
    }
    btDispatcher& dispatcher = m_native->dispatcher;
    const int count = dispatcher.getNumManifolds();
    for (int m = 0; m < count; ++m) {
        btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        Body* first = BodyOf(manifold->getBody0());
        Body* second = BodyOf(manifold->getBody1());
        if (first == nullptr || second == nullptr) {
            continue;
        }
        // Runs backwards because removeContactPoint moves the last point into the freed slot. With
        // four points, rejecting number 1 puts number 3 there, which has been handled already; a
        // forward loop would skip it.
        for (int i = manifold->getNumContacts() - 1; i >= 0; --i) {
            btManifoldPoint& point = manifold->getContactPoint(i);
            if (point.m_userPersistentData != nullptr) {
                continue;
            }
            // Only the address is compared, so one shared variable serves as the mark for every
            // point and nothing has to be freed with a point.
            point.m_userPersistentData = &g_seenPoint;
            // A listener may have removed one of the bodies earlier in this same pass; its
            // contacts stay in the kit until the step ends but are no longer reported.
            if (first->m_world != this || second->m_world != this) {
                continue;
            }
            const Vec3 position = FromBt(point.getPositionWorldOnB());
            const Vec3 normal = FromBt(point.m_normalWorldOnB);
            ContactPointEvent event{*first, *second,
                                    ContactPoint{position, normal, point.getDistance()}};
            // The relative speed along the normal, which points from the second body to the first,
            // so a negative value means that they approach. A body falling at (0, -3, 0) onto a
            // still floor with normal (0, 1, 0) gives -3 if it is the first.
            event.projectedVelocity =
                (first->GetPointVelocity(position) - second->GetPointVelocity(position))
                    .Dot(normal);
            for (size_t l = 0; l < m_contactListeners.size(); ++l) {
                m_contactListeners[l]->OnContactPointAdded(event);
            }
            // Removed here, the point has no effect in the solver. If the kit finds it again in
            // the next step it comes without the mark, and the listeners are asked again.
            if (event.reject) {
                manifold->removeContactPoint(i);
            }
        }
    }
}

// After the solver, sends one event per manifold that has contact points, new or old. First and
// second follow the kit's order in the manifold, so a listener must look at both.
void World::OnPairsProcessed() {
    if (m_contactListeners.empty()) {
        return;
    }
    btDispatcher& dispatcher = m_native->dispatcher;
    std::vector<ContactPoint> points;
    const int count = dispatcher.getNumManifolds();
    for (int m = 0; m < count; ++m) {
        btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        Body* first = BodyOf(manifold->getBody0());
        Body* second = BodyOf(manifold->getBody1());
        if (first == nullptr || second == nullptr || manifold->getNumContacts() == 0 ||
            first->m_world != this || second->m_world != this) {
            continue;
        }
        // The buffer is used again for the next manifold, so a listener must copy the points it
        // wants to keep after the call.
        points.clear();
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            const btManifoldPoint& point = manifold->getContactPoint(i);
            points.push_back(ContactPoint{FromBt(point.getPositionWorldOnB()),
                                          FromBt(point.m_normalWorldOnB), point.getDistance()});
        }
        const ContactPairEvent event{*first, *second, points.data(),
                                     static_cast<int32_t>(points.size())};
        for (size_t l = 0; l < m_contactListeners.size(); ++l) {
            m_contactListeners[l]->OnContactProcessed(event);
        }
    }
}

// Freezes dynamic bodies whose centre of mass has left the cube around the origin and revives
// those that are back. With a half size of 100, x = 100 is still inside and x = 100.5 is outside.
void World::CheckBounds() {
    const float half = m_desc.halfSize;
    // Listeners may remove bodies: they hear of the bodies that left after the walk.
    std::vector<PhysRef<Body>> left;
    for (const PhysRef<Body>& body : m_bodies) {
        if (!body->m_inNative || body->m_desc.motion != MotionType::Dynamic) {
            continue;
        }
        const btVector3& c = NativeOf(*body)->getWorldTransform().getOrigin();
        const bool outside =
            std::fabs(c.x()) > half || std::fabs(c.y()) > half || std::fabs(c.z()) > half;
        // Only a crossing is acted on, so the border hears once of each departure and not again in
        // every step the body stays outside.
        if (outside == body->m_outside) {
            continue;
        }
        btRigidBody* native = NativeOf(*body);
        body->m_outside = outside;
        if (outside) {
            native->setLinearVelocity(btVector3(0, 0, 0));
            native->setAngularVelocity(btVector3(0, 0, 0));
            // Stops the kit from simulating the body, which stays where it left. Body::Activate
            // does not wake it; someone must move it back inside, and the next step then revives
            // it.
            native->forceActivationState(DISABLE_SIMULATION);
            left.push_back(body);
        } else {
            native->forceActivationState(ACTIVE_TAG);
            native->activate(true);
        }
    }
    if (m_border != nullptr) {
        for (PhysRef<Body>& body : left) {
            m_border->OnBodyLeftBounds(*this, *body);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

namespace {

// Keeps the nearest hit of a ray, with the world's own filter in place of the kit's groups and
// masks.
class ClosestRay final : public btCollisionWorld::ClosestRayResultCallback {
public:
    ClosestRay(const World& world, const RayInput& ray)
        : ClosestRayResultCallback(ToBt(ray.from), ToBt(ray.to)), m_world(world),
          m_info(ray.filterInfo) {
        // Makes the kit use its GJK cast for rays against convex shapes instead of its default
        // method.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryMeets(m_world, m_info, static_cast<btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool inWorld) override {
        if (RayStartsInsideSphere(result, m_rayFromWorld)) {
            // Returning the unchanged fraction drops this hit without shortening the ray, so
            // objects further along can still be found.
            return m_closestHitFraction;
        }
        return ClosestRayResultCallback::addSingleResult(result, inWorld);
    }

private:
    const World& m_world;
    uint32_t m_info;
};

// Collects the hits along the whole ray. The closest fraction is never lowered, so the kit does
// not cut the ray short at a near hit.
class AllRays final : public btCollisionWorld::AllHitsRayResultCallback {
public:
    AllRays(const World& world, const RayInput& ray)
        : AllHitsRayResultCallback(ToBt(ray.from), ToBt(ray.to)), m_world(world),
          m_info(ray.filterInfo) {
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryMeets(m_world, m_info, static_cast<btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool inWorld) override {
        if (RayStartsInsideSphere(result, m_rayFromWorld)) {
            return m_closestHitFraction;
        }
        return AllHitsRayResultCallback::addSingleResult(result, inWorld);
    }

private:
    const World& m_world;
    uint32_t m_info;
};

// Gathers the objects whose bounds overlap the tested box. It does no filtering, and overlapping
// bounds do not prove contact, so callers narrow the list down.
class Candidates final : public btBroadphaseAabbCallback {
public:
    bool process(const btBroadphaseProxy* proxy) override {
        found.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
    std::vector<btCollisionObject*> found;
};

} // namespace

// Works out how far to move a body that would enter a heap of more moving bodies than it may pair
// with. A zero vector means leave it in place: the body does not move freely, the place is not
// valid, the heap is small enough, or no room was found.
Vec3 World::HeapClearance(const Body& body, const Transform& place) const {
    Transform checked = place;
    if (body.IsFixedOrKeyframed() || body.IsPhantom() || !checked.IsFinite() ||
        !Normalise(checked.rotation)) {
        return {};
    }
    // Picks the bodies this one would really pair with: moving, already in the kit's world, and
    // allowed by the filter. Floors and walls do not count towards a heap.
    const auto movingPartner = [this, &body](const btCollisionObject* object) {
        const Body* other = BodyOf(object);
        return other != nullptr && other != &body && other->m_inNative &&
               !other->IsFixedOrKeyframed() && !other->IsPhantom() &&
               m_filter.IsCollisionEnabled(body.GetCollisionFilterInfo(),
                                           other->GetCollisionFilterInfo());
    };
    btVector3 lo;
    btVector3 hi;
    // The bounds are taken at the intended place, shifted to the centre of mass as SetTransform
    // does, because the native body may still be elsewhere.
    btTransform native = ToBt(checked);
    native.setOrigin(native.getOrigin() + native.getBasis() * ToBt(body.m_desc.centreOfMass));
    NativeOf(body)->getCollisionShape()->getAabb(native, lo, hi);
    Candidates near;
    m_native->broadphase.aabbTest(lo, hi, near);
    const auto heap = std::count_if(near.found.begin(), near.found.end(), movingPartner);
    // The pair cache accepts exactly this many moving partners, so with a limit of 32 the lift
    // begins at 33.
    if (static_cast<size_t>(heap) <= kMaxMovingPairsPerBody) {
        return {};
    }
    // Clear of the others' bounds as the broadphase grows them, and of ours grown the same way,
    // so that the body pairs with none of them until it settles.
    const btScalar margin = 2 * gContactBreakingThreshold;
    const btScalar top = m_desc.halfSize;
    // One look up a whole column: stepping up past one body at a time would make a heap of
    // thousands quadratic in looks. A column with room for the body answers its lift.
    const auto columnLift = [&](btScalar dx, btScalar dz, btScalar& lift) {
        const btVector3 shift(dx, 0, dz);
        const btVector3 from = lo + shift;
        const btVector3 to = hi + shift;
        // The half size bounds the sides as well as the top, so a column that sticks out sideways
        // is turned down.
        if (from.x() < -top || from.z() < -top || to.x() > top || to.z() > top) {
            return false;
        }
        Candidates column;
        m_native->broadphase.aabbTest(from, btVector3(to.x(), BT_LARGE_FLOAT, to.z()), column);
        // Starting from the body's own underside keeps the lift from being negative.
        btScalar highest = lo.y();
        bool blocked = false;
        for (const btCollisionObject* object : column.found) {
            if (movingPartner(object)) {
                highest = std::max(highest, object->getBroadphaseHandle()->m_aabbMax.y());
                blocked = true;
            }
        }
        // A column without partners needs no lift, so the body keeps its height there. The finite
        // test turns away a partner with endless bounds.
        lift = blocked ? highest - lo.y() + margin : 0;
        return std::isfinite(lift) && hi.y() + lift <= top;
    };
    btScalar lift = 0;
    if (columnLift(0, 0, lift)) {
        return {0.0f, static_cast<float>(lift), 0.0f};
    }
    // The column is full to the world's top: the nearest column beside it with room, ring by
    // ring, so that nothing added is lifted out of the world.
    const btScalar step = std::max(hi.x() - lo.x(), hi.z() - lo.z()) + margin;
    // Limits the search: ring r has 8r columns, so sixteen rings look at no more than 1088. Within
    // a ring the first column with room wins, starting at the corner where i and j are both -ring.
    constexpr int32_t kRings = 16;
    for (int32_t ring = 1; ring <= kRings; ++ring) {
        for (int32_t i = -ring; i <= ring; ++i) {
            for (int32_t j = -ring; j <= ring; ++j) {
                // Keeps only the edge of the square; the inner columns were tried in earlier
                // rings.
                if (std::max(std::abs(i), std::abs(j)) != ring) {
                    continue;
                }
                const btScalar dx = step * static_cast<btScalar>(i);
                const btScalar dz = step * static_cast<btScalar>(j);
                if (columnLift(dx, dz, lift)) {
                    return {static_cast<float>(dx), static_cast<float>(lift),
                            static_cast<float>(dz)};
                }
            }
        }
    }
    // The body then goes in where it was asked to, and the limit in IndexedPairCache keeps its
    // pairs in check.
    return {};
}

// Places the body at target, moved clear of a heap if need be. True means that it was placed
// somewhere else; false covers both a body set exactly at the target and a transform that was
// refused.
bool World::PlaceClearOfHeap(Body& body, const Transform& target) {
    Transform place = target;
    const Vec3 move = HeapClearance(body, place);
    const bool moved = move.x != 0.0f || move.y != 0.0f || move.z != 0.0f;
    place.position.x += move.x;
    place.position.y += move.y;
    place.position.z += move.z;
    if (!body.SetTransform(place) || !moved) {
        return false;
    }
    // Reported once per world, so that adding thousands of bodies to one heap does not flood the
    // log.
    if (!m_heapLifted) {
        m_heapLifted = true;
        Report(ReportId::HeapLifted,
               "A moving body added inside more than 32 other moving bodies is lifted clear of "
               "them");
    }
    return true;
}

namespace {

// The nearest point of one pair, oriented from the other object to the queried one.
class NearestPoint final : public btCollisionWorld::ContactResultCallback {
public:
    NearestPoint(const btCollisionObject* queried, float threshold) : m_queried(queried) {
        m_closestDistanceThreshold = threshold;
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        const float distance = cp.getDistance();
        // Keeps the smallest distance of the points reported. Overlap has a negative distance, so
        // the deepest point wins: -0.2 beats -0.1, and both beat 0.3.
        if (found && distance >= best.distance) {
            return 0;
        }
        found = true;
        best.distance = distance;
        // The kit may hand over the pair in either order, and its normal points from B to A. If
        // the queried object is A, the point on B and the normal serve as they are; otherwise the
        // point on A is taken and the normal turned round. Either way the point lies on the other
        // object.
        if (a->getCollisionObject() == m_queried) {
            best.position = FromBt(cp.getPositionWorldOnB());
            best.normal = FromBt(cp.m_normalWorldOnB);
        } else {
            best.position = FromBt(cp.getPositionWorldOnA());
            best.normal = FromBt(cp.m_normalWorldOnB) * -1.0f;
        }
        return 0;
    }

    bool found = false;
    ClosestPoint best;

private:
    const btCollisionObject* m_queried;
};

// A ray of zero length fails without a report, since it has no direction and simply hits nothing.
bool RayIsFinite(const RayInput& ray) {
    if (!ray.from.IsFinite() || !ray.to.IsFinite()) {
        Report(ReportId::NonFiniteValue, "Ray is not finite");
        return false;
    }
    return (ray.to - ray.from).Length() > 0.0f;
}

} // namespace

// Finds the nearest body on the ray; out is left untouched on a miss. The fraction runs from 0 at
// the start to 1 at the end, so 0.25 on a ray of length 10 is a hit 2.5 units along.
bool World::CastRay(const RayInput& ray, RayHit& out) const {
    if (!RayIsFinite(ray)) {
        return false;
    }
    ClosestRay callback(*this, ray);
    m_native->world.rayTest(ToBt(ray.from), ToBt(ray.to), callback);
    if (!callback.hasHit()) {
        return false;
    }
    out.body = BodyOf(callback.m_collisionObject);
    out.fraction = callback.m_closestHitFraction;
    out.position = FromBt(callback.m_hitPointWorld);
    out.normal = FromBt(callback.m_hitNormalWorld);
    return true;
}

// Appends to out without clearing it. The hits are not sorted by distance, so a caller that needs
// them in order must sort by fraction.
bool World::CastRayAll(const RayInput& ray, std::vector<RayHit>& out) const {
    if (!RayIsFinite(ray)) {
        return false;
    }
    AllRays callback(*this, ray);
    m_native->world.rayTest(ToBt(ray.from), ToBt(ray.to), callback);
    for (int i = 0; i < callback.m_collisionObjects.size(); ++i) {
        out.push_back(RayHit{BodyOf(callback.m_collisionObjects[i]), callback.m_hitFractions[i],
                             FromBt(callback.m_hitPointWorld[i]),
                             FromBt(callback.m_hitNormalWorld[i])});
    }
    return callback.m_collisionObjects.size() > 0;
}

// Appends one point for each other body found near this one. Growing the bounds by maxDistance on
// every side first finds bodies that are near but not overlapping; the pair test then gets the
// real distance.
void World::GetClosestPoints(const Body& body, float maxDistance,
                             std::vector<ClosestPoint>& out) const {
    if (!std::isfinite(maxDistance) || maxDistance < 0.0f) {
        Report(ReportId::NonFiniteValue, "Query distance must be finite");
        return;
    }
    btRigidBody* native = NativeOf(body);
    btVector3 lo;
    btVector3 hi;
    native->getCollisionShape()->getAabb(native->getWorldTransform(), lo, hi);
    const btVector3 grow(maxDistance, maxDistance, maxDistance);
    Candidates candidates;
    m_native->broadphase.aabbTest(lo - grow, hi + grow, candidates);
    for (btCollisionObject* object : candidates.found) {
        // The body's own bounds overlap the box too, so it would otherwise be listed as its own
        // neighbour.
        if (object == native || !QueryMeets(*this, body.GetCollisionFilterInfo(), object)) {
            continue;
        }
        NearestPoint nearest(native, maxDistance);
        m_native->world.contactPairTest(native, object, nearest);
        if (nearest.found) {
            nearest.best.other = BodyOf(object);
            out.push_back(nearest.best);
        }
    }
}

void World::GetOverlaps(const Shape& shape, const Transform& placement, uint32_t filterInfo,
                        std::vector<Body*>& out) const {
    Transform t = placement;
    if (!t.IsFinite() || !Normalise(t.rotation)) {
        Report(ReportId::NonFiniteValue, "Query placement is not finite");
        return;
    }
    // A temporary object that is never added to the kit's world, so it makes no pairs and needs no
    // removal. It borrows the shape and has no Body behind it.
    btCollisionObject probe;
    probe.setCollisionShape(static_cast<btCollisionShape*>(shape.GetNative()));
    probe.setWorldTransform(ToBt(t));
    btVector3 lo;
    btVector3 hi;
    probe.getCollisionShape()->getAabb(probe.getWorldTransform(), lo, hi);
    Candidates candidates;
    m_native->broadphase.aabbTest(lo, hi, candidates);
    for (btCollisionObject* object : candidates.found) {
        if (!QueryMeets(*this, filterInfo, object)) {
            continue;
        }
        // The box test above compares bounds only, so a round shape near a corner could pass it
        // without contact; the pair test decides.
        NearestPoint touch(&probe, 0.0f);
        m_native->world.contactPairTest(&probe, object, touch);
        if (touch.found) {
            out.push_back(BodyOf(object));
        }
    }
}

// Sweeps a convex shape from its placement to the position to, without turning it on the way. The
// hit position is the point of contact, not the shape's origin. That origin follows from the
// fraction: going from (0, 0, 0) to (8, 0, 0), 0.5 puts it at (4, 0, 0).
bool World::CastShape(const Shape& shape, const Transform& from, const Vec3& to,
                      uint32_t filterInfo, RayHit& out) const {
    Transform start = from;
    if (!start.IsFinite() || !to.IsFinite() || !Normalise(start.rotation)) {
        return Refuse(ReportId::NonFiniteValue, "Sweep is not finite");
    }
    auto* native = static_cast<btCollisionShape*>(shape.GetNative());
    // The cast to btConvexShape below is valid only for a convex shape, so this test must come
    // first.
    if (!native->isConvex()) {
        return Refuse(ReportId::DegenerateShape, "Only convex shapes sweep");
    }
    class Sweep final : public btCollisionWorld::ClosestConvexResultCallback {
    public:
        Sweep(const World& world, uint32_t info, const btVector3& a, const btVector3& b)
            : ClosestConvexResultCallback(a, b), m_world(world), m_info(info) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return QueryMeets(m_world, m_info,
                              static_cast<btCollisionObject*>(proxy->m_clientObject));
        }

    private:
        const World& m_world;
        uint32_t m_info;
    };
    const btTransform a = ToBt(start);
    btTransform b = a;
    b.setOrigin(ToBt(to));
    Sweep callback(*this, filterInfo, a.getOrigin(), b.getOrigin());
    m_native->world.convexSweepTest(static_cast<btConvexShape*>(native), a, b, callback);
    if (!callback.hasHit()) {
        return false;
    }
    out.body = BodyOf(callback.m_hitCollisionObject);
    out.fraction = callback.m_closestHitFraction;
    out.position = FromBt(callback.m_hitPointWorld);
    out.normal = FromBt(callback.m_hitNormalWorld);
    return true;
}

namespace {

// Every body the sweep meets, at its first fraction.
class SweepAll final : public btCollisionWorld::ConvexResultCallback {
public:
    SweepAll(const World& world, uint32_t info, const Body* ignore, std::vector<RayHit>& out)
        : m_world(world), m_info(info), m_ignore(ignore), m_out(out) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        // A null ignore shuts out nothing extra, because QueryMeets refuses objects without a body
        // anyway.
        return BodyOf(object) != m_ignore && QueryMeets(m_world, m_info, object);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result,
                             bool normalInWorldSpace) override {
        Body* body = BodyOf(result.m_hitCollisionObject);
        // The kit says which space the normal is in; one in the hit object's own axes is rotated
        // into the world.
        const btVector3 normal = normalInWorldSpace
                                     ? result.m_hitNormalLocal
                                     : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                           result.m_hitNormalLocal;
        // One body can be reported several times, for instance for several parts of its shape. The
        // entry is replaced only by an earlier hit, so a body met at 0.6 and then at 0.3 ends with
        // 0.3.
        for (size_t i = m_first; i < m_out.size(); ++i) {
            if (m_out[i].body == body) {
                if (result.m_hitFraction < m_out[i].fraction) {
                    m_out[i] = RayHit{body, result.m_hitFraction, FromBt(result.m_hitPointLocal),
                                      FromBt(normal)};
                }
                return m_closestHitFraction;
            }
        }
        // Despite its name, the hit point is already in world space for convex sweeps, so it is
        // stored without a transform.
        m_out.push_back(
            RayHit{body, result.m_hitFraction, FromBt(result.m_hitPointLocal), FromBt(normal)});
        // This class never lowers the fraction, so the kit goes on to report bodies behind the
        // first one.
        return m_closestHitFraction;
    }
    // Hits before this index came from earlier children: each child keeps its own.
    size_t m_first = 0;

private:
    const World& m_world;
    uint32_t m_info;
    const Body* m_ignore;
    std::vector<RayHit>& m_out;
};

} // namespace

// Sweeps a convex shape, or a list of them, and appends one hit per body met. Hits already in out
// are neither changed nor merged, and the new ones are not sorted by fraction.
void World::CastShapeAll(const Shape& shape, const Transform& from, const Vec3& to,
                         uint32_t filterInfo, const Body* ignore, std::vector<RayHit>& out) const {
    Transform start = from;
    if (!start.IsFinite() || !to.IsFinite() || !Normalise(start.rotation)) {
        Report(ReportId::NonFiniteValue, "Sweep is not finite");
        return;
    }
    const btTransform a = ToBt(start);
    // Kept as a movement rather than an end point, so that each child travels in parallel. From
    // (0, 1, 0) to (4, 1, 0) the move is (4, 0, 0), and a child at offset (0, 1, 0) goes from (0,
    // 2, 0) to (4, 2, 0).
    const btVector3 move = ToBt(to) - a.getOrigin();
    const auto sweep = [&](const Shape& part, const btTransform& place) {
        auto* native = static_cast<btCollisionShape*>(part.GetNative());
        // A child of a list that is not convex is passed over without a report, and the other
        // children still sweep.
        if (!native->isConvex()) {
            return;
        }
        btTransform b = place;
        b.setOrigin(place.getOrigin() + move);
        SweepAll callback(*this, filterInfo, ignore, out);
        // Makes the callback merge only its own hits; the loop below merges between children.
        callback.m_first = out.size();
        m_native->world.convexSweepTest(static_cast<btConvexShape*>(native), place, b, callback);
    };
    const size_t before = out.size();
    if (shape.GetKind() == ShapeKind::List) {
        for (const ListChild& child : shape.GetChildren()) {
            sweep(*child.shape, a * ToBt(child.transform));
        }
        // One entry per body: the children's first meeting.
        for (size_t i = before; i < out.size(); ++i) {
            // Walks from the back so that erasing entry j does not shift the ones still to be
            // compared. If two children meet the same body at 0.6 and 0.3, entry i takes over the
            // 0.3 hit before the second entry goes.
            for (size_t j = out.size(); j-- > i + 1;) {
                if (out[j].body == out[i].body) {
                    if (out[j].fraction < out[i].fraction) {
                        out[i] = out[j];
                    }
                    out.erase(out.begin() + static_cast<std::ptrdiff_t>(j));
                }
            }
        }
    } else if (!shape.IsConvex()) {
        Report(ReportId::DegenerateShape, "Only convex shapes sweep");
    } else {
        sweep(shape, a);
    }
}

// Asks the world afresh on each call instead of keeping a list, so the answer fits the moment of
// the call. Results are appended to out.
void Phantom::GetOverlaps(const World& world, std::vector<Body*>& out) const {
    world.GetOverlaps(*m_shape, m_transform, m_filterInfo, out);
}

} // namespace amv::physics
