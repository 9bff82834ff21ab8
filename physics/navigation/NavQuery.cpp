/*
 * Turns a start and a goal into a NavRoute over the sphere graph. FindPath picks a node for each
 * end, taking the nearest one where the graph's first lookup finds none, then runs the shared
 * search over the active links and smooths the result. Ends that share a node skip the search. The
 * chosen ends are kept in members and the search draws on one pool, which is reset after each run,
 * so calls must not overlap.
 */
#include "physics/navigation/NavQuery.h"

#include "core/strings/StringToken.h"
#include "physics/navigation/NavRoute.h"
#include "physics/navigation/NavZone.h"
#include "properties/rules/RuleDescription.h"

namespace {

const StringToken kKeyAdultsProhibited("AdultsProhibitedFromExhibit");

} // namespace

NavQuery::NavQuery(KRMessageManager* target) : m_graph(target) {}

void NavQuery::EnsureSearch() {
    if (m_search == nullptr) {
        m_search = std::make_unique<NavSearch>(&m_graph.GetNodes(), &m_pool);
    }
}

void NavQuery::SetZone(INavZone* zone) {
    // The property is read only here, so a later change to it takes effect at the next SetZone.
    // With no zone or no property map the flag reads as false and routes reserve their nodes.
    m_zone = zone;
    const IKRPropertyContainer* map = zone != nullptr ? zone->GetPropertyMap() : nullptr;
    const bool adultsProhibited =
        map != nullptr && rule_description::ReadBool(*map, kKeyAdultsProhibited, false);
    m_reserve = !adultsProhibited;
}

// Only terrain 1, which FindPath gives a goal in water, falls back to terrain 0; a failed search
// for another type is final.
NavSphere* NavQuery::NearestOf(const Vector3& position, int32_t terrainType,
                               Vector3& centre) const {
    NavSphere* node = m_graph.FindNearestNode(position, terrainType, centre);
    if (node == nullptr && terrainType == 1) {
        node = m_graph.FindNearestNode(position, 0, centre);
    }
    return node;
}

bool NavQuery::FindPath(const Vector3& start, const Vector3& goal, NavRoute& route, int32_t& status,
                        int32_t startTerrain, float preference, int32_t sizeClass,
                        const Vector3& heading, bool directCosts) {
    route.SetPartial(false);
    m_start = start;
    m_goal = goal;
    const int32_t goalTerrain = m_zone != nullptr && m_zone->IsPointInWater(goal) ? 1 : 0;
    m_graph.FindStartEnd(start, goal, startTerrain, goalTerrain, m_startNode, m_goalNode);

    // The route and the caller get different codes here: the route is marked kSameNode, while
    // status tells the caller to head straight for the goal.
    const auto sameNode = [&] {
        route.SetStatus(NavRoute::kSameNode);
        route.SetEnd(goal);
        route.SetCurrentTarget(goal);
        status = NavRoute::kHeadingForEnd;
        return true;
    };
    if (m_startNode != nullptr && m_goalNode != nullptr) {
        if (m_startNode == m_goalNode) {
            return sameNode();
        }
        // Smoothing later begins at this centre. When the start lies in no node, m_start keeps the
        // caller's own point instead.
        m_start = m_startNode->centre;
        route.SetStart(m_start);
        route.SetEnd(goal);
        route.SetStatus(NavRoute::kFollowing);
        route.SetCurrentTarget(m_start);
    } else {
        if (m_startNode == nullptr) {
            Vector3 centre;
            m_startNode = NearestOf(start, startTerrain, centre);
            route.SetStart(m_startNode != nullptr ? centre : Vector3());
            route.SetStatus(NavRoute::kStartOutside);
            route.SetCurrentTarget(route.GetStart());
        }
        if (m_goalNode == nullptr) {
            Vector3 centre;
            m_goalNode = NearestOf(goal, goalTerrain, centre);
            route.SetEnd(goal);
            route.SetStatus(NavRoute::kStartOutside);
        }
        // Both ends need a node before the search can run; the route may already have been changed
        // by the time this fails.
        if (m_startNode == nullptr || m_goalNode == nullptr) {
            status = NavRoute::kStartOutside;
            return false;
        }
        if (m_startNode == m_goalNode) {
            return sameNode();
        }
    }

    EnsureSearch();
    NavSearchOptions options;
    options.mode = NavSearchOptions::kPathQuery;
    options.weightedTerrain = startTerrain;
    options.heading = heading;
    options.preference = preference;
    options.sizeClass = sizeClass;
    options.directCosts = directCosts;
    options.reserve = m_reserve;
    m_search->Configure(options);
    bool found = false;
    const bool made =
        m_search->Run(m_startNode, m_goalNode, options, m_graph.GetActiveLinks(), found, route);
    if (!made) {
        // Nothing reachable lies near the goal: there is no route to follow.
        m_pool.Reset();
        route.SetStatus(NavRoute::kNothingToFollow);
        status = NavRoute::kNothingToFollow;
        return false;
    }
    if (found) {
        status = NavRoute::kFollowing;
    } else {
        // With no waypoints there is no last node to end on, so the route keeps the end it had.
        if (!route.GetWaypoints().empty()) {
            route.SetEnd(route.GetWaypoints().back()->centre);
        }
        status = NavRoute::kStartOutside;
        route.SetPartial(true);
    }
    // A partial route is smoothed towards the end it reaches, not the goal beyond it.
    route.Smooth(m_start, route.GetEnd());
    m_pool.Reset();
    return true;
}
