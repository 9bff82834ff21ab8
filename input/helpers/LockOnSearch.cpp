/*
 * Picks lock-on targets among the entities given to Visit, which keeps those holding the tracking
 * key. The cycling search scores each kept entity by its place around the camera, and Next sorts
 * the scores and steps one past the current target. The starting search keeps plain pointers and
 * compares angles to the view only when asked. Visiting therefore comes first, and since
 * candidates pile up and are not cleared, a new search needs a new object.
 */
#include "input/helpers/LockOnSearch.h"

#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The unit vector, or zero for a zero or non-finite one.
Vector3 Unit(const Vector3& v) {
    const float length = Vector3Length(v);
    // The negated comparison also catches a NaN length, which would pass a plain test for zero or
    // less.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return {};
    }
    return v * (1.0f / length);
}

bool Tracked(const Entity& entity) {
    // Only presence counts: the value itself is never examined.
    const KRPropertyValueRef* held = entity.Get(CameraTrackingKey());
    // Absence takes three forms here: no pointer, the shared null value, and a holder without a
    // value.
    return held != nullptr && held != KRPropertyMap::NullValue() && held->HasValue();
}

Vector3 PositionOf(const Entity& entity) {
    Vector3 position;
    entity.GetPosition(position.x, position.y, position.z);
    return position;
}

} // namespace

const StringToken& CameraTrackingKey() {
    static const StringToken key("CameraTracking");
    return key;
}

float TrackingPseudoAngle(const Vector3& cameraPosition, const Vector3& viewDirection,
                          const Vector3& point) {
    const Vector3 v = Unit(point - cameraPosition);
    if (!IsFinite(viewDirection)) {
        return 0.0f;
    }
    const Vector3& dir = viewDirection;
    // The direction is used as given, so the -2 to 2 range needs a unit one. Looking along (0, 0,
    // -1), a point to the right has v = (1, 0, 0) and side = -1, giving 1; one to the left gives
    // -1.
    const float side = dir.z * v.x - dir.x * v.z;
    if (Vector3::Dot(dir, v) >= 0.0f) {
        return -side;
    }
    // Behind the camera the sine shrinks again, so it is folded outwards to keep the order: v =
    // (0.6, 0, 0.8) has side -0.6 and gives 1.4, past the 1 of a point directly right.
    return side < 0.0f ? side + 2.0f : side - 2.0f;
}

TrackingCycleSearch::TrackingCycleSearch(const Vector3& cameraPosition,
                                         const Vector3& viewDirection, int32_t direction,
                                         const Entity* current)
    : m_position(cameraPosition), m_direction(viewDirection), m_cycle(direction),
      m_current(current) {}

bool TrackingCycleSearch::Visit(Entity* entity) {
    if (entity == nullptr || !Tracked(*entity)) {
        return true;
    }
    const Vector3 position = PositionOf(*entity);
    // A non-finite position would become a zero vector in Unit and score 0, as if straight ahead.
    if (!IsFinite(position)) {
        return true;
    }
    Candidate candidate;
    candidate.score =
        static_cast<float>(m_cycle) * TrackingPseudoAngle(m_position, m_direction, position);
    candidate.entity = entity;
    m_candidates.push_back(candidate);
    if (entity == m_current) {
        m_currentPair = candidate;
        m_currentFound = true;
    }
    return true;
}

Entity* TrackingCycleSearch::Next() {
    if (m_candidates.empty()) {
        return nullptr;
    }
    std::sort(m_candidates.begin(), m_candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) {
            return a.score < b.score;
        }
        // Equal scores fall back on the GUID, so the order does not depend on the order of visits.
        return a.entity->GetGUID() < b.entity->GetGUID();
    });
    size_t index = m_candidates.size();
    if (m_currentFound) {
        for (size_t i = 0; i < m_candidates.size(); ++i) {
            if (m_candidates[i].entity == m_currentPair.entity &&
                m_candidates[i].score == m_currentPair.score) {
                index = i;
                break;
            }
        }
    }
    // With three candidates, a current one at index 2 wraps to 0, while one not found leaves index
    // 3 and gives 1.
    return m_candidates[(index + 1) % m_candidates.size()].entity;
}

TrackingStartSearch::TrackingStartSearch(const Vector3& viewOrigin, const Vector3& viewDirection)
    : m_origin(viewOrigin), m_direction(viewDirection) {}

TrackingStartSearch TrackingStartSearch::FromCamera(ICameraProvider& cameras) {
    const RenderCamera* camera = cameras.GetCurrentCamera();
    if (camera == nullptr) {
        return TrackingStartSearch(Vector3(), Vector3());
    }
    return TrackingStartSearch(camera->GetEye(), camera->GetDirection());
}

bool TrackingStartSearch::Visit(Entity* entity) {
    if (entity != nullptr && Tracked(*entity)) {
        m_candidates.push_back(entity);
    }
    return true;
}

Entity* TrackingStartSearch::ClosestToView() const {
    if (m_candidates.empty()) {
        return nullptr;
    }
    const Vector3 direction = Unit(m_direction);
    if (direction.IsZero()) {
        return m_candidates.front();
    }
    Entity* best = nullptr;
    float bestAngle = std::numeric_limits<float>::max();
    for (Entity* candidate : m_candidates) {
        const Vector3 v = Unit(PositionOf(*candidate) - m_origin);
        // Rounding can push the dot product just past 1, where acos gives NaN and the candidate
        // could never win. A candidate at the origin has a zero vector, so it counts as 90 degrees
        // off.
        const float dot = std::clamp(Vector3::Dot(v, direction), -1.0f, 1.0f);
        const float angle = std::acos(dot);
        if (angle < bestAngle) {
            bestAngle = angle;
            best = candidate;
        }
    }
    return best;
}
