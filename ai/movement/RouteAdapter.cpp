/*
 * Keeps one animal's route and answers whether the ground around it is free. Following advances
 * the route and, when the animal has left it, has the planner fill the same route object again
 * before a second try in the same call. Side probes and docking splines both rest on the planner's
 * area coverage test, so without a planner they count as blocked. Messages to the owner switch a
 * facing flag that the next plan passes on.
 */
#include "ai/movement/RouteAdapter.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavRoute.h"
#include "properties/KRPropertyMap.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace {

int32_t RouteKey(const EntityHandle& entity) {
    return static_cast<int32_t>(entity.GetId());
}

bool PropertyFlag(const IKRPropertyContainer* map, const char* key) {
    if (map == nullptr) {
        return false;
    }
    const bool* value = KRPropertyMap::FindValue<bool>(*map, StringToken(key));
    return value != nullptr && *value;
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

RouteAdapter::RouteAdapter(Setup setup)
    : KRUListener(setup.messages), m_planner(setup.planner), m_messages(setup.messages),
      m_route(std::move(setup.route)), m_splines(setup.splines), m_aiProperties(setup.aiProperties),
      m_owner(setup.owner) {
    // A route handed in is kept as it is; the sampler, stand radius and jumping flag of the setup
    // matter only when one is built here.
    if (!m_route) {
        // Static because the route receives a pointer to it, which must stay valid after this
        // constructor returns.
        static constexpr float kDefaultStandRadius = 0.1f;
        const float* standRadius =
            setup.standRadius != nullptr ? setup.standRadius : &kDefaultStandRadius;
        m_route = std::make_unique<NavRoute>(
            setup.sampler, standRadius,
            PropertyFlag(m_aiProperties, "TempPreciseBridgeTransitions"), setup.targetedJumping);
    }
    if (m_messages != nullptr) {
        m_messages->SubscribeTarget(RouteKey(m_owner), MsgType::DisableFacingThrottle, this);
        m_messages->SubscribeTarget(RouteKey(m_owner), MsgType::EnableFacingThrottle, this);
    }
}

// Uses the same key and message types as the constructor, and needs the message manager to be
// still alive.
RouteAdapter::~RouteAdapter() {
    if (m_messages != nullptr) {
        m_messages->UnsubscribeTarget(RouteKey(m_owner), MsgType::DisableFacingThrottle, this);
        m_messages->UnsubscribeTarget(RouteKey(m_owner), MsgType::EnableFacingThrottle, this);
    }
}

void RouteAdapter::OnMessage(KRMessage* message) {
    if (message->GetTypeId() == MsgType::DisableFacingThrottle) {
        m_facingThrottleOff = true;
    } else if (message->GetTypeId() == MsgType::EnableFacingThrottle) {
        m_facingThrottleOff = false;
    }
}

// Movement types 1 and 2 pass through as terrain; others, such as 5, become 0.
int32_t RouteAdapter::TerrainOf(int32_t movementType) {
    return movementType == 1 || movementType == 2 ? movementType : 0;
}

int32_t RouteAdapter::FollowRoute(RouteRequest& request, int32_t movementType,
                                  const Vector3& position, float speed, const Vector3& facing,
                                  bool inWater, Vector3& target) {
    // A broken position or goal would poison the route; the animal waits for sound values.
    if (!Finite(position) || !Finite(request.goal) || !Finite(facing)) {
        // The caller's target is left unwritten here, as it is when there is nothing to follow.
        return NavRoute::kLeftRoute;
    }
    const int32_t terrain = inWater ? 1 : 0;
    int32_t status = m_route->Update(position, speed, facing, terrain);
    if (status == NavRoute::kLeftRoute) {
        PlanRoute(request, movementType, position, facing);
        // The second update gives the caller a target this frame. It also runs when PlanRoute kept
        // the old route, so the status can still be kLeftRoute.
        status = m_route->Update(position, speed, facing, terrain);
    }
    if (status != NavRoute::kNothingToFollow) {
        target = m_route->GetCurrentTarget();
        return status;
    }
    if (m_route->IsPartial()) {
        // Once per finish: the route stays ended, and the animal hears of it only once.
        m_route->SetPartial(false);
        if (m_messages != nullptr) {
            KRMessage notice(MsgType::PartialRouteComplete);
            m_messages->SendToTarget(RouteKey(m_owner), &notice);
        }
    }
    return status;
}

void RouteAdapter::PlanRoute(RouteRequest& request, int32_t movementType, const Vector3& position,
                             const Vector3& facing) {
    if (!Finite(position) || !Finite(request.goal)) {
        return;
    }
    const int32_t status = m_route->GetStatus();
    const Vector3 toGoal = m_route->GetEnd() - request.goal;
    // A running route that already ends near enough to the goal is kept. To force a new plan
    // toward the same goal, call ResetRoute first: it marks the route as arrived, which fails this
    // test.
    if (status != NavRoute::kArrived && status != NavRoute::kNothingToFollow &&
        toGoal.LengthSquared() <= kSameGoal * kSameGoal) {
        return;
    }
    // Ended before the planner is asked, so that a missing planner leaves no route to the old goal
    // being followed.
    m_route->SetStatus(NavRoute::kArrived);
    request.routeId = -1;
    if (m_planner == nullptr) {
        return;
    }
    m_planStatus = 0;
    // Counts only requests that reach the planner, not calls that returned above.
    ++m_planCount;
    m_planner->FindPath(position, request.goal, *m_route, m_planStatus, TerrainOf(movementType),
                        request.terrainBiasAmount, request.sizeClass, facing, m_facingThrottleOff);
}

void RouteAdapter::ResetRoute() {
    m_route->SetStatus(NavRoute::kArrived);
}

bool RouteAdapter::GetDockPoint(Vector3& dock, Vector3& direction, int32_t& kind) const {
    return m_route->GetSegmentInfo(dock, direction, kind);
}

// Returns true when both sides are clear and then leaves side unwritten. Otherwise side is 0 for
// left blocked, 1 for right and 2 for both, the values ForceTurnFor takes: 0 turns by 1, 1 by -1
// and 2 not at all.
bool RouteAdapter::ProbeAround(float radius, const Vector3& direction, const Vector3& centre,
                               int32_t layer, int32_t& side) const {
    // Circles of half the radius sit at one and three times h, so they touch and reach twice the
    // radius out. With radius 2, h is 1, the centres lie 1 and 3 away and the cover ends at 4.
    // This spacing needs a direction of length 1.
    const float h = radius * 0.5f;
    const Vector3 p = Vector3(direction.z, 0.0f, -direction.x) * h;
    const Vector3 f = direction * h;
    const Vector3 probes[] = {centre + p,        centre + f,        centre - p,
                              centre + 3.0f * p, centre + 3.0f * f, centre - 3.0f * p};
    // Matches the probes by index: 1 for the +p side, 2 for ahead, 4 for the -p side. Change both
    // arrays together.
    static constexpr int32_t kBits[] = {1, 2, 4, 1, 2, 4};
    int32_t blocked = 0;
    for (size_t i = 0; i < std::size(probes); ++i) {
        if (m_planner == nullptr || !m_planner->IsAreaCovered(probes[i], h, layer, kCoverage)) {
            blocked |= kBits[i];
        }
    }
    const bool right = (blocked & 1) != 0;
    const bool left = (blocked & 4) != 0;
    if (!right && !left) {
        return true;
    }
    side = right && left ? 2 : (right ? 1 : 0);
    return false;
}

// Plans a spline to the dock and walks it over the ground; if it is blocked, tries once more with
// the bias negated. The bias is changed in place, so after a success on the second try the caller
// holds the sign that was clear. Null scale, radius and layer stand for 1, 0 and 0.
bool RouteAdapter::CheckDockingSpline(const Vector3& start, const Vector3& facing,
                                      const Vector3& dock, const Vector3& dockDirection,
                                      const float* scale, float& bias, const float* radius,
                                      const int32_t* layer) {
    if (m_splines == nullptr) {
        return false;
    }
    const float entityScale = scale != nullptr ? *scale : 1.0f;
    const float clearance = radius != nullptr ? *radius : 0.0f;
    const int32_t terrain = layer != nullptr ? *layer : 0;
    const float dy = dock.y - start.y;
    if (!m_splines->PlanSpline(start, facing, dock, dockDirection, bias, entityScale)) {
        return false;
    }
    if (WalkSpline(dy, clearance, terrain)) {
        return true;
    }
    // With a bias this close to zero the other sign would give nearly the same curve, so a second
    // try is pointless.
    if (std::fabs(bias) <= kSameGoal) {
        return false;
    }
    bias = -bias;
    return m_splines->PlanSpline(start, facing, dock, dockDirection, bias, entityScale) &&
           WalkSpline(dy, clearance, terrain);
}

// Checks the planned spline piece by piece. The points' own heights are replaced by a climb from
// the first point's height, since dy is the real height difference between start and dock.
bool RouteAdapter::WalkSpline(float dy, float radius, int32_t layer) const {
    const int32_t n = m_splines->GetSplinePointCount();
    if (n <= 0) {
        return false;
    }
    Vector3 previous;
    m_splines->GetSplinePoint(0, previous);
    const float y0 = previous.y;
    // A straight spline needs only its two ends, joined as one segment.
    if (m_splines->IsSplineStraight()) {
        Vector3 last;
        m_splines->GetSplinePoint(n - 1, last);
        last.y = y0 + dy;
        return CheckSegment(previous, last, radius, layer);
    }
    // Spreads the climb evenly over the points: dy 1 with 10 points lifts point 1 by 0.1 and point
    // 2 by 0.2.
    const float step = dy / static_cast<float>(n);
    for (int32_t i = 1; i < n; ++i) {
        Vector3 point;
        m_splines->GetSplinePoint(i, point);
        point.y = y0 + static_cast<float>(i) * step;
        if (!CheckSegment(previous, point, radius, layer)) {
            return false;
        }
        previous = point;
    }
    return true;
}

// Tests the ground every 0.5 along the segment, beginning one step after its start, until the
// remaining squared distance is small enough.
bool RouteAdapter::CheckSegment(const Vector3& from, const Vector3& to, float radius,
                                int32_t layer) const {
    const Vector3 span = to - from;
    const float length = std::sqrt(span.LengthSquared());
    // A NaN length must stop here: each later comparison with it would be false, the loop would
    // not run and the segment would pass as clear.
    if (!std::isfinite(length)) {
        return false;
    }
    // Also keeps a segment of zero length away from the division below.
    if (span.LengthSquared() <= kSegmentStepDone) {
        return true;
    }
    const Vector3 step = span * (0.5f / length);
    Vector3 at = from;
    for (int32_t i = 0; (to - at).LengthSquared() > kSegmentStepDone; ++i) {
        // A walk this long never ends on its own; it counts as blocked.
        if (i >= kMaxSegmentSteps) {
            return false;
        }
        at += step;
        if (m_planner == nullptr || !m_planner->IsAreaCovered(at, radius, layer, kCoverage)) {
            return false;
        }
    }
    return true;
}
