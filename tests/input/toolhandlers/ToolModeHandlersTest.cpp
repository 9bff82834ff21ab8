// The bubble gun and the attack handler.
#include "input/handlers/ToolModeHandlers.h"
#include "ToolHandlerDoubles.h"

#include "animation/model/ToyPhysics.h"
#include "input/PlayerInputDevice.h"
#include "input/handlers/CarryHandlers.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleDescription.h"
#include "tests/input/tools/ToolDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/Entity.h"
#include "world/controllers/EffectControllerServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Hands out one unchanging point, so the spawn place is known in advance: its y of 2 is what the
// cap test finds again in the recorded spots.
class FixedPoint final : public ICarryPointSource {
public:
    void Update() override {}
    Vector3 GetPoint() override { return {1.0f, 2.0f, 3.0f}; }
    Vector3 GetPickPoint() override { return {}; }
};

// Spawns entities from a table up to the cap, and remembers what it was made with.
class TableDrops final : public IDropTrackerMaker, public IDropTracker {
public:
    // The caller owns and may destroy what it is given, so it gets a fresh forwarder each time
    // while the counts and the entities stay here, where the test can still read them afterwards.
    std::unique_ptr<IDropTracker> Make(RandomSource*, KRPropertyVector* list, KRMessageManager*,
                                       const FrameClock*, int32_t maximum) override {
        descriptions = list;
        cap = maximum;
        ++made;
        return std::unique_ptr<IDropTracker>(new Forward(this));
    }
    Entity* SpawnAt(const Matrix44& at) override {
        // A negative cap means no limit, which fits the gun's default of -1. With a cap of 2,
        // calls pass at live 0 and 1, and the third gets null. The count is not lowered when an
        // entity goes away.
        if (cap >= 0 && live >= cap) {
            return nullptr;
        }
        ++live;
        // Row 3 of the matrix holds the translation, so column 1 is the height the bubble was
        // spawned at.
        spots.push_back(at.At(3, 1));
        // The count was raised just before, so the GUIDs run 1, 2 and so on, without repeats in
        // the table.
        return table.Make(static_cast<uint32_t>(live)).Get();
    }

    GuidEntityTable table;
    KRPropertyVector* descriptions = nullptr;
    int32_t cap = 0;
    int32_t live = 0;
    int32_t made = 0;
    std::vector<float> spots;

private:
    // Carries no state of its own. It points back at the outer object, which therefore has to
    // outlive each gun that holds one.
    class Forward final : public IDropTracker {
    public:
        explicit Forward(IDropTracker* to) : m_to(to) {}
        Entity* SpawnAt(const Matrix44& at) override { return m_to->SpawnAt(at); }

    private:
        IDropTracker* m_to;
    };
};

class BubbleGunTest : public ::testing::Test {
protected:
    // Equal minimum and maximum blocking times leave no spread, so the wait is exactly 0.25. With
    // steps of 0.1 that is more than two frames and less than three, which is the rhythm the cap
    // test counts on.
    BubbleGunTest() : settings(new KRPropertyMap()), descriptions(new KRPropertyVector()) {
        device.SetFlag0(true);
        clock.SetStep(0.1f);
        for (int i = 0; i < 2; ++i) {
            // The local pointer lets go at the end of each turn; from then on the value in the
            // vector is what keeps the map alive.
            KRIntrusivePointer<KRPropertyMap> ball(new KRPropertyMap());
            descriptions->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(ball.Get()));
        }
        // Not a map: skipped.
        descriptions->AppendValue(KRPropertyType::StringToken,
                                  MakeStringTokenValue(StringToken("Ball")));
        KRPropertyMap::SetObject(*settings, StringToken("Descriptions"), descriptions.Get());
        KRPropertyMap::SetInt(*settings, StringToken("MaxDrops"), 2);
        KRPropertyMap::SetFloat(*settings, StringToken("MinimumBlockingTime"), 0.25f);
        KRPropertyMap::SetFloat(*settings, StringToken("MaximumBlockingTime"), 0.25f);
        KRPropertyMap::SetStringToken(*settings, StringToken("SoundName"), StringToken("Pop"));
    }
    // One frame of the clock with the button as given.
    void Frame(BubbleGunHandler& gun, bool held) {
        // The absolute time moves by the same 0.1 that the constructor set as the step, so a
        // reader of either sees the same passage of time. Clock and button must be set before
        // Update, which acts on them.
        clock.SetSeconds(now += 0.1f);
        device.SetKeyDown(kInputKeyLeftMouse, held, 0);
        gun.Update();
    }

    // Guns and logs are locals of the test bodies, so they are destroyed before the bus, clock,
    // device and drops they point to.
    KRMessageManager bus;
    PlayerInputDevice device;
    ToolClock clock;
    FixedPoint point;
    TableDrops drops;
    KRIntrusivePointer<KRPropertyMap> settings;
    KRIntrusivePointer<KRPropertyVector> descriptions;
    float now = 0.0f;
};

TEST_F(BubbleGunTest, BubblesComeWhileTheButtonIsHeldUpToTheCap) {
    MessageLog heard(&bus, {MsgType::BubbleBlown, MsgType::PlayUISound});
    BubbleGunHandler gun(&device, &clock, &bus, nullptr, &point, &drops, settings.Get());
    // The cap arrives while the gun is being constructed, before Activate; the maker has already
    // been called by then.
    EXPECT_EQ(drops.cap, 2);
    for (int32_t i = 0; i < 2; ++i) {
        // Stops at 2 because the third entry is a string token and holds no map. The gun wrote its
        // group into the description maps themselves, so the check reads them back from the vector
        // it was given.
        const IKRPropertyContainer* entry = rule_description::HeldMap(descriptions->HolderAt(i));
        const KRPropertyValueRef* held = entry->Get(StringToken("CollisionGroupPtr"));
        // A missing key gives null here and fails the assertion below with the entry's index,
        // rather than being dereferenced.
        const auto* group =
            held != nullptr ? dynamic_cast<const CollisionGroupValue*>(held->GetValue()) : nullptr;
        ASSERT_NE(group, nullptr) << i;
        EXPECT_EQ(group->Get(), gun.GetCollisionGroup()) << "one group for every bubble";
    }
    gun.Activate();
    Frame(gun, false);
    EXPECT_EQ(drops.live, 0) << "nothing while the button is up";
    Frame(gun, true);
    EXPECT_EQ(drops.live, 1) << "the first comes at once";
    // The first bubble came at 0.2. These two frames are at 0.3 and 0.4, still within the 0.25
    // wait; the one after, at 0.5, is 0.3 later and lets the second out.
    Frame(gun, true);
    Frame(gun, true);
    EXPECT_EQ(drops.live, 1) << "the next after the blocking time";
    Frame(gun, true);
    EXPECT_EQ(drops.live, 2);
    EXPECT_EQ(drops.spots, (std::vector<float>{2.0f, 2.0f}));
    EXPECT_EQ(heard.Count(MsgType::BubbleBlown), 2);
    EXPECT_EQ(heard.Count(MsgType::PlayUISound), 2);
    // At the cap the timer runs on, but nothing is blown or heard.
    for (int frame = 0; frame < 10; ++frame) {
        // Ten frames are a full second, time for several more bubbles if the cap did not hold. The
        // spawner returns null, and the message counts show that a failed spawn is not announced.
        Frame(gun, true);
    }
    EXPECT_EQ(drops.live, 2);
    EXPECT_EQ(heard.Count(MsgType::BubbleBlown), 2);
    EXPECT_EQ(heard.Count(MsgType::PlayUISound), 2);
}

TEST_F(BubbleGunTest, MissingSettingsGiveTheDefaultsAndRefreshRereadsThem) {
    KRIntrusivePointer<KRPropertyMap> empty(new KRPropertyMap());
    // With no keys at all the gun still gets built: no limit on the drops and a speed of 8.
    BubbleGunHandler plain(&device, &clock, &bus, nullptr, &point, &drops, empty.Get());
    EXPECT_EQ(plain.GetMaxDrops(), -1);
    EXPECT_EQ(plain.GetSpeed(), 8.0f);

    BubbleGunHandler gun(&device, &clock, &bus, nullptr, &point, &drops, settings.Get());
    EXPECT_EQ(gun.GetSpeed(), 8.0f);
    // A setting's override writes into the map; the gun sees it at the next Refresh.
    KRPropertyMap::SetFloat(*settings, StringToken("Speed"), 3.0f);
    EXPECT_EQ(gun.GetSpeed(), 8.0f);
    // Both guns share one maker, so the count already includes their constructions; only the
    // difference across Refresh tells anything.
    const int32_t before = drops.made;
    gun.Refresh();
    EXPECT_EQ(gun.GetSpeed(), 3.0f);
    EXPECT_EQ(drops.made, before + 1) << "the spawner is made anew";
}

TEST(AttackAnimalTest, TheChainGrowsWithTheAttackersPlaceInItsSizeRange) {
    // The place in the range is (scale - min) / (max - min), with the baby or the adult limits
    // chosen by IsBabyAnimal. The count is (place + 1) * modifier + 0.5 with the fraction dropped,
    // and at least one.
    struct Case {
        float scale;
        bool baby;
        float modifier; // 0: none given
        int32_t swipes;
    };
    // The baby rows, worked through: 0.5 in the range 0.3 to 0.5 is place 1, so (1 + 1) * 1 + 0.5
    // = 2.5 gives 2. With the modifier 0.2 it is 2 * 0.2 + 0.5 = 0.9, which drops to 0 and is
    // raised to 1.
    const Case cases[] = {
        {0.8f, false, 0.0f, 1}, // bottom of the adult range: (0 + 1) * 1 + 0.5
        {1.2f, false, 0.0f, 2}, // top: (1 + 1) * 1 + 0.5
        {1.0f, false, 2.0f, 3}, // middle, doubled: 1.5 * 2 + 0.5
        {0.5f, true, 0.0f, 2},  // a baby at the top of its range
        {0.5f, true, 0.2f, 1},  // never fewer than one
    };
    for (const Case& c : cases) {
        KRPropertyMap attacker;
        KRPropertyMap::SetFloat(attacker, StringToken("AdultAnimalMinScale"), 0.8f);
        KRPropertyMap::SetFloat(attacker, StringToken("AdultAnimalMaxScale"), 1.2f);
        KRPropertyMap::SetFloat(attacker, StringToken("BabyAnimalMinScale"), 0.3f);
        KRPropertyMap::SetFloat(attacker, StringToken("BabyAnimalMaxScale"), 0.5f);
        KRPropertyMap::SetBool(attacker, StringToken("IsBabyAnimal"), c.baby);
        KRPropertyMap::SetFloat(attacker, StringToken("EntityScale"), c.scale);
        // The key is left out rather than set to zero, because a missing modifier counts as 1
        // while a zero that is present is used as it stands.
        if (c.modifier > 0.0f) {
            KRPropertyMap::SetFloat(attacker, StringToken("AttackSwipeCountModifier"), c.modifier);
        }
        EXPECT_EQ(AttackAnimalHandler::RequiredSwipes(attacker), c.swipes)
            << c.scale << (c.baby ? " baby" : " adult");
    }
    // An empty range (the defaults) counts as its bottom.
    KRPropertyMap plain;
    EXPECT_EQ(AttackAnimalHandler::RequiredSwipes(plain), 1);
}

// Description data may hold anything a float can: the count stays a count the chain can reach.
TEST(AttackAnimalTest, AnOutlandishModifierOrScaleGivesABoundedCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float modifier;
        float scale;
        int32_t swipes;
    };
    // Converting a float outside the integer's range is undefined in C++, so the bounds have to be
    // applied before the cast. NaN from either input ends as 1. The scale of 1e30 shows that a
    // place above the range is not pulled back to its top, which would give 2. The zero modifier
    // gives 1.5 * 0 + 0.5, below one and so raised to 1.
    const Case cases[] = {
        {1e10f, 1.0f, INT32_MAX - 1},
        {inf, 1.0f, INT32_MAX - 1},
        {-1e10f, 1.0f, 1},
        {-inf, 1.0f, 1},
        {nan, 1.0f, 1},
        {1.0f, nan, 1},
        {1.0f, 1e30f, INT32_MAX - 1},
        {0.0f, 1.0f, 1},
    };
    for (const Case& c : cases) {
        KRPropertyMap attacker;
        KRPropertyMap::SetFloat(attacker, StringToken("AdultAnimalMinScale"), 0.8f);
        KRPropertyMap::SetFloat(attacker, StringToken("AdultAnimalMaxScale"), 1.2f);
        KRPropertyMap::SetFloat(attacker, StringToken("EntityScale"), c.scale);
        KRPropertyMap::SetFloat(attacker, StringToken("AttackSwipeCountModifier"), c.modifier);
        EXPECT_EQ(AttackAnimalHandler::RequiredSwipes(attacker), c.swipes)
            << c.modifier << " at scale " << c.scale;
    }
}

// An animal's size and swipe modifier usually come from its description, a layer under the
// instance's own: the full-grown animal with a doubled modifier needs four swipes, not two.
TEST(AttackAnimalTest, TheAttackerIsReadThroughItsDescription) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetFloat(*description, StringToken("AdultAnimalMinScale"), 0.8f);
    KRPropertyMap::SetFloat(*description, StringToken("AdultAnimalMaxScale"), 1.2f);
    KRPropertyMap::SetFloat(*description, StringToken("EntityScale"), 1.2f);
    KRPropertyMap::SetFloat(*description, StringToken("AttackSwipeCountModifier"), 2.0f);
    KRIntrusivePointer<KRPropertyMap> own(new KRPropertyMap());
    // The own map is still empty, so each value read at first falls through to the description
    // added as parent.
    KRIntrusivePointer<LayeredPropertyMap> attacker(
        new LayeredPropertyMap(UnicodeStringToken(u"Animal"), own.Get()));
    attacker->AddParent(description.Get());
    // Top of the range with the modifier 2: (1 + 1) * 2 + 0.5 = 4.5, so 4. Once the own layer says
    // 1, the same sum is 2.5, so 2.
    EXPECT_EQ(AttackAnimalHandler::RequiredSwipes(*attacker), 4);
    // The instance's own value stands before the description's.
    KRPropertyMap::SetFloat(*own, StringToken("AttackSwipeCountModifier"), 1.0f);
    EXPECT_EQ(AttackAnimalHandler::RequiredSwipes(*attacker), 2);
}

TEST(AttackAnimalTest, SetAttackingEntityChoosesTheAttacker) {
    KRMessageManager bus;
    GuidEntityTable entities;
    PlayerInputDevice device;
    ToolClock clock;
    AttackAnimalHandler handler(&bus, &device, &clock, nullptr, nullptr);
    Entity* animal = entities.Make(4).Get();
    KRPropertyMap::SetFloat(*animal->GetPropertyMap(), StringToken("AttackSwipeCountModifier"),
                            3.0f);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetEntityHandle(*payload, StringToken("FirstEntity"),
                                   EntityHandle(animal, nullptr));
    KRPropertyMapMessage message(MsgType::SetAttackingEntity, payload.Get());
    // The checks follow at once, so the handler must have dealt with the message by the time Send
    // returns.
    bus.Send(&message);
    EXPECT_EQ(handler.GetAttacker().Get(), animal);
    // The animal has no scale range, which counts as the bottom: (0 + 1) * 3 + 0.5 = 3.5, so 3.
    EXPECT_EQ(handler.GetRequiredSwipes(), 3);
    // Gone from the world: the handler does nothing with it.
    entities.live.erase(4);
    handler.Update();
    EXPECT_EQ(handler.GetAttacker().Get(), nullptr);
}

} // namespace

namespace {

class TouchTest : public ::testing::Test {
protected:
    // The lookup keeps the table's address, and the table is declared before it, so it is built
    // first and destroyed last.
    TouchTest() : lookup(&entities) {
        device.SetFlag0(true);
        entities.Make(5);
    }
    // An animal's click response copies its own, unsigned "GUID"; code may send an int.
    void Touch(int32_t player, uint32_t guid, const char* toggler, int32_t mode,
               bool ownGuid = false) {
        // Builds the message from the arguments. A null toggler or a negative mode leaves its key
        // out altogether, so that a test can see what the handler falls back on.
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), player);
        if (ownGuid) {
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        } else {
            // The same GUID under a signed type: the handler has to accept both, since a
            // property's type depends on who wrote it.
            KRPropertyMap::SetInt(*map, StringToken("GUID"), static_cast<int32_t>(guid));
        }
        if (toggler != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("TouchToggler"), StringToken(toggler));
        }
        if (mode >= 0) {
            KRPropertyMap::SetInt(*map, StringToken("InputMode"), mode);
        }
        KRPropertyMapMessage message(MsgType::TouchObject, map.Get());
        bus.Send(&message);
    }

    KRMessageManager bus;
    GuidEntityTable entities;
    TableLookup lookup;
    PlayerInputDevice device;
    ToolClock clock;
};

TEST_F(TouchTest, TheTouchLastsWhileItsTogglerIsHeldThenSendsThePlayerBack) {
    MessageLog heard(&bus, {MsgType::SetInputMode, MsgType::TouchEnded});
    // The handler serves player 0, so a message for player 1 must change nothing, even though its
    // entity exists.
    TouchObjectHandler touch(&bus, 0, &device, &clock, &lookup, nullptr, nullptr, nullptr, nullptr);
    // For another player, or naming no toggler it knows: the action button.
    Touch(1, 5, "SecondaryButton", 14);
    EXPECT_EQ(touch.GetTouched().Get(), nullptr);
    Touch(0, 5, "ThirdButton", -1);
    // Button 0 is the fallback for an unknown toggler, and 2 is the return mode when the message
    // names none.
    EXPECT_EQ(touch.GetTogglerButton(), 0);
    EXPECT_EQ(touch.GetReturnMode(), 2);

    // A second touch replaces the first one's entity, button and return mode without an end in
    // between.
    Touch(0, 5, "SecondaryButton", 14);
    EXPECT_EQ(touch.GetTouched().Get(), entities.live[5].Get());
    EXPECT_EQ(touch.GetTogglerButton(), 1);
    touch.Activate();
    device.SetKeyDown(kInputKeyLeftMouse, true, 0);
    // Both buttons go down, then only the right one is released. The left is still held when the
    // touch ends, which proves that button 1 alone was being watched.
    device.SetKeyDown(kInputKeyRightMouse, true, 0);
    touch.Update();
    device.SetKeyDown(kInputKeyRightMouse, false, 0);
    touch.Update();
    ASSERT_EQ(heard.messages.size(), 2u) << "the action button does not keep it";
    // The order matters to listeners: the player is sent back first, and the end of the touch is
    // told after that.
    EXPECT_EQ(heard.messages.front().type, MsgType::SetInputMode);
    EXPECT_EQ(heard.messages.back().type, MsgType::TouchEnded);
    // The end clears the touched entity but leaves the return mode readable.
    EXPECT_EQ(touch.GetReturnMode(), 14);
    EXPECT_EQ(touch.GetTouched().Get(), nullptr);
    touch.Deactivate();
}

TEST_F(TouchTest, ATouchedEntityLeavingTheWorldEndsTheTouch) {
    MessageLog heard(&bus, {MsgType::SetInputMode, MsgType::TouchEnded});
    TouchObjectHandler touch(&bus, 0, &device, &clock, &lookup, nullptr, nullptr, nullptr, nullptr);
    // GUID 6 is not in the table, so the lookup gives null and no touch starts.
    Touch(0, 6, nullptr, -1, true);
    EXPECT_EQ(touch.GetTouched().Get(), nullptr);
    Touch(0, 5, nullptr, -1, true);
    EXPECT_EQ(touch.GetTouched().Get(), entities.live[5].Get());
    touch.Activate();
    device.SetKeyDown(kInputKeyLeftMouse, true, 0);
    touch.Update();
    EXPECT_TRUE(heard.messages.empty());
    // The button stays down, so the vanished entity is the only thing that can end the touch here.
    entities.live.erase(5);
    touch.Update();
    ASSERT_EQ(heard.messages.size(), 2u);
    EXPECT_EQ(heard.messages.front().type, MsgType::SetInputMode);
    EXPECT_EQ(heard.messages.back().type, MsgType::TouchEnded);
    touch.Deactivate();
}

// Answers the first message of its type by running the reply once.
class ReplyOnce final : public KRUListener {
public:
    ReplyOnce(KRMessageManager* bus, int32_t type, std::function<void()> reply)
        : KRUListener(bus), m_reply(std::move(reply)) {
        bus->Subscribe(type, this);
    }
    void OnMessage(KRMessage*) override {
        if (m_reply) {
            // The member is emptied before the reply runs. The reply sends messages itself, and if
            // one came back to this listener it would find nothing to run; the function being
            // called lives on in the temporary until it returns.
            std::exchange(m_reply, nullptr)();
        }
    }

private:
    std::function<void()> m_reply;
};

// The end of one touch may start the next: the player is sent back, and what hears of the end
// hands the hand another animal.
TEST_F(TouchTest, ATouchStartedAsTheLastOneEndsIsKept) {
    TouchObjectHandler touch(&bus, 0, &device, &clock, &lookup, nullptr, nullptr, nullptr, nullptr);
    entities.Make(6);
    Touch(0, 5, nullptr, -1);
    touch.Activate();
    device.SetKeyDown(kInputKeyLeftMouse, true, 0);
    touch.Update();
    // Each of the two messages sent at a touch's end gets a round of its own, because a new touch
    // may start from inside either.
    for (const int32_t type : {MsgType::SetInputMode, MsgType::TouchEnded}) {
        ReplyOnce next(&bus, type, [&] { Touch(0, 6, nullptr, -1); });
        // Removing entity 5 ends its touch in the next Update. The reply then touches 6 while that
        // Update is still sending, so a handler that cleared its state after sending would lose
        // the new touch.
        entities.live.erase(5);
        touch.Update();
        EXPECT_EQ(touch.GetTouched().Get(), entities.live[6].Get()) << type;
        // Puts entity 5 back and touches it again, replacing 6, so the second round starts from
        // the same state as the first. The left button has been down all along.
        entities.Make(5);
        Touch(0, 5, nullptr, -1);
    }
    touch.Deactivate();
}

} // namespace
