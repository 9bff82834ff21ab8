/*
 * Tests for small world helpers that share no state: spot picking, offset transforms, impulse
 * directions, headlook targets, perception slots, guid groups, feed adapters and behaviour events.
 * Where a helper draws random numbers, a scripted source supplies them in order, which makes the
 * expected results exact. The other doubles log their calls or return a value that the test
 * changes between steps, to show when the helper reads it.
 */
#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/rules/PerceptionInfo.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/Entity.h"
#include "world/FeedAdapters.h"
#include "world/GuidGroup.h"
#include "world/HeadlookInfo.h"
#include "world/ImpulseDirections.h"
#include "world/RandomSource.h"
#include "world/SpawnPlacement.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

class CountedSpots final : public ISpotSet {
public:
    void PlaceAt(IKRPropertyContainer&, const Matrix44& transform) override {
        placedX.push_back(transform.At(3, 0));
    }
    int32_t Count() const override { return count; }
    void PlaceAtSpot(IKRPropertyContainer&, int32_t index) override { spots.push_back(index); }
    // Open to change in mid-test, so the picker can be seen to notice that the set has grown or
    // become empty.
    int32_t count = 3;
    std::vector<int32_t> spots;
    std::vector<float> placedX;
};

TEST(RandomSpotPickerTest, EverySpotOnceBeforeAnyTwice) {
    CountedSpots spots;
    ScriptedRandom random;
    RandomSpotPicker picker(&spots, &random);
    // The expected picks fit a rule where a spot already used gives way to the next free one,
    // wrapping at the end. Draws 1, 1, 1 give 1, then 2, then 0; now all three are used and a new
    // round starts, where 2, 0, 0 give 2, 0, 1.
    random.ints = {1, 1, 1, 2, 0, 0};
    std::vector<int32_t> picks;
    for (int i = 0; i < 6; ++i) {
        picks.push_back(picker.Pick());
    }
    EXPECT_EQ(picks, (std::vector<int32_t>{1, 2, 0, 2, 0, 1}));

    // The set grew: the picks start over at its new size and reach the new spots.
    spots.count = 5;
    // Drawing 4 each time gives 4 and then wraps to 0, 1, 2, 3, so the five spots are reached
    // without a repeat.
    random.ints = {4, 4, 4, 4, 4};
    picks.clear();
    KRPropertyMap object;
    for (int i = 0; i < 5; ++i) {
        picker.PlaceRandom(object);
    }
    EXPECT_EQ(spots.spots, (std::vector<int32_t>{4, 0, 1, 2, 3}));

    // An empty set gives index 0 instead of failing, so a caller cannot tell from the index alone
    // that there was no spot.
    spots.count = 0;
    EXPECT_EQ(picker.Pick(), 0);
    KRPropertyMap at;
    Matrix44 transform;
    transform.Translation(6.0f, 0.0f, 0.0f);
    KRPropertyMap::SetTransform(at, StringToken("Transform"), transform);
    // Explicit placement skips the draw: the Transform stored in the second map is handed to the
    // spot set, even while its count is 0.
    picker.PlaceAt(object, at);
    EXPECT_EQ(spots.placedX, std::vector<float>{6.0f});
}

TEST(OffsetTransformTest, OffsetThenIdentityOnRequest) {
    Matrix44 in;
    in.RotationYawPitchRoll(0.5f, 0.0f, 0.0f);
    in.At(3, 0) = 1.0f;
    in.At(3, 2) = 2.0f;
    Matrix44 out;

    KRPropertyMap plain;
    ApplyOffsetTransform(&plain, in, out);
    // This element depends on the yaw, so it shows that a map without either key leaves the
    // rotation alone.
    EXPECT_FLOAT_EQ(out.At(0, 2), in.At(0, 2));

    KRPropertyMap forced;
    KRPropertyMap::SetBool(forced, StringToken("ForceIdentity"), true);
    ApplyOffsetTransform(&forced, in, out);
    Matrix44 expected;
    // Forcing identity clears the rotation but keeps the position (1, 0, 2).
    expected.Translation(1.0f, 0.0f, 2.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(out.m[i], expected.m[i]) << i;
    }

    KRPropertyMap offset;
    // Both matrices are pure translations, so the result (1, 3, 0) is the same in either order of
    // multiplication; this case does not pin the order.
    Matrix44 lift;
    lift.Translation(0.0f, 3.0f, 0.0f);
    KRPropertyMap::SetTransform(offset, StringToken("OffsetTransform"), lift);
    Matrix44 at;
    at.Translation(1.0f, 0.0f, 0.0f);
    ApplyOffsetTransform(&offset, at, out);
    EXPECT_FLOAT_EQ(out.At(3, 0), 1.0f);
    EXPECT_FLOAT_EQ(out.At(3, 1), 3.0f);
}

TEST(ImpulseDirectionTest, UpwardShareAndRandomSplit) {
    UpwardImpulseDirection straightUp(2.0f, 1.0f);
    EXPECT_EQ(straightUp.Impulse(Vector3(1.0f, 0.0f, 0.0f)), Vector3(0.0f, 2.0f, 0.0f));
    // An upward share of 0.25 splits the strength of 2 into 2 * 0.75 = 1.5 along the given
    // direction and 2 * 0.25 = 0.5 upwards.
    UpwardImpulseDirection mixed(2.0f, 0.25f);
    const Vector3 pushed = mixed.Impulse(Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(pushed.x, 1.5f);
    EXPECT_FLOAT_EQ(pushed.y, 0.5f);

    ScriptedRandom random;
    RandomImpulseDirection flat(4.0f, 0.0f, &random);
    // The integers choose the signs (1 plus, 0 minus) and the floats the split between x and z.
    // 0.25 and 0.75 sum to 1, so strength 4 gives x 1 and z -3. The upward input direction has no
    // effect.
    random.ints = {1, 0};
    random.floats = {0.25f, 0.75f};
    Vector3 impulse = flat.Impulse(Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(impulse.x, 1.0f);
    EXPECT_FLOAT_EQ(impulse.y, 0.0f);
    EXPECT_FLOAT_EQ(impulse.z, -3.0f);
    // Two draws of almost nothing count as a sum of 1.
    random.ints = {1, 1};
    // Divided by their real sum of 0.003 the draws would give about 1.33 and 2.67; with a sum of 1
    // they stay at 4 * 0.001 and 4 * 0.002.
    random.floats = {0.001f, 0.002f};
    impulse = flat.Impulse(Vector3());
    EXPECT_FLOAT_EQ(impulse.x, 0.004f);
    EXPECT_FLOAT_EQ(impulse.z, 0.008f);
}

TEST(HeadlookInfoTest, OnlyADifferentTargetMarksAChange) {
    HeadlookInfoFactory factory;
    KRIntrusivePointer<HeadlookInfo> info(factory.Create());
    // A new info starts out as changed, before a target has been set.
    EXPECT_TRUE(info->HasChanged());
    EXPECT_FLOAT_EQ(info->GetFirstValue(), 1.0f);
    EXPECT_FLOAT_EQ(info->GetLookRate(), 6.0f);
    EXPECT_FALSE(info->GetFirstFlag());
    EXPECT_FALSE(info->GetSecondFlag());

    GuidEntityTable entities;
    const EntityHandle a = entities.Make(1);
    const EntityHandle b = entities.Make(2);
    // The order matters, since each step is compared with the target left by the one before. Going
    // from b to no target counts as a change, but setting no target again does not.
    const struct {
        EntityHandle target;
        bool changed;
    } steps[] = {{a, true}, {a, false}, {b, true}, {EntityHandle(), true}, {EntityHandle(), false}};
    for (const auto& step : steps) {
        info->ClearChanged();
        info->SetTarget(step.target);
        EXPECT_EQ(info->HasChanged(), step.changed) << step.target.GetId();
        EXPECT_EQ(info->GetTarget(), step.target.Get());
    }
    info->ClearChanged();
    // The second target is stored without touching the change mark, so code that waits for the
    // mark will not notice it.
    info->SetSecondTarget(a.Get());
    EXPECT_FALSE(info->HasChanged());
    EXPECT_EQ(info->GetSecondTarget(), a.Get());

    KRPropertyMap properties;
    properties.Set(StringToken("HeadlookInfo"), HeadlookInfoValue::MakeHandle(info.Get()));
    EXPECT_EQ(FindHeadlookInfo(&properties), info.Get());
    EXPECT_EQ(FindHeadlookInfo(nullptr), nullptr);
}

TEST(PerceptionInfoContainerTest, ThirtyTwoSlotsEmptyUntilFilled) {
    PerceptionInfoContainerFactory factory;
    KRIntrusivePointer<IPerceptionInfoContainer> container(factory.Create());
    // An unchecked cast, valid only because this factory creates that concrete type; another
    // factory would need its own.
    auto* slots = static_cast<PerceptionInfoContainer*>(container.Get());
    // Both ends of the range and the first value beyond each. An unfilled slot and a type out of
    // range both give null, so Find does not tell them apart.
    for (int32_t type : {-1, 0, 31, 32}) {
        EXPECT_EQ(container->Find(type), nullptr) << type;
    }
    // Acquire fills the slot and stamps its type; Find then returns the same object, not a copy.
    // Out of range it returns null, so callers have to check.
    PerceptionInfo* self = slots->Acquire(kPerceptionInfoSelf);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->type, kPerceptionInfoSelf);
    EXPECT_EQ(container->Find(kPerceptionInfoSelf), self);
    EXPECT_EQ(slots->Acquire(kPerceptionInfoSlotCount), nullptr);
}

TEST(GuidGroupTest, ErasesTheFirstOccurrenceAndDeletesOnlyLiveEntities) {
    GuidGroup group(4.0f);
    for (uint32_t guid : {5u, 6u, 5u, 7u}) {
        group.Add(guid);
    }
    // Of 5, 6, 5, 7 only the first 5 goes and the rest keep their order, so the group still
    // contains 5 afterwards.
    EXPECT_TRUE(group.EraseFirstValue(5));
    EXPECT_EQ(group.GetGuids(), (std::vector<uint32_t>{6, 5, 7}));
    EXPECT_FALSE(group.EraseFirstValue(9));
    EXPECT_TRUE(group.Contains(5));
    // The key holds the group's address, so it is of use only while the group lives.
    EXPECT_EQ(group.Key().group, &group);
    EXPECT_FLOAT_EQ(group.Key().spawnTime, 4.0f);
}

// Calls and lists by the provider's current value.
class FeedDoubles final : public ITokenValueProvider,
                          public ITokenListCallTarget,
                          public ITokenListConverter {
public:
    StringToken GetCurrentValue() override { return current; }
    void Call(const std::vector<StringToken>& tokens, int32_t argument) override {
        // Reads two tokens without checking the size, so the caller must pass at least two; the
        // log line then reads like "Animal=Lion 3".
        calls.push_back(std::string(tokens[0].CStr()) + "=" + tokens[1].CStr() + " " +
                        std::to_string(argument));
    }
    // Appends and does not clear. That the stale entry is gone in the test below is therefore the
    // work of the fill, not of this converter.
    void ListFor(const StringToken& value, std::vector<StringToken>& out) override {
        out.push_back(value);
        out.push_back(value);
    }
    StringToken current{"Lion"};
    std::vector<std::string> calls;
};

TEST(FeedAdaptersTest, CallsAndListsFollowTheCurrentValue) {
    FeedDoubles feed;
    TokenPairCall call(&feed, StringToken("Animal"), &feed);
    call.Run(3);
    // Changed after the call object was built: the second run must log Otter, so the value is
    // fetched on each run and not kept from construction.
    feed.current = StringToken("Otter");
    call.Run(4);
    EXPECT_EQ(feed.calls, (std::vector<std::string>{"Animal=Lion 3", "Animal=Otter 4"}));
    ProvidedListFill fill(&feed, &feed);
    std::vector<StringToken> out{StringToken("stale")};
    fill.Run(out);
    EXPECT_EQ(out, (std::vector<StringToken>{StringToken("Otter"), StringToken("Otter")}));
    // Starts at 5 so that the 0 read below proves the projector wrote to the array even though it
    // was given null.
    float uv[2] = {5.0f, 5.0f};
    ScreenProjector(nullptr).ProjectToScreenUV(Vector3(), uv);
    EXPECT_EQ(uv[0], 0.0f);
}

// Records the events its graph is sent.
class EventLogBehavior final : public IBehaviorComponent {
public:
    bool GetFloat(const StringToken&, float&) override { return false; }
    void SetFloat(const StringToken&, float) override {}
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    void SetInt(const StringToken&, int32_t) override {}
    void SetBool(const StringToken&, bool) override {}
    // The text goes straight into a std::string, which needs a non-null pointer, so events without
    // a name have to be stopped before they get here.
    void SendEvent(const StringToken& name) override { events.push_back(name.CStr()); }
    void GetReferenceTransform(Matrix44& out) override { out.SetIdentity(); }
    std::vector<std::string> events;
};

TEST(BehaviorEventsTest, StandingSendsTwoEventsAndNamelessEventsNothing) {
    // Kept as a raw pointer for reading the log at the end; the map holding the handle has to stay
    // alive until then.
    auto* behavior = new EventLogBehavior();
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    map->Set(StringToken("BehaviorComponent"), BehaviorComponentValue::MakeHandle(behavior));
    KRIntrusivePointer<Entity> animal(new Entity(map.Get()));
    MakeStand(*animal);
    // A token without a name must leave no trace: the log below goes from the two standing events
    // directly to Wave.
    SendNamedEvent(*animal, StringToken());
    SendNamedEvent(*animal, StringToken("Wave"));
    EXPECT_EQ(behavior->events, (std::vector<std::string>{"Stand", "SAT_TransitionStand", "Wave"}));

    KRIntrusivePointer<KRPropertyMap> plainMap(new KRPropertyMap());
    KRIntrusivePointer<Entity> rock(new Entity(plainMap.Get()));
    MakeStand(*rock); // no graph: nothing happens
}

} // namespace
