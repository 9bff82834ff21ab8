#pragma once

#include "physics/navigation/NavGraph.h"
#include "physics/navigation/NavSearch.h"

#include <memory>

class INavZone;
class KRMessageManager;
class NavRoute;

// The graph, the search nodes every search shares, and the path-finding entry.
class NavQuery {
public:
    static constexpr size_t kSearchPoolSize = 1500;

    // "RebuildRoutes" goes to the target; not owned.
    explicit NavQuery(KRMessageManager* target);

    NavGraph& GetGraph() { return m_graph; }
    const NavGraph& GetGraph() const { return m_graph; }
    // Null until EnsureSearch.
    NavSearch* GetSearch() { return m_search.get(); }
    void EnsureSearch();
    SearchNodePool& GetPool() { return m_pool; }

    // The zone decides whether routes reserve the nodes they pass.
    void SetZone(INavZone* zone);
    bool GetReserve() const { return m_reserve; }

    // True when a route was made (possibly partial) or when start and goal share a node.
    // status: 2 for a shared node, 0 for a partial route, 1 for a complete one.
    bool FindPath(const Vector3& start, const Vector3& goal, NavRoute& route, int32_t& status,
                  int32_t startTerrain, float preference, int32_t sizeClass, const Vector3& heading,
                  bool directCosts);

private:
    NavSphere* NearestOf(const Vector3& position, int32_t terrainType, Vector3& centre) const;

    INavZone* m_zone = nullptr;
    NavGraph m_graph;
    SearchNodePool m_pool{kSearchPoolSize};
    std::unique_ptr<NavSearch> m_search;
    Vector3 m_start;
    Vector3 m_goal;
    NavSphere* m_startNode = nullptr;
    NavSphere* m_goalNode = nullptr;
    bool m_reserve = true;
};
