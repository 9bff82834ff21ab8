#include "animation/model/SteeringProbes.h"
#include "../../physics/world/PhysicsTestWorld.h"
#include "physics/PhysicsComponentServices.h"
#include "physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class ProbeWorldAccess final : public IPhysicsWorldAccess {
public:
    explicit ProbeWorldAccess(PhysicsWorld* world) : m_world(world) {}
    PhysicsWorld* GetWorld() override { return m_world; }

private:
    PhysicsWorld* m_world;
};

// Ground blocks on the terrain layer, each from x0 to x1 with its top at `top`. Hits count
// on bodies with an owner or a surface type.
struct GroundBlock {
    float x0;
    float x1;
    float top;
    int32_t surface = 1;
};

class TerrainFeelerTest : public ::testing::Test {
protected:
    void Lay(const std::vector<GroundBlock>& blocks) {
        for (const GroundBlock& block : blocks) {
            const float half = (block.x1 - block.x0) / 2.0f;
            PhysRef<Body> body = MakeBody(Shape::MakeBox(Vec3{half, 2.0f, 5.0f}),
                                          Vec3{block.x0 + half, block.top - 2.0f, 0.0f},
                                          MotionType::Fixed, kLayerTerrain);
            body->SetPropertyInt(BodyKey::kSurfaceType, block.surface);
            physics.AddEntity(body.Get());
            m_bodies.push_back(body);
        }
    }
    // Offset 0.5, ray height 1, spacing 0.5; steps above 0.5 × tan 20° are small, above 0.5 large.
    TerrainFeeler MakeFeeler(float length = 4.0f, float spacing = 0.5f) {
        return TerrainFeeler(access, nullptr, 0.5f, 1.0f, spacing, length, 0.34906585f,
                             0.78539816f);
    }
    static std::vector<int32_t> Kinds(const TerrainFeeler& feeler) {
        std::vector<int32_t> kinds;
        for (int32_t i = 0; i < TerrainFeeler::kSegmentCount; ++i) {
            kinds.push_back(feeler.GetSegment(i).kind);
        }
        return kinds;
    }

    KRMessageManager messages;
    PhysicsWorld physics{nullptr, &messages};
    ProbeWorldAccess access{&physics};
    std::vector<PhysRef<Body>> m_bodies;
    const Vector3 m_east{1.0f, 0.0f, 0.0f};
};

} // namespace

TEST_F(TerrainFeelerTest, LevelGroundIsOneFlatSegmentAndTheSameAgain) {
    Lay({{-50.0f, 50.0f, 0.0f, 3}});
    TerrainFeeler feeler = MakeFeeler();
    EXPECT_FALSE(feeler.Probe({0, 0, 0}, m_east));
    EXPECT_EQ(Kinds(feeler), (std::vector<int32_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(feeler.GetSegment(0).surface, 3);
    // Eight samples: the offset, then seven spacings.
    EXPECT_FLOAT_EQ(feeler.GetSegment(0).length, 4.0f);
    EXPECT_TRUE(feeler.Probe({0, 0, 0}, m_east));

    // The first sample stands for the offset, every later one for a spacing.
    TerrainFeeler longer(access, nullptr, 1.0f, 1.0f, 0.5f, 4.0f, 0.34906585f, 0.78539816f);
    longer.Probe({0, 0, 0}, m_east);
    EXPECT_FLOAT_EQ(longer.GetSegment(0).length, 4.5f);
}

// Each row: the ground, and the kinds the probe finds over it.
TEST_F(TerrainFeelerTest, StepsCliffsAndMissingGroundMakeTheirSegments) {
    struct Row {
        const char* what;
        std::vector<GroundBlock> ground;
        std::vector<int32_t> kinds;
    };
    const std::vector<Row> rows = {
        {"a cliff", {{-50.0f, 2.2f, 0.0f}, {2.2f, 50.0f, -2.0f}}, {1, 5, 1, 0, 0}},
        {"ground after none", {{2.2f, 50.0f, 0.0f}}, {0, 4, 1, 0, 0}},
        {"a small step", {{-50.0f, 2.2f, 0.0f}, {2.2f, 50.0f, 0.3f}}, {1, 2, 1, 0, 0}},
        {"another surface", {{-50.0f, 2.2f, 0.0f, 1}, {2.2f, 50.0f, 0.0f, 2}}, {1, 1, 0, 0, 0}},
        // The forward ray meets the block: later samples start a ray height higher and find
        // its top.
        {"a block", {{-50.0f, 50.0f, 0.0f}, {1.9f, 2.6f, 1.5f}}, {1, 4, 1, 5, 1}},
        // A sixth change ends the sampling.
        {"a staircase",
         {{-50.0f, 1.2f, 0.0f},
          {1.2f, 1.7f, 0.3f},
          {1.7f, 2.2f, -1.0f},
          {2.2f, 2.7f, -0.7f},
          {2.7f, 3.2f, -1.7f},
          {3.2f, 50.0f, -1.4f}},
         {1, 2, 5, 2, 5}},
    };
    for (const Row& row : rows) {
        for (const auto& body : m_bodies) {
            physics.RemoveEntity(body.Get());
        }
        m_bodies.clear();
        Lay(row.ground);
        TerrainFeeler feeler = MakeFeeler();
        feeler.Probe({0, 0, 0}, m_east);
        EXPECT_EQ(Kinds(feeler), row.kinds) << row.what;
    }
}

TEST_F(TerrainFeelerTest, OnlyKindsAndSurfacesCountAndEmptyProbesCompareAsAnyOther) {
    Lay({{-50.0f, 2.2f, 0.0f}, {2.2f, 50.0f, -2.0f}});
    TerrainFeeler feeler = MakeFeeler();
    feeler.Probe({0, 0, 0}, m_east);
    const float flat = feeler.GetSegment(0).length;
    // Half a unit on, the cliff is nearer: other lengths, the same kinds.
    EXPECT_TRUE(feeler.Probe({0.5f, 0, 0}, m_east));
    EXPECT_LT(feeler.GetSegment(0).length, flat);

    // Another surface under the same kinds is a change.
    m_bodies.front()->SetPropertyInt(BodyKey::kSurfaceType, 4);
    EXPECT_FALSE(feeler.Probe({0.5f, 0, 0}, m_east));
    EXPECT_EQ(feeler.GetSegment(0).surface, 4);

    // No length: no sample, five empty segments, the same as a new feeler's.
    TerrainFeeler shortFeeler = MakeFeeler(0.0f);
    TerrainFeeler stuck = MakeFeeler(4.0f, 0.0f);
    EXPECT_TRUE(shortFeeler.Probe({0, 0, 0}, m_east));
    EXPECT_EQ(Kinds(shortFeeler), (std::vector<int32_t>(5, 0)));
    EXPECT_EQ(shortFeeler.GetSegment(0).length, 0.0f);
    // A spacing of 0 samples nothing rather than the same point for ever.
    EXPECT_TRUE(stuck.Probe({0, 0, 0}, m_east));
    EXPECT_EQ(Kinds(stuck), (std::vector<int32_t>(5, 0)));
}

// Without a ray height the raise never clears the block, which the forward ray would meet
// again and again: the probe goes on past it instead of looping.
TEST_F(TerrainFeelerTest, ABlockAheadWithoutARaiseStillEndsTheProbe) {
    Lay({{-50.0f, 50.0f, 0.0f}, {1.9f, 2.6f, 1.5f}});
    TerrainFeeler feeler(access, nullptr, 0.5f, 0.0f, 0.5f, 4.0f, 0.34906585f, 0.78539816f);
    feeler.Probe({0.0f, 0.5f, 0.0f}, m_east);
    EXPECT_EQ(feeler.GetSegment(0).kind, TerrainSegment::kFlat);
}

// The frame is the identity: x sideways, z forward.
TEST(AvoidObstaclesTest, BendsAroundTheNearestCrossingPoint) {
    const Matrix44 frame;
    const Vector3 ahead(0.0f, 0.0f, 1.0f);
    Vector3 out;
    // Nothing in the corridor: the desired direction stands.
    EXPECT_TRUE(AvoidObstacles(frame, ahead, out, 2.0f, {{5.0f, 0.0f, 3.0f}, {0.0f, 0.0f, -3.0f}},
                               1.0f, 10.0f, 1.0f, 0.5f, 0.7f));
    EXPECT_EQ(out, ahead);

    // A point a little to the right of the way ahead: the plain blend turns left (negative x).
    EXPECT_FALSE(AvoidObstacles(frame, ahead, out, 2.0f, {{0.3f, 0.0f, 3.0f}}, 1.0f, 10.0f, 1.0f,
                                0.5f, 0.7f));
    EXPECT_LT(out.x, 0.0f);
    EXPECT_NEAR(out.LengthSquared(), 1.0f, 1e-5f);
    Vector3 mirrored;
    AvoidObstacles(frame, ahead, mirrored, 2.0f, {{-0.3f, 0.0f, 3.0f}}, 1.0f, 10.0f, 1.0f, 0.5f,
                   0.7f);
    EXPECT_NEAR(mirrored.x, -out.x, 1e-5f);

    // Wanting to go to the point's side takes the turn-away blend: the away direction weighs
    // 0.7, against 0.5 in the plain blend.
    const Vector3 right = Vector3(0.9f, 0.0f, 0.1f);
    Vector3 turned;
    EXPECT_TRUE(AvoidObstacles(frame, right, turned, 2.0f, {{0.3f, 0.0f, 3.0f}}, 1.0f, 10.0f, 1.0f,
                               0.5f, 0.7f));
    EXPECT_LT(turned.x, 0.0f);
    // Of two points the one whose crossing is nearer wins.
    Vector3 both;
    AvoidObstacles(frame, ahead, both, 2.0f, {{-0.3f, 0.0f, 8.0f}, {0.3f, 0.0f, 3.0f}}, 1.0f, 10.0f,
                   1.0f, 0.5f, 0.7f);
    EXPECT_EQ(both, out);
    // Of two equally near crossings the first stays.
    Vector3 tie;
    AvoidObstacles(frame, ahead, tie, 2.0f, {{-0.3f, 0.0f, 3.0f}, {0.3f, 0.0f, 3.0f}}, 1.0f, 10.0f,
                   1.0f, 0.5f, 0.7f);
    EXPECT_EQ(tie, mirrored);

    // The plain blend weighs the away direction by 1 - j: with j = 0.2 mostly sideways.
    Vector3 blended;
    EXPECT_FALSE(AvoidObstacles(frame, ahead, blended, 2.0f, {{0.3f, 0.0f, 3.0f}}, 1.0f, 10.0f,
                                1.0f, 0.2f, 0.7f));
    EXPECT_NEAR(blended.x, -0.87417f, 1e-4f);
    EXPECT_NEAR(blended.z, 0.48562f, 1e-4f);
}

// The points are world points; the frame stands elsewhere and turned. The answer is in the
// frame's coordinates, the same as for the same points seen from an identity frame.
TEST(AvoidObstaclesTest, ObstaclesAreSeenFromTheFrame) {
    Matrix44 frame;
    frame.RotationYawPitchRoll(0.8f, 0.0f, 0.0f);
    frame.At(3, 0) = 30.0f;
    frame.At(3, 2) = -12.0f;
    Vector3 world;
    frame.TransformPoint(world, Vector3(0.3f, 0.0f, 3.0f));
    const Vector3 ahead(0.0f, 0.0f, 1.0f);
    Vector3 seen;
    Vector3 local;
    EXPECT_FALSE(AvoidObstacles(frame, ahead, seen, 2.0f, {world}, 1.0f, 10.0f, 1.0f, 0.5f, 0.7f));
    AvoidObstacles(Matrix44(), ahead, local, 2.0f, {{0.3f, 0.0f, 3.0f}}, 1.0f, 10.0f, 1.0f, 0.5f,
                   0.7f);
    EXPECT_NEAR(seen.x, local.x, 1e-4f);
    EXPECT_NEAR(seen.z, local.z, 1e-4f);
}

TEST(TransitPointTest, CrossingCirclesGiveTheNearerPointAndOthersNone) {
    Vector3 first;
    Vector3 second;
    ASSERT_TRUE(CircleIntersections({0, 0, 0}, {2, 0, 0}, 2.0f, 2.0f, first, second));
    EXPECT_FLOAT_EQ(first.x, 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(first.z), std::sqrt(3.0f));
    EXPECT_FLOAT_EQ(second.z, -first.z);

    RouteCircle a{{0, 5, 0}, 2.0f, {9, 9, 9}};
    RouteCircle b{{2, 5, 0}, 2.0f, {}};
    RouteCircle far{{20, 0, 0}, 1.0f, {}};
    SetTransitPoints({&a, &b, nullptr, &far}, {0, 0, 10});
    EXPECT_FLOAT_EQ(a.transitPoint.x, 1.0f);
    EXPECT_FLOAT_EQ(a.transitPoint.y, 0.0f);
    EXPECT_FLOAT_EQ(a.transitPoint.z, std::sqrt(3.0f));
    EXPECT_EQ(b.transitPoint, Vector3());
    // A reference as far from both points takes the second.
    SetTransitPoint(a, b, {1, 0, 0});
    EXPECT_FLOAT_EQ(a.transitPoint.z, second.z);

    // Concentric, identical, apart: no point, the transit point untouched.
    const struct {
        RouteCircle next;
    } none[] = {{{{0, 5, 0}, 1.0f, {}}}, {{{0, 5, 0}, 2.0f, {}}}, {{{9, 5, 0}, 2.0f, {}}}};
    for (const auto& row : none) {
        RouteCircle circle{{0, 5, 0}, 2.0f, {7, 7, 7}};
        SetTransitPoint(circle, row.next, {0, 0, 0});
        EXPECT_EQ(circle.transitPoint, Vector3(7, 7, 7));
    }
}
