/*
 * Searches the navigation graph from a start sphere to a goal and writes the spheres passed into a
 * route. Run takes the open record with the lowest f, closes it and hands its usable neighbours to
 * Expand, which prices them and files them in the open list. Marks and records kept by node index
 * tell Expand whether a sphere is new, open or closed. BuildRoute then follows the parent pointers
 * back from the goal, or from the closed sphere nearest to it. Configure affects only the searches
 * run after it.
 */
#include "physics/navigation/NavSearch.h"

#include "physics/navigation/NavRoute.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPreferenceTolerance = 0.0055f;
constexpr float kSmallestPreferenceFactor = 0.001f;
constexpr float kDegreesToRadians = 0.017453292f;

} // namespace

NavSearch::NavSearch(const std::vector<std::unique_ptr<NavSphere>>* nodes, SearchNodePool* pool)
    : m_nodes(nodes), m_pool(pool) {}

void NavSearch::Configure(const NavSearchOptions& options) {
    m_preferenceFactor = 1.0f - options.preference;
    // A preference of 1 would make the factor 0 and steps onto the weighted terrain free, so
    // factors within the tolerance become 0.001. A preference of 0.996 gives 0.004 and is
    // replaced; 0.99 gives 0.01 and is kept.
    if (std::fabs(m_preferenceFactor) <= kPreferenceTolerance) {
        m_preferenceFactor = kSmallestPreferenceFactor;
    }
    // Run turns m_direct on after its first step, so a search that should begin by heading needs a
    // Configure call before each Run.
    m_direct = options.directCosts;
}

// The sphere stepped onto decides the weight, so a to b can cost differently from b to a. Over 10
// units in a path query, other terrain costs 2.5, while weighted terrain costs 1 at a preference
// of 0.9 and 5 at 0.5.
float NavSearch::TerrainCost(const NavSphere& a, const NavSphere& b) const {
    const float d = Vector3Distance(a.centre, b.centre);
    if (b.terrainType == m_options->weightedTerrain) {
        return d * m_preferenceFactor;
    }
    return m_options->mode == NavSearchOptions::kPathQuery ? d * kOtherTerrainFactor : d;
}

float NavSearch::HeadingCost(const Vector3& a, const Vector3& b) const {
    if (a == b) {
        return 0.0f;
    }
    const float d = Vector3Distance(a, b);
    Vector3 flat{b.x - a.x, 0.0f, b.z - a.z};
    const float length = Vector3Length(flat);
    if (length > 0.0f) {
        flat *= 1.0f / length;
        // The dot is the cosine of the angle only if the heading has unit length. The clamp keeps
        // a rounding excess above 1 from making acos return NaN, which would lose the discount.
        const float dot = std::clamp(Vector3::Dot(flat, m_options->heading), -1.0f, 1.0f);
        if (std::acos(dot) <= kHeadingAngle * kDegreesToRadians) {
            return d * kHeadingFactor;
        }
    }
    return d;
}

// Clears just the entries the last search touched, so the work follows that search and not the
// graph's size. The arrays never shrink, which keeps old touched indices valid.
void NavSearch::ResetMarks() {
    const size_t count = m_nodes->size();
    if (m_marks.size() < count) {
        m_marks.resize(count, kUnseen);
        m_records.resize(count, nullptr);
    }
    for (int32_t index : m_touched) {
        m_marks[static_cast<size_t>(index)] = kUnseen;
        m_records[static_cast<size_t>(index)] = nullptr;
    }
    m_touched.clear();
}

void NavSearch::Close(SearchNode* record) {
    const auto index = static_cast<size_t>(record->node->index);
    if (m_marks[index] == kUnseen) {
        m_touched.push_back(record->node->index);
    }
    m_marks[index] = kClosed;
    m_records[index] = record;
    m_closed.push_back(record);
}

// The open list stays ordered by f, equal f in the order they arrived: what a stable sort
// before every step gives, without sorting the whole list each time.
void NavSearch::InsertOpen(SearchNode* record, size_t limit) {
    const auto first = m_open.begin() + static_cast<ptrdiff_t>(m_openHead);
    const auto last = m_open.begin() + static_cast<ptrdiff_t>(limit);
    const auto at = std::upper_bound(first, last, record->f,
                                     [](float f, const SearchNode* other) { return f < other->f; });
    m_open.insert(at, record);
}

void NavSearch::Expand(SearchNode* from, NavSphere* node) {
    const NavSearchOptions& options = *m_options;
    // The query's class must lie between minSizeClass and sizeClass, both included: limits of 0
    // and 2 admit 0, 1 and 2.
    if (node->sizeClass < options.sizeClass || options.sizeClass < node->minSizeClass) {
        return;
    }
    const auto index = static_cast<size_t>(node->index);
    // A closed sphere is never reopened, even for a cheaper way, so the route need not be the
    // cheapest one.
    if (m_marks[index] == kClosed) {
        return;
    }
    if (m_marks[index] == kOpen) {
        SearchNode* record = m_records[index];
        const float g = TerrainCost(*from->node, *node) + from->g;
        if (g < record->g) {
            record->g = g;
            record->parent = from;
            record->f = g + record->h;
            const auto where = std::find(m_open.begin() + static_cast<ptrdiff_t>(m_openHead),
                                         m_open.end(), record);
            // A smaller g with the same h lowers f, so the record can only move forward and its
            // old position is limit enough for InsertOpen.
            const size_t position = static_cast<size_t>(where - m_open.begin());
            m_open.erase(where);
            InsertOpen(record, position);
        }
        return;
    }
    SearchNode* record = m_pool->Take();
    if (record == nullptr) {
        m_exhausted = true;
        return;
    }
    record->node = node;
    record->parent = from;
    float step = 0.0f;
    float h = 0.0f;
    if (m_direct) {
        step = TerrainCost(*from->node, *node);
        h = TerrainCost(*node, *m_goal);
    } else {
        step = HeadingCost(from->node->centre, node->centre);
        h = HeadingCost(node->centre, m_goal->centre);
    }
    record->g = from->g + step;
    if (node->bias > 0.0f) {
        // Added to h and not g, the penalty delays this sphere without raising the cost of those
        // beyond it. After the weight of 20 it puts 2000 on f.
        h += kBiasPenalty;
    }
    record->h = h * kHeuristicWeight;
    record->f = record->g + record->h;
    m_touched.push_back(node->index);
    m_marks[index] = kOpen;
    m_records[index] = record;
    InsertOpen(record, m_open.size());
}

NavLink* NavSearch::FindLinkBetween(const std::vector<NavLink*>& links, const NavSphere* a,
                                    const NavSphere* b) {
    for (NavLink* link : links) {
        if ((link->from == a && link->to == b) || (link->from == b && link->to == a)) {
            return link;
        }
    }
    return nullptr;
}

bool NavSearch::Run(NavSphere* start, NavSphere* goal, const NavSearchOptions& options,
                    const std::vector<NavLink*>& activeLinks, bool& found, NavRoute& route) {
    found = false;
    m_queue.clear();
    m_open.clear();
    m_openHead = 0;
    m_closed.clear();
    m_exhausted = false;
    m_options = &options;
    m_links = &activeLinks;
    m_start = start;
    m_goal = goal;
    ResetMarks();
    if (start == nullptr || goal == nullptr) {
        return false;
    }

    // Records stay out when Run returns, and parent pointers lead through them, so the pool must
    // not be reset during a search.
    SearchNode* first = m_pool->Take();
    if (first == nullptr) {
        m_exhausted = true;
        return false;
    }
    first->node = start;
    first->h = TerrainCost(*start, *goal);
    first->f = first->h;
    Close(first);
    bool reached = start == goal;
    for (const NavEdge& edge : start->edges) {
        NavSphere* next = (*m_nodes)[static_cast<size_t>(edge.node)].get();
        if (next->enabled && !next->cut) {
            Expand(first, next);
        }
    }

    SearchNode* end = reached ? first : nullptr;
    bool firstStep = true;
    while (!reached && !m_exhausted && m_openHead < m_open.size()) {
        SearchNode* current = m_open[m_openHead++];
        Close(current);
        if (current->node == goal) {
            reached = true;
            end = current;
            break;
        }
        for (const NavEdge& edge : current->node->edges) {
            NavSphere* next = (*m_nodes)[static_cast<size_t>(edge.node)].get();
            if (!next->enabled || next->cut || next->reserved) {
                continue;
            }
            if (!activeLinks.empty()) {
                const NavLink* link = FindLinkBetween(activeLinks, current->node, next);
                if (link != nullptr && !link->free) {
                    continue;
                }
            }
            Expand(current, next);
            if (m_exhausted) {
                break;
            }
        }
        // With directCosts false, heading costs cover the start's neighbours and those of the
        // first sphere taken from the open list; terrain costs follow.
        if (firstStep) {
            firstStep = false;
            m_direct = true;
        }
    }

    if (end == nullptr) {
        // Out of reach (or out of search nodes): the reachable node nearest the goal.
        float bestGap = kNoGap;
        // The start is closed too, so it can win. The gap runs between surfaces: centres 30 apart
        // with radii 4 and 6 leave 20, and overlapping spheres give a negative gap.
        for (SearchNode* record : m_closed) {
            const float gap = Vector3Distance(record->node->centre, goal->centre) -
                              record->node->radius - goal->radius;
            if (gap < bestGap) {
                bestGap = gap;
                end = record;
            }
        }
    }
    if (end == nullptr) {
        return false;
    }
    found = reached;
    return BuildRoute(end, found, route);
}

bool NavSearch::BuildRoute(SearchNode* end, bool& found, NavRoute& route) {
    route.ReleaseWaypoints();
    for (SearchNode* record = end; record != nullptr; record = record->parent) {
        m_queue.push_front(record->node);
    }
    if (m_queue.size() > static_cast<size_t>(NavRoute::kPoolSize)) {
        // More than a route holds: it ends at the last node it keeps, as a partial route.
        m_queue.resize(static_cast<size_t>(NavRoute::kPoolSize));
        found = false;
    }
    // The end node stays unreserved; another route's hold on it is left alone.
    const NavSphere* previous = nullptr;
    int32_t index = 0;
    for (NavSphere* node : m_queue) {
        const bool reserve = m_options->reserve && static_cast<size_t>(index) + 1 < m_queue.size();
        route.AppendWaypoint(node, node->terrainType, reserve);
        if (previous != nullptr) {
            NavLink* link = FindLinkBetween(*m_links, node, previous);
            // previous comes earlier on the route, so a link whose to is previous is travelled
            // backwards; index is the waypoint the step arrives at.
            if (link != nullptr) {
                // The segment takes hold of the link.
                route.AddSegment(link, link->to == previous, index);
            }
        }
        previous = node;
        ++index;
    }
    return true;
}
