#pragma once

#include "physics/navigation/NavSphere.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class NavRoute;

struct SearchNode {
    float f = 0.0f;
    float g = 0.0f;
    float h = 0.0f;
    NavSphere* node = nullptr;
    SearchNode* parent = nullptr;
};

// The search nodes every query takes from; made once, handed out again after each query.
class SearchNodePool {
public:
    explicit SearchNodePool(size_t size) : m_nodes(size) {}
    // Null once every node is out.
    SearchNode* Take() {
        if (m_used == m_nodes.size()) {
            return nullptr;
        }
        SearchNode* node = &m_nodes[m_used++];
        *node = SearchNode();
        return node;
    }
    void Reset() { m_used = 0; }
    size_t Used() const { return m_used; }
    size_t Size() const { return m_nodes.size(); }

private:
    std::vector<SearchNode> m_nodes;
    size_t m_used = 0;
};

struct NavSearchOptions {
    static constexpr int32_t kPathQuery = 2;

    int32_t mode = kPathQuery;
    // Steps onto this terrain are weighted by the preference.
    int32_t weightedTerrain = 0;
    Vector3 heading;
    float preference = 0.0f;
    int32_t sizeClass = 0;
    // False: the first steps follow the heading instead of the terrain.
    bool directCosts = true;
    // The nodes the route passes are reserved for it.
    bool reserve = true;
};

// A weighted best-first search over the graph's nodes that writes its result into a route.
class NavSearch {
public:
    static constexpr float kHeuristicWeight = 20.0f;
    static constexpr float kBiasPenalty = 100.0f;
    static constexpr float kOtherTerrainFactor = 0.25f;
    static constexpr float kHeadingFactor = 0.1f;
    static constexpr float kHeadingAngle = 25.0f;
    static constexpr float kNoGap = 10000.0f;

    // Neither is owned.
    NavSearch(const std::vector<std::unique_ptr<NavSphere>>* nodes, SearchNodePool* pool);
    virtual ~NavSearch() = default;
    NavSearch(const NavSearch&) = delete;
    NavSearch& operator=(const NavSearch&) = delete;

    // True when a route was written (found: it reaches the goal); false when no reachable
    // node lies near the goal, leaving the route as it was.
    virtual bool Run(NavSphere* start, NavSphere* goal, const NavSearchOptions& options,
                     const std::vector<NavLink*>& activeLinks, bool& found, NavRoute& route);
    virtual void Configure(const NavSearchOptions& options);

    bool WasPoolExhausted() const { return m_exhausted; }
    float GetPreferenceFactor() const { return m_preferenceFactor; }

private:
    enum : uint8_t { kUnseen = 0, kOpen = 1, kClosed = 2 };

    float TerrainCost(const NavSphere& a, const NavSphere& b) const;
    float HeadingCost(const Vector3& a, const Vector3& b) const;
    void Expand(SearchNode* from, NavSphere* node);
    void InsertOpen(SearchNode* record, size_t limit);
    void Close(SearchNode* record);
    void ResetMarks();
    bool BuildRoute(SearchNode* end, bool& found, NavRoute& route);
    static NavLink* FindLinkBetween(const std::vector<NavLink*>& links, const NavSphere* a,
                                    const NavSphere* b);

    const std::vector<std::unique_ptr<NavSphere>>* m_nodes;
    std::vector<SearchNode*> m_open;
    size_t m_openHead = 0;
    std::vector<SearchNode*> m_closed;
    NavSphere* m_start = nullptr;
    NavSphere* m_goal = nullptr;
    SearchNodePool* m_pool;
    std::deque<NavSphere*> m_queue;
    float m_preferenceFactor = 1.0f;
    bool m_direct = true;

    const NavSearchOptions* m_options = nullptr;
    const std::vector<NavLink*>* m_links = nullptr;
    bool m_exhausted = false;
    // Per node index: where the node stands in this search, and its record.
    std::vector<uint8_t> m_marks;
    std::vector<SearchNode*> m_records;
    std::vector<int32_t> m_touched;
};
