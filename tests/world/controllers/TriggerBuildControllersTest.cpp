/*
 * Drives trigger, harp, mouseover, build, cleaning and weather controllers through their factories
 * and checks the messages, operator calls and error lines that come out. The shared fixture holds
 * the message manager, a settable clock, scripted random numbers, cursor contacts and an owner
 * entity with id 7. A test builds a property map, has a factory make a controller from it, then
 * moves the clock and either sends a message or calls Update. Results are read back from the
 * message log, a recording operator or the line log. Several timed controllers are made with the
 * clock at 0, so a later clock value is also their age.
 */
#include "core/math/Matrix44.h"
#include "messages/MessageTypeIds.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "tests/world/controllers/SettingDoubles.h"
#include "world/SettingServices.h"
#include "world/WorldKeys.h"
#include "world/controllers/BuildWeatherControllers.h"
#include "world/controllers/TriggerControllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The message log is built from the manager, so messages must be declared before heard. Both
// service structs hold plain pointers to members of this fixture; controllers made in a test body
// are locals and are destroyed before those members.
class TriggerFixture : public ::testing::Test {
protected:
    TriggerFixture() : heard(messages) {
        services.clock = &clock;
        services.random = &random;
        setting.log = &lines;
        setting.cursor = &cursor;
        owner = MakeControllerOwner(7);
    }
    // Takes ownership of the raw pointer the factory returns. A null result becomes a null
    // unique_ptr, which is how the tests see that a description was refused. The controller is
    // attached to the owner, entity 7.
    std::unique_ptr<KRController> Make(KRControllerFactory&& factory,
                                       IKRPropertyContainer& description) {
        return std::unique_ptr<KRController>(
            factory.Create(&messages, EntityHandle(owner.Get(), nullptr), description));
    }
    // "TriggerHit" at the owner: body name, entering entity, velocity.
    void Hit(const char* body, Entity* entity, const Vector3& velocity = Vector3()) {
        // The intrusive pointer keeps the payload alive for the whole send, as the message is
        // given just the raw pointer. The body name travels as text, although the descriptions
        // store body ids as integers.
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("RigidBodyName"), StringToken(body));
        KRPropertyMap::SetEntityValue(*payload, StringToken("Entity"), entity);
        KRPropertyMap::SetVector3(*payload, StringToken("Velocity"), velocity);
        KRPropertyMapMessage hit(MsgType::TriggerHit, payload.Get());
        messages.SendToTarget(7, &hit);
    }
    void SetSeconds(float seconds) {
        // Rounds to the nearest millisecond, since a float product that lands just below a whole
        // number would lose a millisecond if it were cut off.
        clock.Set(static_cast<uint32_t>(std::lround(seconds * 1000.0f)), 0.0f);
    }

    KRMessageManager messages;
    SettingMessageLog heard;
    FakeFrameClock clock;
    ScriptedRandom random;
    ControllerServices services;
    SettingControllerServices setting;
    SettingLineLog lines;
    CursorContacts cursor;
    KRIntrusivePointer<Entity> owner;
};

// A complete description for a goal: body 1 is expected first, body 2 second, and the entering
// entity must carry the tag "ball". The operator is passed in so that the caller can count how
// often it was applied.
KRIntrusivePointer<KRPropertyMap> GoalDescription(float window, SettingRecordingOperator* op) {
    auto description = MakeDescription(45);
    KRPropertyMap::SetInt(*description, kWorldKeyFirstRigidBodyId, 1);
    KRPropertyMap::SetInt(*description, kWorldKeySecondRigidBodyId, 2);
    KRPropertyMap::SetFloat(*description, StringToken("MinimumBlockingTime"), window);
    description->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(op));
    KRPropertyMap::SetStringToken(*description, kWorldKeyGoalTag, StringToken("ball"));
    return description;
}

using GoalTest = TriggerFixture;

// A goal is timed between two hits, one on each body. The operator runs on the second hit if the
// time since the first is below the window and the entering entity has the goal's tag.
TEST_F(GoalTest, FiresWhenTheSecondBodyFollowsWithinTheWindow) {
    const auto ball = MakeControllerOwner(30);
    KRPropertyMap::SetStringToken(*ball, kWorldKeyGoalTag, StringToken("ball"));
    const auto stick = MakeControllerOwner(31);
    struct Case {
        float window;
        float first; // < 0: no first hit
        float second;
        Entity* entering;
        bool fires;
    };
    // The first two rows both have 0.2 s between the hits: a window of 0.5 fires, a window of 0.2
    // does not, so a time equal to the window is too late. Without a first hit the start counts as
    // 0, giving 10.2 s, which fits into the window of 20 but not into 0.5.
    const Case cases[] = {
        {0.5f, 10.0f, 10.2f, ball.Get(), true},   {0.2f, 10.0f, 10.2f, ball.Get(), false},
        {0.5f, 10.0f, 10.2f, stick.Get(), false}, // no matching tag
        {0.5f, -1.0f, 10.2f, ball.Get(), false},  // window against the whole running time
        {20.0f, -1.0f, 10.2f, ball.Get(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // A new operator and a new goal per row keep a remembered hit or an earlier count from
        // leaking into the next row.
        KRIntrusivePointer<SettingRecordingOperator> op(new SettingRecordingOperator());
        auto goal =
            Make(GoalControllerFactory(services, setting), *GoalDescription(c.window, op.Get()));
        ASSERT_NE(goal, nullptr);
        if (c.first >= 0.0f) {
            SetSeconds(c.first);
            Hit("1", c.entering);
        }
        SetSeconds(c.second);
        Hit("2", c.entering);
        // Has to stop the test on a mismatch, because applied[0] is read next.
        ASSERT_EQ(op->applied.size(), c.fires ? 1u : 0u);
        if (c.fires) {
            const IKRPropertyContainer& result = *op->applied[0];
            // The operator is given the goal's owner, id 7, and not the ball that entered, id 30.
            EXPECT_EQ(*result.GetValueOrDefault<uint32_t>(StringToken("GUID"), nullptr), 7u);
        }
        // The first hit is forgotten after the second body: the window is measured against
        // the whole running time again.
        Hit("2", c.entering);
        // Still at 10.2 s, this hit has no first hit to go with. The row with window 20 fires
        // again and reaches 2, the row that fired with window 0.5 stays at 1, and the others stay
        // at 0.
        EXPECT_EQ(op->applied.size(),
                  (c.fires ? 1u : 0u) + (c.fires && c.window > c.second ? 1u : 0u));
    }
}

// Takes one key at a time out of a description that is otherwise complete. The factory must return
// null and write a single line naming the key, so whoever edits the data can find the gap.
TEST_F(GoalTest, DescriptionsMissingARequiredKeyMakeNothingWithOneReport) {
    KRIntrusivePointer<SettingRecordingOperator> op(new SettingRecordingOperator());
    for (const char* key :
         {"FirstRigidBodyId", "SecondRigidBodyId", "MinimumBlockingTime", "Operator", "GoalTag"}) {
        SCOPED_TRACE(key);
        // The log is emptied per key, so the count of 1 below belongs to this key alone.
        lines.lines.clear();
        auto description = GoalDescription(0.5f, op.Get());
        description->Remove(StringToken(key));
        EXPECT_EQ(Make(GoalControllerFactory(services, setting), *description), nullptr);
        ASSERT_EQ(lines.lines.size(), 1u);
        EXPECT_NE(lines.lines[0].find(key), std::string::npos);
    }
    // The same holds for two other factories given a description with nothing but its type. The
    // last key of the loop left one line in the log and these two refusals add one each, which
    // makes 3.
    auto collision = MakeDescription(15);
    EXPECT_EQ(Make(CollisionTriggerFactory(services, setting), *collision), nullptr);
    auto mouseover = MakeDescription(49);
    EXPECT_EQ(Make(HeightSpecificMouseoverFactory(services, setting), *mouseover), nullptr);
    EXPECT_EQ(lines.lines.size(), 3u);
}

// The speed limit is inclusive and the body must match. The result handed to the operator names
// both sides: the entity that entered and the owner of the trigger.
TEST_F(TriggerFixture, CollisionTriggerFiresFromTheMinimumSpeedOnOnItsOwnBody) {
    KRIntrusivePointer<SettingRecordingOperator> op(new SettingRecordingOperator());
    auto description = MakeDescription(15);
    description->Set(kWorldKeyPropertyMapOperators, OperatorObjectValue::MakeHandle(op.Get()));
    KRPropertyMap::SetInt(*description, kWorldKeyRigidBodyTrigger, 4);
    KRPropertyMap::SetFloat(*description, kWorldKeyMinSpeed, 2.0f);
    auto trigger = Make(CollisionTriggerFactory(services, setting), *description);
    ASSERT_NE(trigger, nullptr);
    const auto ball = MakeControllerOwner(30);
    // Two near misses: the right body just under the limit of 2, then a fast hit on body 3 while
    // the trigger watches body 4.
    Hit("4", ball.Get(), Vector3(0.0f, 2.0f - 1e-4f, 0.0f));
    Hit("3", ball.Get(), Vector3(0.0f, 5.0f, 0.0f));
    EXPECT_TRUE(op->applied.empty());
    Hit("4", ball.Get(), Vector3(0.0f, 2.0f, 0.0f));
    ASSERT_EQ(op->applied.size(), 1u);
    const IKRPropertyContainer& result = *op->applied[0];
    // Unlike the goal, this trigger puts the entering entity, 30, under GUID and its own owner, 7,
    // under the trigger key.
    EXPECT_EQ(*result.GetValueOrDefault<uint32_t>(StringToken("GUID"), nullptr), 30u);
    EXPECT_EQ(*result.GetValueOrDefault<uint32_t>(kWorldKeyTriggerGUID, nullptr), 7u);
    // The speed is reported squared: a velocity of (0, 2, 0) gives 4.
    EXPECT_FLOAT_EQ(*result.GetValueOrDefault<float>(kWorldKeyVelocitySqr, nullptr), 4.0f);
    // Gone with its controller.
    trigger.reset();
    Hit("4", ball.Get(), Vector3(0.0f, 9.0f, 0.0f));
    EXPECT_EQ(op->applied.size(), 1u);
}

// Contacts and swipes are two lists matched by index. The harp must stop at the end of the shorter
// one, and sends a sound message for a contact on its owner whose swipe is strong enough and has a
// direction.
TEST_F(TriggerFixture, HarpPlaysEachSwipeOnTheOwnerAndWalksOnlyPairedEntries) {
    heard.Listen(MsgType::SoundImpact);
    auto harp = Make(HarpControllerFactory(services, setting), *MakeDescription(50));
    CursorContact onOwner;
    onOwner.entityId = 7;
    onOwner.hit = Vector3(1.0f, 2.0f, 3.0f);
    onOwner.surfaceType = 5;
    // A copy that differs in the entity id alone. Its swipe of 1.0 is strong, so the id must be
    // what rules it out.
    CursorContact elsewhere = onOwner;
    elsewhere.entityId = 8;
    cursor.contacts = {onOwner, elsewhere, onOwner, onOwner, onOwner, onOwner};
    // Too weak, on another entity, a negative stroke, no direction; the last two contacts
    // have no swipe.
    cursor.swipes = {{0.0055f, Vector3(1, 0, 0)},
                     {1.0f, Vector3(1, 0, 0)},
                     {-0.5f, Vector3(0, 0, 1)},
                     {0.8f, Vector3()}};
    harp->Update();
    ASSERT_EQ(heard.log.size(), 1u);
    const KRPropertyMap& played = *heard.log[0].payload;
    // The stroke keeps its sign, so strength has to be judged by the absolute value: -0.5 is
    // played while 0.0055 is not.
    EXPECT_FLOAT_EQ(*played.GetValueOrDefault<float>(StringToken("SwipeMagnitude"), nullptr),
                    -0.5f);
    EXPECT_EQ(*played.GetValueOrDefault<uint32_t>(StringToken("GUID"), nullptr), 7u);
    const Matrix44* click =
        played.GetValueOrDefault<Matrix44>(StringToken("ClickTransform"), nullptr);
    ASSERT_NE(click, nullptr);
    // Row 3 of the click matrix carries the hit point, here x = 1 and z = 3.
    EXPECT_FLOAT_EQ(click->At(3, 0), 1.0f);
    EXPECT_FLOAT_EQ(click->At(3, 2), 3.0f);
    // The rotation part is derived from the swipe direction. Normalizing a zero-length axis on the
    // way would put NaN here, so the nine entries are checked for it.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FALSE(std::isnan(click->At(r, c)));
        }
    }
}

// The value is how far below the top of the shape the cursor touches, from 0 at the top to 100 at
// the bottom. It is sent on each Update, also when nothing is touched, so the sound falls back to
// 0.
TEST_F(TriggerFixture, MouseoverSendsTheTouchDepthEveryFrame) {
    heard.ListenAt(7, MsgType::SetSoundPropertyForEntity);
    auto description = MakeDescription(49);
    KRPropertyMap::SetStringToken(*description, kWorldKeySoundPropertyName, StringToken("Pitch"));
    auto mouseover = Make(HeightSpecificMouseoverFactory(services, setting), *description);
    // The last value can be read on the concrete class, hence the cast. The pointer does not own
    // anything; mouseover still does.
    auto* typed = dynamic_cast<HeightSpecificMouseoverController*>(mouseover.get());
    ASSERT_NE(typed, nullptr);
    auto contact = [](uint32_t id, float y, float lower, float height) {
        CursorContact made;
        made.entityId = id;
        made.hit = Vector3(0.0f, y, 0.0f);
        made.shapeLower = Vector3(0.0f, lower, 0.0f);
        made.shapeHeight = height;
        return made;
    };
    struct Case {
        std::vector<CursorContact> contacts;
        float value;
    };
    // The value fits 100 * (1 - (y - lower) / height). In the fourth row the owner is touched at
    // 2.5 and 1.5; the lower one gives 1 - 0.5 / 2 = 0.75, so 75, and the contact on entity 8 is
    // ignored although it lies lower still. A height of 0.005 gives 0 instead of dividing by
    // almost nothing.
    const Case cases[] = {
        {{}, 0.0f},
        {{contact(7, 3.0f, 1.0f, 2.0f)}, 0.0f},   // the top
        {{contact(7, 1.0f, 1.0f, 2.0f)}, 100.0f}, // the bottom
        {{contact(7, 2.5f, 1.0f, 2.0f), contact(8, 0.0f, 1.0f, 2.0f), contact(7, 1.5f, 1.0f, 2.0f)},
         75.0f},                                  // the lowest on the owner counts
        {{contact(7, 1.0f, 1.0f, 0.005f)}, 0.0f}, // a flat shape
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        cursor.contacts = c.contacts;
        mouseover->Update();
        // The log is not cleared between rows, so the expected total grows by one per frame.
        EXPECT_EQ(heard.log.size(), ++sent);
        EXPECT_FLOAT_EQ(typed->GetLastValue(), c.value);
    }
}

using BuildTest = TriggerFixture;

// The message sets a flag and Update acts on it. An Update during the block clears the flag
// without building, so a request that comes too early is dropped and not delayed.
TEST_F(BuildTest, ItemRequestsAreLatchedAndALatchedMessageDuringTheBlockIsLost) {
    heard.Listen(MsgType::BuildSpecificItemInSlot);
    auto description = MakeDescription(52);
    KRPropertyMap::SetSharedObject(*description, kWorldKeyBuildItemResource,
                                   UnicodeStringToken(u"Slide"));
    // The description names the message type to react to, so the test can pick one that has
    // nothing to do with building.
    KRPropertyMap::SetInt(*description, StringToken("MessageTypeId"), MsgType::ResetBall);
    SetSeconds(0.0f);
    auto response = Make(BuildItemMessageResponseFactory(services, setting), *description);
    ASSERT_NE(response, nullptr);
    KRMessage ring(MsgType::ResetBall);

    struct Step {
        float at;
        bool ring;
        size_t built;
    };
    // These times place the end of the block after 0.1 s and no later than 0.8 s from its start.
    // The build at 0.8 starts a new block, which swallows the ring at 0.9 and is over by 1.6.
    const Step steps[] = {
        {0.1f, true, 0},                   // blocked at first: caught and lost
        {0.7f, false, 0},                  // not kept for later
        {0.8f, true, 1},  {0.9f, true, 1}, // blocked again
        {1.5f, false, 1}, {1.6f, true, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        SetSeconds(step.at);
        if (step.ring) {
            // Sent before Update, as the flag is looked at there; a ring after it would count for
            // the next step.
            messages.Send(&ring);
        }
        response->Update();
        EXPECT_EQ(heard.log.size(), step.built);
    }
    // The request carries the owner's id and the item name. The name went into the description as
    // a unicode token and comes out as a unicode string.
    const KRPropertyMap& request = *heard.log[0].payload;
    EXPECT_EQ(*request.GetValueOrDefault<uint32_t>(StringToken("GUID"), nullptr), 7u);
    EXPECT_EQ(std::u16string(
                  request.GetValueOrDefault<KRUnicodeString>(kWorldKeyDescriptionResource, nullptr)
                      ->CStr()),
              u"Slide");

    lines.lines.clear();
    EXPECT_EQ(Make(BuildItemMessageResponseFactory(services, setting), *MakeDescription(52)),
              nullptr);
    EXPECT_EQ(lines.lines.size(), 1u);
}

// Accepts whatever is offered, so the tests decide what a group contains through their calls to
// Offer.
class AllMembers final : public IEntityMembershipTest {
public:
    bool Test(Entity&) override { return true; }
};

// Covers the builder that draws a random member of a named group and asks for a build there, if
// its block has run out and a percent roll succeeds.
TEST_F(BuildTest, TaggedBuildsPickAMemberByChanceOncePerBlock) {
    heard.Listen(MsgType::BuildNextMatchingItem);
    TrackedEntityGroups groups(&messages, nullptr);
    groups.Add(StringToken("Slides"),
               std::make_unique<TrackedEntityGroup>(&messages, std::make_unique<AllMembers>(), 10));
    groups.Add(StringToken("Empty"),
               std::make_unique<TrackedEntityGroup>(&messages, std::make_unique<AllMembers>(), 10));
    setting.groups = &groups;
    // Holds the slot entities for the whole test, as the group is given handles made from raw
    // pointers.
    std::vector<KRIntrusivePointer<Entity>> slots;
    for (uint32_t guid : {40u, 41u, 42u}) {
        slots.push_back(MakeControllerOwner(guid));
        groups.Find(StringToken("Slides"))->Offer(EntityHandle(slots.back().Get(), nullptr));
    }
    auto describe = [](const char* tag, int32_t chance) {
        auto description = MakeDescription(39);
        KRPropertyMap::SetStringToken(*description, StringToken("MatchingTag"), StringToken(tag));
        KRPropertyMap::SetInt(*description, kWorldKeyPercentChance, chance);
        KRPropertyMap::SetInt(*description, StringToken("TimeInMs"), 100);
        return description;
    };
    SetSeconds(0.0f);
    // No group, an empty group, or no chance never builds.
    for (const auto& description :
         {describe("Nothing", 100), describe("Empty", 100), describe("Slides", 0)}) {
        auto builder = Make(BuildEntityWithTagFactory(services, setting), *description);
        // One second is far beyond the 100 ms block, so a missing build is down to the group or
        // the chance and not to the timing. The clock then goes back to 0 for the next builder.
        SetSeconds(1.0f);
        builder->Update();
        SetSeconds(0.0f);
    }
    EXPECT_TRUE(heard.log.empty());

    auto builder = Make(BuildEntityWithTagFactory(services, setting), *describe("Slides", 50));
    // The member is drawn every frame, before the blocker and the chance.
    random.rands = {0, 32767, 20000, 11000};
    // Chance rolls, used up only on frames that are not blocked. With a chance of 50 a roll of 50
    // fails and a roll of 10 passes, so the roll must be below the chance.
    random.ints = {50, 10};
    SetSeconds(0.05f);
    builder->Update(); // blocked: draws 0
    SetSeconds(0.2f);
    builder->Update(); // draws the last; the chance fails (50)
    SetSeconds(0.3f);
    builder->Update(); // draws 20000 -> index 1; passes (10)
    ASSERT_EQ(heard.log.size(), 1u);
    const EntityHandle* slot =
        heard.log[0].payload->GetValueOrDefault<EntityHandle>(kWorldKeyBuildSlot, nullptr);
    ASSERT_NE(slot, nullptr);
    // The three slots have indexes 0 to 2, and 20000 * 3 / 32768 is 1.83, so the middle one is
    // built.
    EXPECT_EQ(slot->Get(), slots[1].Get());
    // Both rolls are gone after two unblocked frames, which shows that the blocked first frame
    // took none.
    EXPECT_TRUE(random.ints.empty());
    builder->Update(); // blocked again: draws but tests no chance
    EXPECT_TRUE(random.rands.empty());
    EXPECT_EQ(heard.log.size(), 1u);
}

// Maps a random number from 0 to 32767 onto an index from 0 to count - 1.
TEST(PickGroupMemberTest, SpreadsRandOverTheMembers) {
    ScriptedRandom random;
    struct Case {
        int32_t count;
        int32_t drawn;
        int32_t index;
    };
    // The rows fit drawn * count / 32768 rounded down: for two members 16383 gives 0 and 16384
    // gives 1. A draw of 40000 with three members would give 3, one past the end, and comes back
    // as 0. A count of 0 also gives 0, which is no valid index, so a caller has to check for an
    // empty group itself.
    for (const Case& c : {Case{1, 32767, 0}, Case{2, 16383, 0}, Case{2, 16384, 1},
                          Case{3, 32767, 2}, Case{3, 40000, 0}, Case{0, 5, 0}}) {
        random.rands = {c.drawn};
        EXPECT_EQ(PickGroupMember(&random, c.count), c.index) << c.count << " " << c.drawn;
    }
}

// The cleaner picks one of the listed animals at random and sends it the amount as an integer
// message in the first Update here, one second after creation.
TEST_F(BuildTest, CleaningSendsTheAmountToARandomAnimalAtOnce) {
    ListedAnimals animals;
    services.animals = &animals;
    animals.Add(50);
    animals.Add(51);
    heard.ListenAt(50, MsgType::SubtractFromEntityDirtLevel);
    heard.ListenAt(51, MsgType::SubtractFromEntityDirtLevel);
    auto describe = [](int32_t amount) {
        auto description = MakeDescription(40);
        KRPropertyMap::SetInt(*description, kWorldKeyAmountToClean, amount);
        return description;
    };
    SetSeconds(0.0f);
    auto idle = Make(AnimalCleaningFactory(services, setting), *describe(0));
    auto cleaner = Make(AnimalCleaningFactory(services, setting), *describe(3));
    SetSeconds(1.0f);
    random.rands = {32767};
    idle->Update();
    // With an amount of 0 the controller leaves before drawing, so the scripted number is still
    // there for the cleaner.
    EXPECT_EQ(random.rands.size(), 1u);
    cleaner->Update();
    ASSERT_EQ(heard.log.size(), 1u);
    // The highest draw selects the last of the two animals, 51.
    EXPECT_EQ(heard.log[0].target, 51);
    EXPECT_EQ(heard.log[0].intValue, 3);
}

// The machine combines a light change with a tagged builder. The messages switch it on and off and
// change the light at once; Update runs the builder while the machine is on.
TEST_F(BuildTest, WeatherMachineSwitchesLightAndRunsItsSubsOnlyWhileActive) {
    heard.Listen(MsgType::InteroplateLight);
    heard.Listen(MsgType::BuildNextMatchingItem);
    TrackedEntityGroups groups(&messages, nullptr);
    groups.Add(StringToken("Slides"),
               std::make_unique<TrackedEntityGroup>(&messages, std::make_unique<AllMembers>(), 10));
    const auto slot = MakeControllerOwner(40);
    groups.Find(StringToken("Slides"))->Offer(EntityHandle(slot.Get(), nullptr));
    setting.groups = &groups;
    auto description = MakeDescription(41);
    KRPropertyMap::SetStringToken(*description, StringToken("StartLightName"), StringToken("day"));
    KRPropertyMap::SetStringToken(*description, StringToken("EndLightName"), StringToken("storm"));
    KRPropertyMap::SetFloat(*description, StringToken("InterpolationPeriod"), 4.0f);
    KRPropertyMap::SetStringToken(*description, StringToken("MatchingTag"), StringToken("Slides"));
    KRPropertyMap::SetInt(*description, kWorldKeyPercentChance, 100);
    SetSeconds(0.0f);
    auto machine = Make(WeatherMachineFactory(services, setting), *description);
    ASSERT_NE(machine, nullptr);
    SetSeconds(1.0f);
    // The block is over and the chance is 100, so nothing but the inactive state can hold the
    // build back.
    machine->Update();
    EXPECT_TRUE(heard.log.empty());

    KRMessage on(MsgType::ActivateWeatherMachine);
    messages.Send(&on);
    // The second activation is deliberate: it sends the light again, as there is no check for
    // being active already.
    messages.Send(&on);
    machine->Update();
    BoolMessage off(MsgType::DeactivateWeatherMachine, true);
    messages.Send(&off);
    SetSeconds(5.0f);
    machine->Update();
    // Usable for light messages alone, since the name found in the payload is dereferenced without
    // a null check. Entry 2 is a build request and is therefore checked by its type.
    const auto light = [&](size_t i) {
        return std::string(
            heard.log[i]
                .payload->GetValueOrDefault<StringToken>(StringToken("LightName"), nullptr)
                ->CStr());
    };
    // Two activations, one build and one deactivation make 4. The Update at 5 s comes after the
    // machine was switched off and adds nothing.
    ASSERT_EQ(heard.log.size(), 4u);
    EXPECT_EQ(light(0), "storm");
    EXPECT_EQ(light(1), "storm");
    EXPECT_EQ(heard.log[2].type, MsgType::BuildNextMatchingItem);
    EXPECT_EQ(light(3), "day");
    EXPECT_FLOAT_EQ(*heard.log[3].payload->GetValueOrDefault<float>(
                        StringToken("InterpolationPeriod"), nullptr),
                    4.0f);

    // Going away switches every weather controller off.
    heard.Listen(MsgType::DeactivateWeatherMachine);
    // Switched on again first, and the log cleared after it, so the message counted below can come
    // from the destruction alone.
    messages.Send(&on);
    heard.log.clear();
    machine.reset();
    EXPECT_EQ(heard.Count(MsgType::DeactivateWeatherMachine), 1u);
}

} // namespace
