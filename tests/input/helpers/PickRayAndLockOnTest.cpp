/*
 * Checks how a vector is turned into the frame of the pick ray, which of a ray's hits gets
 * selected, and which animal a lock-on starts with or moves on to. The hit query takes its ray,
 * exclusions and filters first and then picks from a list of hits. The lock-on searches are fed
 * one entity at a time through Visit and give their answer afterwards, so a result depends on
 * everything visited before it. Entities are told apart by GUID.
 */
#include "input/helpers/LockOnSearch.h"
#include "input/helpers/PickRayFrame.h"

#include "core/math/Matrix44.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/SceneObjects.h"
#include "tests/world/spawn/SpawnDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Unit directions come from the fast reciprocal square root.
void ExpectNear(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

class NoCamera final : public ICameraProvider {
public:
    RenderCamera* GetCurrentCamera() override { return nullptr; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }
};

class RejectGuid final : public IHitEntityFilter {
public:
    explicit RejectGuid(uint32_t guid) : m_guid(guid) {}
    // Turns away a single GUID, so a test can knock out chosen hits one by one.
    bool Accepts(Entity& entity) override { return entity.GetGUID() != m_guid; }

private:
    uint32_t m_guid;
};

} // namespace

// In the viewer's frame -z is forward and x is right. For a ray along +x, forward (0, 0, -1)
// becomes (1, 0, 0) and right (1, 0, 0) becomes (0, 0, 1). Forward also follows the ray's slope: 2
// units along (0, 0.6, -0.8) give (0, 1.2, -1.6). Up stays the world's up, even under a sloping
// ray. If the ray is zero or NaN, or the vector is too short, the vector comes back as it was.
TEST(PickRayFrameTest, AViewerRelativeVectorHeadsAlongTheRay) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vector3 ray;
        Vector3 vector;
        Vector3 expected;
    };
    const Case cases[] = {
        {"ahead, forward", {0, 0, -1}, {0, 0, -5}, {0, 0, -5}},
        {"ahead, right", {0, 0, -1}, {2, 0, 0}, {2, 0, 0}},
        {"turned right, forward", {1, 0, 0}, {0, 0, -1}, {1, 0, 0}},
        {"turned right, right", {1, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {"turned back, forward", {0, 0, 1}, {0, 0, -1}, {0, 0, 1}},
        {"looking up, forward", {0, 0.6f, -0.8f}, {0, 0, -2}, {0, 1.2f, -1.6f}},
        {"looking straight down, forward", {0, -1, 0}, {0, 0, -1}, {0, -1, 0}},
        {"looking up, straight up", {0, 0.6f, -0.8f}, {0, 3, 0}, {0, 3, 0}},
        {"a zero vector", {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"a vector below the tolerance", {1, 0, 0}, {0.005f, 0, 0.005f}, {0.005f, 0, 0.005f}},
        {"a zero ray", {0, 0, 0}, {0, 0, -1}, {0, 0, -1}},
        {"a ray of NaN", {nan, 0, -1}, {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        ExpectNear(pick_ray_frame::Apply(c.ray, c.vector), c.expected, c.name);
    }
    NoCamera none;
    // Without a camera there is no ray to turn by, so the vector comes back unchanged.
    ExpectNear(PickRayFrame(none, 10.0f, 10.0f, {1, 2, 3}), {1, 2, 3}, "no camera");
}

TEST(PickRayFrameTest, TheQuerySelectsTheFirstLiveUnexcludedHitEveryFilterAccepts) {
    GuidEntityTable entities;
    const EntityHandle excluded = entities.Make(1);
    const EntityHandle filtered = entities.Make(2);
    const EntityHandle wanted = entities.Make(3);
    const EntityHandle later = entities.Make(4);
    const EntityHandle gone = entities.Make(5);
    // The handle to 5 was made while the entity lived; erasing it now leaves a hit whose entity is
    // gone.
    entities.live.erase(5);
    std::vector<HitRecord> hits(6);
    // The nearest hit has no entity, so being first is not enough to be selected.
    hits[0].distance = 1.0f; // scenery
    const EntityHandle order[] = {gone, excluded, filtered, wanted, later};
    // Distances run from 2 to 6 and the normal's z holds the index. The wanted entity has index 3,
    // so it is recognised by distance 5 and normal z 3.
    for (int i = 0; i < 5; ++i) {
        hits[i + 1].entity = order[i];
        hits[i + 1].distance = 2.0f + static_cast<float>(i);
        hits[i + 1].normal = {0.0f, 1.0f, static_cast<float>(i)};
    }
    PointerRayQuery query;
    Ray ray;
    // From x = 1 the ray runs 400 units down -z, so a hit at distance 5 lies at (1, 0, -5).
    ray.Set({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -400.0f});
    query.SetRay(ray, 400.0f);
    query.Exclude(excluded);
    RejectGuid rejectTwo(2);
    query.AddFilter(&rejectTwo);
    ASSERT_TRUE(query.Select(hits));
    EXPECT_EQ(query.GetSelected().GetId(), 3u);
    EXPECT_EQ(query.GetDistance(), 5.0f);
    ExpectNear(query.GetHitPoint(), {1.0f, 0.0f, -5.0f}, "point");
    ExpectNear(query.GetHitNormal(), {0.0f, 1.0f, 3.0f}, "normal");

    RejectGuid rejectThree(3);
    RejectGuid rejectFour(4);
    // Filters add up, and the exclusion stays. With 2, 3 and 4 rejected, 1 excluded and 5 gone, no
    // hit is left and Select returns false.
    query.AddFilter(&rejectThree);
    query.AddFilter(&rejectFour);
    EXPECT_FALSE(query.Select(hits));
}

namespace {

// Animals that hold "CameraTracking" (or not) at positions, by GUID.
class TrackedAnimals {
public:
    // Holding the key is what makes an animal a candidate: the value stored is false, and the
    // searches still count it. The order of the calls is the order of the visits, which decides
    // ties.
    Entity* Add(uint32_t guid, const Vector3& at, bool tracked = true) {
        const EntityHandle handle = m_entities.Make(guid);
        Entity* entity = handle.Get();
        entity->SetPosition(at.x, at.y, at.z);
        if (tracked) {
            KRPropertyMap::SetBool(*entity, StringToken("CameraTracking"), false);
        }
        m_order.push_back(entity);
        return entity;
    }
    template <class Search>
    void Visit(Search& search) {
        for (Entity* entity : m_order) {
            // A search must return true for entities it does not take as well, so that the
            // visiting goes on to the next one.
            EXPECT_TRUE(search.Visit(entity));
        }
    }

private:
    GuidEntityTable m_entities;
    std::vector<Entity*> m_order;
};

// Gives 0 for no entity; the animals here all have other GUIDs, so 0 cannot be mistaken for one of
// them.
uint32_t GuidOf(const Entity* entity) {
    return entity != nullptr ? entity->GetGUID() : 0;
}

} // namespace

// From left to right the animals are 10, 20 and 30. Direction 1 steps through them in that order
// and -1 in the reverse order, with a wrap at either end.
TEST(LockOnSearchTest, CyclingWalksAroundTheCameraEitherWayAndWraps) {
    TrackedAnimals animals;
    // Left to right in front of a camera at the origin looking down -z, visited out of order.
    Entity* middle = animals.Add(20, {0.0f, 0.0f, -10.0f});
    Entity* right = animals.Add(30, {5.0f, 0.0f, -10.0f});
    Entity* left = animals.Add(10, {-5.0f, 0.0f, -10.0f});
    // Near and almost ahead, but without the key: it must not enter the count of 3.
    animals.Add(40, {1.0f, 0.0f, -3.0f}, false);
    const Vector3 eye;
    const Vector3 view(0.0f, 0.0f, -1.0f);

    // Each question gets a new search, since a search gathers candidates for one direction and one
    // current entity.
    const auto next = [&](int32_t direction, Entity* current) {
        TrackingCycleSearch search(eye, view, direction, current);
        animals.Visit(search);
        EXPECT_EQ(search.GetCandidateCount(), 3u);
        return GuidOf(search.Next());
    };
    // d = 1 walks left to right, d = -1 right to left; both wrap.
    EXPECT_EQ(next(1, left), 20u);
    EXPECT_EQ(next(1, middle), 30u);
    EXPECT_EQ(next(1, right), 10u);
    EXPECT_EQ(next(-1, right), 20u);
    EXPECT_EQ(next(-1, middle), 10u);
    EXPECT_EQ(next(-1, left), 30u);
    // d = 0: every score is 0 and the identity orders.
    EXPECT_EQ(next(0, left), 20u);
    EXPECT_EQ(next(0, right), 10u);
    // A current entity that no longer holds the key: the second in order.
    Entity* untracked = animals.Add(50, {0.0f, 0.0f, 5.0f}, false);
    // Going right the order is 10, 20, 30 and going left it is 30, 20, 10, so the second is 20
    // both here and in the next check.
    EXPECT_EQ(next(1, untracked), 20u);
    EXPECT_EQ(next(-1, nullptr), 20u);
}

TEST(LockOnSearchTest, CyclingWithOneOrNoCandidate) {
    TrackedAnimals animals;
    TrackingCycleSearch empty(Vector3(), Vector3(0, 0, -1), 1, nullptr);
    animals.Visit(empty);
    EXPECT_EQ(empty.Next(), nullptr);
    Entity* only = animals.Add(7, {0.0f, 0.0f, -4.0f});
    TrackingCycleSearch one(Vector3(), Vector3(0, 0, -1), 1, nullptr);
    animals.Visit(one);
    // There is no second candidate to take here, so the only one is returned even though no
    // current entity is given.
    EXPECT_EQ(one.Next(), only);
}

// The value runs from 0 ahead to -1 at the left and 1 at the right, and on towards -2 and 2
// behind. The jump between -2 and 2 lies directly behind the camera. For the point behind and a
// little left, the offset from the eye is (-0.1, 0, 5); 0.1 / 5 = 0.02, hence -1.98.
TEST(LockOnSearchTest, PseudoAngleRunsAroundTheCameraAndNeverGivesNaN) {
    // The eye is off the origin, so an angle taken from the bare position instead of the offset
    // would fail.
    const Vector3 eye(1.0f, 0.0f, 1.0f);
    const Vector3 view(0.0f, 0.0f, -1.0f);
    struct Case {
        const char* name;
        Vector3 at;
        float angle;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"ahead", {1, 0, -4}, 0.0f},
        {"left", {-4, 0, 1}, -1.0f},
        {"right", {6, 0, 1}, 1.0f},
        {"behind a little left", {0.9f, 0, 6}, -2.0f + 0.02f},
        {"behind a little right", {1.1f, 0, 6}, 2.0f - 0.02f},
        {"at the eye", {1, 0, 1}, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(TrackingPseudoAngle(eye, view, c.at), c.angle, 1e-3f) << c.name;
    }
    EXPECT_EQ(TrackingPseudoAngle(eye, {nan, 0, 0}, {0, 0, 0}), 0.0f);
    // Scores are compared to put the animals in order, and a NaN compares false with everything,
    // which would leave no usable order.
    EXPECT_FALSE(std::isnan(TrackingPseudoAngle(eye, view, {nan, 0, 0})));
}

TEST(LockOnSearchTest, TheStartIsTheAnimalNearestTheViewWhereverItStandsInDepth) {
    TrackedAnimals animals;
    Entity* near = animals.Add(1, {1.0f, 0.0f, -2.0f});
    Entity* far = animals.Add(2, {0.0f, 0.0f, -40.0f});
    Entity* twin = animals.Add(3, {0.0f, 0.0f, -20.0f});
    // Straight ahead and closer than the two others there, but without the key it is no candidate.
    animals.Add(4, {0.0f, 0.0f, -10.0f}, false);
    // The view has length 3: the caller need not pass a unit vector.
    TrackingStartSearch search(Vector3(), Vector3(0.0f, 0.0f, -3.0f));
    animals.Visit(search);
    EXPECT_EQ(search.GetCandidateCount(), 3u);
    // Straight ahead beats beside-and-near; of two straight ahead the first visited wins.
    EXPECT_EQ(search.ClosestToView(), far);
    (void)twin;

    // With a zero view no animal is nearer to it than another, so the first visited is kept.
    TrackingStartSearch sightless{Vector3(), Vector3()};
    animals.Visit(sightless);
    EXPECT_EQ(sightless.ClosestToView(), near);
    TrackingStartSearch empty(Vector3(), Vector3(0, 0, -1));
    EXPECT_EQ(empty.ClosestToView(), nullptr);
}
