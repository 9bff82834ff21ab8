/*
 * Runs the game's physics world: it builds and steps the library's world, turns radial force
 * messages into impulses and reports bodies that leave the bounds. PhysicsWorld::Update feeds the
 * clock to a timer, and a positive delta leads to one Step, which announces itself by message
 * before the library moves anything. The border and radial listeners work beside the world and are
 * detached or destroyed before it. HavokSystem holds the library's allocator and the pools, apart
 * from any world. The free functions at the end find a body's owning entity and bury it when the
 * body has sunk too deep into a layer.
 */
#include "physics/PhysicsWorld.h"

#include "physics/PhysicsPoolSet.h"

#include "core/memory/MemoryManager.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/PointerBox.h"

#include <cmath>

namespace {

const StringToken kKeyTransform("Transform");
const StringToken kKeyRadius("Radius");
const StringToken kKeyForceMultiplier("ForceMultiplier");
const StringToken kKeyMaxForce("MaxForce");

// Within this of the centre a body has no direction from it.
constexpr float kCentreTolerance = 0.0055f;
// Closest-point distances are negative in overlap, so a depth of 0.05 (-0.05) is tolerated and one
// of 0.2 (-0.2) counts.
constexpr float kPenetrationKillDepth = -0.1f;

// Not owned. PhysicsWorld's constructor does not set it, so GetPhysicsWorld gives null until
// SetPhysicsWorld is called.
PhysicsWorld* g_world = nullptr;
// Points at a flag kept elsewhere and read afresh at each check, so it must outlive its use here.
// While null, the kill is enabled.
const bool* g_penetrationKillFlag = nullptr;

} // namespace

// A null body, or one without the owner property, gives a default handle, so callers test the
// entity they get from it.
EntityHandle GetBodyOwnerHandle(const PhysicsBody* body, IEntityResolver* registry) {
    EntityHandle handle;
    if (body != nullptr && body->HasProperty(BodyKey::kOwnerGuid)) {
        handle.Assign(GetBodyOwnerGuid(*body), registry);
    }
    return handle;
}

// The entity is only named in a message here; its removal is up to whoever handles
// RemoveSpawnedEntity. Bodies without an owner guid leave silently.
void PhysicsBroadPhaseBorder::OnBodyLeftBounds(amv::physics::World&, PhysicsBody& body) {
    if (m_messages == nullptr || !body.HasProperty(BodyKey::kOwnerGuid)) {
        return;
    }
    GuidMessage message(MsgType::RemoveSpawnedEntity, static_cast<int32_t>(GetBodyOwnerGuid(body)));
    m_messages->Send(&message);
}

RadialForceListener::RadialForceListener(KRMessageManager* messages, amv::physics::World* world)
    : KRUListener(messages), m_world(world) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ApplyRadialForceAtTransform, this);
    }
}

void RadialForceListener::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::ApplyRadialForceAtTransform ||
        !message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    const Matrix44* transform =
        payload != nullptr ? KRPropertyMap::FindValue<Matrix44>(*payload, kKeyTransform) : nullptr;
    float radius = 0.0f;
    if (transform == nullptr || !KRPropertyMap::GetFloat(*payload, kKeyRadius, radius)) {
        ReportPropertyError("ApplyRadialForceAtTransform needs Transform and Radius");
        return;
    }
    // Written as a negation so that NaN, which fails every comparison, is rejected too; infinity
    // needs the second test. Apply later divides by this radius.
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        ReportPropertyError("ApplyRadialForceAtTransform Radius %g is not positive",
                            static_cast<double>(radius));
        return;
    }
    // Optional, unlike Transform and Radius: a failed lookup is no error. MaxForce is no cap but a
    // factor: 100 with a multiplier of 2 gives 200 at the centre.
    float multiplier = 1.0f;
    float maxForce = 100.0f;
    KRPropertyMap::GetFloat(*payload, kKeyForceMultiplier, multiplier);
    KRPropertyMap::GetFloat(*payload, kKeyMaxForce, maxForce);
    Apply(Vector3{transform->m[12], transform->m[13], transform->m[14]}, radius,
          maxForce * multiplier);
}

// The impulse points away from the centre and falls off linearly to zero at the radius. With
// radius 10 and force 100, a centre of mass 2.5 away gets 100 * (1 - 0.25) = 75; dividing by n as
// well turns d into a unit direction.
void RadialForceListener::Apply(const Vector3& centre, float radius, float force) {
    if (m_world == nullptr) {
        return;
    }
    amv::physics::PhysRef<amv::physics::Shape> sphere = amv::physics::Shape::MakeSphere(radius);
    if (!sphere) {
        return;
    }
    std::vector<PhysicsBody*> bodies;
    m_world->GetOverlaps(*sphere, amv::physics::TranslationOf(ToVec3(centre)), 0, bodies);
    for (PhysicsBody* body : bodies) {
        const Vector3 d = ToVector3(body->GetCentreOfMassWorld()) - centre;
        const float n = Vector3Length(d);
        // Used as it stands for a body at the centre: full force along +x, which avoids dividing
        // by a length near zero.
        Vector3 impulse{force, 0.0f, 0.0f};
        if (n > kCentreTolerance) {
            // A body touching the sphere with its centre of mass outside gets nothing, never
            // a pull inwards.
            impulse = d * (force * std::max(1.0f - n / radius, 0.0f) / n);
        }
        // Woken first, so that a body at rest responds to the impulse.
        body->Activate();
        body->ApplyLinearImpulse(ToVec3(impulse));
    }
}

PhysicsWorld::PhysicsWorld(FrameClock* clock, KRMessageManager* messages)
    : m_clock(clock), m_messages(messages), m_border(messages) {
    amv::physics::WorldDesc desc;
    desc.gravity = {0.0f, -9.8f, 0.0f};
    desc.halfSize = 500.0f;
    desc.solverIterations = 4;
    desc.solverTau = 0.6f;
    desc.solverDamping = 1.0f;
    m_world = std::make_unique<amv::physics::World>(desc);
    m_world->SetBorderListener(&m_border);
    // Takes a raw pointer to the world, so it can only be made once the world exists.
    m_radial = std::make_unique<RadialForceListener>(messages, m_world.get());
    m_timer.SetStep(m_stepSize);
    m_spareTimer.SetStep(m_stepSize);
}

PhysicsWorld::~PhysicsWorld() {
    // The order matters: the radial listener holds a raw pointer to the world, so it goes first,
    // and the border listener is detached so that the world's teardown cannot call into it.
    m_radial.reset();
    m_world->SetBorderListener(nullptr);
    m_world.reset();
}

// Steps at most once per call, by m_stepSize and not by the frame's delta, so a long frame does
// not bring several steps. Without a positive delta neither the step nor its message happens.
void PhysicsWorld::Update() {
    if (m_clock == nullptr) {
        return;
    }
    m_timer.AddTime(static_cast<int32_t>(m_clock->GetRunningMilliseconds()),
                    m_clock->GetDeltaTime());
    if (m_timer.GetLastDelta() > 0.0f) {
        Step();
    }
}

void PhysicsWorld::AddEntity(PhysicsBody* body) {
    if (body != nullptr) {
        m_world->AddBody(*body);
    }
}

void PhysicsWorld::RemoveEntity(PhysicsBody* body) {
    if (body != nullptr) {
        m_world->RemoveBody(*body);
    }
}

void PhysicsWorld::Step() {
    if (m_messages != nullptr) {
        KRMessage message(MsgType::PrePhysicsSimStep);
        m_messages->Send(&message);
    }
    m_world->Step(m_stepSize);
    // The flag is never cleared here, so the report comes once per world and not on every step the
    // condition lasts.
    if (!m_pairBudgetTold && m_world->IsPairBudgetReached()) {
        m_pairBudgetTold = true;
        ReportPropertyError("Physics: a moving body overlaps more than %zu other moving bodies; "
                            "pairs beyond those are left out until the bodies part",
                            amv::physics::World::kMaxMovingPairsPerBody);
    }
    if (!m_heapLiftTold && m_world->HasLiftedOutOfHeap()) {
        m_heapLiftTold = true;
        ReportPropertyError("Physics: a moving body added inside more than %zu other moving "
                            "bodies was lifted clear of them",
                            amv::physics::World::kMaxMovingPairsPerBody);
    }
}

void PhysicsWorld::GetGravity(float out[3]) const {
    const amv::physics::Vec3 g = m_world->GetGravity();
    out[0] = g.x;
    out[1] = g.y;
    out[2] = g.z;
}

// Gives 0 both for a null body and when the world reports no update.
int32_t PhysicsWorld::UpdateCollisionFilter(PhysicsBody* body) {
    return body != nullptr && m_world->UpdateCollisionFilter(*body) ? 1 : 0;
}

void SetPhysicsWorld(PhysicsWorld* world) {
    g_world = world;
}
PhysicsWorld* GetPhysicsWorld() {
    return g_world;
}

namespace {

class GameMemorySink final : public amv::physics::IPhysMemorySink {
public:
    void* Allocate(size_t size, int32_t label) override {
        return GetMemoryManager()->Allocate(size, label);
    }
    void Free(void* block) override { GetMemoryManager()->Free(block); }
};

// Never destroyed: the library's blocks made through it (shapes kept by resources, say) may be
// freed after the physics has shut down.
amv::physics::IPhysMemorySink* GameMemory() {
    static amv::physics::IPhysMemorySink* const sink = new GameMemorySink();
    return sink;
}

} // namespace

// A null sink selects the game's memory manager. The allocator is a member and so exists before
// the pools are made in the body.
HavokSystem::HavokSystem(amv::physics::IPhysMemorySink* sink)
    : m_memory(std::make_unique<amv::physics::PhysAlloc>(sink != nullptr ? sink : GameMemory())) {
    PhysicsPoolSet::GetOrCreate();
}

HavokSystem::~HavokSystem() {
    Shutdown();
}

// Undoes the constructor in reverse: pools first, then the allocator. The destructor calls it
// again after an explicit call, when m_memory is already empty.
void HavokSystem::Shutdown() {
    PhysicsPoolSet::Destroy();
    m_memory.reset();
}

PointerBox* HavokWorldProvider::Provide() const {
    return new PointerBox(m_world);
}

void SetPenetrationKillFlag(const bool* value) {
    g_penetrationKillFlag = value;
}

// True only when a flag has been set and reads false; with no flag the kill stays active.
bool IsPenetrationKillDisabled() {
    return g_penetrationKillFlag != nullptr && !*g_penetrationKillFlag;
}

// True as soon as one contact is deep enough. The whole filter word is compared with the layer, so
// a body with further bits set in it does not match. A body outside any world penetrates nothing.
bool BodyPenetratesLayer(const PhysicsBody* body, int32_t layer) {
    if (body == nullptr || IsPenetrationKillDisabled() || body->GetWorld() == nullptr) {
        return false;
    }
    std::vector<amv::physics::ClosestPoint> points;
    body->GetWorld()->GetClosestPoints(*body, 0.0f, points);
    for (const amv::physics::ClosestPoint& point : points) {
        if (point.other->GetCollisionFilterInfo() == static_cast<uint32_t>(layer) &&
            point.distance < kPenetrationKillDepth) {
            return true;
        }
    }
    return false;
}

// Does not test penetration itself; that is BodyPenetratesLayer's part. The disabling flag is
// checked here too, so a direct call also respects it.
void KillBodyOwner(const PhysicsBody* body, IEntityResolver* registry,
                   IEntityGraveyard* graveyard) {
    if (IsPenetrationKillDisabled() || graveyard == nullptr) {
        return;
    }
    const EntityHandle owner = GetBodyOwnerHandle(body, registry);
    // The handle may resolve to nothing, for a body without an owner for instance, and then
    // nothing is buried.
    if (Entity* entity = owner.Get()) {
        graveyard->PutInGraveyard(entity);
    }
}
