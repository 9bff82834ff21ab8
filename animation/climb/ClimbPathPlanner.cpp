/*
 * Plans routes over a climbable tree and steps an animal along them. Build numbers the nodes depth
 * first, links each parent and child both ways and solves the shortest routes between all pairs
 * once, so PlanPath only has to look up the nodes nearest to start and target and read the route
 * off the tables. The waypoints are kept relative to the origin given to Build, and a cursor marks
 * the current one; FollowPath moves it on and converts its answer back to world space.
 */
#include "animation/climb/ClimbPathPlanner.h"

#include <cmath>
#include <functional>

void ClimbNodeGraph::Resize(int32_t n) {
    Clear();
    m_count = n > 0 ? n : 0;
    const size_t cells = static_cast<size_t>(m_count) * static_cast<size_t>(m_count);
    m_adjacency.assign(cells, kNone);
    m_predecessor.assign(cells, 0);
    m_distance.assign(cells, 0);
}

void ClimbNodeGraph::SetEdge(int32_t row, int32_t column, int32_t value) {
    // Solve empties the adjacency table, so an edge set after it is ignored until the next Resize.
    if (row >= 0 && row < m_count && column >= 0 && column < m_count && !m_adjacency.empty()) {
        m_adjacency[Index(row, column)] = value;
    }
}

void ClimbNodeGraph::Solve() {
    const int32_t n = m_count;
    if (m_adjacency.size() != static_cast<size_t>(n) * static_cast<size_t>(n)) {
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            m_predecessor[Index(i, j)] = i;
            // The diagonal keeps the 0 from Resize. Every predecessor starts as the row's own
            // node, even where no edge exists, so only a distance of kNone tells that there is no
            // route.
            if (i != j) {
                m_distance[Index(i, j)] = m_adjacency[Index(i, j)];
            }
        }
    }
    // The intermediate node k must be the outermost loop: after its round, each distance is the
    // best using only nodes 0 to k in between. In a chain 0-1-2, round k = 1 sets the distance
    // from 0 to 2 to 1 + 1 = 2 and its predecessor to 1.
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t ik = m_distance[Index(i, k)];
            if (ik == kNone) {
                continue;
            }
            for (int32_t j = 0; j < n; ++j) {
                const int32_t kj = m_distance[Index(k, j)];
                // Strictly shorter only: among equal routes the first found stays.
                if (kj != kNone && kj + ik < m_distance[Index(i, j)]) {
                    m_distance[Index(i, j)] = kj + ik;
                    m_predecessor[Index(i, j)] = m_predecessor[Index(k, j)];
                }
            }
        }
    }
    m_adjacency.clear();
    m_adjacency.shrink_to_fit();
}

void ClimbNodeGraph::GetPath(int32_t from, int32_t to, std::vector<int32_t>& out) const {
    out.clear();
    if (from < 0 || from >= m_count || to < 0 || to >= m_count || GetDistance(from, to) == kNone) {
        return;
    }
    // When both ends are the same node the path is that node alone; an unreachable or out-of-range
    // node has left `out` empty.
    AppendPath(from, to, out);
}

void ClimbNodeGraph::AppendPath(int32_t from, int32_t to, std::vector<int32_t>& out) const {
    // Walks back by predecessors, then lists the nodes from the start; the hop count bounds the
    // walk.
    std::vector<int32_t> reversed;
    int32_t j = to;
    reversed.push_back(j);
    while (j != from && static_cast<int32_t>(reversed.size()) <= m_count) {
        const int32_t p = m_predecessor[Index(from, j)];
        if (GetDistance(from, p) == kNone) {
            break;
        }
        reversed.push_back(p);
        j = p;
    }
    out.assign(reversed.rbegin(), reversed.rend());
}

void ClimbNodeGraph::Clear() {
    m_count = 0;
    m_adjacency.clear();
    m_predecessor.clear();
    m_distance.clear();
}

bool ClimbPathPlanner::Build(const AnimVec3& origin, const std::vector<ClimbNode>& nodes) {
    // Emptied before the checks, so a rejected list leaves no nodes or waypoints of the previous
    // tree.
    Reset();
    const auto count = static_cast<int32_t>(nodes.size());
    if (count > kMaxNodes) {
        return false;
    }
    std::vector<std::vector<int32_t>> children(nodes.size());
    for (int32_t i = 0; i < count; ++i) {
        const int32_t parent = nodes[static_cast<size_t>(i)].parent;
        // A parent must come earlier in the list than its child. This rules out cycles and
        // self-parents, so the walk below reaches every node exactly once from some root.
        if (parent >= i || parent < -1) {
            return false;
        }
        if (parent >= 0) {
            children[static_cast<size_t>(parent)].push_back(i);
        }
    }
    // Parents before children, siblings in their order; each root's tree in turn.
    std::vector<int32_t> graphIndex(nodes.size(), 0);
    std::vector<int32_t> stack;
    for (int32_t root = count - 1; root >= 0; --root) {
        if (nodes[static_cast<size_t>(root)].parent < 0) {
            stack.push_back(root);
        }
    }
    while (!stack.empty()) {
        const int32_t node = stack.back();
        stack.pop_back();
        graphIndex[static_cast<size_t>(node)] = static_cast<int32_t>(m_order.size());
        m_order.push_back(node);
        m_nodes.push_back(nodes[static_cast<size_t>(node)].position);
        const std::vector<int32_t>& below = children[static_cast<size_t>(node)];
        // Pushed in reverse so that the first child is popped first. Parents -1, 0, 0, 1 give the
        // order 0, 1, 3, 2, which makes node 3 graph index 2 and node 2 graph index 3.
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    m_graph.Resize(count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t parent = nodes[static_cast<size_t>(i)].parent;
        if (parent >= 0) {
            const int32_t a = graphIndex[static_cast<size_t>(parent)];
            const int32_t b = graphIndex[static_cast<size_t>(i)];
            // Each link costs 1 in either direction, so the shortest route is the one with the
            // fewest hops, whatever the lengths between nodes.
            m_graph.SetEdge(a, b, 1);
            m_graph.SetEdge(b, a, 1);
        }
    }
    m_graph.Solve();
    m_built = true;
    m_origin = origin;
    return true;
}

void ClimbPathPlanner::Reset() {
    m_graph.Clear();
    m_nodes.clear();
    m_order.clear();
    m_waypoints.clear();
    m_cursor = 0;
}

// Expects a point relative to the origin and returns a graph index, not an index into the list
// given to Build. Ties go to the lower index; -1 means no node lies closer than 1000000.
int32_t ClimbPathPlanner::NearestNode(const AnimVec3& point) const {
    int32_t best = -1;
    float bestDistance = 1000000.0f;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const float distance = VLength(VSub(m_nodes[i], point));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

void ClimbPathPlanner::PlanPath(const AnimVec3& start, const AnimVec3& target) {
    const AnimVec3 localStart = VSub(start, m_origin);
    const AnimVec3 localTarget = VSub(target, m_origin);
    const int32_t row = NearestNode(localStart);
    const int32_t column = NearestNode(localTarget);
    // Without a nearest node the previous route and cursor stay untouched.
    if (row < 0 || column < 0) {
        return;
    }
    std::vector<int32_t> path;
    m_graph.GetPath(row, column, path);
    m_cursor = 0;
    m_waypoints.clear();
    for (const int32_t node : path) {
        m_waypoints.push_back(m_nodes[static_cast<size_t>(node)]);
    }
    // The exact target always ends the route. If the two nodes lie in separate trees the path is
    // empty and the target is the only waypoint.
    m_waypoints.push_back(localTarget);
    // Near the ground the first node is already behind the animal; a route of the target alone
    // has nothing to skip.
    if (start.y < 0.5f && m_waypoints.size() > 1) {
        m_cursor = 1;
    }
}

// Returns true only when the last waypoint is reached. Reaching an earlier one moves the cursor,
// puts the following waypoint in `next` and returns false. With no route `next` is left as it was.
bool ClimbPathPlanner::FollowPath(const AnimVec3& facing, const AnimVec3& position,
                                  AnimVec3& next) {
    if (m_waypoints.empty()) {
        return false;
    }
    const auto last = static_cast<int32_t>(m_waypoints.size()) - 1;
    if (m_cursor > last) {
        m_cursor = last;
    }
    const AnimVec3 local = VSub(position, m_origin);
    // Waypoints before the last get half as much tolerance again, so the animal need not stop
    // precisely on each.
    const float tolerance = m_cursor != last ? kArrivalTolerance * 1.5f : kArrivalTolerance;
    const AnimVec3& waypoint = m_waypoints[static_cast<size_t>(m_cursor)];
    bool reached = false;
    // Height is ignored, so any waypoint within 0.2 horizontally of the first node counts as the
    // root.
    const bool atRoot =
        !m_nodes.empty() && VHorizontalLength(VSub(waypoint, m_nodes.front())) <= 0.2f;
    if (!atRoot) {
        reached = VLength(VSub(local, waypoint)) < tolerance;
    } else {
        // The root stands on the ground: facing it is enough.
        const AnimVec3 toward = VNormalized(VSub(waypoint, local));
        // The absolute value accepts facing directly away as well; `facing` should have unit
        // length for the threshold to mean an angle.
        reached = std::fabs(VDot(facing, toward)) > kFacingThreshold;
    }
    if (reached && m_cursor < last) {
        ++m_cursor;
        // Read again through the cursor, because `waypoint` still refers to the one just reached.
        next = VAdd(m_waypoints[static_cast<size_t>(m_cursor)], m_origin);
        return false;
    }
    next = VAdd(waypoint, m_origin);
    return reached;
}

bool ClimbPathPlanner::SkipPassedWaypoint(const AnimVec3& position) {
    // The last waypoint is the target, so there is nothing to skip to from it.
    if (m_waypoints.size() < 2 || m_cursor >= static_cast<int32_t>(m_waypoints.size()) - 1) {
        return false;
    }
    float t = 0.0f;
    DistanceToLine(m_waypoints[0], m_waypoints[1], position, t);
    if (t > 0.1f) {
        ++m_cursor;
        return true;
    }
    return false;
}

float ClimbPathPlanner::DistanceToLine(const AnimVec3& a, const AnimVec3& b, const AnimVec3& p,
                                       float& t) {
    const AnimVec3 d = VSub(b, a);
    const float squared = VDot(d, d);
    // t is the fraction along a to b and is not clamped, so it is negative before a and above 1
    // past b. For a = (0,0,0), b = (10,0,0), p = (2,3,0) it is 20 / 100 = 0.2 and the distance is
    // 3. Coinciding ends give t = 0 and the distance to a.
    t = squared > 0.0f ? -VDot(d, VSub(a, p)) / squared : 0.0f;
    return VLength(VSub(VAdd(a, VScale(d, t)), p));
}

float HorizontalDistanceToLine(const AnimVec3& p, const AnimVec3& a, const AnimVec3& b) {
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float squared = dx * dx + dz * dz;
    if (squared <= 0.0f) {
        return std::hypot(p.x - a.x, p.z - a.z);
    }
    // The cross product in the x-z plane divided by the line's length, for a line without ends.
    // From x 0, z 0 to x 0, z 2, a point at x 3, z 1 gives |2 * 3 - 0 * 1| / 2 = 3.
    return std::fabs(dz * (p.x - a.x) - dx * (p.z - a.z)) / std::sqrt(squared);
}
