/*
 * Exercises the perception set one step at a time on records that the fixture makes and owns. A
 * record is initialised, given a type and settings, and filled from its entity; after that
 * UpdateTimers steps its clocks and notes movement, and UpdateGeometry measures it from the animal
 * and searches for a path. The tests place entities around an owner at the origin, drive these
 * steps with chosen numbers and read the record's fields. Navigation and random draws come from
 * the shared doubles, so search counts and drawn entries are exact.
 */
#include "ai/perception/PerceptionSet.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/ai/perception/PerceptionDoubles.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

class PerceptionSetTest : public ::testing::Test {
protected:
    PerceptionSetTest()
        : nav(&messages), table(new KRPropertyMap()), set(&nav, table.Get(), nullptr, &random),
          owner(MakeEntity("Otter", 1)) {}

    // A record of a new entity at the place, initialised as the perception list does.
    PerceptionInfo& Perceive(int32_t type, float x, float y, float z,
                             KRPropertyMap* settings = nullptr) {
        // The size is read before the new entity is added, so GUIDs run 100, 101 and so on, clear
        // of the owner's 1.
        entities.push_back(
            MakeEntity("Thing", 100 + static_cast<uint32_t>(entities.size()), x, y, z));
        // Each record sits in its own allocation, so a reference returned earlier stays valid when
        // the vector grows.
        records.push_back(std::make_unique<PerceptionInfo>());
        PerceptionInfo& record = *records.back();
        // InitRecord comes first because it writes the starting values. Type and settings go in
        // before InitFromEntity, which reads them to decide what to fill.
        set.InitRecord(record, EntityHandle(entities.back().Get(), nullptr));
        record.type = type;
        // The record takes its own reference to the settings, so a caller may drop its pointer
        // once Perceive returns. Null means no settings.
        record.objectParameters = KRIntrusivePointer<IKRPropertyContainer>(settings);
        set.InitFromEntity(record, owner.Get());
        return record;
    }
    // Measures from the owner. Without a viewer there is no player position, and the record gets
    // the fixed far distance instead.
    void Geometry(PerceptionInfo& record, Entity* viewer = nullptr) {
        set.UpdateGeometry(record, EntityHandle(owner.Get(), nullptr), viewer,
                           PerceiverTransforms(), nullptr);
    }

    // The declaration order matters: members are constructed in this order, and the set is given
    // pointers to nav, table and random, so these must stand before it.
    KRMessageManager messages;
    CountingNav nav;
    FixedRandom random;
    KRIntrusivePointer<KRPropertyMap> table;
    PerceptionSet set;
    KRIntrusivePointer<Entity> owner;
    std::vector<KRIntrusivePointer<Entity>> entities;
    std::vector<std::unique_ptr<PerceptionInfo>> records;
};

// FLT_MAX makes a record that was not yet measured or hovered compare as farthest and longest ago,
// while -1 is the value at which the other clocks rest.
TEST_F(PerceptionSetTest, ANewRecordStartsFromTheInitialValues) {
    KRPropertyMap::SetFloat(*table, StringToken("Trust"), 0.4f);
    PerceptionInfo& record = Perceive(6, 1, 0, 0);
    EXPECT_EQ(record.distance, FLT_MAX);
    EXPECT_EQ(record.timeSinceMouseOver, FLT_MAX);
    EXPECT_EQ(record.AttentionTime, -1.0f);
    EXPECT_EQ(record.SlotTime, -1.0f);
    EXPECT_EQ(record.MotionStateTime, -1.0f);
    EXPECT_EQ(record.PreferenceWeight, 1.0f);
    EXPECT_TRUE(record.PositionChanged);
    EXPECT_TRUE(record.PaceFearful && record.PaceCurious && record.PacePlayful);
    // The record shares the set's table itself and not a copy of it.
    EXPECT_EQ(record.ownerTable.Get(), table.Get());
}

// One row holds a record's state before a single UpdateTimers call of dt, and the two timer values
// wanted after it.
struct TimerCase {
    const char* name;
    int32_t type;
    bool held;
    float heldTime;
    float attentionTime;
    float dt;
    float wantHeld;
    float wantAttention;
};

// Held objects count up, put-down ones fall to a floor, a cool-down stops at -1, and static
// points never move however their entity does.
TEST_F(PerceptionSetTest, TimersStepEachRecord) {
    // Traced by row: the floor row would reach about -1000000.3 and is held at the floor. The
    // cool-down row would reach -0.7 and is stopped at -1, while -8 has room to rise to -7.5. An
    // attention time already at -1 stays there.
    const TimerCase cases[] = {
        {"held", 6, true, 1.0f, -1.0f, 0.5f, 1.5f, -1.0f},
        {"put down", 6, false, 0.0f, -1.0f, 0.5f, -0.5f, -1.0f},
        {"floor", 6, false, -999999.8f, -1.0f, 0.5f, PerceptionSet::kHeldTimeFloor, -1.0f},
        {"cool-down", 6, false, 0.0f, -1.2f, 0.5f, -0.5f, -1.0f},
        {"cooling", 6, false, 0.0f, -8.0f, 0.5f, -0.5f, -7.5f},
        {"static point", 15, false, 0.0f, -1.0f, 0.5f, -0.5f, -1.0f},
    };
    for (const TimerCase& c : cases) {
        PerceptionInfo& record = Perceive(c.type, 0, 0, 2);
        record.HeldByPlayer = c.held;
        record.timeHeldByPlayer = c.heldTime;
        record.AttentionTime = c.attentionTime;
        // A new record's slot clock rests at -1; zero sets it running, so it reads dt after one
        // step.
        record.SlotTime = 0.0f;
        // While the cursor is over the entity the time since it was there must not grow, so the
        // value read here has to come back unchanged.
        record.CursorOver = true;
        const float cursor = record.timeSinceMouseOver;
        // The entity moves 3 units along x in 0.5 seconds, which makes the 6 units per second
        // expected below. Type 15 reads 0 for the same move.
        Place(*record.entity.Get(), 3, 0, 2);
        set.UpdateTimers(record, c.dt);
        EXPECT_FLOAT_EQ(record.timeHeldByPlayer, c.wantHeld) << c.name;
        EXPECT_FLOAT_EQ(record.AttentionTime, c.wantAttention) << c.name;
        EXPECT_FLOAT_EQ(record.Age, c.dt) << c.name;
        EXPECT_FLOAT_EQ(record.SlotTime, c.dt) << c.name;
        EXPECT_EQ(record.timeSinceMouseOver, cursor) << c.name;
        EXPECT_FLOAT_EQ(record.transformValue, c.type == 15 ? 0.0f : 6.0f) << c.name;
    }
    PerceptionInfo& still = Perceive(6, 0, 0, 2);
    // With no time passed there is no speed to compute; dividing by this step would give a NaN,
    // which would fail the comparison with zero.
    set.UpdateTimers(still, 0.0f);
    EXPECT_EQ(still.transformValue, 0.0f);
}

// The path search runs again for a large move or an almost vertical one, whichever way the
// entity went.
TEST_F(PerceptionSetTest, OnlyLargeOrVerticalMovesSearchAgain) {
    // The threshold for level moves lies between 0.3 and 0.8. The lift is shorter than either, so
    // it is its direction and not its length that triggers the search. Testing both signs of x
    // catches a comparison that forgets the absolute value.
    struct Move {
        const char* name;
        float x, y, z;
        int32_t searches;
    } moves[] = {{"-x 0.3", -0.3f, 0, 0, 0},
                 {"+x 0.3", 0.3f, 0, 0, 0},
                 {"-z 0.3", 0, 0, -0.3f, 0},
                 {"lift 0.1", 0, 0.1f, 0, 1},
                 {"+x 0.8", 0.8f, 0, 0, 1}};
    for (const Move& m : moves) {
        PerceptionInfo& record = Perceive(6, 0, 0, 2);
        // The first measurement uses up the PositionChanged flag that a new record starts with.
        // Without it each row would search, whatever the move.
        Geometry(record);
        ASSERT_FALSE(record.PositionChanged);
        nav.searches = 0;
        Place(*record.entity.Get(), m.x, m.y, 2 + m.z);
        // UpdateTimers is given no animal to search from, so it can only note the move; the
        // measurement after it runs the search.
        set.UpdateTimers(record, 0.1f);
        Geometry(record);
        EXPECT_EQ(nav.searches, m.searches) << m.name;
    }
}

TEST_F(PerceptionSetTest, ReachabilityFollowsTheRoute) {
    PerceptionInfo& record = Perceive(6, 0, 0, 5);
    Geometry(record);
    EXPECT_TRUE(record.reachable);
    EXPECT_EQ(record.ReachResult, 1);
    // The double still returns true for a partial route, so the false below has to come from the
    // route's state and not from the return value.
    nav.partial = true;
    EXPECT_FALSE(set.QueryReachable(record, *owner));
    EXPECT_EQ(record.ReachResult, 0);
    // Without a navigation service nothing can be searched, and the answer is false.
    PerceptionSet blind(nullptr, table.Get(), nullptr, &random);
    EXPECT_FALSE(blind.QueryReachable(record, *owner));
    // The search still reports partial routes here, so type 10 is reachable without needing a
    // complete one.
    EXPECT_TRUE(Perceive(10, 1, 0, 0).reachable);
}

TEST_F(PerceptionSetTest, GeometryMeasuresFromTheAnimal) {
    // Straight overhead there is no horizontal direction to compare with the animal's facing, and
    // the value is 1 as if in front. Distances are squared: a height of 3 gives 9.
    PerceptionInfo& above = Perceive(8, 0, 3, 0);
    Geometry(above);
    EXPECT_EQ(above.inFrontValue, 1.0f);
    EXPECT_FLOAT_EQ(above.distance, 9.0f);
    EXPECT_FLOAT_EQ(above.playerProxyDistance, 999.9f);

    // The animal faces +z, so a point at -2 is directly behind and gives -1. The viewer at z 1 is
    // 3 units from it, hence 9.
    PerceptionInfo& behind = Perceive(8, 0, 0, -2);
    KRIntrusivePointer<Entity> viewer = MakeEntity("Viewer", 9, 0, 0, 1);
    Geometry(behind, viewer.Get());
    EXPECT_FLOAT_EQ(behind.inFrontValue, -1.0f);
    EXPECT_FLOAT_EQ(behind.playerProxyDistance, 9.0f);

    // At a right angle to the facing the value is 0, within rounding. Two units sideways give a
    // squared distance of 4.
    PerceptionInfo& side = Perceive(8, 2, 0, 0);
    Geometry(side);
    EXPECT_NEAR(side.inFrontValue, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(side.headDistanceIgnoreY, 4.0f);
}

// Smoothing halves toward the speed, snaps to rest below 0.0055 and restarts the motion clock
// on each start and stop.
TEST_F(PerceptionSetTest, SmoothedSpeedMarksStartsAndStops) {
    PerceptionInfo& record = Perceive(6, 0, 0, 2);
    // Sets the raw speed directly, in place of a move seen by UpdateTimers. The smoothed speed
    // goes from 0 to (0 + 1) / 2 = 0.5, which counts as a start and takes the motion clock from -1
    // to 0.
    record.transformValue = 1.0f;
    Geometry(record);
    EXPECT_FLOAT_EQ(record.speed, 0.5f);
    EXPECT_EQ(record.MotionStateTime, 0.0f);
    record.MotionStateTime = 3.0f;
    record.transformValue = 0.0f;
    // Six halvings take 0.5 to about 0.0078, still above the rest limit, so the record counts as
    // moving and the clock keeps its 3.
    for (int i = 0; i < 6; ++i) {
        Geometry(record);
    }
    EXPECT_GT(record.speed, 0.0f);
    EXPECT_EQ(record.MotionStateTime, 3.0f);
    // The seventh halving would give about 0.0039, below the limit, so the speed snaps to 0 and
    // the stop restarts the clock. The remaining calls find it at rest and change nothing.
    for (int i = 0; i < 3; ++i) {
        Geometry(record);
    }
    EXPECT_EQ(record.speed, 0.0f);
    EXPECT_EQ(record.MotionStateTime, 0.0f);
}

TEST_F(PerceptionSetTest, EntityDataFillsTheRecord) {
    KRIntrusivePointer<KRPropertyMap> ambient(new KRPropertyMap());
    KRPropertyMap::SetInt(*ambient, StringToken("InterestType"), 8);
    KRPropertyMap::SetBool(*ambient, StringToken("InterestValue"), true);
    KRIntrusivePointer<KRPropertyMap> toy(new KRPropertyMap());
    KRPropertyMap::SetInt(*toy, StringToken("InterestType"), 6);
    KRPropertyMap::SetBool(*toy, StringToken("InterestValue"), true);
    KRIntrusivePointer<KRPropertyMap> wild(new KRPropertyMap());
    KRPropertyMap::SetInt(*wild, StringToken("InterestType"), 9);
    KRPropertyMap::SetBool(*wild, StringToken("InterestValue"), true);
    KRIntrusivePointer<KRPropertyMap> nameless(new KRPropertyMap());
    KRPropertyMap::SetBool(*nameless, StringToken("InterestValue"), true);

    KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*settings, StringToken("PerformanceEvent"), StringToken("Roll"));
    KRPropertyMap::SetInt(*settings, StringToken("HeartReward"), 3);
    KRPropertyMap::SetFloat(*settings, StringToken("PlayAdjustment"), 0.25f);
    KRPropertyMap::SetBool(*settings, StringToken("UsesToy"), true);

    entities.push_back(MakeEntity("Stage", 50, 0, 0, 3));
    Entity& stage = *entities.back();
    KRPropertyMap::SetObject(stage, StringToken("InterestVector"),
                             MapList({ambient, toy, wild, nameless}).Get());
    KRPropertyMap::SetBool(stage, StringToken("InHandOnly"), true);
    KRPropertyMap::SetFloat(stage, StringToken("VisibilityDelay"), 2.0f);
    // The record is made by hand because Perceive creates and initialises an entity in one go, and
    // here the entity's data has to be in place first.
    PerceptionInfo record;
    set.InitRecord(record, EntityHandle(&stage, nullptr));
    record.type = 18;
    record.objectParameters = KRIntrusivePointer<IKRPropertyContainer>(settings.Get());
    set.InitFromEntity(record, owner.Get());

    // Each accepted interest sets the bit of its type, so 8 and 6 give 256 + 64 = 320. Type 9
    // leaves no bit although its value is true, and the entry without a type is skipped.
    EXPECT_EQ(record.InterestBits, (1u << 8) | (1u << 6));
    EXPECT_TRUE(record.InHandOnly);
    EXPECT_EQ(record.VisibilityDelay, 2.0f);
    EXPECT_EQ(record.performanceEventName, StringToken("Roll"));
    EXPECT_EQ(record.HeartReward, 3);
    EXPECT_EQ(record.PlayAdjustment, 0.25f);
    // The settings hold no such key, so the field reads 0.
    EXPECT_EQ(record.NeedSatisfied, 0);
    EXPECT_TRUE(record.UsesToy);
}

// A toy's "BigObject" is a float in the key schema; a bool written by data counts too.
TEST_F(PerceptionSetTest, BigToysReadTheirSizeAsANumberOrAFlag) {
    const struct {
        int32_t kind; // 0 absent, 1 float, 2 bool
        float value;
        bool big;
    } rows[] = {
        {0, 0.0f, false}, {1, 1.0f, true}, {1, 0.0f, false}, {2, 1.0f, true}, {2, 0.0f, false}};
    // Kind 0 leaves the settings empty, which must read as not big. A flag is written from the
    // same number column, 1 for true and 0 for false.
    for (const auto& row : rows) {
        KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
        if (row.kind == 1) {
            KRPropertyMap::SetFloat(*settings, StringToken("BigObject"), row.value);
        } else if (row.kind == 2) {
            KRPropertyMap::SetBool(*settings, StringToken("BigObject"), row.value != 0.0f);
        }
        EXPECT_EQ(Perceive(6, 1, 0, 0, settings.Get()).BigObject, row.big)
            << row.kind << " " << row.value;
    }
}

TEST_F(PerceptionSetTest, PreferencesAddATenthPerTrueName) {
    KRIntrusivePointer<KRPropertyMap> other(new KRPropertyMap());
    KRPropertyMap::SetInt(*other, StringToken("PerceptionInfoType"), 6);
    KRPropertyMap::SetObject(*other, StringToken("PreferenceList"), NameList({"Round"}).Get());
    KRIntrusivePointer<KRPropertyMap> last(new KRPropertyMap());
    // Same type as the first entry, so the two compete. The later one replaces the earlier; adding
    // both up would count "Round" twice and give 1.4.
    KRPropertyMap::SetInt(*last, StringToken("PerceptionInfoType"), 6);
    KRPropertyMap::SetObject(*last, StringToken("PreferenceList"),
                             NameList({"Round", "Red", "Soft", "Heavy", "Missing"}).Get());
    // Without a type this entry matches no record, so it does not displace the one before it
    // although it comes last.
    KRIntrusivePointer<KRPropertyMap> keyless(new KRPropertyMap());
    KRPropertyMap::SetObject(*keyless, StringToken("PreferenceList"), NameList({"Round"}).Get());
    KRPropertyMap::SetObject(*owner, StringToken("PreferencesSetList"),
                             MapList({other, last, keyless}).Get());

    entities.push_back(MakeEntity("Ball", 60, 0, 0, 1));
    Entity& ball = *entities.back();
    for (const char* name : {"Round", "Red", "Soft"}) {
        KRPropertyMap::SetBool(ball, StringToken(name), true);
    }
    KRPropertyMap::SetBool(ball, StringToken("Heavy"), false);
    PerceptionInfo record;
    set.InitRecord(record, EntityHandle(&ball, nullptr));
    record.type = 6;
    // Round, Red and Soft are true on the ball and add 0.1 each to the base of 1. Heavy is false
    // and Missing is absent, so neither adds anything.
    EXPECT_FLOAT_EQ(set.ComputePreferenceWeight(record, owner.Get()), 1.3f);
    // No list is meant for type 8, which leaves the base weight of 1.
    record.type = 8;
    EXPECT_EQ(set.ComputePreferenceWeight(record, owner.Get()), 1.0f);
}

// Names that data writes in any text type: a preference's key name and a performance point's
// event.
TEST_F(PerceptionSetTest, PreferenceNamesAndPerformanceEventsAreReadInEveryTextForm) {
    const struct {
        const char* form;
        // Lambdas without captures convert to this plain function pointer, so makers with
        // different parameter types fit in one table.
        KRPropertyValueRef* (*make)(const char* name);
    } forms[] = {
        {"token", [](const char* n) { return MakeTokenValue(StringToken(n)); }},
        {"identifier", [](const char* n) { return MakeStringTokenValue(StringToken(n)); }},
        {"property key", [](const char* n) { return MakePropertyKeyValue(StringToken(n)); }},
        {"text", [](const char* n) { return NewStringPropertyValue(KRString(n)); }},
        {"unicode text",
         [](const char* n) {
             KRUnicodeString wide;
             wide.AssignNarrow(n);
             return NewUnicodeStringPropertyValue(wide);
         }},
        {"unicode token",
         [](const char* n) {
             KRUnicodeString wide;
             wide.AssignNarrow(n);
             return MakeHeldObjectValue(UnicodeStringToken(wide));
         }},
    };
    entities.push_back(MakeEntity("Ball", 60, 0, 0, 1));
    Entity& ball = *entities.back();
    KRPropertyMap::SetBool(ball, StringToken("Round"), true);
    // The two escaped bytes are one accented letter in UTF-8. The wide forms have to turn back
    // into exactly these bytes, or the property is not found.
    KRPropertyMap::SetBool(ball, StringToken("Ros\xC3\xA9"), true);
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        KRIntrusivePointer<KRPropertyVector> names(new KRPropertyVector());
        // The element is tagged as a string token whatever the maker returned, so the reader has
        // to go by the value itself and not by the tag.
        names->AppendValue(KRPropertyType::StringToken, form.make("Round"));
        names->AppendValue(KRPropertyType::StringToken, form.make("Ros\xC3\xA9"));
        KRIntrusivePointer<KRPropertyMap> preferences(new KRPropertyMap());
        KRPropertyMap::SetInt(*preferences, StringToken("PerceptionInfoType"), 6);
        KRPropertyMap::SetObject(*preferences, StringToken("PreferenceList"), names.Get());
        KRPropertyMap::SetObject(*owner, StringToken("PreferencesSetList"),
                                 MapList({preferences}).Get());
        PerceptionInfo toy;
        set.InitRecord(toy, EntityHandle(&ball, nullptr));
        toy.type = 6;
        // Both names must be read to reach 1.2; losing the accented one would give 1.1.
        EXPECT_FLOAT_EQ(set.ComputePreferenceWeight(toy, owner.Get()), 1.2f);

        KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
        settings->Set(StringToken("PerformanceEvent"), form.make("Roll\xC3\xA9"));
        PerceptionInfo point;
        set.InitRecord(point, EntityHandle(&ball, nullptr));
        point.type = 18;
        point.objectParameters = KRIntrusivePointer<IKRPropertyContainer>(settings.Get());
        set.InitFromEntity(point, owner.Get());
        EXPECT_EQ(point.performanceEventName, StringToken("Roll\xC3\xA9"));
    }
}

// The last hide point read decides the shared list; each point draws its peek once.
TEST_F(PerceptionSetTest, HidePointsShareThePeekList) {
    KRIntrusivePointer<KRPropertyMap> all(new KRPropertyMap());
    for (const char* key : {"PeekUp", "PeekAhead", "PeekLeft", "PeekRight"}) {
        KRPropertyMap::SetBool(*all, StringToken(key), true);
    }
    KRIntrusivePointer<KRPropertyMap> up(new KRPropertyMap());
    KRPropertyMap::SetBool(*up, StringToken("PeekUp"), true);
    PerceptionInfo& first = Perceive(13, 4, 0, 0, all.Get());
    // The list has a fixed order of its own, which is not the order in which the keys were written
    // above.
    EXPECT_EQ(set.GetPeekList(), (std::vector<int32_t>{2, 4, 1, 3}));
    PerceptionInfo& second = Perceive(13, -4, 0, 0, up.Get());
    EXPECT_EQ(set.GetPeekList(), (std::vector<int32_t>{1}));
    // The draw takes the index modulo the list length. The shared list now has one entry, so 3 % 1
    // = 0 picks the 1 for both points. Had the first point kept its own four entries, index 3
    // would have given it 3.
    random.index = 3;
    Geometry(first);
    Geometry(second);
    EXPECT_EQ(first.peekDirection, 1);
    EXPECT_EQ(second.peekDirection, 1);
}

TEST_F(PerceptionSetTest, ATypeOutOfRangeBecomesNone) {
    // Has to exist before the checks, since it catches reports only while installed. The valid 12
    // adds no line and the two bad types add one each.
    PerceptionReports reports;
    EXPECT_EQ(PerceptionSet::CheckedType(12), 12);
    EXPECT_EQ(PerceptionSet::CheckedType(32), 31);
    EXPECT_EQ(PerceptionSet::CheckedType(-1), 31);
    EXPECT_EQ(reports.lines.size(), 2u);
}

// Steps that need the entity do nothing once it is gone.
TEST_F(PerceptionSetTest, AGoneEntityLeavesTheRecordAlone) {
    PerceptionInfo record;
    {
        // The block holds the only owning pointer, so the entity is destroyed at its end while the
        // record keeps a handle to it.
        KRIntrusivePointer<Entity> gone = MakeEntity("Gone", 70, 1, 0, 0);
        set.InitRecord(record, EntityHandle(gone.Get(), nullptr));
    }
    set.UpdateTimers(record, 1.0f);
    Geometry(record);
    // The age would be 1 and the distance 1 if either step had gone on; both still hold their
    // starting values.
    EXPECT_EQ(record.Age, 0.0f);
    EXPECT_EQ(record.distance, FLT_MAX);
}

} // namespace
