#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "physics/RayQuery.h"

#include <cstdint>
#include <memory>
#include <vector>

class IEntityResolver;
class IPhysicsWorldAccess;

// One stretch of ground ahead of an animal, as the terrain feeler tells it.
struct TerrainSegment {
    enum Kind : int32_t {
        kNoGround = 0,
        kFlat = 1,
        kSmallStepUp = 2,
        kSmallStepDown = 3,
        kLargeStepUp = 4,
        kLargeStepDown = 5,
    };
    int32_t kind = kNoGround;
    int32_t surface = 0;
    float length = 0.0f;
};

// Samples the ground ahead with downward rays on the terrain layer and describes it as up to
// five segments. Where a forward ray finds an obstacle, later samples start higher.
class TerrainFeeler {
public:
    static constexpr int32_t kSegmentCount = 5;

    // The slope angles are in radians; the step heights are the spacing times their tangents.
    TerrainFeeler(IPhysicsWorldAccess& worlds, IEntityResolver* registry, float sampleOffset,
                  float rayHeight, float sampleSpacing, float probeLength, float firstSlope,
                  float secondSlope);
    ~TerrainFeeler();

    // True when every segment has the kind and surface it had after the previous probe.
    bool Probe(const Vector3& origin, const Vector3& direction);
    const TerrainSegment& GetSegment(int32_t index) const { return m_segments[index]; }
    const TerrainSegment* GetSegments() const { return m_segments; }

private:
    bool CastFirst(const Vector3& from, const Vector3& to, RayHitRecord& hit);
    int32_t Classify(float height, float previous, bool first) const;

    float m_sampleOffset;
    float m_rayHeight;
    float m_sampleSpacing;
    float m_probeLength;
    float m_smallStep;
    float m_largeStep;
    TerrainSegment m_segments[kSegmentCount];
    BodyInfoStore m_bodyInfos;
    std::unique_ptr<RayQuery> m_caster;
    std::vector<RayHitRecord> m_hits;
};

// Bends the desired direction round the obstacle point that the look-ahead meets first. The
// obstacle points are in world space; the result is in the frame's coordinates when it bends.
// True when the desired direction stands or the turn-away blend is used, false for the plain
// blend.
bool AvoidObstacles(const Matrix44& frame, const Vector3& desired, Vector3& out, float rangeDivisor,
                    const std::vector<Vector3>& obstacles, float lookAheadOffset,
                    float lookAheadRange, float corridorFactor, float blendFactor,
                    float turnAwayFactor);

// The AI's route record.
struct RouteCircle {
    Vector3 centre;
    float radius = 0.0f;
    Vector3 transitPoint;
};

// The two points where two circles of the horizontal plane cross; only x and z are written.
// False when they are apart, one holds the other, or they are the same circle.
bool CircleIntersections(const Vector3& centreA, const Vector3& centreB, float radiusA,
                         float radiusB, Vector3& first, Vector3& second);
// The crossing point nearer the reference becomes the circle's transit point (the second on a
// tie); nothing when the circles do not cross.
void SetTransitPoint(RouteCircle& circle, const RouteCircle& next, const Vector3& reference);
// Every pair of consecutive circles that are both present.
void SetTransitPoints(const std::vector<RouteCircle*>& route, const Vector3& reference);
