/*
 * Guides one animal along a found path: it copies graph nodes into pooled waypoints, records the
 * links between them, and turns the animal's position into the next point to head for. A route is
 * built by appending waypoints, then adding segments by waypoint index, then smoothing, because
 * smoothing drops waypoints and shifts the indexes. On an update, SegmentProgress starts and
 * finishes link crossings while Advance releases passed waypoints; ReleaseAt joins the two by
 * finishing segments whose waypoints are gone. Holds on nodes and links are given back only while
 * the graph generation they came from is current.
 */
#include "physics/navigation/NavRoute.h"

#include <algorithm>
#include <cmath>

namespace {

// Slack when matching the front waypoint's centre to an end of the armed segment; the radius has
// to match exactly there.
constexpr float kSameCentreTolerance = 0.0055f;
// Multiplies the caller's reach: with a reach of 2, a waypoint up to 3 away may still be skipped.
constexpr float kSkipReachFactor = 1.5f;
// Added to the jump scale when a precise transition is pushed forwards: a scale of 1 gives 1.15,
// against 0.5 without precision.
constexpr float kPreciseBridgeMargin = 0.15f;

Vector3 Horizontal(const Vector3& v) {
    return {v.x, 0.0f, v.z};
}

// A vector with no horizontal part comes back as zero instead of being divided by its length, so
// callers must cope with a zero direction.
Vector3 HorizontalUnit(const Vector3& v) {
    Vector3 flat = Horizontal(v);
    const float length = Vector3Length(flat);
    return length > 0.0f ? flat * (1.0f / length) : flat;
}

// Waypoints and segment ends are matched by their copied centre and radius, not by node pointer,
// so the match still works once the graph has been cleared.
bool SameSphere(const SphereVolume& sphere, const Vector3& centre, float radius) {
    return sphere.IsSameSphere(centre, radius);
}

// The epoch is tested before the node is touched: after the graph moves on, the node pointer may
// be non-null and yet point at nothing.
bool NodeUsable(const RouteWaypoint& waypoint) {
    return waypoint.node != nullptr && waypoint.epoch != nullptr && waypoint.epoch->IsCurrent();
}

bool LinkUsable(const RouteSegment& segment) {
    return segment.link != nullptr && segment.epoch != nullptr && segment.epoch->IsCurrent();
}

// Distance of a point from the infinite line through a along towards b.
float DistanceFromLine(const Vector3& a, const Vector3& b, const Vector3& point) {
    const Vector3 along = b - a;
    const float length2 = along.LengthSquared();
    // Two equal points give no direction and would divide by zero below, so the plain distance to
    // that point is used.
    if (length2 <= 0.0f) {
        return Vector3Distance(a, point);
    }
    // The projection is not clamped to the stretch between a and b. For a = (0,0,0), b = (4,0,0)
    // and point (6,0,1), t is 1.5 and the distance is 1.
    const float t = Vector3::Dot(point - a, along) / length2;
    return Vector3Distance(a + along * t, point);
}

} // namespace

// A null jump scale counts as 1. The scale sizes the animal's sphere as well as the jump
// distances.
NavRoute::NavRoute(INavTravelSampler* behavior, const float* jumpScale,
                   bool preciseBridgeTransitions, bool targetedJumping)
    : m_behavior(behavior), m_jumpScale(jumpScale != nullptr ? *jumpScale : 1.0f),
      m_targetedJumping(targetedJumping), m_preciseBridgeTransitions(preciseBridgeTransitions) {
    m_free.reserve(kPoolSize);
    // Filled from the last slot to the first, so that taking from the back hands out slot 0 first.
    for (size_t i = kPoolSize; i-- > 0;) {
        m_free.push_back(&m_pool[i]);
    }
    m_waypoints.reserve(kPoolSize);
}

// The route may outlive the graph it was built on: both calls check the epoch before they touch a
// node or link.
NavRoute::~NavRoute() {
    ReleaseWaypoints();
    ResetSegments();
}

// Drops the node's reservation if this waypoint took one, then clears the pointers so that a
// pooled slot keeps no epoch alive. The caller must also take the waypoint out of m_waypoints, or
// the slot could be handed out while still listed.
void NavRoute::ReturnToPool(RouteWaypoint* waypoint) {
    if (waypoint->holdsNode && NodeUsable(*waypoint)) {
        waypoint->node->Unreserve();
    }
    waypoint->holdsNode = false;
    waypoint->node = nullptr;
    waypoint->epoch = nullptr;
    m_free.push_back(waypoint);
}

void NavRoute::ReleaseWaypoints() {
    for (RouteWaypoint* waypoint : m_waypoints) {
        ReturnToPool(waypoint);
    }
    m_waypoints.clear();
}

// Takes a slot from the pool and copies what the route needs from the node, so later sphere tests
// never read the graph. On failure nothing is reserved and the list is unchanged.
bool NavRoute::AppendWaypoint(NavSphere* node, int32_t terrainType, bool reserve) {
    if (node == nullptr || m_free.empty()) {
        return false;
    }
    RouteWaypoint* waypoint = m_free.back();
    m_free.pop_back();
    waypoint->centre = node->centre;
    waypoint->radius = node->radius;
    waypoint->entity = node->entity;
    waypoint->source = node->source;
    waypoint->sizeClass = node->sizeClass;
    waypoint->minSizeClass = node->minSizeClass;
    waypoint->reserved = false;
    waypoint->cut = false;
    waypoint->terrainType = terrainType;
    waypoint->target = node->centre;
    waypoint->segmentEnd = false;
    waypoint->doNotCut = node->doNotCut;
    waypoint->node = node;
    waypoint->holdsNode = reserve;
    if (reserve) {
        node->Reserve();
    }
    waypoint->epoch = KRIntrusivePointer<NavGraphEpoch>(node->epoch);
    waypoint->SetEnabled(true);
    m_waypoints.push_back(waypoint);
    return true;
}

// Clearing holdsLink makes a second call harmless, and it is cleared even when the epoch is stale,
// since the link can no longer be reached then.
void NavRoute::LetGoOfLink(RouteSegment& segment) {
    if (segment.holdsLink && LinkUsable(segment)) {
        segment.link->LetGo();
    }
    segment.holdsLink = false;
}

void NavRoute::ResetSegments() {
    for (RouteSegment& segment : m_segments) {
        if (!segment.done) {
            LetGoOfLink(segment);
        }
    }
    m_segments.clear();
    // ArmNextSegment increments before it reads, so -1 makes the next search begin at segment 0.
    m_segmentIndex = -1;
}

// Any status but kArrived is merely stored. Arriving also clears the arming and last-reached
// state, so the route object can be filled again from scratch; the target and end points are left
// as they are.
void NavRoute::SetStatus(int32_t status) {
    m_status = status;
    if (status != kArrived) {
        return;
    }
    ReleaseWaypoints();
    ResetSegments();
    m_armed = false;
    m_activeKind = kSegmentNone;
    m_armedKind = kSegmentNone;
    m_hasCurrent = false;
    m_firstSeen = nullptr;
    m_hasLastReached = false;
}

// Lifts the node's centre by kClimbLift and, when the anchor has a climbing radius, moves it onto
// the circle around the anchor on the node's side. With the anchor at the origin, radius 0.5 and a
// node at (3,1,4), the point is (0.3,1.2,0.4).
Vector3 NavRoute::ClimbPoint(const NavSphere& node) {
    Vector3 point{node.centre.x, node.centre.y + kClimbLift, node.centre.z};
    const ClimbAnchorRef& anchor = node.climbAnchor;
    if (anchor.climbingRadius > 0.0f) {
        const Vector3 towards = HorizontalUnit(node.centre - anchor.position);
        point.x = anchor.position.x + towards.x * anchor.climbingRadius;
        point.z = anchor.position.z + towards.z * anchor.climbingRadius;
    }
    return point;
}

void NavRoute::AddSegment(NavLink* link, bool reverse, int32_t waypointIndex) {
    // The index names the arrival waypoint and the one before it is the departure, so both must
    // already be appended. Otherwise the link is ignored and not held.
    if (link == nullptr || waypointIndex < 1 ||
        static_cast<size_t>(waypointIndex) >= m_waypoints.size()) {
        return;
    }
    // The mark keeps both ends through Smooth and stops Advance from skipping them.
    m_waypoints[static_cast<size_t>(waypointIndex) - 1]->segmentEnd = true;
    m_waypoints[static_cast<size_t>(waypointIndex)]->segmentEnd = true;

    RouteSegment segment;
    segment.link = link;
    segment.holdsLink = true;
    link->Hold();
    segment.reverse = reverse ? 1 : 0;
    segment.linkKind = link->kind;
    segment.epoch = KRIntrusivePointer<NavGraphEpoch>(link->epoch);
    segment.bothEndsInteractable = link->from->interactable && link->to->interactable;
    segment.fromNodeCentre = link->from->centre;
    segment.fromNodeRadius = link->from->radius;
    segment.toNodeCentre = link->to->centre;
    segment.toNodeRadius = link->to->radius;
    const NavSphere& departure = reverse ? *link->to : *link->from;
    const NavSphere& arrival = reverse ? *link->from : *link->to;
    switch (link->kind) {
    case NavLink::kTeleport:
        segment.from = reverse ? link->toCentre : link->fromCentre;
        segment.to = reverse ? link->fromCentre : link->toCentre;
        // For a teleport this field carries a position, not a direction, which is why
        // GetSegmentInfo refuses teleports.
        segment.direction = arrival.teleportPoint.value_or(arrival.centre);
        break;
    case NavLink::kClimb:
        segment.from = reverse ? link->toCentre : link->fromCentre;
        // A climb is entered at the departure node's climb point and ends at climbPoint on the
        // arrival side, which is what SegmentProgress tests for the finish.
        segment.to = ClimbPoint(departure);
        segment.climbPoint = ClimbPoint(arrival);
        segment.direction = segment.to - segment.from;
        break;
    default:
        segment.from = reverse ? link->toCentre : link->fromCentre;
        segment.to = reverse ? link->fromCentre : link->toCentre;
        segment.direction = Horizontal(segment.to - segment.from);
        // Targeted jumping keeps the link's own points; otherwise they are fitted to where the
        // animation would carry the animal.
        if (!m_targetedJumping) {
            int32_t kind = kSegmentNone;
            if (link->kind == NavLink::kWater) {
                kind = reverse ? kSegmentEmerge : kSegmentDive;
            } else if (segment.bothEndsInteractable) {
                kind = kSegmentJump;
            }
            FitTransition(segment, kind);
        }
        break;
    }
    m_segments.push_back(segment);
}

// Moves the take-off or landing point to suit the movement. Upward jumps and emerging sample
// forwards from the take-off; downward jumps and dives sample backwards from the landing to find
// where to start.
void NavRoute::FitTransition(RouteSegment& segment, int32_t kind) const {
    const Vector3 unit = HorizontalUnit(segment.direction);
    // A nearly level jump needs no sampler and just lands further on: with a jump scale of 1, a
    // landing at x = 4 along +x becomes x = 5.
    if (kind == kSegmentJump && std::fabs(segment.to.y - segment.from.y) < kFlatJumpHeight) {
        segment.to += unit * m_jumpScale;
        return;
    }
    if (m_behavior == nullptr || kind == kSegmentNone) {
        return;
    }
    const float fromHeight = segment.from.y;
    const bool upwards = segment.to.y > segment.from.y;
    const char* generator = nullptr;
    bool forwards = false;
    if (kind == kSegmentJump) {
        generator = upwards ? "StandJumpUpBlend" : "StandJumpUpDownBlend";
        forwards = upwards;
    } else if (kind == kSegmentEmerge) {
        generator = "SwimEmergeBlend";
        forwards = true;
    } else {
        generator = "StandDiveBlend";
    }
    if (forwards) {
        m_behavior->SampleTravelPoint(generator, segment.from, unit, segment.to);
        Vector3 push = HorizontalUnit(segment.to - segment.from);
        // The sampled landing can lie straight above or below the take-off, which leaves no
        // horizontal direction; the link's own direction is used then.
        if (push.IsZero()) {
            push = unit;
        }
        const float distance =
            m_preciseBridgeTransitions ? m_jumpScale + kPreciseBridgeMargin : m_jumpScale * 0.5f;
        segment.from += push * distance;
        segment.to += push * distance;
    } else {
        const float toHeight = segment.to.y;
        m_behavior->SampleTravelPoint(generator, segment.to, -unit, segment.from);
        segment.to.y = toHeight;
    }
    // Sampling backwards overwrites the take-off height, so the original is put back, raised by
    // kClimbLift for jumps.
    segment.from.y = fromHeight + (kind == kSegmentJump ? kClimbLift : 0.0f);
}

void NavRoute::Smooth(const Vector3& start, const Vector3& end) {
    const size_t count = m_waypoints.size();
    if (count < 3) {
        return;
    }
    std::vector<bool> keep(count, false);
    size_t anchor = count - 1;
    keep[anchor] = true;
    size_t i = count - 1;
    while (i-- > 0) {
        for (;;) {
            const Vector3& anchorPoint = anchor == count - 1 ? end : m_waypoints[anchor]->centre;
            const Vector3& from = i == 0 ? start : m_waypoints[i]->centre;
            // Neighbours always pass. This also ends the retry loop, because a failed line moves
            // the anchor to i + 1.
            bool passes = anchor - i == 1;
            if (!passes) {
                passes = true;
                for (size_t k = i; k < anchor; ++k) {
                    if (DistanceFromLine(anchorPoint, from, m_waypoints[k]->centre) >
                        m_waypoints[k]->radius) {
                        passes = false;
                        break;
                    }
                }
            }
            const RouteWaypoint& here = *m_waypoints[i];
            // Segment ends and doNotCut waypoints fall through to become anchors even when the
            // line passes, so they are kept.
            if (passes && !here.segmentEnd && !here.doNotCut) {
                break;
            }
            // A new anchor: waypoint i when the line reaches it, else the one after it, against
            // which i is tried again.
            anchor = passes ? i : i + 1;
            keep[anchor] = true;
            if (passes) {
                break;
            }
        }
    }
    std::vector<RouteWaypoint*> kept;
    kept.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        if (keep[k]) {
            kept.push_back(m_waypoints[k]);
        } else {
            // Dropped waypoints go back through the pool so that their node reservations are
            // released too.
            ReturnToPool(m_waypoints[k]);
        }
    }
    m_waypoints.swap(kept);
}

// A jump counts only between two interactable ends and while the animal is on terrain 0;
// kSegmentNone means the link is simply walked.
int32_t NavRoute::KindOf(const RouteSegment& segment, int32_t animalTerrain) const {
    switch (segment.linkKind) {
    case NavLink::kJump:
        return segment.bothEndsInteractable && animalTerrain == 0 ? kSegmentJump : kSegmentNone;
    case NavLink::kWater:
        return segment.reverse != 0 ? kSegmentEmerge : kSegmentDive;
    case NavLink::kTeleport:
        return kSegmentTeleport;
    case NavLink::kClimb:
        return kSegmentClimb;
    default:
        return kSegmentNone;
    }
}

// Moves on to the next segment that needs a special movement. The index only goes forwards, so a
// segment passed over here is not looked at again until ResetSegments.
void NavRoute::ArmNextSegment(int32_t animalTerrain) {
    while (static_cast<size_t>(m_segmentIndex + 1) < m_segments.size()) {
        ++m_segmentIndex;
        RouteSegment& segment = m_segments[static_cast<size_t>(m_segmentIndex)];
        // A segment released with a waypoint behind the animal is not crossed any more.
        if (segment.done) {
            continue;
        }
        const int32_t kind = KindOf(segment, animalTerrain);
        if (kind == kSegmentNone) {
            continue;
        }
        // m_current is a copy, so it stays readable after m_segments is cleared; the hold on the
        // link is tracked in the list entry alone.
        m_current = segment;
        m_hasCurrent = true;
        if (!segment.holdsLink && LinkUsable(segment)) {
            segment.holdsLink = true;
            segment.link->Hold();
        }
        m_target = segment.from;
        m_armedKind = kind;
        m_armed = true;
        return;
    }
}

bool NavRoute::Reached(const SphereVolume& sphere) const {
    // A doNotCut sphere needs the animal's centre inside it; for others a touch of the animal's
    // sphere is enough.
    if (sphere.DoNotCut()) {
        return sphere.Contains(m_animalSphere.centre);
    }
    return SphereVolume::Overlaps(sphere, m_animalSphere);
}

void NavRoute::FinishSegment(size_t index) {
    RouteSegment& segment = m_segments[index];
    segment.done = true;
    LetGoOfLink(segment);
    // The copy has to be marked as well, since GetSegmentInfo reads done from m_current.
    if (m_hasCurrent && static_cast<int32_t>(index) == m_segmentIndex) {
        m_current.done = true;
    }
}

// Has two stages: near the take-off point the armed segment becomes active, and a later call
// finishes it near its landing point. The return between them keeps one call from doing both.
void NavRoute::SegmentProgress() {
    if (!m_armed || m_segmentIndex < 0) {
        return;
    }
    if (m_activeKind == kSegmentNone) {
        m_segmentTest = SphereVolume(m_current.from, kArmRadius);
        if (Reached(m_segmentTest)) {
            m_target = m_current.from;
            m_activeKind = m_armedKind;
        }
        return;
    }
    const Vector3& point = m_activeKind == kSegmentClimb ? m_current.climbPoint : m_current.to;
    const float radius =
        m_activeKind == kSegmentJump && m_targetedJumping ? kTargetedFinishRadius : kFinishRadius;
    m_segmentTest = SphereVolume(point, radius);
    if (!Reached(m_segmentTest)) {
        return;
    }
    // Finished before the waypoint is released, so that ReleaseAt already sees this segment as
    // done.
    FinishSegment(static_cast<size_t>(m_segmentIndex));
    m_activeKind = kSegmentNone;
    m_armed = false;
    if (!m_waypoints.empty()) {
        ReleaseAt(0);
    }
}

void NavRoute::ReleaseAt(size_t index) {
    RouteWaypoint* waypoint = m_waypoints[index];
    const RouteWaypoint* next = index + 1 < m_waypoints.size() ? m_waypoints[index + 1] : nullptr;
    bool released = false;
    for (size_t s = 0; s < m_segments.size(); ++s) {
        const RouteSegment& segment = m_segments[s];
        if (segment.done) {
            continue;
        }
        const bool atFrom = SameSphere(*waypoint, segment.fromNodeCentre, segment.fromNodeRadius);
        const bool atTo = SameSphere(*waypoint, segment.toNodeCentre, segment.toNodeRadius);
        if (!atFrom && !atTo) {
            continue;
        }
        // The segment still lies ahead when the next waypoint is its other end. For a link between
        // waypoints 0 and 1, releasing 0 keeps it, and releasing 1 with 2 next finishes it.
        if (next != nullptr &&
            ((atFrom && SameSphere(*next, segment.toNodeCentre, segment.toNodeRadius)) ||
             (atTo && SameSphere(*next, segment.fromNodeCentre, segment.fromNodeRadius)))) {
            continue;
        }
        FinishSegment(s);
        released = true;
    }
    // Finishing a segment here disarms the route, so the next Update can arm a later one.
    if (released) {
        m_armed = false;
        m_activeKind = kSegmentNone;
    }
    ReturnToPool(waypoint);
    m_waypoints.erase(m_waypoints.begin() + static_cast<ptrdiff_t>(index));
}

void NavRoute::ProposeTarget(Vector3& target) const {
    const RouteWaypoint& first = *m_waypoints.front();
    // At a segment end the animal is sent to the take-off point, even when the departure waypoint
    // is gone and the arrival one is in front.
    target = first.segmentEnd && m_hasCurrent ? m_current.from : first.target;
}

// True for a waypoint ahead and close by that the current heading would miss, when the next one is
// no further along that heading. At the origin with heading (0,0,1) and reach 4, a waypoint at
// (2,0,3) of radius 1 followed by one at (5,0,2) is skipped: it is 3.6 away, within 6, and 2 to
// the side.
bool NavRoute::Skippable(const Vector3& position, float reach, const Vector3& heading,
                         const RouteWaypoint& waypoint, const RouteWaypoint& next) const {
    if (Vector3::Dot(heading, waypoint.centre - position) <= 0.0f) {
        return false;
    }
    if (Vector3::Dot(heading, next.centre - waypoint.centre) > 0.0f) {
        return false;
    }
    if (Vector3Distance(position, waypoint.centre) > kSkipReachFactor * reach) {
        return false;
    }
    const Vector3 flatHeading = Horizontal(heading);
    const Vector3 offset = Horizontal(waypoint.centre - position);
    const float headingLength = Vector3Length(flatHeading);
    const float across =
        headingLength > 0.0f
            ? std::fabs(offset.x * flatHeading.z - offset.z * flatHeading.x) / headingLength
            : Vector3Length(offset);
    return across > waypoint.radius;
}

// Drops waypoints ahead of the current segment so that the animal makes straight for it. If none
// matches an end of that segment, the whole list is released.
void NavRoute::TrimForSwimming() {
    if (m_waypoints.size() < 3 || !m_hasLastReached || m_lastReachedTerrain != 1 || !m_hasCurrent) {
        return;
    }
    while (!m_waypoints.empty()) {
        const RouteWaypoint& first = *m_waypoints.front();
        if (SameSphere(first, m_current.fromNodeCentre, m_current.fromNodeRadius) ||
            SameSphere(first, m_current.toNodeCentre, m_current.toNodeRadius)) {
            return;
        }
        ReleaseAt(0);
    }
}

// Releases waypoints the animal has passed and proposes the next target. The answer is a status
// for Update to interpret; target is left untouched on the early returns.
int32_t NavRoute::Advance(const Vector3& position, float reach, const Vector3& heading,
                          Vector3& target, int32_t animalTerrain) {
    // During a crossing the waypoints stand still; SegmentProgress alone decides when it ends.
    if (m_activeKind != kSegmentNone) {
        return kFollowingFromOutside;
    }
    if (m_waypoints.empty()) {
        return kNothingToFollow;
    }
    // An animal already inside a later waypoint on its own terrain has cut ahead: standing in
    // waypoint 2 releases 0 and 1, along with the segments they finish.
    for (size_t i = 0; i < m_waypoints.size(); ++i) {
        const RouteWaypoint& waypoint = *m_waypoints[i];
        if (waypoint.terrainType == animalTerrain && waypoint.Contains(position)) {
            for (size_t k = 0; k < i; ++k) {
                ReleaseAt(0);
            }
            break;
        }
    }
    if (m_waypoints.empty()) {
        return kHeadingForEnd;
    }
    ProposeTarget(target);
    // The first proposal after a reset is the front waypoint's centre, even where a take-off point
    // would otherwise be chosen.
    if (m_firstSeen == nullptr) {
        m_firstSeen = m_waypoints.front();
        target = m_waypoints.front()->centre;
    }
    if (!m_hasLastReached) {
        m_hasLastReached = true;
        m_lastReachedTerrain = m_waypoints.front()->terrainType;
    }
    const RouteWaypoint& first = *m_waypoints.front();
    // A different terrain is expected only at the ends of the armed segment, such as where a dive
    // begins; anywhere else the animal has left the route.
    if (first.terrainType != animalTerrain) {
        const bool segmentTouches =
            m_armed && m_hasCurrent &&
            ((PointsWithinTolerance(first.centre, m_current.fromNodeCentre, kSameCentreTolerance) &&
              first.radius == m_current.fromNodeRadius) ||
             (PointsWithinTolerance(first.centre, m_current.toNodeCentre, kSameCentreTolerance) &&
              first.radius == m_current.toNodeRadius));
        if (!segmentTouches) {
            return kLeftRoute;
        }
    }
    bool passed = Reached(first);
    if (!passed && !first.segmentEnd && m_waypoints.size() > 1) {
        passed = Skippable(position, reach, heading, first, *m_waypoints[1]);
    }
    if (passed) {
        m_hasLastReached = true;
        m_lastReachedTerrain = first.terrainType;
        ReleaseAt(0);
        if (m_waypoints.empty()) {
            return kHeadingForEnd;
        }
        m_firstSeen = m_waypoints.front();
        ProposeTarget(target);
        if (m_waypoints.front()->terrainType == 1 && m_activeKind == kSegmentNone) {
            TrimForSwimming();
        }
        return kFollowingFromOutside;
    }
    // The end lies inside the last waypoint, so the route is complete and is finished by reaching
    // that waypoint.
    if (m_waypoints.back()->Contains(m_end)) {
        return kFollowingFromOutside;
    }
    // A partial route: the animal is done once it stands at the end it could reach.
    m_goalTest = SphereVolume(m_end, kGoalRadius);
    if (!m_goalTest.Contains(position)) {
        return kFollowingFromOutside;
    }
    ReleaseWaypoints();
    m_status = kHeadingForEnd;
    return kFollowingFromOutside;
}

// The animal's sphere is set first because Reached tests against it, and arming comes before
// SegmentProgress so that a new segment can become active in the same call. An empty route returns
// at once, with status and target unchanged.
int32_t NavRoute::Update(const Vector3& position, float reach, const Vector3& heading,
                         int32_t animalTerrain) {
    if (m_waypoints.empty()) {
        return kNothingToFollow;
    }
    m_animalSphere = SphereVolume(position, m_jumpScale * kAnimalSphereScale);
    if (!m_armed) {
        ArmNextSegment(animalTerrain);
    }
    SegmentProgress();
    switch (m_status) {
    case kNothingToFollow:
        m_target = position;
        return kNothingToFollow;
    case kArrived:
        return kArrived;
    case kStartOutside: {
        // The animal is first sent to the start point; Advance still runs to release waypoints,
        // but its proposed target is discarded.
        m_target = m_start;
        Vector3 ignored;
        m_status = Advance(position, reach, heading, ignored, animalTerrain);
        return m_status;
    }
    case kHeadingForEnd:
    case kSameNode:
        m_target = m_end;
        // Releases the waypoints and links but leaves m_target at the end point set just above.
        SetStatus(kArrived);
        return kArrived;
    default:
        break;
    }
    // Starts from the current target so that an Advance which proposes nothing leaves it in place.
    Vector3 proposed = m_target;
    const int32_t answer = Advance(position, reach, heading, proposed, animalTerrain);
    if (answer == kLeftRoute) {
        m_status = kLeftRoute;
    } else if (answer == kStartOutside) {
        m_status = kStartOutside;
        m_target = m_start;
    } else if (answer == kHeadingForEnd) {
        m_status = kHeadingForEnd;
        m_target = m_end;
    } else if (answer == kFollowingFromOutside && m_activeKind == kSegmentNone) {
        m_target = proposed;
    }
    return m_status;
}

bool NavRoute::IsInLastWaypoint(const Vector3& point) const {
    if (m_status == kSameNode || m_status == kArrived || m_status == kNothingToFollow ||
        m_waypoints.empty()) {
        return false;
    }
    return m_waypoints.back()->Contains(point);
}

bool NavRoute::EndsOnTerrain(int32_t terrainType) const {
    if (m_status == kSameNode || m_status == kArrived || m_status == kNothingToFollow ||
        m_waypoints.empty()) {
        return false;
    }
    return m_waypoints.back()->terrainType == terrainType;
}

bool NavRoute::GetSegmentInfo(Vector3& from, Vector3& direction, int32_t& kind) const {
    // Available from the moment a segment is armed, before its crossing starts, until it is done.
    if (!m_hasCurrent || m_current.linkKind == NavLink::kTeleport || m_current.done) {
        return false;
    }
    from = m_current.from;
    // Flattened again here because a climb's direction can have a vertical part.
    direction = HorizontalUnit(m_current.direction);
    kind = m_armedKind;
    return true;
}
