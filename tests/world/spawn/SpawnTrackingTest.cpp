/*
 * Checks that spawned groups stay within their caps, first in a single EntityTrackerList and then
 * in an InstanceCapPool, which keeps a tracker per kind under a shared total. A spawn goes through
 * the builder, its entities' GUIDs are recorded as one group, and the change in free places is
 * reported to observers or as a message. Removal comes back as messages about single entities, and
 * a group frees its place when its last GUID is gone. Group times come from the hand-set clock, so
 * the tests decide which group is the oldest. One further test measures the distance from a point
 * to a bone's sphere.
 */
#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/rules/PerceptionInfo.h"
#include "tests/world/entities/WorldDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/EntityComponents.h"
#include "world/spawn/EntityTrackerList.h"
#include "world/spawn/InstanceCapPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Counts = std::vector<std::pair<int32_t, int32_t>>;

// Hears every "InstanceCountChanged" as (identifier, free places, total free).
class CountMessages final : public KRUListener {
public:
    // Subscribes on construction, so it has to be created before the spawns whose messages it
    // should hear.
    explicit CountMessages(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::InstanceCountChanged, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const StringToken* identifier =
            KRPropertyMap::FindValue<StringToken>(*map, StringToken("Identifier"));
        const int32_t* free = KRPropertyMap::FindValue<int32_t>(*map, StringToken("IntValue"));
        const int32_t* total =
            KRPropertyMap::FindValue<int32_t>(*map, StringToken("TotalQuantity"));
        // A missing number is stored as -99, which the tests do not expect from a real count; a
        // total can go below zero, so -1 or 0 would be ambiguous.
        seen.emplace_back(
            identifier != nullptr && identifier->CStr() != nullptr ? identifier->CStr() : "",
            free != nullptr ? *free : -99, total != nullptr ? *total : -99);
        // Kept only to compare addresses later; the pointers are not followed after this call.
        messagesSeen.push_back(message);
    }
    std::vector<std::tuple<std::string, int32_t, int32_t>> seen;
    std::vector<KRMessage*> messagesSeen;
};

// Records the groups it is run on, by their first GUID.
class RecordingEffect final : public ISpawnGroupOperation {
public:
    // A group without GUIDs is recorded as 0, which the builder does not hand out, since its GUIDs
    // start at 1.
    void Run(GuidGroup& group, IEntityBuildServices& builder) override {
        ran.push_back(group.GetGuids().empty() ? 0 : group.GetGuids().front());
        // The group's entities still live while the effect runs.
        stillLive = !group.GetGuids().empty() && builder.FindEntity(group.GetGuids().front());
    }
    std::vector<uint32_t> ran;
    // Overwritten by each run, so it describes the latest group only.
    bool stillLive = false;
};

class SpawnTrackingTest : public ::testing::Test {
protected:
    // Declared first so that it outlives the builder, which sends through it, and the trackers
    // that the tests create on top.
    KRMessageManager messages;
    SpawnTestClock clock;
    RecordingBuilder builder{&messages};
};

TEST_F(SpawnTrackingTest, TrackerCapsGroupsAndFreesAGroupWhenItsLastEntityLeaves) {
    EntityTrackerList tracker(&messages, &builder, &clock, 2);
    CountLog log;
    tracker.AddObserver(&log);

    // This group holds GUIDs 1, 2 and 3 yet uses one of the two places; the cap counts groups, not
    // entities.
    auto three = SpawnMap(3);
    Matrix44 at;
    at.Translation(5.0f, 0.0f, 0.0f);
    Entity* root = tracker.Spawn(*three, &at);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetGUID(), 1u);
    EXPECT_EQ(builder.builtX, std::vector<float>{5.0f}) << "the transform reaches the build";
    EXPECT_TRUE(builder.builtNames.front().IsEmpty());
    ASSERT_NE(tracker.Spawn(*SpawnMap(), nullptr), nullptr);
    // A refused spawn is not reported either: the log holds just the two earlier changes, down to
    // 1 and then 0 free places.
    EXPECT_EQ(tracker.Spawn(*SpawnMap(), nullptr), nullptr) << "full";
    EXPECT_EQ(log.seen, (Counts{{1, -1}, {0, -1}}));

    // GUIDs of no group, and two of the three, leave the group listed.
    builder.Announce(77);
    builder.Announce(2);
    builder.Announce(1);
    EXPECT_EQ(tracker.Count(), 2);
    // GUID 3 is the last of the first group, so its place is freed and the report reads 1 free,
    // change 1. The three announcements before it caused no report.
    builder.Announce(3);
    EXPECT_EQ(tracker.Count(), 1);
    EXPECT_EQ(log.seen.back(), std::make_pair(1, 1));
    EXPECT_EQ(log.seen.size(), 3u);
}

// The capacity is a dropper's "MaxDrops": the largest reserves little, and groups still come
// past what was made room for at the start, up to the capacity.
TEST_F(SpawnTrackingTest, ALargeCapacityReservesLittleAndTheCapStillHolds) {
    // Reserving this capacity in full would ask for room for more than two billion groups.
    EntityTrackerList unbounded(&messages, &builder, &clock, INT32_MAX);
    EXPECT_LE(unbounded.GetReservedGroups(), 1024u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(unbounded.Spawn(*SpawnMap(), nullptr), nullptr) << i;
    }
    EXPECT_EQ(unbounded.Count(), 100);

    // The cap is exact here: the 70th group is accepted and the 71st refused.
    EntityTrackerList capped(&messages, &builder, &clock, 70);
    for (int i = 0; i < 70; ++i) {
        ASSERT_NE(capped.Spawn(*SpawnMap(), nullptr), nullptr) << i;
    }
    EXPECT_EQ(capped.Spawn(*SpawnMap(), nullptr), nullptr) << "full";
    // A capacity raised later (a refreshed "MaxDrops") reserves no more.
    capped.SetCapacity(INT32_MAX);
    EXPECT_LE(capped.GetReservedGroups(), 1024u);
    EXPECT_NE(capped.Spawn(*SpawnMap(), nullptr), nullptr);
}

TEST_F(SpawnTrackingTest, ABuildThatMakesNothingLeavesNoGroup) {
    EntityTrackerList tracker(&messages, &builder, &clock, 1);
    CountLog log;
    tracker.AddObserver(&log);
    // The builder is called but makes no entity, so there is no root to return. The attempt must
    // use up no place, or the single place would be lost for the spawn below.
    EXPECT_EQ(tracker.Spawn(*SpawnMap(0), nullptr), nullptr);
    EXPECT_EQ(tracker.Count(), 0);
    EXPECT_TRUE(log.seen.empty());
    EXPECT_NE(tracker.Spawn(*SpawnMap(), nullptr), nullptr) << "the place is still free";
}

TEST_F(SpawnTrackingTest, RemovedGroupIsToldOnceWhenItsEntitiesLeaveAtOnce) {
    // Each deletion now sends its removal message before DeleteEntity returns, so the tracker is
    // called back while RemoveGroup is still at work.
    builder.announceRemovals = true;
    EntityTrackerList tracker(&messages, &builder, &clock, 3);
    CountLog log;
    tracker.AddObserver(&log);
    tracker.Spawn(*SpawnMap(2), nullptr);
    SpawnGroupKey oldest;
    ASSERT_TRUE(tracker.FindOldest(oldest));
    tracker.RemoveGroup(oldest);
    EXPECT_EQ(builder.deleted, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(tracker.Count(), 0);
    // The group's two entities leave one after the other, but its place comes back once: from 2
    // free to 3, change 1.
    EXPECT_EQ(log.seen, (Counts{{2, -1}, {3, 1}}));
}

TEST_F(SpawnTrackingTest, LoweredCapacityKeepsSurplusGroupsAndClearTellsTheCount) {
    // The world tells each removal at once, while the clear is under way.
    builder.announceRemovals = true;
    EntityTrackerList tracker(&messages, &builder, &clock, 3);
    CountLog log;
    tracker.AddObserver(&log);
    for (int i = 0; i < 3; ++i) {
        tracker.Spawn(*SpawnMap(), nullptr);
    }
    // Three groups now face a capacity of 1. None is removed, and the size of the log checked
    // below shows that the change of capacity is not reported.
    tracker.SetCapacity(1);
    EXPECT_EQ(tracker.Count(), 3);
    EXPECT_EQ(tracker.Spawn(*SpawnMap(), nullptr), nullptr);
    tracker.Clear();
    // All three groups leave in one step: the free places equal the new capacity of 1 and the
    // change is 3. The three spawns gave the other three entries.
    EXPECT_EQ(log.seen.back(), std::make_pair(1, 3));
    EXPECT_EQ(log.seen.size(), 4u) << "one report for the whole clear";
    EXPECT_TRUE(builder.live.empty()) << "the entities leave the world with their groups";
    EXPECT_EQ(builder.deleted, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(tracker.Count(), 0);
}

TEST_F(SpawnTrackingTest, OldestGroupIsTheEarliestAndTheFirstOnTies) {
    EntityTrackerList tracker(&messages, &builder, &clock, 4);
    // GUIDs 1 to 4 get these times in turn. GUIDs 2 and 3 share the earliest, and the search must
    // settle on 2, the one spawned first.
    const float times[] = {3.0f, 1.0f, 1.0f, 2.0f};
    for (float time : times) {
        clock.SetSeconds(time);
        tracker.Spawn(*SpawnMap(), nullptr);
    }
    SpawnGroupKey oldest;
    ASSERT_TRUE(tracker.FindOldest(oldest));
    EXPECT_EQ(oldest.group->GetGuids().front(), 2u);
}

TEST_F(SpawnTrackingTest, GroupSpawnerOffsetsEveryEntryByTheDescription) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    Matrix44 offset;
    offset.Translation(10.0f, 0.0f, 0.0f);
    // The offset belongs to the description and is combined with each entry's own transform: 10 +
    // 1 gives 11 and 10 + 2 gives 12.
    KRPropertyMap::SetTransform(*description, StringToken("OffsetTransform"), offset);
    builder.description = KRIntrusivePointer<IKRPropertyContainer>(description.Get());
    KRIntrusivePointer<KRPropertyVector> entries(new KRPropertyVector());
    for (float x : {1.0f, 2.0f}) {
        auto entry = SpawnMap();
        Matrix44 at;
        at.Translation(x, 0.0f, 0.0f);
        KRPropertyMap::SetTransform(*entry, StringToken("Transform"), at);
        entries->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(entry.Get())));
    }
    EntityTrackerList tracker(&messages, &builder, &clock, 1);
    GroupSpawner spawner;
    // Without a target the call has to stop before it builds: the positions and the release count
    // checked below come from the one later spawn alone.
    EXPECT_FALSE(spawner.TrySpawn(UnicodeStringToken(u"Crate"), *entries)) << "no target";

    ASSERT_TRUE(tracker.SpawnGroup(UnicodeStringToken(u"Crate"), *entries));
    EXPECT_EQ(builder.builtX, (std::vector<float>{11.0f, 12.0f}));
    // The description is fetched for the group as a whole and given back once, however many
    // entries it has.
    EXPECT_EQ(builder.releasedDescriptions, 1);
    // Both entries end up in one group, so the capacity of 1 is enough for them and is then used
    // up.
    EXPECT_EQ(tracker.Count(), 1);
    EXPECT_FALSE(tracker.SpawnGroup(UnicodeStringToken(u"Crate"), *entries)) << "full";
}

// The entries are the caller's (a message's list, often data of its own): spawning them again
// places the group where it went the first time, never one offset further.
TEST_F(SpawnTrackingTest, GroupSpawnedTwiceFromOneListLandsInOnePlace) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    Matrix44 offset;
    offset.Translation(10.0f, 0.0f, 0.0f);
    KRPropertyMap::SetTransform(*description, StringToken("OffsetTransform"), offset);
    builder.description = KRIntrusivePointer<IKRPropertyContainer>(description.Get());
    KRIntrusivePointer<KRPropertyVector> entries(new KRPropertyVector());
    auto placed = SpawnMap();
    Matrix44 at;
    at.Translation(1.0f, 0.0f, 0.0f);
    KRPropertyMap::SetTransform(*placed, StringToken("Transform"), at);
    entries->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(placed.Get())));
    // Without a transform of its own the entry starts at the origin.
    entries->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(SpawnMap().Get())));

    EntityTrackerList tracker(&messages, &builder, &clock, 2);
    ASSERT_TRUE(tracker.SpawnGroup(UnicodeStringToken(u"Crate"), *entries));
    ASSERT_TRUE(tracker.SpawnGroup(UnicodeStringToken(u"Crate"), *entries));
    // The second pair must equal the first. Had the offset been written into the caller's entry,
    // the third number would be 21.
    EXPECT_EQ(builder.builtX, (std::vector<float>{11.0f, 10.0f, 11.0f, 10.0f}));
    const Matrix44* kept = KRPropertyMap::FindValue<Matrix44>(*placed, StringToken("Transform"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->At(3, 0), 1.0f) << "the caller's entry keeps its own place";
}

TEST(EntityDistanceQueryTest, DistanceToTheScaledBoneSphere) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetFloat(*map, StringToken("EntityScale"), 2.0f);
    map->Set(StringToken("BehaviorComponent"),
             BehaviorComponentValue::MakeHandle(new BonesBehaviorComponent()));
    KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
    const EntityDistanceQuery head(StringToken("Head"), 5.0f);
    // The radius of 5 is multiplied by the entity's scale of 2.
    EXPECT_FLOAT_EQ(head.ScaledRadius(*entity), 10.0f);

    // The bone sits at x = 200 and its sphere has a radius of 10. A point at 230 is 30 from the
    // centre, so 20 from the surface; a point at 205 lies inside the sphere, and the result is
    // held at 0 instead of going to -5.
    const struct {
        const char* bone;
        Vector3 point;
        float expected;
    } cases[] = {
        {"Head", {230.0f, 0.0f, 0.0f}, 20.0f},
        {"Head", {205.0f, 0.0f, 0.0f}, 0.0f},
        {"Head", {-1000.004f, 0.0f, 0.0f}, 99.0f},
        {"Head", {-1000.01f, 0.0f, 0.0f}, 1190.01f},
    };
    for (const auto& c : cases) {
        const EntityDistanceQuery query(StringToken(c.bone), 5.0f);
        EXPECT_NEAR(query.DistanceToEntity(*entity, c.point), c.expected, 0.01f)
            << c.bone << " " << c.point.x;
    }
    // Without a skeleton (no behaviour, no model) there is no bone to measure from.
    KRIntrusivePointer<KRPropertyMap> bare(new KRPropertyMap());
    KRIntrusivePointer<Entity> rock(new Entity(bare.Get()));
    // With no bone to measure from, the result is a fixed 99, even though the radius could still
    // be worked out.
    EXPECT_FLOAT_EQ(head.DistanceToEntity(*rock, Vector3(200.0f, 0.0f, 0.0f)), 99.0f);
}

class InstanceCapPoolTest : public SpawnTrackingTest {
protected:
    // The clock is set before the spawn, so the time passed in is the age by which the group is
    // later compared for eviction.
    Entity* SpawnAt(InstanceCapPool& pool, const char* kind, float time) {
        clock.SetSeconds(time);
        return pool.Spawn(StringToken(kind), *SpawnMap());
    }
    // Base members are constructed first, so the manager exists when this subscribes, and it is
    // listening before a test creates its pool.
    CountMessages heard{&messages};
};

TEST_F(InstanceCapPoolTest, FullKindEvictsItsOldestGroupThroughTheEffect) {
    auto* effect = new RecordingEffect();
    // A reference of the test's own keeps the effect alive, so that its records can be read
    // whatever the pool does with its pointer.
    KRIntrusivePointer<ISpawnGroupOperation> keep(effect);
    InstanceCapPool pool(&messages, &builder, &clock, effect);
    pool.SetKind(StringToken("Ball"), StringToken("BallId"), 1, 2);
    ASSERT_NE(SpawnAt(pool, "Ball", 1.0f), nullptr);
    ASSERT_NE(SpawnAt(pool, "Ball", 2.0f), nullptr);
    // The kind is full with groups 1 and 2, so group 1, from time 1, has to go before this one is
    // built.
    ASSERT_NE(SpawnAt(pool, "Ball", 3.0f), nullptr);
    EXPECT_EQ(effect->ran, std::vector<uint32_t>{1});
    EXPECT_TRUE(effect->stillLive) << "the effect runs before the removal";
    EXPECT_EQ(builder.deleted, std::vector<uint32_t>{1});
    using Heard = std::vector<std::tuple<std::string, int32_t, int32_t>>;
    // The shared total starts at 20. Two spawns bring it to 18, the eviction gives one back for
    // 19, and the new group takes it to 18 again. The messages carry the identifier "BallId" and
    // not the kind's name.
    EXPECT_EQ(heard.seen,
              (Heard{{"BallId", 1, 19}, {"BallId", 0, 18}, {"BallId", 1, 19}, {"BallId", 0, 18}}));
    // One message object, reused.
    EXPECT_EQ(heard.messagesSeen.front(), heard.messagesSeen.back());
    EXPECT_EQ(pool.Spawn(StringToken("Apple"), *SpawnMap()), nullptr) << "unknown kind";
}

TEST_F(InstanceCapPoolTest, ImmediateRemovalMessagesTellTheEvictionOnce) {
    // The tracker hears of the entity's removal while the eviction is still running, and that must
    // not count as a second freed place.
    builder.announceRemovals = true;
    InstanceCapPool pool(&messages, &builder, &clock, nullptr);
    pool.SetKind(StringToken("Ball"), StringToken("Ball"), 1, 1);
    SpawnAt(pool, "Ball", 1.0f);
    SpawnAt(pool, "Ball", 2.0f);
    // Spawn, eviction, spawn. The assertion also guards the index used on the next line.
    ASSERT_EQ(heard.seen.size(), 3u);
    EXPECT_EQ(std::get<1>(heard.seen[1]), 1);
    EXPECT_EQ(std::get<2>(heard.seen.back()), 19);
}

TEST_F(InstanceCapPoolTest, FullTotalEvictsTheOldestGroupOfAnyKind) {
    InstanceCapPool pool(&messages, &builder, &clock, nullptr);
    pool.SetKind(StringToken("Apple"), StringToken("Apple"), 0, 5);
    pool.SetKind(StringToken("Ball"), StringToken("Ball"), 1, 5);
    pool.SetTotal(3);
    SpawnAt(pool, "Ball", 2.0f);  // GUID 1
    SpawnAt(pool, "Apple", 1.0f); // GUID 2, the oldest
    SpawnAt(pool, "Ball", 3.0f);  // GUID 3
    EXPECT_EQ(pool.GetTotalFree(), 0);
    // Ball has 2 of its 5 places in use, so it is the shared total of 3 that is exhausted. The
    // search for the oldest covers the other kinds too, and Apple's group from time 1 leaves to
    // make room for a Ball.
    SpawnAt(pool, "Ball", 4.0f);
    EXPECT_EQ(builder.deleted, std::vector<uint32_t>{2});
    EXPECT_EQ(pool.FindTracker(StringToken("Apple"))->Count(), 0);
    EXPECT_EQ(pool.FindTracker(StringToken("Ball"))->Count(), 3);
    EXPECT_EQ(pool.GetTotalFree(), 0);
}

TEST_F(InstanceCapPoolTest, TotalLoweredBelowTheLiveGroupsEvictsUntilAPlaceIsFree) {
    InstanceCapPool pool(&messages, &builder, &clock, nullptr);
    pool.SetKind(StringToken("Ball"), StringToken("Ball"), 1, 10);
    for (int i = 0; i < 4; ++i) {
        SpawnAt(pool, "Ball", static_cast<float>(i));
    }
    pool.SetTotal(2);
    // Lowering the total evicts nothing by itself: 2 allowed less 4 live gives -2.
    EXPECT_EQ(pool.GetTotalFree(), -2);
    ASSERT_NE(SpawnAt(pool, "Ball", 9.0f), nullptr);
    // The spawn evicts, oldest first, until a place is free: -2, -1, 0, 1 takes three groups. The
    // new group then uses that place, which leaves 2 live and 0 free.
    EXPECT_EQ(builder.deleted, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(pool.FindTracker(StringToken("Ball"))->Count(), 2);
    EXPECT_EQ(pool.GetTotalFree(), 0);
}

TEST_F(InstanceCapPoolTest, RemovedKindGivesItsPlacesBackAndSpawnsNothing) {
    InstanceCapPool pool(&messages, &builder, &clock, nullptr);
    pool.SetKind(StringToken("Ghost"), StringToken("Ghost"), 0, -1);
    EXPECT_EQ(pool.GetKindCount(), 0) << "-1 for an unknown kind does nothing";

    pool.SetKind(StringToken("Ball"), StringToken("Ball"), 1, 3);
    SpawnAt(pool, "Ball", 1.0f);
    SpawnAt(pool, "Ball", 2.0f);
    EXPECT_EQ(pool.GetTotalFree(), 18);
    // For a known kind, -1 removes it: the two places it held go back to the total, and further
    // spawns of the kind give null.
    pool.SetKind(StringToken("Ball"), StringToken("Ball"), 1, -1);
    EXPECT_EQ(pool.GetTotalFree(), 20);
    EXPECT_EQ(SpawnAt(pool, "Ball", 3.0f), nullptr);

    pool.SetKind(StringToken("Ball"), StringToken("Ball"), 1, 3);
    ASSERT_NE(SpawnAt(pool, "Ball", 4.0f), nullptr);
    // The kind starts afresh after it is set again: 20 less the one new group gives 19, with
    // nothing left over from the two earlier groups.
    EXPECT_EQ(std::get<2>(heard.seen.back()), 19);
}

TEST_F(InstanceCapPoolTest, SettingViewRegistersKindsByTemplate) {
    InstanceCapPool pool(&messages, &builder, &clock, nullptr);
    // Goes through the interface to show that it reaches the same trackers and total that the pool
    // reports on directly.
    IInstanceCapPool& view = pool;
    view.SetTotalCap(4);
    view.RegisterItem(StringToken("Apple"), StringToken("AppleUnlock"), 0, 3);
    view.RegisterItem(StringToken("Ball"), StringToken(), 1, 2);
    EXPECT_EQ(pool.GetKindCount(), 2);
    EXPECT_EQ(pool.FindTracker(StringToken("Ball"))->GetCapacity(), 2);
    // Registering kinds with caps of 3 and 2 uses up none of the total; only spawned groups do.
    EXPECT_EQ(pool.GetTotalFree(), 4);
    ASSERT_NE(SpawnAt(pool, "Apple", 1.0f), nullptr);
    EXPECT_EQ(std::get<0>(heard.seen.back()), "AppleUnlock");
}

TEST_F(InstanceCapPoolTest, GroupSpawnGoesToTheKindNamedByTheDescription) {
    builder.description = KRIntrusivePointer<IKRPropertyContainer>(SpawnMap().Get());
    InstanceCapPool pool(&messages, &builder, &clock, nullptr);
    pool.SetKind(StringToken("Crate"), StringToken("Crate"), 0, 1);
    KRIntrusivePointer<KRPropertyVector> entries(new KRPropertyVector());
    auto entry = SpawnMap(2);
    entries->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(entry.Get())));
    // The name must match a kind exactly. No tracker is called "Crates", so nothing is spawned,
    // and the total of 19 below accounts for the next call alone.
    EXPECT_FALSE(pool.TrySpawnGroup(UnicodeStringToken(u"Crates"), *entries));
    EXPECT_TRUE(pool.TrySpawnGroup(UnicodeStringToken(u"Crate"), *entries));
    EXPECT_EQ(pool.FindTracker(StringToken("Crate"))->Count(), 1);
    // The entry makes two entities, but they form one group and cost one place.
    EXPECT_EQ(pool.GetTotalFree(), 19);
    pool.ClearAll();
    EXPECT_EQ(pool.GetTotalFree(), 20);
    EXPECT_TRUE(builder.live.empty());
}

// A cap of one holds across remove-all: what was spawned before it is gone, so one spawn
// after it leaves one item in the world.
TEST_F(InstanceCapPoolTest, RemoveAllTakesTheItemsOutSoTheCapStillHolds) {
    InstanceCapPool pool(&messages, &builder, &clock, nullptr);
    pool.SetKind(StringToken("Ball"), StringToken("Ball"), 1, 1);
    pool.SetKind(StringToken("Apple"), StringToken("Apple"), 0, 2);
    for (int round = 0; round < 3; ++round) {
        // Ball's cap is 1, so from the second round on this place is there only because the clear
        // has given it back.
        ASSERT_NE(SpawnAt(pool, "Ball", static_cast<float>(round)), nullptr);
        ASSERT_NE(SpawnAt(pool, "Apple", static_cast<float>(round)), nullptr);
        pool.ClearAll();
        // Checked apart from the count: a clear that merely forgot its groups would give 20 free
        // places while the entities stayed in the world.
        EXPECT_TRUE(builder.live.empty()) << round;
        EXPECT_EQ(pool.GetTotalFree(), 20);
    }
    ASSERT_NE(SpawnAt(pool, "Ball", 5.0f), nullptr);
    // The second Ball is accepted because the first is evicted for it, so both spawns succeed and
    // one entity remains.
    ASSERT_NE(SpawnAt(pool, "Ball", 6.0f), nullptr);
    EXPECT_EQ(builder.live.size(), 1u);
}

} // namespace
