/*
 * Tests the manager that answers taps on the world and newly built entities by moving one of two
 * spawned proxy entities and sending a message that names the one moved. A test activates the
 * setting, which spawns the proxies, sends a message on the bus, then reads the recorded answer
 * and the proxy's world matrix. Activation has to come first, since a tap sent before it places
 * nothing. The event history that counts stamps within a time window is also tested by itself.
 */
#include "AIWorldDoubles.h"

#include "ai/TapLocationManager.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/RandomGenerator.h"
#include "messages/AnimalMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/rules/SpawnedEntityRecord.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The position goes into row 3, columns 0 to 2, the cells that the tests read back from a proxy's
// world matrix.
Matrix44 At(float x, float y, float z) {
    Matrix44 transform;
    transform.At(3, 0) = x;
    transform.At(3, 1) = y;
    transform.At(3, 2) = z;
    return transform;
}

// The points the test gives a tapped entity.
class TestTapPoints final : public ITapAttachmentPoints {
public:
    // Gives the same points whichever entity is asked about, and adds to out without clearing it.
    void Collect(Entity&, std::vector<TapAttachmentPoint>& out) override {
        out.insert(out.end(), points.begin(), points.end());
    }
    // A point at x listing the perception types.
    void Add(float x, std::initializer_list<int32_t> types) {
        KRIntrusivePointer<KRPropertyMap> properties(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        // A type given twice makes two entries in the list, which the test of the choice among
        // points uses to give one point more weight.
        for (const int32_t type : types) {
            KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
            KRPropertyMap::SetInt(*entry, StringToken("PerceptionInfoType"), type);
            list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(entry.Get())));
        }
        KRPropertyMap::SetObject(*properties, StringToken("PerceptionInfoTypeList"), list.Get());
        points.push_back(TapAttachmentPoint{
            At(x, 0.0f, 0.0f), KRIntrusivePointer<IKRPropertyContainer>(properties.Get())});
    }
    std::vector<TapAttachmentPoint> points;
};

class TapLocation : public ::testing::Test {
protected:
    TapLocation() {
        TapLocationManager::Services services;
        services.messages = &bus;
        services.entities = &world;
        services.clock = &clock;
        services.random = &random;
        services.points = &points;
        manager = std::make_unique<TapLocationManager>(services);
    }

    void Activate() {
        KRMessage activated(MsgType::SettingActivated);
        bus.Send(&activated);
    }
    // A "WorldWasTapped" as data makes it, at the spot.
    KRIntrusivePointer<KRPropertyMap> Tap(float x) {
        // Each tap has z = 1 and no "SwipeMagnitude", "GUID" or "AnimalClick"; a test adds those
        // it needs before sending.
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetTransform(*payload, StringToken("ClickTransform"), At(x, 0.0f, 1.0f));
        return payload;
    }
    void Send(int32_t type, KRPropertyMap* payload) {
        KRPropertyMapMessage message(type, payload);
        bus.Send(&message);
    }
    // Needs at least one message heard, since back() on an empty vector is undefined, so callers
    // assert that first. The cast holds because the recorder subscribes to this one message type.
    const WorldTouchedMessage& Last() {
        return static_cast<const WorldTouchedMessage&>(*touched.heard.back());
    }
    // Looked up anew on each call, so the result is null once the setting has dropped the entity
    // or the proxy has released its record.
    Entity* Tapped() { return manager->GetTappedProxy().Get(world); }
    Entity* Bashed() { return manager->GetBashedProxy().Get(world); }

    // Declared first because the entities and the recorder take its address as they are
    // constructed. Members are destroyed in reverse order, so the bus outlives its users.
    KRMessageManager bus;
    AITestEntities world{&bus};
    AITestClock clock;
    RandomGenerator random;
    TestTapPoints points;
    AITestRecorder touched{&bus, MsgType::WorldWasTouched};
    // Declared last so that it is destroyed first, while the bus, entities, clock and points it
    // was given as bare pointers still exist.
    std::unique_ptr<TapLocationManager> manager;
};

TEST_F(TapLocation, NothingIsPlacedBeforeTheSettingIsActive) {
    Send(MsgType::WorldWasTapped, Tap(1.0f).Get());
    EXPECT_TRUE(touched.heard.empty());
    EXPECT_EQ(world.spawns, 0);
    Activate();
    // One spawn for each of the two proxies.
    ASSERT_EQ(world.spawns, 2);
    ASSERT_NE(Tapped(), nullptr);
    ASSERT_NE(Bashed(), nullptr);
    EXPECT_EQ(Tapped()->GetName(), StringToken("TappedLocationProxy"));
    ASSERT_TRUE(world.requests[1]->GetValueOrDefault<KRUnicodeString>(StringToken("Description"),
                                                                      nullptr) != nullptr);
    // A second activation spawns only what the setting removed.
    world.Forget(Bashed());
    Activate();
    // Three spawns, not four: the tapped proxy was still there and is kept.
    EXPECT_EQ(world.spawns, 3);
    EXPECT_NE(Bashed(), nullptr);
}

TEST_F(TapLocation, TheSwipeDecidesWhichProxyMoves) {
    Activate();
    // The limit belongs to the bash: 150.0 moves the bashed proxy, while 149.9 or no swipe at all
    // moves the tapped one.
    const struct {
        bool hasSwipe;
        float swipe;
        bool bashed;
    } rows[] = {{true, 150.0f, true}, {true, 149.9f, false}, {false, 0.0f, false}};
    // Grows by one each row, so a proxy still standing where an earlier row put it can't pass the
    // position check.
    float x = 1.0f;
    for (const auto& row : rows) {
        KRIntrusivePointer<KRPropertyMap> tap = Tap(x);
        if (row.hasSwipe) {
            KRPropertyMap::SetFloat(*tap, StringToken("SwipeMagnitude"), row.swipe);
        }
        KRPropertyMap::SetStringToken(*tap, StringToken("DescriptionName"), StringToken("Ball"));
        Send(MsgType::WorldWasTapped, tap.Get());
        Entity* moved = row.bashed ? Bashed() : Tapped();
        ASSERT_FALSE(touched.heard.empty());
        EXPECT_EQ(static_cast<uint32_t>(Last().GetGUID()), moved->GetGUID()) << row.swipe;
        EXPECT_FLOAT_EQ(moved->GetWorldMatrix().At(3, 0), x);
        EXPECT_FLOAT_EQ(moved->GetWorldMatrix().At(3, 2), 1.0f);
        // The tag is the unicode string that the reactions copy into what they track.
        const KRUnicodeString* tag =
            moved->GetValueOrDefault<KRUnicodeString>(StringToken("AssociatedEntityType"), nullptr);
        ASSERT_NE(tag, nullptr) << row.swipe;
        EXPECT_EQ(std::u16string(tag->CStr()), u"Ball") << row.swipe;
        x += 1.0f;
    }
    // A click on an animal is no tap of the world.
    KRIntrusivePointer<KRPropertyMap> click = Tap(9.0f);
    KRPropertyMap::SetBool(*click, StringToken("AnimalClick"), true);
    const size_t before = touched.heard.size();
    Send(MsgType::WorldWasTapped, click.Get());
    EXPECT_EQ(touched.heard.size(), before);
    // Without its transform a tap names no spot.
    Send(MsgType::WorldWasTapped, KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap()).Get());
    EXPECT_EQ(touched.heard.size(), before);
}

TEST_F(TapLocation, TheCountIsOfThePlacementsOfTheLastTwoSeconds) {
    Activate();
    const struct {
        uint32_t at;
        int32_t count;
    } rows[] = {{1000, 1}, {1500, 2}, {2000, 3}, {4500, 1}, {4500 + 2000, 2}, {4500 + 2001, 2}};
    // Each count includes the tap just sent, and an age of exactly 2000 ms still counts. At 4500
    // the earlier taps are 2500 ms old or more, leaving 1. At 6500 the tap of 4500 is just 2000
    // old, giving 2. At 6501 it is 2001 old and drops out, leaving those of 6500 and 6501.
    for (const auto& row : rows) {
        clock.SetMilliseconds(row.at);
        Send(MsgType::WorldWasTapped, Tap(0.0f).Get());
        ASSERT_FALSE(touched.heard.empty());
        EXPECT_EQ(Last().GetRecentTapCount(), row.count) << row.at;
    }
}

TEST(TimedEventHistory, KeepsAtMostAWindowOfStampsAcrossTheClocksWrap) {
    AITestClock clock;
    TimedEventHistory history(&clock, 10000);
    for (uint32_t at = 0; at < 60000; at += 500) {
        clock.SetMilliseconds(at);
        history.Record();
    }
    // Of the 120 stamps recorded, those from 50000 to 59500 stay, which is 20; the one at 49500,
    // exactly 10000 old, is gone. The shorter count includes its edge: 57500 to 59500 in steps of
    // 500 makes 5.
    EXPECT_EQ(history.GetSize(), 20u);
    EXPECT_EQ(history.CountWithin(2000), 5);
    // Just before and after the 32-bit clock wraps.
    TimedEventHistory wrapping(&clock, 10000);
    // From 0xFFFFFF00 the clock wraps after 256 ms, and 0x100 is 256 more, so the stamps are 512
    // ms apart in unsigned arithmetic. Comparing the raw values would put the first stamp far in
    // the future.
    clock.SetMilliseconds(0xFFFFFF00u);
    wrapping.Record();
    clock.SetMilliseconds(0x100u);
    wrapping.Record();
    EXPECT_EQ(wrapping.CountWithin(2000), 2);
}

TEST_F(TapLocation, ATappedEntityChoosesAmongItsMatchingPoints) {
    Activate();
    Entity* tree = world.Add("Tree", 77);
    KRPropertyMap::SetInt(*tree, StringToken("TapTranslationType"), 4);
    // The tree's type is 4, which the first point lists twice, the second once and the third not
    // at all. The weights are therefore 2, 1 and 0, so of 3000 taps about 2000 land at 10 and 1000
    // at 20.
    points.Add(10.0f, {4, 4});
    points.Add(20.0f, {4, 2});
    points.Add(30.0f, {2});
    // A fixed seed makes the draws repeat from run to run, so the ratio checked below doesn't hang
    // on chance.
    RandomGenerator::Seed(1234);
    std::map<int32_t, int32_t> chosen;
    // The tap's own spot is at -1, away from all the points, so falling back to it can't be
    // mistaken for a choice.
    KRIntrusivePointer<KRPropertyMap> tap = Tap(-1.0f);
    KRPropertyMap::SetUnsignedIntValue(*tap, StringToken("GUID"), 77);
    for (int32_t i = 0; i < 3000; ++i) {
        Send(MsgType::WorldWasTapped, tap.Get());
        ++chosen[static_cast<int32_t>(Tapped()->GetWorldMatrix().At(3, 0))];
    }
    // Two keys mean that neither the point at 30 nor the tap's own spot was ever used.
    EXPECT_EQ(chosen.size(), 2u);
    EXPECT_NEAR(static_cast<double>(chosen[10]) / chosen[20], 2.0, 0.25);

    // No matching point, or the type that names none: the tap's own spot.
    KRPropertyMap::SetInt(*tree, StringToken("TapTranslationType"), 9);
    Send(MsgType::WorldWasTapped, tap.Get());
    EXPECT_FLOAT_EQ(Tapped()->GetWorldMatrix().At(3, 0), -1.0f);
    // An entity that is not to be investigated places nothing.
    KRPropertyMap::SetBool(*tree, StringToken("InvestigationOnTap"), false);
    const size_t before = touched.heard.size();
    Send(MsgType::WorldWasTapped, tap.Get());
    EXPECT_EQ(touched.heard.size(), before);
}

TEST_F(TapLocation, OnlyBuiltEntitiesThePlayerCanUseArePlaced) {
    Activate();
    const struct {
        const char* interaction;
        bool disabled;
        bool placed;
    } rows[] = {{"general", false, true},
                {"general", true, false},
                {"feed", false, false},
                {nullptr, false, false}};
    float x = 1.0f;
    for (const auto& row : rows) {
        // GUIDs run from 901 to 904, clear of the proxies' 5000 and 5001.
        Entity* built = world.Add("Built", 900 + static_cast<uint32_t>(x));
        if (row.interaction != nullptr) {
            KRIntrusivePointer<InteractionResponseList> list(new InteractionResponseList());
            list->Add(StringToken(row.interaction), nullptr);
            built->Set(StringToken("Interactable"),
                       KRPropertyValueRef::Make(new InteractablePropertyValue(list.Get())));
        }
        KRPropertyMap::SetBool(*built, StringToken("InteractionDisabled"), row.disabled);
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        // A built entity is named by handle and its spot stands under "Transform", where a tap
        // uses "GUID" and "ClickTransform".
        KRPropertyMap::SetEntityHandle(*payload, StringToken("EntityHandle"),
                                       world.HandleOf(built));
        KRPropertyMap::SetTransform(*payload, StringToken("Transform"), At(x, 0.0f, 0.0f));
        const size_t before = touched.heard.size();
        Send(MsgType::EntityBuilt, payload.Get());
        EXPECT_EQ(touched.heard.size() - before, row.placed ? 1u : 0u) << x;
        if (row.placed) {
            EXPECT_FLOAT_EQ(Tapped()->GetWorldMatrix().At(3, 0), x);
        }
        x += 1.0f;
    }
}

TEST_F(TapLocation, AProxyTheSettingRemovedIsNotPlacedUntilTheNextActivation) {
    Activate();
    world.Forget(Tapped());
    Send(MsgType::WorldWasTapped, Tap(1.0f).Get());
    EXPECT_TRUE(touched.heard.empty());
    Activate();
    Send(MsgType::WorldWasTapped, Tap(1.0f).Get());
    // One message, from the second tap: the first was dropped, not held back until the proxy
    // returned.
    EXPECT_EQ(touched.heard.size(), 1u);
}

// The proxies are spawned entity records: each record keeps its entity and its "Name" and
// "Description", and releasing the records (the manager's end) leaves the entities in place.
TEST_F(TapLocation, EachProxyIsASpawnedEntityRecordThatLeavesItsEntityOnRelease) {
    Activate();
    const SpawnedEntityRecord* record = manager->GetTappedProxy().GetRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetEntity(), Tapped());
    const StringToken* name =
        KRPropertyMap::FindValue<StringToken>(*record->GetProperties(), StringToken("Name"));
    const StringToken* description =
        KRPropertyMap::FindValue<StringToken>(*record->GetProperties(), StringToken("Description"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(*name, StringToken("TappedLocationProxy"));
    EXPECT_EQ(*description,
              StringToken("Objects/TappedLocationProxy/Data/TappedLocationProxy.dsc"));

    // Taken before the release, because afterwards the proxy no longer leads to its entity. The
    // world's list still holds it, so the pointer stays valid.
    Entity* tapped = Tapped();
    manager->GetTappedProxy().Release();
    EXPECT_EQ(manager->GetTappedProxy().GetRecord(), nullptr);
    EXPECT_EQ(Tapped(), nullptr);
    EXPECT_EQ(world.FindByGUID(tapped->GetGUID()), tapped);
    // Destroying the manager ends the bashed proxy's record too, yet both entities remain in the
    // world.
    manager.reset();
    EXPECT_EQ(world.entities.size(), 2u);
}

} // namespace
