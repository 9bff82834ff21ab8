/*
 * Checks ray queries against slabs stacked in a small physics world, from the raw closest hit to
 * full records with owner, body kind and surface. The fixture's query reads bodies from the world,
 * finds owners in the registry and leaves an entry per recorded body in the store, so the tests
 * share these through it. Sorting of records, the feeler with its own rebuild step, and the store
 * itself are also tested alone.
 */
#include "PhysicsTestWorld.h"

#include "physics/RayQuery.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class RayQueryTest : public ::testing::Test {
protected:
    RayQueryTest() : query(&world, &registry, &store) {}

    // The box has half height 0.1 and is centred 0.1 below the given top, so a top of 0 fills y
    // -0.2 to 0. A guid of 0 leaves the slab without an owner, and a zero mark or surface sets no
    // property at all.
    PhysRef<Body> AddSlab(float top, uint32_t guid, int32_t mark, int32_t surface = 0,
                          float x = 0.0f) {
        PhysRef<Body> body =
            MakeBody(Shape::MakeBox({1, 0.1f, 1}), {x, top - 0.1f, 0}, MotionType::Fixed, 0, guid);
        if (mark != 0) {
            body->SetPropertyInt(mark, 1);
        }
        if (surface != 0) {
            body->SetPropertyInt(BodyKey::kSurfaceType, surface);
        }
        world.AddBody(*body);
        return body;
    }

    amv::physics::World world;
    TestRegistry registry;
    BodyInfoStore store;
    // Declared last because it is built from the addresses of the three members above; they exist
    // before it and are destroyed after it.
    RayQuery query;
};

} // namespace

TEST_F(RayQueryTest, MovingBodiesComeFirstAndUnownedHitsNeedASurface) {
    registry.Spawn(1);
    registry.Spawn(2);
    PhysRef<Body> ground = AddSlab(0.0f, 1, BodyKey::kFixedMark);
    PhysRef<Body> below = AddSlab(-1.0f, 2, BodyKey::kMovingMark);
    PhysRef<Body> unownedWithSurface = AddSlab(-2.0f, 0, 0, 7);
    PhysRef<Body> bare = AddSlab(-3.0f, 0, 0);
    std::vector<RayHitRecord> records;
    ASSERT_TRUE(query.CastAll(0, {0, 5, 0}, {0, -5, 0}, records));
    ASSERT_EQ(records.size(), 3u);
    // The moving slab is hit at fraction 0.6 and the fixed one at 0.5, yet the moving one leads:
    // kind comes before distance.
    EXPECT_EQ(records[0].owner.GetId(), 2u);
    EXPECT_EQ(records[0].bodyKind, 1);
    EXPECT_EQ(records[1].owner.GetId(), 1u);
    EXPECT_EQ(records[1].bodyKind, 2);
    EXPECT_NEAR(records[1].position.y, 0.0f, 1e-3f);
    EXPECT_EQ(records[2].owner.Get(), nullptr);
    EXPECT_EQ(records[2].surfaceType, 7);
    EXPECT_EQ(records[2].bodyKind, 0);
    EXPECT_EQ(records[2].bodyInfo->GetBody(), unownedWithSurface.Get());
    // Four slabs are hit but the bare one gets neither a record nor a store entry.
    EXPECT_EQ(store.Count(), 3u);

    float fraction = 0.0f;
    Vector3 normal;
    ASSERT_TRUE(query.CastClosest(0, {0, 5, 0}, {0, -5, 0}, fraction, normal));
    // The ray runs 10 down from y = 5 and meets the ground's top at 0, so the fraction is 5 / 10.
    EXPECT_NEAR(fraction, 0.5f, 1e-3f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-4f);
    RayHitRecord closest;
    // The nearest hit below -2.5 is on a body with neither owner nor surface: no record.
    EXPECT_FALSE(query.CastClosestRecord(0, {0, -2.5f, 0}, {0, -5, 0}, closest));
    ASSERT_TRUE(query.CastClosestRecord(0, {0, -1.5f, 0}, {0, -5, 0}, closest));
    EXPECT_EQ(closest.surfaceType, 7);
    EXPECT_FALSE(query.CastClosest(0, {5, 5, 0}, {5, -5, 0}, fraction, normal));
}

TEST(RayHitOrderTest, ShufflesOfTheOldCycleAgree) {
    // By the old rule these three went round in a circle; now the fixed hits form one block
    // placed at their nearest fraction.
    RayHitRecord plain;
    plain.fraction = 0.5f;
    RayHitRecord fixedNear;
    fixedNear.bodyKind = 2;
    fixedNear.fraction = 0.1f;
    fixedNear.normal = {1, 0, 0};
    RayHitRecord fixedFacing;
    fixedFacing.bodyKind = 2;
    fixedFacing.fraction = 0.9f;
    fixedFacing.normal = {0, 1, 0};
    RayHitRecord moving;
    moving.bodyKind = 1;
    moving.fraction = 0.95f;
    RayHitRecord late;
    late.fraction = 0.05f;
    std::vector<RayHitRecord> input = {plain, fixedNear, fixedFacing, moving, late};
    // Must start in ascending order, because next_permutation stops after the last ordering; from
    // here it visits all 120.
    std::vector<size_t> order = {0, 1, 2, 3, 4};
    std::vector<float> first;
    do {
        std::vector<RayHitRecord> records;
        for (size_t i : order) {
            records.push_back(input[i]);
        }
        SortRayHitRecords(records, {0, -1, 0});
        std::vector<float> fractions;
        for (const RayHitRecord& r : records) {
            fractions.push_back(r.fraction);
        }
        if (first.empty()) {
            first = fractions;
        }
        EXPECT_EQ(fractions, first);
    } while (std::next_permutation(order.begin(), order.end()));
    // The moving hit leads. The fixed block stands at its nearest fraction, 0.1, so it falls after
    // 0.05 and before 0.5. Inside the block the hit at 0.9 comes first, since its normal faces the
    // downward ray.
    EXPECT_EQ(first, (std::vector<float>{0.95f, 0.05f, 0.9f, 0.1f, 0.5f}));
}

TEST_F(RayQueryTest, FeelerSkipsBuildPreviews) {
    registry.Spawn(1);
    Entity* preview = registry.Spawn(2);
    KRPropertyMap::SetBool(*preview, StringToken("PreviewBuildItem"), true);
    PhysRef<Body> ground = AddSlab(0.0f, 1, BodyKey::kFixedMark, 3);
    // The preview's slab lies above the ground and would be the first hit from y = 2, so a height
    // of 0 and surface 3 prove that it was passed over.
    PhysRef<Body> onTop = AddSlab(0.5f, 2, BodyKey::kFixedMark, 8);
    NavFeelerCaster feeler;
    Vector3 point;
    int32_t surface = 0;
    EXPECT_FALSE(feeler.CastFeeler({0, 2, 0}, point, surface)); // not built yet
    feeler.Rebuild(&world, &registry);
    ASSERT_TRUE(feeler.CastFeeler({0, 2, 0}, point, surface));
    EXPECT_NEAR(point.y, 0.0f, 1e-3f);
    EXPECT_EQ(surface, 3);
    EXPECT_FALSE(feeler.CastFeeler({5, 2, 0}, point, surface));
}

TEST(BodyInfoStoreTest, EntriesStayPutAndMeasureCapsules) {
    BodyInfoStore store;
    PhysRef<Body> capsule =
        MakeBody(Shape::MakeCapsule({0, 0, 0}, {0, 1.5f, 0}, 0.25f), {1, 2, 3}, MotionType::Fixed);
    PhysRef<Body> sphere = MakeBody(Shape::MakeSphere(1.0f), {0, 0, 0}, MotionType::Fixed);
    // This pointer must stay valid while a hundred more entries are added, so the store may not
    // move its entries as it grows.
    BodyInfo* first = store.Add(capsule.Get());
    for (int i = 0; i < 100; ++i) {
        store.Add(sphere.Get());
    }
    EXPECT_EQ(first->GetBody(), capsule.Get());
    // The capsule's height is the 1.5 between its end points plus a radius of 0.25 at either end.
    // The sphere further down has no standing height and answers -1.
    EXPECT_FLOAT_EQ(first->GetStandingHeight(), 2.0f);
    EXPECT_EQ(first->GetPosition().z, 3.0f);
    EXPECT_EQ(store.Add(sphere.Get())->GetStandingHeight(), -1.0f);
    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
}
