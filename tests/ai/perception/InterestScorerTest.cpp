/*
 * Checks the numbers the interest scorers give a single record, without a controller. The fixture
 * fills one InterestScoreContext with the owner, slots, table, clock and random source; Score then
 * creates a scorer from the registry by its id and runs it on a record. Tests steer the result
 * through the record's fields, the table, the clock or the context. The context is shared by all
 * calls in a test, so a value such as CategoryBest stays in force until it is reset.
 */
#include "ai/attention/InterestScorers.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "tests/ai/perception/PerceptionDoubles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class InterestScorerTest : public ::testing::Test {
protected:
    InterestScorerTest()
        : table(new KRPropertyMap()), registry(&interactions, &clock, table.Get()),
          slots(new PerceptionSlotTable()), owner(MakeEntity("Otter", 1)) {
        context.Owner = EntityHandle(owner.Get(), nullptr);
        context.Slots = slots.Get();
        context.Table = table.Get();
        context.Random = &random;
        context.Clock = &clock;
        context.ExhibitDistance = &exhibit;
        // Reads the flag when it is called, not when it is set up, and gives the same answer for
        // any pair of entities.
        context.PointTest = [this](const EntityHandle&, const EntityHandle&) { return available; };
    }

    // A record at the place with the grounded head distance measured from the origin.
    PerceptionInfo& Record(int32_t type, float x, float z = 0.0f) {
        // Earlier references stay valid as more records are added, because the vector moves only
        // the owning pointers.
        entities.push_back(
            MakeEntity("Thing", 100 + static_cast<uint32_t>(entities.size()), x, 0, z));
        records.push_back(std::make_unique<PerceptionInfo>());
        PerceptionInfo& r = *records.back();
        r.entity = EntityHandle(entities.back().Get(), nullptr);
        r.type = type;
        r.projectedHeadDistance = x * x + z * z;
        r.distance = r.projectedHeadDistance;
        // Row 3 of the matrix holds the position. It must agree with the entity's place and with
        // the squared distance above.
        r.Transform.At(3, 0) = x;
        r.Transform.At(3, 2) = z;
        return r;
    }
    // Makes a fresh scorer for each call, so nothing is carried over inside it. The id must be one
    // from 0 to 18: Create returns null for 19, and the result is used unchecked.
    float Score(int32_t scorer, PerceptionInfo& r) {
        std::unique_ptr<InterestScorer> s = registry.Create(scorer);
        context.Record = &r;
        return s->WeightedScore(context);
    }

    PerceptionTestClock clock;
    FixedRandom random;
    EntityInteractionRegistry interactions;
    KRIntrusivePointer<KRPropertyMap> table;
    // Must stay below the clock, interactions and table, which its constructor takes: members are
    // built in the order of declaration.
    InterestScorerRegistry registry;
    KRIntrusivePointer<PerceptionSlotTable> slots;
    KRIntrusivePointer<Entity> owner;
    InterestScoreContext context;
    float exhibit = 20.0f;
    bool available = true;
    std::vector<KRIntrusivePointer<Entity>> entities;
    std::vector<std::unique_ptr<PerceptionInfo>> records;
};

TEST_F(InterestScorerTest, TheRegistryMakesNineteenScorersInItsOrder) {
    // The order is not sorted, but holds each id from 0 to 18 once, with 8 last.
    EXPECT_EQ(registry.GetOrder(), (std::vector<int32_t>{4, 0, 1, 2, 3, 6, 7, 11, 9, 12, 14, 5, 18,
                                                         15, 16, 10, 13, 17, 8}));
    EXPECT_EQ(registry.Create(19), nullptr);
    EXPECT_NE(registry.Create(8), nullptr);
}

TEST_F(InterestScorerTest, ProximityIsClampedAndWeighted) {
    // The score is 1 - distance / 20, so 10 m gives 0.5. At 19.9 m that would be 0.005, which is
    // raised to the floor of 0.01, as is the negative value at 40 m.
    const std::pair<float, float> cases[] = {
        {0.0f, 1.0f}, {10.0f, 0.5f}, {19.9f, 0.01f}, {40.0f, 0.01f}};
    for (const auto& [x, want] : cases) {
        EXPECT_NEAR(Score(0, Record(9, x)), want, 1e-5f) << x;
    }
    PerceptionInfo& preferred = Record(9, 10.0f);
    // The preference multiplies the finished score: 0.5 * 1.3 = 0.65.
    preferred.PreferenceWeight = 1.3f;
    EXPECT_NEAR(Score(0, preferred), 0.65f, 1e-5f);
}

// In-hand-only objects interest the animal only while held or in its mouth; a record whose
// entity is gone is worth nothing.
TEST_F(InterestScorerTest, InHandOnlyGatesEveryScore) {
    PerceptionInfo& r = Record(9, 0.0f);
    r.InHandOnly = true;
    EXPECT_EQ(Score(0, r), 0.0f);
    r.timeHeldByPlayer = 0.1f;
    EXPECT_EQ(Score(0, r), 1.0f);
    // A negative time means not held, so the score now rests on attached alone.
    r.timeHeldByPlayer = -3.0f;
    r.attached = true;
    EXPECT_EQ(Score(0, r), 1.0f);
    PerceptionInfo& gone = Record(9, 0.0f);
    // Drops the entity while the record and its handle remain, which is the state the scorer has
    // to notice.
    entities.back() = nullptr;
    EXPECT_EQ(Score(0, gone), 0.0f);
}

TEST_F(InterestScorerTest, MotionAndNoveltyFollowTheirCurves) {
    const std::pair<float, float> motion[] = {
        {0.05f, 0.0f}, {0.2f, 0.0f}, {0.625f, 0.5f}, {2.0f, 1.0f}};
    for (const auto& [speed, want] : motion) {
        PerceptionInfo& r = Record(6, 1.0f);
        r.speed = speed;
        EXPECT_NEAR(interest::Motion(context, r), want, 1e-5f) << speed;
    }
    PerceptionInfo& fast = Record(6, 1.0f);
    fast.speed = 2.0f;
    PerceptionInfo& still = Record(6, 3.0f);
    context.CategoryBest = &still;
    // A moving record measured against a still category best gets 1.05 instead of 1.0, enough to
    // pass the 1 % margin a newcomer needs for a slot.
    EXPECT_EQ(interest::Motion(context, fast), 1.05f);
    context.CategoryBest = nullptr;

    PerceptionInfo& toy = Record(6, 1.0f);
    EXPECT_EQ(interest::Novelty(context, toy), 2.0f);
    toy.Age = 6.0f;
    EXPECT_EQ(interest::Novelty(context, toy), 0.25f);
    toy.AttentionTime = 2.0f;
    toy.AttentionSpan = 4.0f;
    EXPECT_EQ(interest::Novelty(context, toy), 2.0f);
    // With decay, novelty falls over the span: 2 of 4 s used leaves half of 2.0. Without it the
    // score stays at 2.0.
    context.NoveltyDecay = true;
    EXPECT_EQ(interest::Novelty(context, toy), 1.0f);
    toy.AttentionTime = -5.0f;
    EXPECT_EQ(interest::Novelty(context, toy), 0.0f);
}

// A toy just made the target scores by novelty; one never attended by motion, then proximity.
TEST_F(InterestScorerTest, ToysScoreByNoveltyMotionOrProximity) {
    PerceptionInfo& toy = Record(6, 10.0f);
    toy.IsAttentionTarget = true;
    toy.AttentionTime = 0.0f;
    toy.AttentionSpan = 5.0f;
    EXPECT_EQ(Score(2, toy), 2.0f);
    toy.AttentionTime = 2.5f;
    // Half the span of 5 s is used, so 2.0 falls to 1.0; this scorer applies the decay although
    // the context does not ask for it.
    EXPECT_FLOAT_EQ(Score(2, toy), 1.0f);
    PerceptionInfo& rolling = Record(6, 10.0f);
    rolling.speed = 0.625f;
    EXPECT_FLOAT_EQ(Score(2, rolling), 0.5f);
    EXPECT_FLOAT_EQ(Score(2, Record(6, 10.0f)), 0.5f);
    // Proximity alone would give 1 - 18 / 20 = 0.1; this record gets nothing.
    EXPECT_EQ(Score(2, Record(2, 18.0f)), 0.0f);
}

TEST_F(InterestScorerTest, DrinkPointsAddNoiseOnlyWhenFar) {
    PerceptionInfo& near = Record(15, 2.0f);
    near.reachable = true;
    // The highest draw leaves the near point at its plain 1 - 2 / 20 = 0.9, so no noise was added.
    random.unit = 1.0f;
    EXPECT_FLOAT_EQ(Score(12, near), 0.9f);
    PerceptionInfo& far = Record(15, 18.0f);
    far.reachable = true;
    for (const float unit : {0.0f, 0.5f, 1.0f}) {
        random.unit = unit;
        const float s = Score(12, far);
        EXPECT_GE(s, 0.01f);
        EXPECT_LE(s, 0.3f + 1e-6f);
    }
    far.reachable = false;
    EXPECT_EQ(Score(12, far), 0.0f);
}

// A minute's rest after each performance; toys only while playing.
TEST_F(InterestScorerTest, PerformancePointsRestAMinute) {
    PerceptionInfo& point = Record(18, 10.0f);
    point.performanceEventName = StringToken("Roll");
    point.engagedTime = 20.0f;
    point.disengagedTime = clock.GetTime() - 30.0f;
    EXPECT_EQ(Score(15, point), 0.0f);
    point.disengagedTime = clock.GetTime() - 61.0f;
    EXPECT_FLOAT_EQ(Score(15, point), 0.5f);
    point.UsesToy = true;
    EXPECT_EQ(Score(15, point), 0.0f);
    // The scorers read the table at each call, so the same point counts again as soon as the
    // behaviour is 7.
    KRPropertyMap::SetInt(*table, StringToken("CurrentHighLevelBehavior"), 7);
    EXPECT_FLOAT_EQ(Score(15, point), 0.5f);
    point.performanceEventName = StringToken("Idle");
    EXPECT_EQ(Score(15, point), 0.0f);
}

// Another animal's claim makes the point worthless and ends the animal's own engagement.
TEST_F(InterestScorerTest, ClaimsByOthersDropThePoint) {
    PerceptionInfo& point = Record(18, 10.0f);
    point.performanceEventName = StringToken("Roll");
    KRIntrusivePointer<Entity> rival = MakeEntity("Rival", 2);
    interactions.Add(EntityHandle(rival.Get(), nullptr), point.entity, 4);
    point.SetEngaged(true, 50.0f);
    // Scoring has a side effect here: it also ends the engagement set just above.
    EXPECT_EQ(Score(15, point), 0.0f);
    EXPECT_FALSE(point.engaged);
    interactions.Clear();
    interactions.Add(context.Owner, point.entity, 1);
    // The owner's own claim gives the full 1.0, not the 0.5 that the distance of 10 m would earn.
    EXPECT_EQ(Score(15, point), 1.0f);
}

TEST_F(InterestScorerTest, PacePointsAskForTheTrustLevelsFlag) {
    class Level final : public IBehaviorComponent {
    public:
        bool GetFloat(const StringToken&, float&) override { return false; }
        void SetFloat(const StringToken&, float) override {}
        // Answers with the level for any name, so the test does not check which name the scorer
        // asks for.
        bool GetInt(const StringToken&, int32_t& out) override {
            out = level;
            return true;
        }
        void SetInt(const StringToken&, int32_t) override {}
        void SetBool(const StringToken&, bool) override {}
        void SendEvent(const StringToken&) override {}
        void GetReferenceTransform(Matrix44&) override {}
        int32_t level = 1;
    };
    KRIntrusivePointer<Level> graph(new Level());
    context.BehaviourState = graph.Get();
    PerceptionInfo& pace = Record(19, 10.0f);
    pace.reachable = true;
    pace.PaceCurious = false;
    EXPECT_EQ(Score(14, pace), 0.0f);
    graph->level = 2;
    EXPECT_FLOAT_EQ(Score(14, pace), 0.6f);
    pace.disengagedTime = clock.GetTime() - 7.5f;
    // 7.5 s after leaving the point, half of the 0.6 is back.
    EXPECT_FLOAT_EQ(Score(14, pace), 0.3f);
}

// Far points win; with a point of interest, points on its far side win.
TEST_F(InterestScorerTest, FleePointsRunFromThePointOfInterest) {
    PerceptionInfo& near = Record(11, 2.0f);
    PerceptionInfo& far = Record(11, -16.0f);
    near.reachable = far.reachable = true;
    // Without a threat the score grows with distance: 2 / 20 = 0.1 and 16 / 20 = 0.8. With the
    // threat at -5, Far lies on its side and keeps a tenth, 0.08, while Near on the other side
    // keeps its 0.1.
    EXPECT_FLOAT_EQ(Score(6, near), 0.1f);
    EXPECT_FLOAT_EQ(Score(6, far), 0.8f);
    PerceptionInfo& threat = Record(24, -5.0f);
    context.PointOfInterest = &threat;
    EXPECT_FLOAT_EQ(Score(6, near), 0.1f);
    EXPECT_FLOAT_EQ(Score(6, far), 0.08f);
}

TEST_F(InterestScorerTest, GrazePointsFavourTheFreshlyEngaged) {
    PerceptionInfo& graze = Record(14, 2.0f);
    graze.reachable = true;
    // The squared exhibit distance, 400, over the squared distance, 4, gives nearly 100, so this
    // score is not bound to 1. The small addend keeps the divisor above zero at no distance.
    const float base = 400.0f / (4.0f + 0.0055f);
    EXPECT_FLOAT_EQ(Score(11, graze), base);
    graze.engagedTime = clock.GetTime() - 10.0f;
    EXPECT_FLOAT_EQ(Score(11, graze), base + 1.0f);
    // Leaving 5 s ago outweighs having engaged 10 s ago, and the point scores nothing.
    graze.disengagedTime = clock.GetTime() - 5.0f;
    EXPECT_EQ(Score(11, graze), 0.0f);
}

} // namespace
