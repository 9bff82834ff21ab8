/*
 * Fronts the navigation graph for the rest of the game: it forwards edits and queries to a
 * NavQuery and answers a few questions about ground and area itself. Sphere edits only set
 * m_dirty; the next Update rebuilds the graph once for all of them, so links and routes lag behind
 * edits until then. Shutdown drops the query, after which calls do nothing or return empty
 * results, which is why the methods test m_query first.
 */
#include "physics/navigation/NavRepService.h"

#include "core/math/Matrix44.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsWorld.h"
#include "physics/RayQuery.h"
#include "physics/navigation/NavRoute.h"
#include "physics/navigation/NavZone.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>

namespace {

// The getters return references, so these empty lists stand in once the query is gone; loops over
// them simply run zero times.
const std::vector<std::unique_ptr<NavSphere>> kNoNodes;
const std::vector<std::unique_ptr<SphereVolume>> kNoSpheres;

// The world's feelers, through the physics ray queries.
class WorldFeelerProbe final : public INavFeelerProbe {
public:
    void Rebuild(amv::physics::World* world, IEntityResolver* registry) override {
        m_caster.Rebuild(world, registry);
    }
    bool CastFeeler(const Vector3& probe, Vector3& ground, int32_t& surfaceType) override {
        return m_caster.CastFeeler(probe, ground, surfaceType);
    }

private:
    NavFeelerCaster m_caster;
};

} // namespace

NavRepService::DrawListener::DrawListener(KRMessageManager* messages) : KRUListener(messages) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::DrawNavRepAll, this);
    }
}

void NavRepService::DrawListener::OnMessage(KRMessage* /*message*/) {}

NavRepService::NavRepService(KRMessageManager* messages)
    : m_listener(messages), m_messages(messages), m_query(std::make_unique<NavQuery>(messages)) {}

NavRepService::~NavRepService() = default;

// After Shutdown this returns false without touching route or status, so the caller must not read
// a fresh result from either.
bool NavRepService::FindPath(const Vector3& start, const Vector3& goal, NavRoute& route,
                             int32_t& status, int32_t startTerrain, float preference,
                             int32_t sizeClass, const Vector3& heading, bool directCosts) {
    if (m_query == nullptr) {
        return false;
    }
    return m_query->FindPath(start, goal, route, status, startTerrain, preference, sizeClass,
                             heading, directCosts);
}

void NavRepService::EnsureSearch() {
    if (m_query != nullptr) {
        m_query->EnsureSearch();
    }
}

void NavRepService::Shutdown() {
    m_query.reset();
    m_probe.reset();
}

// The graph is rebuilt before NavRepChanged is posted, so listeners see the new links. The dirty
// flag is cleared last, which means an edit made while this runs does not by itself cause another
// rebuild.
void NavRepService::Update() {
    if (!m_dirty || m_query == nullptr) {
        return;
    }
    // The probe is null until SetPhysicsWorld has been called, and the world pointer is null when
    // no physics world is set.
    m_query->GetGraph().Rebuild(
        m_probe.get(), m_world != nullptr ? m_world->GetHavokWorld() : nullptr, m_registry);
    EnsureSearch();
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRMessage> changed(new KRMessage(MsgType::NavRepChanged));
        m_messages->Post(changed.Get());
    }
    m_dirty = false;
}

// The flag is set even when the graph turns the entry down, so a null result still leads to a
// rebuild.
NavSphere* NavRepService::AddNavSphere(const NavSphereDesc& desc) {
    m_dirty = true;
    return m_query != nullptr ? m_query->GetGraph().AddNavSphere(desc) : nullptr;
}

void NavRepService::RemoveEntity(const EntityHandle& entity) {
    m_dirty = true;
    if (m_query != nullptr) {
        m_query->GetGraph().RemoveEntity(entity);
    }
}

void NavRepService::AddCullingSphere(const EntityHandle& source, const EntityHandle& entity,
                                     const Vector3& centre, float radius, int32_t /*terrainType*/) {
    m_dirty = true;
    if (m_query != nullptr) {
        m_query->GetGraph().AddCullingSphere(source, entity, centre, radius);
    }
}

const std::vector<std::unique_ptr<NavSphere>>& NavRepService::GetNodes() const {
    return m_query != nullptr ? m_query->GetGraph().GetNodes() : kNoNodes;
}

const std::vector<std::unique_ptr<SphereVolume>>& NavRepService::GetCullingSpheres() const {
    return m_query != nullptr ? m_query->GetGraph().GetCullingSpheres() : kNoSpheres;
}

void NavRepService::Clear() {
    m_dirty = true;
    if (m_query != nullptr) {
        m_query->GetGraph().Clear();
    }
}

// Gives the diameter of the node under an entity, found by casting a ray down from its position
// and passing the height of the hit to the graph. On failure size is left as it was.
bool NavRepService::GetGroundNodeSize(const EntityHandle& entity, float& size) {
    if (m_zone == nullptr || m_query == nullptr) {
        return false;
    }
    const Entity* owner = entity.Get();
    RayCastService* rays = m_zone->GetRayCastService();
    if (owner == nullptr || rays == nullptr) {
        return false;
    }
    Vector3 at;
    owner->GetPosition(at.x, at.y, at.z);
    RayHitRecord hit;
    const Vector3 below{at.x, at.y - kGroundRayLength, at.z};
    if (!rays->CastClosestRecord(kGroundLayer, at, below, hit)) {
        return false;
    }
    const NavSphere* node =
        m_query->GetGraph().FindGroundNode(at, kGroundTolerance, hit.position.y);
    if (node == nullptr) {
        return false;
    }
    size = node->radius * 2.0f;
    return true;
}

// Unlike the sphere edits this leaves m_dirty alone, so adding a shape does not by itself make
// Update rebuild.
void NavRepService::AddNavShape(const NavShapeSegment& segment, float radius,
                                const Matrix44& matrix, bool transform) {
    if (m_query != nullptr) {
        m_query->GetGraph().AddNavShape(segment, radius, matrix, transform);
    }
}

void NavRepService::SetPhysicsWorld(PhysicsWorld* world) {
    m_world = world;
    // One probe is kept across changes of world, because each graph rebuild receives the current
    // world again.
    if (m_probe == nullptr) {
        m_probe = std::make_unique<WorldFeelerProbe>();
    }
}

// The zone is kept here for its ray casts and also passed on, since the query uses it for the
// water test and the reserve flag.
void NavRepService::SetZone(INavZone* zone) {
    m_zone = zone;
    if (m_query != nullptr) {
        m_query->SetZone(zone);
    }
}

bool NavRepService::IsAreaCovered(const Vector3& centre, float radius, int32_t terrainType,
                                  float fraction) const {
    return m_query != nullptr &&
           m_query->GetGraph().IsAreaCovered(centre, radius, terrainType, fraction);
}

void NavRepService::RegisterClimbable(const EntityHandle& entity) {
    const Entity* owner = entity.Get();
    if (owner == nullptr || m_query == nullptr) {
        return;
    }
    // Only the composite of rigid bodies carries climbing radii.
    const auto* component = dynamic_cast<const PhysicsComponent*>(owner->GetPhysicsComponent());
    if (component == nullptr) {
        return;
    }
    for (size_t i = 0; i < component->GetObjectCount(); ++i) {
        const PhysicsBody* body = component->GetObject(i)->GetBody();
        const float radius = body != nullptr ? body->GetPropertyFloat(BodyKey::kClimbRadius) : 0.0f;
        // The first body with a positive radius settles it: one anchor is added at the entity's
        // position, not the body's, and further bodies are ignored.
        if (radius > 0.0f) {
            Vector3 at;
            owner->GetPosition(at.x, at.y, at.z);
            m_query->GetGraph().AddClimbAnchor(at, radius);
            return;
        }
    }
}

// Pulls a point back onto the nearest enabled node, moving it only in x and z. It returns true
// with the point unchanged when a node already holds it, and false, also unchanged, when no node
// is enabled.
bool NavRepService::KeepWithinArea(const Vector3& point, float margin, Vector3& out) const {
    out = point;
    const NavSphere* nearest = nullptr;
    float nearestGap = 0.0f;
    for (const auto& owned : GetNodes()) {
        const NavSphere& node = *owned;
        // A node an obstacle cuts still lies on the park's ground.
        if (!node.enabled) {
            continue;
        }
        const float across = std::hypot(point.x - node.centre.x, point.z - node.centre.z);
        const float vertical = std::fabs(point.y - node.centre.y);
        // A node counts as an upright cylinder here, with its radius as both its width from the
        // centre and its reach up and down, so the test is looser than a true sphere.
        if (across <= node.radius && vertical <= node.radius) {
            return true;
        }
        // Each part is clamped at zero, so a point above a node but within its circle is measured
        // by height alone. Equal gaps keep the earlier node.
        const float gap = std::hypot(std::max(across - node.radius, 0.0f),
                                     std::max(vertical - node.radius, 0.0f));
        if (nearest == nullptr || gap < nearestGap) {
            nearest = &node;
            nearestGap = gap;
        }
    }
    if (nearest == nullptr) {
        return false;
    }
    const float across = std::hypot(point.x - nearest->centre.x, point.z - nearest->centre.z);
    // A margin larger than the radius gives a reach of zero, which puts the point on the node's
    // centre.
    const float reach = std::max(nearest->radius - margin, 0.0f);
    // The cap at 1 stops a point already within reach from being pushed outwards, and the zero
    // test avoids dividing by zero at the centre. For a node at x 0 with radius 5, margin 1 and a
    // point at x 10 level with it, reach is 4, scale is 0.4 and the point lands at x 4.
    const float scale = across > 0.0f ? std::min(reach / across, 1.0f) : 0.0f;
    out.x = nearest->centre.x + (point.x - nearest->centre.x) * scale;
    out.z = nearest->centre.z + (point.z - nearest->centre.z) * scale;
    return true;
}

// Searches the given terrain type only, without the fallback from 1 to 0 that path finding
// applies.
bool NavRepService::FindNearestNode(const Vector3& position, int32_t terrainType, Vector3& centre,
                                    NavSphere*& node) const {
    node = m_query != nullptr ? m_query->GetGraph().FindNearestNode(position, terrainType, centre)
                              : nullptr;
    return node != nullptr;
}
