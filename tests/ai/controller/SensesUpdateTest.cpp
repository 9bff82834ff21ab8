#include "tests/ai/controller/SensesFixture.h"

#include "messages/EntityMessages.h"
#include "messages/ValueMessages.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

int32_t CountSaid(const SensesBehavior& behavior, const std::string& line) {
    return static_cast<int32_t>(std::count(behavior.said.begin(), behavior.said.end(), line));
}

// Dirt is mirrored on each crossing of 0.0055, which itself counts as clean; an animal that
// starts clean sets nothing, one that starts dirty is told at once.
TEST_F(SensesTest, DirtLevelFollowsEveryCrossingOfTheThreshold) {
    struct Case {
        std::vector<float> dirt;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {{0.0f, 0.0055f, 0.0f}, {}},
        {{0.2f, 0.2f}, {"DirtLevel 1"}},
        {{0.0f, 0.0056f, 0.0055f, 0.0056f, 0.001f},
         {"DirtLevel 1", "DirtLevel 0", "DirtLevel 1", "DirtLevel 0"}},
        {{0.0055f, 0.0055f}, {}},
    };
    Build();
    for (const Case& c : cases) {
        senses.reset();
        behavior->said.clear();
        Build();
        for (float dirt : c.dirt) {
            KRPropertyMap::SetFloat(*animal, StringToken("PctDirty"), dirt);
            Frame();
        }
        std::vector<std::string> levels;
        for (const std::string& line : behavior->said) {
            if (line.rfind("DirtLevel", 0) == 0) {
                levels.push_back(line);
            }
        }
        EXPECT_EQ(levels, c.said) << "from " << c.dirt.front();
    }
    // Without "PctDirty" the step is skipped.
    animal->Remove(StringToken("PctDirty"));
    behavior->said.clear();
    Frame();
    EXPECT_TRUE(behavior->said.empty());
}

// Washing runs every two seconds in water: 4.1 s give two messages; out of water the timer
// waits at 2 s; a negative amount adds dirt instead.
TEST_F(SensesTest, WaterWashesEveryTwoSeconds) {
    KRPropertyMap::SetInt(*table, StringToken("cleanAmountWhileInWater"), 5);
    Build();
    SensesHeard subtract(&messages, MsgType::SubtractFromEntityDirtLevel,
                         static_cast<int32_t>(kAnimalGuid));
    SensesHeard add(&messages, MsgType::AddToEntityDirtLevel, static_cast<int32_t>(kAnimalGuid));
    for (int i = 0; i < 100; ++i) {
        Frame(0.1f);
    }
    EXPECT_EQ(subtract.count, 0);
    SetShared("InWater", true);
    for (int i = 0; i < 41; ++i) {
        Frame(0.1f);
    }
    EXPECT_EQ(subtract.count, 2);
    SetShared("InWater", false);
    Frame(0.1f);
    SetShared("InWater", true);
    for (int i = 0; i < 19; ++i) {
        Frame(0.1f);
    }
    EXPECT_EQ(subtract.count, 2) << "leaving the water starts the two seconds again";
    EXPECT_EQ(add.count, 0);

    senses.reset();
    KRPropertyMap::SetInt(*table, StringToken("cleanAmountWhileInWater"), -3);
    Build();
    for (int i = 0; i < 21; ++i) {
        Frame(0.1f);
    }
    EXPECT_EQ(add.count, 1);

    // The lowest int dirties by the highest: its negation is no int.
    class Amount final : public KRUListener {
    public:
        explicit Amount(KRMessageManager* bus) : KRUListener(bus) {
            bus->SubscribeTarget(static_cast<int32_t>(kAnimalGuid), MsgType::AddToEntityDirtLevel,
                                 this);
        }
        void OnMessage(KRMessage* message) override {
            if (const auto* amount = dynamic_cast<IntMessage*>(message)) {
                amounts.push_back(amount->GetValue());
            }
        }
        std::vector<int32_t> amounts;
    } amounts(&messages);
    senses.reset();
    KRPropertyMap::SetInt(*table, StringToken("cleanAmountWhileInWater"),
                          std::numeric_limits<int32_t>::min());
    Build();
    for (int i = 0; i < 21; ++i) {
        Frame(0.1f);
    }
    EXPECT_EQ(amounts.amounts, std::vector<int32_t>{std::numeric_limits<int32_t>::max()});
}

// A started fall becomes "Falling" on "Sliding" or a drop beyond the fall distance, never in
// transition or water; "EndFall" lands, also without a start.
TEST_F(SensesTest, FallsAreRaisedOnceAndNeverInTransitionOrWater) {
    KRPropertyMap::SetFloat(*table, StringToken("distanceYRequiredForFall"), 1.0f);
    Build();
    KRMessage start(MsgType::StartFall);
    KRMessage end(MsgType::EndFall);
    auto falls = [&] { return std::count(attention.events.begin(), attention.events.end(), 43); };

    animal->SetPosition(0, 5, 0);
    SendAnimal(start);
    animal->SetPosition(0, 4.5f, 0);
    Frame();
    EXPECT_EQ(falls(), 0);
    KRPropertyMap::SetBool(*table, StringToken("Sliding"), true);
    Frame();
    EXPECT_EQ(falls(), 1);
    EXPECT_TRUE(Shared("Falling"));
    Frame();
    EXPECT_EQ(falls(), 1);
    SendAnimal(end);
    EXPECT_FALSE(Shared("Falling"));
    EXPECT_EQ(attention.events.back(), 44);
    KRPropertyMap::SetBool(*table, StringToken("Sliding"), false);

    // A drop beyond the distance.
    animal->SetPosition(0, 5, 0);
    SendAnimal(start);
    animal->SetPosition(0, 3.9f, 0);
    Frame();
    EXPECT_EQ(falls(), 2);
    SendAnimal(end);

    // In transition or in water nothing, unless the flag clears before the end.
    int64_t expected = 2;
    for (const char* blocker : {"InTransition", "InWater"}) {
        animal->SetPosition(0, 5, 0);
        SendAnimal(start);
        SetShared(blocker, true);
        animal->SetPosition(0, 1, 0);
        Frame();
        Frame();
        EXPECT_EQ(falls(), expected) << blocker;
        SetShared(blocker, false);
        Frame();
        EXPECT_EQ(falls(), ++expected) << blocker;
        SendAnimal(end);
    }

    // "EndFall" without a start still lands.
    attention.events.clear();
    SendAnimal(end);
    EXPECT_EQ(attention.events, (std::vector<int32_t>{44}));
}

// The camera proxy follows the eye every frame and is the current camera record; the
// exhibit countdown raises event 39 once after "SettingActivated".
TEST_F(SensesTest, CameraProxyAndExhibitEntry) {
    Build();
    Frame();
    PerceptionInfo* camera29 = Slots()->Find(29);
    ASSERT_NE(camera29, nullptr);
    Entity* proxy = camera29->entity.Get();
    ASSERT_NE(proxy, nullptr);
    EXPECT_STREQ(proxy->GetName().CStr(), "ActiveCameraProxy");
    camera.eye = Vector3(4, 3, 2);
    Frame();
    float x = 0;
    float y = 0;
    float z = 0;
    proxy->GetPosition(x, y, z);
    EXPECT_FLOAT_EQ(x, 4.0f);
    EXPECT_FLOAT_EQ(y, 3.0f);
    EXPECT_FLOAT_EQ(z, 2.0f);

    KRMessage activated(MsgType::SettingActivated);
    SendAll(activated);
    EXPECT_TRUE(Senses().IsSettingActive());
    for (int i = 0; i < 9; ++i) {
        Frame(0.1f);
    }
    EXPECT_EQ(std::count(attention.events.begin(), attention.events.end(), 39), 0);
    Frame(0.11f);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(std::count(attention.events.begin(), attention.events.end(), 39), 1);
}

// Cursor changes raise 3 to 6 on the next frame, and "CursorOver" is mirrored in the table.
TEST_F(SensesTest, CursorChangesRaiseTheirEventsNextFrame) {
    Build();
    Entity* cursor = Add("Cursor", 40, {9});
    Entity* toy = Add("Toy", 41, {6}, false);
    Slots()->Set(9, Senses().FindPerceptionInfo(cursor->GetGUID()));
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetBool(*payload, StringToken("CursorOver"), true);
    KRPropertyMap::SetBool(*payload, StringToken("ButtonIsDown"), true);
    KRPropertyMap::SetInt(*payload, StringToken("PlayerID"), 0);
    KRPropertyMapMessage over(MsgType::CursorIsOverEntity, payload.Get());
    SendAnimal(over);
    EXPECT_EQ(CountSaid(*behavior, "CursorOver"), 1);
    EXPECT_TRUE(attention.events.empty());
    Frame();
    EXPECT_EQ(attention.events, (std::vector<int32_t>{3}));
    EXPECT_TRUE(Shared("CursorOver"));

    // The attention controller keeps slot 9 too; the press is about this cursor.
    Slots()->Set(9, Senses().FindPerceptionInfo(cursor->GetGUID()));
    KRPropertyMap::SetBool(*payload, StringToken("ButtonIsDown"), false);
    SendAnimal(over);
    EXPECT_FALSE(Senses().FindPerceptionInfo(cursor->GetGUID())->CursorOver);
    Frame();
    EXPECT_EQ(attention.events.back(), 6);

    // With a toy in hand: event 17 at once, then 4 the next frame.
    KRPropertyMap::SetBool(*payload, StringToken("ButtonIsDown"), true);
    KRPropertyMap::SetInt(*payload, StringToken("EntityInHandGUID"), 41);
    SendAnimal(over);
    EXPECT_EQ(attention.events.back(), 17);
    EXPECT_TRUE(Senses().FindPerceptionInfo(toy->GetGUID())->CursorOver);
    Frame();
    EXPECT_EQ(attention.events.back(), 4);
}

} // namespace
