#pragma once

#include "animation/nodes/NodeMath.h"

#include <cstdint>
#include <vector>

// All shortest routes between the climb nodes of one climbable object, by hop count.
class ClimbNodeGraph {
public:
    // Marks "no link" and "unreachable" alike.
    static constexpr int32_t kNone = 1000;

    // Clears, then n nodes without links.
    void Resize(int32_t n);
    void SetEdge(int32_t row, int32_t column, int32_t value);
    // Solves every pair at once (the first shortest route in loop order wins), then frees the
    // links.
    void Solve();
    // The nodes from one to the other, both included; empty when unreachable.
    void GetPath(int32_t from, int32_t to, std::vector<int32_t>& out) const;
    void Clear();

    int32_t GetNodeCount() const { return m_count; }
    int32_t GetDistance(int32_t from, int32_t to) const { return m_distance[Index(from, to)]; }

private:
    size_t Index(int32_t row, int32_t column) const {
        return static_cast<size_t>(row) * static_cast<size_t>(m_count) +
               static_cast<size_t>(column);
    }
    void AppendPath(int32_t from, int32_t to, std::vector<int32_t>& out) const;

    int32_t m_count = 0;
    std::vector<int32_t> m_adjacency;
    std::vector<int32_t> m_predecessor;
    std::vector<int32_t> m_distance;
};

// One climb node: a position relative to the climbable object and its parent's index (-1 for
// a root). Parents come before their children.
struct ClimbNode {
    AnimVec3 position;
    int32_t parent = -1;
};

// A climbing animal's route over a climbable object's nodes: the shortest chain of linked
// nodes from the node nearest the animal to the node nearest the target, then the target,
// followed waypoint by waypoint.
class ClimbPathPlanner {
public:
    // The solve takes cube time in the node count and square memory: more is refused.
    static constexpr int32_t kMaxNodes = 256;
    static constexpr float kArrivalTolerance = 0.2f;
    static constexpr float kFacingThreshold = 0.3f;

    // Resets, then links every node to its parent and solves. Nodes are numbered parents
    // before children, siblings in their order. False (and nothing built) for more than
    // kMaxNodes nodes or a parent index that is not before its node.
    bool Build(const AnimVec3& origin, const std::vector<ClimbNode>& nodes);
    // Empties the graph, the nodes and the route; the built flag stays.
    void Reset();

    // A new route from start to target (world points); without nodes the route stays.
    void PlanPath(const AnimVec3& start, const AnimVec3& target);
    // Moves along the route; next is the waypoint to head for (world). True once the last
    // waypoint is reached. Without a route: false and next unchanged.
    bool FollowPath(const AnimVec3& facing, const AnimVec3& position, AnimVec3& next);
    // Moves past the first waypoint when the position (relative to the origin) lies more than
    // a tenth of the way along to the second; false with fewer than two waypoints or on the
    // last one.
    bool SkipPassedWaypoint(const AnimVec3& position);
    // Distance from p to the line through a and b; t is p's place along it (0 at a, 1 at b).
    // With a equal to b: t = 0 and the distance to a.
    static float DistanceToLine(const AnimVec3& a, const AnimVec3& b, const AnimVec3& p, float& t);

    // Relative to the origin.
    const std::vector<AnimVec3>& GetWaypoints() const { return m_waypoints; }
    int32_t GetCursor() const { return m_cursor; }
    bool IsBuilt() const { return m_built; }
    const AnimVec3& GetOrigin() const { return m_origin; }
    // Node indices in graph order (the order the nodes were collected).
    const std::vector<int32_t>& GetNodeOrder() const { return m_order; }

private:
    int32_t NearestNode(const AnimVec3& point) const;

    ClimbNodeGraph m_graph;
    std::vector<AnimVec3> m_nodes;
    std::vector<int32_t> m_order;
    AnimVec3 m_origin{0.0f, 0.0f, 0.0f};
    bool m_built = false;
    std::vector<AnimVec3> m_waypoints;
    int32_t m_cursor = 0;
};

// Distance from p to the line through a and b, in the horizontal plane (x, z). With a and b
// on one vertical: the horizontal distance to a.
float HorizontalDistanceToLine(const AnimVec3& p, const AnimVec3& a, const AnimVec3& b);
