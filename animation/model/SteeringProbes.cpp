/*
 * Gives steering code three independent aids. The terrain feeler casts rays ahead and down, and
 * merges the ground samples into segments of equal kind and surface, which it keeps to compare
 * with the next probe. Obstacle avoidance bends a wanted direction around the nearest circle in
 * the way. The route functions intersect neighbouring circles in the xz plane to find where to
 * pass from one to the next.
 */
#include "animation/model/SteeringProbes.h"

#include "physics/PhysicsComponentServices.h"
#include "physics/PhysicsWorld.h"

#include <cmath>

namespace {

// Stands in for the ground height when a downward ray hits nothing; Classify recognises it by
// value, within the tolerance below.
constexpr float kNoGroundHeight = -1000.0f;
constexpr float kNoGroundTolerance = 0.0055f;
const Vector3 kProbeUp(0.0f, 1.0f, 0.0f);

float Distance(const Vector3& a, const Vector3& b) {
    return std::sqrt((a - b).LengthSquared());
}

// A vector of length 0 stays as it is.
Vector3 Normalised(Vector3 v) {
    const float length = std::sqrt(v.LengthSquared());
    return length > 0.0f ? v * (1.0f / length) : v;
}

} // namespace

// The slopes are angles in radians, turned into the rise they allow over one sample spacing.
// Classify relies on the first being the smaller: otherwise no rise falls into the small step
// kinds.
TerrainFeeler::TerrainFeeler(IPhysicsWorldAccess& worlds, IEntityResolver* registry,
                             float sampleOffset, float rayHeight, float sampleSpacing,
                             float probeLength, float firstSlope, float secondSlope)
    : m_sampleOffset(sampleOffset), m_rayHeight(rayHeight), m_sampleSpacing(sampleSpacing),
      m_probeLength(probeLength), m_smallStep(sampleSpacing * std::tan(firstSlope)),
      m_largeStep(sampleSpacing * std::tan(secondSlope)) {
    PhysicsWorld* world = worlds.GetWorld();
    m_caster = std::make_unique<RayQuery>(world != nullptr ? world->GetHavokWorld() : nullptr,
                                          registry, &m_bodyInfos);
}

TerrainFeeler::~TerrainFeeler() = default;

bool TerrainFeeler::CastFirst(const Vector3& from, const Vector3& to, RayHitRecord& hit) {
    m_hits.clear();
    if (!m_caster->CastAll(kLayerTerrain, from, to, m_hits) || m_hits.empty()) {
        return false;
    }
    hit = m_hits.front();
    return true;
}

int32_t TerrainFeeler::Classify(float height, float previous, bool first) const {
    if (std::fabs(height - kNoGroundHeight) <= kNoGroundTolerance) {
        return TerrainSegment::kNoGround;
    }
    // The first sample has no predecessor, so any ground there is flat. With limits 0.2 and 0.5, a
    // rise of 0.2 is still flat, 0.5 a small step up and -0.6 a large step down.
    const float rise = first ? 0.0f : height - previous;
    if (rise >= -m_smallStep && rise <= m_smallStep) {
        return TerrainSegment::kFlat;
    }
    if (rise > m_smallStep) {
        return rise <= m_largeStep ? TerrainSegment::kSmallStepUp : TerrainSegment::kLargeStepUp;
    }
    return rise >= -m_largeStep ? TerrainSegment::kSmallStepDown : TerrainSegment::kLargeStepDown;
}

// `direction` has to be of unit length, since distances travelled are counted in spacings along
// it. Returns true when the kinds and surfaces match those of the previous probe; lengths are
// stored but not compared.
bool TerrainFeeler::Probe(const Vector3& origin, const Vector3& direction) {
    m_bodyInfos.Clear();
    TerrainSegment found[kSegmentCount];
    const Vector3 start = origin + direction * m_sampleOffset + kProbeUp * m_rayHeight;
    RayHitRecord hit;
    float obstacle = m_probeLength;
    if (CastFirst(start, start + direction * m_probeLength, hit)) {
        obstacle = Distance(start, hit.position);
    }
    // A spacing of 0 or less would never get past the first sample.
    const bool sampling = m_probeLength > 0.0f && m_sampleSpacing > 0.0f;
    Vector3 sample = start;
    float travelled = 0.0f;
    float previous = origin.y;
    int32_t opened = 0;
    while (sampling && travelled < m_probeLength) {
        float height = kNoGroundHeight;
        int32_t surface = 0;
        if (CastFirst(sample, sample - kProbeUp * m_probeLength, hit)) {
            height = hit.position.y;
            surface = hit.surfaceType;
        }
        const int32_t kind = Classify(height, previous, opened == 0);
        previous = height;
        if (opened == 0) {
            // The first segment covers the stretch from the origin to the first sample. With
            // offset 0.5 and spacing 1, three equal samples give one segment of length 2.5.
            found[0] = TerrainSegment{kind, surface, m_sampleOffset};
            opened = 1;
        } else if (found[opened - 1].kind == kind && found[opened - 1].surface == surface) {
            found[opened - 1].length += m_sampleSpacing;
        } else if (opened == kSegmentCount) {
            break;
        } else {
            found[opened++] = TerrainSegment{kind, surface, m_sampleSpacing};
        }
        travelled += m_sampleSpacing;
        // The next sample would lie at or beyond the wall, so the ray is raised and cast forward
        // again. `sample` has not advanced yet and is one spacing behind `travelled`: with length
        // 10, spacing 1 and travelled 4, it stands at 3, reaches 7 ahead, and a hit 2.5 away puts
        // the obstacle at 5.5.
        while (obstacle <= travelled && travelled < m_probeLength) {
            sample += kProbeUp * m_rayHeight;
            const float reach = m_probeLength - travelled + m_sampleSpacing;
            obstacle = CastFirst(sample, sample + direction * reach, hit)
                           ? travelled + Distance(sample, hit.position) - m_sampleSpacing
                           : m_probeLength;
            // Without a raise the same wall would be met again and again.
            if (m_rayHeight <= 0.0f) {
                break;
            }
        }
        sample += direction * m_sampleSpacing;
    }
    bool same = true;
    for (int32_t i = 0; i < kSegmentCount; ++i) {
        same = same && found[i].kind == m_segments[i].kind &&
               found[i].surface == m_segments[i].surface;
        m_segments[i] = found[i];
    }
    return same;
}

bool AvoidObstacles(const Matrix44& frame, const Vector3& desired, Vector3& out, float rangeDivisor,
                    const std::vector<Vector3>& obstacles, float lookAheadOffset,
                    float lookAheadRange, float corridorFactor, float blendFactor,
                    float turnAwayFactor) {
    // Obstacles are brought into the frame's local axes, z ahead and x sideways. `desired` is
    // mixed with them unconverted, so it is read in those axes too.
    Matrix44 inverse = frame;
    inverse.Invert();
    const float reach = lookAheadOffset + lookAheadOffset / rangeDivisor;
    bool found = false;
    float nearest = 1000000.0f;
    Vector3 point;
    float crossing = 0.0f;
    for (const Vector3& obstacle : obstacles) {
        Vector3 local;
        inverse.TransformPoint(local, obstacle);
        local.z -= lookAheadOffset;
        if (std::sqrt(local.LengthSquared()) <= 0.0001f || local.z <= 0.0f ||
            std::fabs(local.z) >= lookAheadRange || std::fabs(local.x) >= corridorFactor * reach) {
            continue;
        }
        const float square = corridorFactor * 0.5f * reach * reach - local.x * local.x;
        if (square < 0.0f) {
            continue;
        }
        // Where the z axis enters a circle around the obstacle. With corridorFactor 0.5 and reach
        // 2 the squared radius is 1; an obstacle at x 0.6, z 3 gives 3 - 0.8 = 2.2.
        const float c = local.z - std::sqrt(square);
        if (std::fabs(c) < nearest) {
            nearest = std::fabs(c);
            point = local;
            crossing = c;
            found = true;
        }
    }
    if (!found) {
        out = desired;
        return true;
    }
    // Tangent to the circle at the crossing, flipped so that it leads away from the obstacle's
    // side: x 0.6 and a half chord of 0.8 give (-0.8, 0, 0.6).
    Vector3 away = Normalised(Vector3(point.z - crossing, 0.0f, -point.x));
    if (point.x > 0.0f) {
        away = -away;
    }
    const Vector3 want = Normalised(desired);
    const float side = Vector3::Dot(Normalised(Vector3::Cross(away, kProbeUp)), want);
    const float pointSide =
        Vector3::Dot(Normalised(Vector3::Cross(Normalised(point), kProbeUp)), want);
    // Opposite signs mean that the wanted direction lies between the lines of `away` and of the
    // obstacle. The two factors have opposite roles: turnAwayFactor weights `away`, blendFactor
    // weights `want`.
    if (side * pointSide >= 0.0f) {
        out = Normalised(turnAwayFactor * away + (1.0f - turnAwayFactor) * want);
        return true;
    }
    out = Normalised((1.0f - blendFactor) * away + blendFactor * want);
    return false;
}

// Only x and z of the results are written, and neither when it returns false. Two circles of
// radius 5 with centres at x 0 and 6 give along 3, across 4, and so the points (3, -4) and (3, 4).
bool CircleIntersections(const Vector3& centreA, const Vector3& centreB, float radiusA,
                         float radiusB, Vector3& first, Vector3& second) {
    const float dx = centreB.x - centreA.x;
    const float dz = centreB.z - centreA.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    // Equal circles meet everywhere or nowhere: no transit point either way.
    if (distance > radiusA + radiusB || distance < std::fabs(radiusA - radiusB) ||
        distance == 0.0f) {
        return false;
    }
    const float along =
        (radiusA * radiusA - radiusB * radiusB + distance * distance) / (2.0f * distance);
    // For circles that just touch, rounding can make the difference slightly negative, which would
    // give a NaN root.
    const float across = std::sqrt(std::max(0.0f, radiusA * radiusA - along * along));
    const float mx = centreA.x + along * dx / distance;
    const float mz = centreA.z + along * dz / distance;
    first.x = mx + across * dz / distance;
    first.z = mz - across * dx / distance;
    second.x = mx - across * dz / distance;
    second.z = mz + across * dx / distance;
    return true;
}

void SetTransitPoint(RouteCircle& circle, const RouteCircle& next, const Vector3& reference) {
    Vector3 first;
    Vector3 second;
    // Circles that do not meet leave the earlier transit point in place.
    if (!CircleIntersections(circle.centre, next.centre, circle.radius, next.radius, first,
                             second)) {
        return;
    }
    circle.transitPoint =
        (first - reference).LengthSquared() < (second - reference).LengthSquared() ? first : second;
}

void SetTransitPoints(const std::vector<RouteCircle*>& route, const Vector3& reference) {
    // The last circle has no successor and keeps its point. Writing `i + 1 <` avoids the unsigned
    // wrap of size() - 1 on an empty route.
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        if (route[i] != nullptr && route[i + 1] != nullptr) {
            SetTransitPoint(*route[i], *route[i + 1], reference);
        }
    }
}
