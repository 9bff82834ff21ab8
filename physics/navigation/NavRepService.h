#pragma once

#include "messages/KRUListener.h"
#include "physics/navigation/NavQuery.h"

#include <memory>
#include <vector>

class IEntityResolver;
class INavZone;
class KRMessageManager;
class Matrix44;
class PhysicsWorld;

// The navigation service the rest of the game holds: every edit marks the graph dirty, and
// the next Update rebuilds it and posts "NavRepChanged" after the graph's "RebuildRoutes".
class NavRepService {
public:
    static constexpr int32_t kGroundLayer = 31;
    static constexpr float kGroundRayLength = 1000.0f;
    static constexpr float kGroundTolerance = 0.6f;

    // Not owned; "DrawNavRepAll" is heard on it and the service's messages go to it.
    explicit NavRepService(KRMessageManager* messages);
    virtual ~NavRepService();
    NavRepService(const NavRepService&) = delete;
    NavRepService& operator=(const NavRepService&) = delete;

    virtual bool FindPath(const Vector3& start, const Vector3& goal, NavRoute& route,
                          int32_t& status, int32_t startTerrain, float preference,
                          int32_t sizeClass, const Vector3& heading, bool directCosts);
    virtual void EnsureSearch();
    // Lets go of the graph and the feeler caster; every later call finds nothing.
    virtual void Shutdown();
    virtual void Update();
    // Null for a blocking sphere or after Shutdown.
    virtual NavSphere* AddNavSphere(const NavSphereDesc& desc);
    virtual void RemoveEntity(const EntityHandle& entity);
    // The terrain type is not used: culling spheres cut nodes of every terrain.
    virtual void AddCullingSphere(const EntityHandle& source, const EntityHandle& entity,
                                  const Vector3& centre, float radius, int32_t terrainType);
    virtual const std::vector<std::unique_ptr<NavSphere>>& GetNodes() const;
    virtual const std::vector<std::unique_ptr<SphereVolume>>& GetCullingSpheres() const;
    virtual void Clear();
    // Twice the radius of the node the entity stands on; false without a zone, entity, ground
    // or node.
    virtual bool GetGroundNodeSize(const EntityHandle& entity, float& size);
    virtual void AddNavShape(const NavShapeSegment& segment, float radius, const Matrix44& matrix,
                             bool transform);
    virtual void SetPhysicsWorld(PhysicsWorld* world);
    virtual void SetEntityRegistry(IEntityResolver* registry) { m_registry = registry; }
    virtual void SetZone(INavZone* zone);
    virtual bool IsAreaCovered(const Vector3& centre, float radius, int32_t terrainType,
                               float fraction) const;
    virtual void RegisterClimbable(const EntityHandle& entity);
    virtual bool FindNearestNode(const Vector3& position, int32_t terrainType, Vector3& centre,
                                 NavSphere*& node) const;
    // The point itself when an enabled node holds it, cut or not (across the ground, and within
    // the node's radius up or down); otherwise the point at its own height over the nearest
    // such node's ground circle, margin inside its edge. False, and the point unchanged, while
    // the graph has no enabled node.
    virtual bool KeepWithinArea(const Vector3& point, float margin, Vector3& out) const;

    bool IsDirty() const { return m_dirty; }
    INavZone* GetZone() const { return m_zone; }
    IEntityResolver* GetEntityRegistry() const { return m_registry; }
    // Null after Shutdown.
    NavQuery* GetQuery() { return m_query.get(); }
    // What casts the feelers at each rebuild (SetPhysicsWorld makes the world's).
    void SetFeelerProbe(std::unique_ptr<INavFeelerProbe> probe) { m_probe = std::move(probe); }

private:
    // Debug drawing of the graph has nothing to draw with: the message is heard and dropped.
    class DrawListener final : public KRUListener {
    public:
        explicit DrawListener(KRMessageManager* messages);
        void OnMessage(KRMessage* message) override;
    };

    DrawListener m_listener;
    KRMessageManager* m_messages;
    std::unique_ptr<NavQuery> m_query;
    PhysicsWorld* m_world = nullptr;
    IEntityResolver* m_registry = nullptr;
    INavZone* m_zone = nullptr;
    std::unique_ptr<INavFeelerProbe> m_probe;
    bool m_dirty = true;
};
