/*
 * Tests small behavior controllers that a factory creates from a type number and a description
 * map. A typical test fills the description, makes the controller through the fixture, then moves
 * it on by setting the fake clock and calling Update, or by sending messages on the bus. What the
 * controller did is read from recorders: a log of action runs, the containers an operator ran on,
 * or a count of heard messages. The service struct holds pointers to fixture members, so animals,
 * time and data sources changed after creation are seen by a living controller. Descriptions
 * lacking a needed entry must give a null controller and one reported error.
 */
#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/ValueMessages.h"
#include "properties/PropertyErrorSink.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/properties/rules/RuleDoubles.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "world/IPhysicsComponent.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/SmallBehaviorControllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Kept away from the animals' GUIDs, which start at 100. The values just above it stand for
// entities that are not the owner.
constexpr uint32_t kOwnerGuid = 40;

class AnimalsAt final : public IAnimalList {
public:
    int32_t Count() const override { return static_cast<int32_t>(animals.size()); }
    Entity* At(int32_t index) const override {
        // An index outside the list throws here, so a search that runs too far fails the test
        // instead of reading past the end.
        return animals.at(static_cast<size_t>(index)).Get();
    }
    // GUIDs follow the current size: the third animal gets 102, and numbering starts at 100 again
    // once a test clears the list. The returned reference survives further calls, since the vector
    // holds pointers and not the entities themselves, but it ends with a clear.
    Entity& Add(float x, float y, float z) {
        animals.push_back(MakeControllerOwner(100 + static_cast<uint32_t>(animals.size())));
        animals.back()->SetPosition(x, y, z);
        return *animals.back();
    }
    std::vector<KRIntrusivePointer<Entity>> animals;
};

// Lives in the maker and is shared by the actions it makes, so the counts can be read whatever
// happens to an action.
struct ActionLog {
    int runs = 0;
    int made = 0;
    uintptr_t lastOwner = 0;
};

class CountedAction final : public IControllerAction {
public:
    explicit CountedAction(ActionLog& log) : m_log(log) {}
    void Run() override { ++m_log.runs; }

private:
    // Must outlive the action. Tests reset the log by assigning to it in place, which keeps this
    // reference valid.
    ActionLog& m_log;
};

class CountedActionMaker final : public ITransientEntityCallback {
public:
    std::unique_ptr<IControllerAction> MakeAction(const IKRPropertyContainer&,
                                                  const EntityHandle& owner) override {
        ++log.made;
        // Kept so a test can check that the action was made for the controller's owner.
        log.lastOwner = owner.GetId();
        return std::make_unique<CountedAction>(log);
    }
    ActionLog log;
};

// Remembers what it ran on.
class ContainerRecorder final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer& container) override {
        seen.push_back(&container);
        const uint32_t* guid =
            KRPropertyMap::FindValue<uint32_t>(container, StringToken("ClosestEntityGUID"));
        // A 0 records that the container had no "ClosestEntityGUID" when the operator ran.
        guids.push_back(guid != nullptr ? *guid : 0);
        return true;
    }
    // Addresses for comparing; the recorder does not keep the containers alive.
    std::vector<IKRPropertyContainer*> seen;
    std::vector<uint32_t> guids;
};

class CatchAll final : public KRUListener {
public:
    // Hears a single message type, for as long as it lives on that bus.
    CatchAll(KRMessageManager& messages, int32_t type) : KRUListener(&messages) {
        messages.Subscribe(type, this);
    }
    void OnMessage(KRMessage* message) override {
        ++count;
        // Other message types are counted without adding to systems, so the two need not have the
        // same length.
        if (auto* sparkle = dynamic_cast<ParticleTriggerAtTransformEventMessage*>(message)) {
            systems.push_back(sparkle->GetParticleSystem());
        }
    }
    int count = 0;
    std::vector<UnicodeStringToken> systems;
};

class SmallControllerTest : public ::testing::Test {
protected:
    SmallControllerTest() : owner(MakeControllerOwner(kOwnerGuid)) {
        // The bus is not among the services; it goes to the factory as an argument of its own in
        // Make.
        services.clock = &clock;
        services.animals = &animals;
        services.actions = &actions;
        services.dataSources = &sources;
    }
    // Gives null when the factory rejects the description. The factory itself lives just for this
    // call, while the raw pointer it returns is owned by the unique_ptr from here on.
    std::unique_ptr<KRController> Make(int32_t type, IKRPropertyContainer& description) {
        SmallBehaviorControllerFactory factory(type, services);
        return std::unique_ptr<KRController>(
            factory.Create(&bus, EntityHandle(owner.Get(), nullptr), description));
    }
    KRIntrusivePointer<KRPropertyMap> WithAction(int32_t type) {
        KRIntrusivePointer<KRPropertyMap> description = MakeDescription(type);
        // An empty map is enough: the counting maker ignores its content, and what matters to the
        // controller is that "ActionDescription" is there.
        KRIntrusivePointer<KRPropertyMap> action(new KRPropertyMap());
        KRPropertyMap::SetMapValue(*description, StringToken("ActionDescription"), action.Get());
        return description;
    }

    KRMessageManager bus;
    FakeFrameClock clock;
    AnimalsAt animals;
    CountedActionMaker actions;
    rule_test::TestDataSources sources;
    ControllerServices services;
    KRIntrusivePointer<Entity> owner;
};

// Calls the finder directly, without a controller around it. No outer radius is set, and the cases
// show the limit to be 1: 0.5 is found, 1.0 on the edge is not. The band is open at both ends, so
// an animal exactly at the owner, distance 0, is not found either.
TEST_F(SmallControllerTest, ProximityFindsTheNearestAnimalStrictlyInsideTheBand) {
    // A negative minimum marks cases that leave "MinDistance" out of the description.
    const float none = -1.0f;
    const struct {
        const char* label;
        std::vector<Vector3> at;
        float minDistance;
        int expected; // index of the animal found, -1 for none
    } cases[] = {
        {"inside", {{0.5f, 0, 0}}, none, 0},
        {"outside", {{2.0f, 0, 0}}, none, -1},
        {"on the edge", {{1.0f, 0, 0}}, none, -1},
        {"at the owner", {{0, 0, 0}}, none, -1},
        {"nearest wins", {{0.8f, 0, 0}, {0, 0.3f, 0}, {0, 0, 0.6f}}, none, 1},
        {"first of a tie", {{0.5f, 0, 0}, {0, 0.5f, 0}}, none, 0},
        {"inside the minimum", {{0.2f, 0, 0}, {0.4f, 0, 0}}, 0.3f, 1},
    };
    // In "nearest wins" the distances are 0.8, 0.3 and 0.6, so index 1 is expected. With two
    // animals at 0.5 the first one stays. With a minimum of 0.3 the animal at 0.2 is skipped,
    // although it is nearer than the one at 0.4.
    for (const auto& c : cases) {
        animals.animals.clear();
        for (const Vector3& p : c.at) {
            animals.Add(p.x, p.y, p.z);
        }
        KRIntrusivePointer<KRPropertyMap> description = MakeDescription(51);
        if (c.minDistance >= 0.0f) {
            KRPropertyMap::SetFloat(*description, StringToken("MinDistance"), c.minDistance);
        }
        std::unique_ptr<AnimalProximityTracker> finder = SmallBehaviorControllerFactory::MakeFinder(
            &bus, 0, EntityHandle(owner.Get(), nullptr), &animals, *description);
        // The return value and the closest handle have to agree: a failed search leaves a handle
        // that resolves to null.
        EXPECT_EQ(finder->Search(), c.expected >= 0) << c.label;
        EXPECT_EQ(finder->GetClosest().Get(),
                  c.expected >= 0 ? animals.animals[static_cast<size_t>(c.expected)].Get()
                                  : nullptr)
            << c.label;
    }
}

// Runs the same times twice, once for an action that wants an animal inside the radius and once
// for one that wants none there. The action needs both the check to be met and the timer to have
// expired, and a run restarts the timer.
TEST_F(SmallControllerTest, ProximityActionWaitsForTheTimerAndTheInsideCheck) {
    for (const bool inside : {true, false}) {
        actions.log = {};
        animals.animals.clear();
        Entity& animal = animals.Add(0.5f, 0, 0);
        KRIntrusivePointer<KRPropertyMap> description = WithAction(47);
        KRPropertyMap::SetFloat(*description, StringToken("Timeout"), 0.25f);
        KRPropertyMap::SetBool(*description, StringToken("InsideRadiusCheck"), inside);
        // Set before the controller is made, as its timer starts counting at creation: 1000 plus
        // 250 gives 1250, and the timer opens once that moment has passed.
        clock.Set(1000);
        std::unique_ptr<KRController> controller = Make(47, *description);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(actions.log.lastOwner, owner->GetEntityId());
        const std::string label = inside ? "inside" : "outside";

        clock.Set(1250);
        controller->Update();
        EXPECT_EQ(actions.log.runs, 0) << label << ": 250 ms have not passed yet";
        // At 251 ms the timer is open. The inside variant finds the animal at 0.5 and runs; the
        // outside variant does not run, and its timer stays expired.
        clock.Set(1251);
        controller->Update();
        EXPECT_EQ(actions.log.runs, inside ? 1 : 0) << label;
        // The animal moves away: the other check is met the very next frame, since a
        // timer that was not restarted stays expired.
        animal.SetPosition(5.0f, 0, 0);
        clock.Set(1260);
        controller->Update();
        EXPECT_EQ(actions.log.runs, 1) << label;
        // The outside variant ran at 1260, so 140 of its 250 ms have passed and it must wait. The
        // inside variant has no animal in its radius any more. Both stay at one run.
        clock.Set(1400);
        controller->Update();
        EXPECT_EQ(actions.log.runs, inside ? 1 : 1) << label;
    }
}

// Rounds to the nearest millisecond instead of cutting off: 0.0006 s is 0.6 ms and becomes 1, and
// 1.9996 s becomes 2000 and not 1999. Negative and NaN input must give 0 without reaching the
// conversion, since turning such a float into uint32_t is undefined in C++.
TEST(ProximityTimeoutTest, SecondsRoundToWholeMilliseconds) {
    const struct {
        float seconds;
        uint32_t ms;
    } cases[] = {{0.25f, 250},
                 {0.0f, 0},
                 {0.0004f, 0},
                 {0.0006f, 1},
                 {1.9996f, 2000},
                 {-1.0f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SmallBehaviorControllerFactory::TimeoutMilliseconds(c.seconds), c.ms)
            << c.seconds;
    }
}

TEST_F(SmallControllerTest, ProximityOperatorNamesTheClosestAnimal) {
    // The test holds its own reference, so the recorder can be read whatever the description and
    // the controller do with theirs.
    KRIntrusivePointer<ContainerRecorder> recorder(new ContainerRecorder());
    KRIntrusivePointer<KRPropertyMap> description = MakeDescription(51);
    description->Set(StringToken("Operator"),
                     KRPropertyValueRef::Make(new OperatorObjectValue(recorder.Get())));
    std::unique_ptr<KRController> controller = Make(51, *description);
    auto* proximity = dynamic_cast<AnimalProximityOperator*>(controller.get());
    ASSERT_NE(proximity, nullptr);
    // With no animal in the list the search fails and the operator must not run.
    controller->Update();
    EXPECT_TRUE(recorder->seen.empty());
    Entity& animal = animals.Add(0, 0.5f, 0);
    controller->Update();
    ASSERT_EQ(recorder->seen.size(), 1u);
    EXPECT_EQ(recorder->guids[0], animal.GetGUID());
    // The run leaves both parties in the argument map, which is how an operator learns who met
    // whom: the owner under one key and the animal found under the other.
    const EntityHandle* ours = KRPropertyMap::FindValue<EntityHandle>(*proximity->GetArguments(),
                                                                      StringToken("OurEntity"));
    const EntityHandle* other = KRPropertyMap::FindValue<EntityHandle>(*proximity->GetArguments(),
                                                                       StringToken("OtherEntity"));
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ours->Get(), owner.Get());
    EXPECT_EQ(other->Get(), &animal);

    // Created right before the failing call, so the one text it holds belongs to the missing
    // "Operator".
    PropertyErrorCollector errors;
    KRIntrusivePointer<KRPropertyMap> bare = MakeDescription(51);
    EXPECT_EQ(Make(51, *bare), nullptr);
    EXPECT_EQ(errors.texts.size(), 1u);
}

TEST_F(SmallControllerTest, MessageResponderRunsOnTheMapOrTheEntity) {
    KRIntrusivePointer<ContainerRecorder> recorder(new ContainerRecorder());
    for (const bool useEntity : {false, true}) {
        // The recorder serves both passes, so what the first one saw has to go.
        recorder->seen.clear();
        KRIntrusivePointer<KRPropertyMap> description = MakeDescription(18);
        description->Set(StringToken("responseList"),
                         KRPropertyValueRef::Make(new OperatorObjectValue(recorder.Get())));
        KRPropertyMap::SetBool(*description, StringToken("UseEntity"), useEntity);
        KRPropertyMap::SetStringToken(*description, StringToken("triggerMessage"),
                                      StringToken("AchievementCompleted"));
        KRIntrusivePointer<KRPropertyVector> more(new KRPropertyVector());
        for (const char* name : {"TriggerBouncyScale", "NoSuchMessageName"}) {
            more->AppendValue(7, KRPropertyValueRef::Make(new StringTokenValue(StringToken(name))));
        }
        KRPropertyMap::SetObject(*description, StringToken("triggerMessages"), more.Get());
        // The controller is destroyed at the end of each pass. If it stayed on the bus, the second
        // pass would record more than two containers.
        std::unique_ptr<KRController> controller = Make(18, *description);
        auto* responder = dynamic_cast<MessageResponder*>(controller.get());
        ASSERT_NE(responder, nullptr);
        // The single "triggerMessage" comes first, then the entries of "triggerMessages" in their
        // order. A name that matches no message keeps its place as 0.
        EXPECT_EQ(responder->GetTriggers(), (std::vector<int32_t>{MsgType::AchievementCompleted,
                                                                  MsgType::TriggerBouncyScale, 0}));

        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMapMessage withMap(MsgType::AchievementCompleted, payload.Get());
        bus.Send(&withMap);
        KRMessage plain(MsgType::TriggerBouncyScale);
        bus.Send(&plain);
        KRMessage other(MsgType::SwitchDance);
        bus.Send(&other);
        // A message with a map runs the operator on that map, unless "UseEntity" asks for the
        // owner. The plain message has no map, so it falls back to the owner in both passes.
        // SwitchDance is not a trigger and adds nothing. The cast gives both arms of the choice
        // one common pointer type.
        const std::vector<IKRPropertyContainer*> expected = {
            useEntity ? static_cast<IKRPropertyContainer*>(owner.Get()) : payload.Get(),
            owner.Get()};
        EXPECT_EQ(recorder->seen, expected) << "UseEntity " << useEntity;
    }
}

// Data names a message by its text or by a "MessageTypeID" entry, which loads as the id itself.
TEST_F(SmallControllerTest, MessageResponderTakesTriggersAsIdsToo) {
    KRIntrusivePointer<ContainerRecorder> recorder(new ContainerRecorder());
    KRIntrusivePointer<KRPropertyMap> description = MakeDescription(18);
    description->Set(StringToken("responseList"),
                     KRPropertyValueRef::Make(new OperatorObjectValue(recorder.Get())));
    // Stored as an unsigned number instead of a token; the controller has to take either form for
    // the same key.
    KRPropertyMap::SetUnsignedIntValue(*description, StringToken("triggerMessage"),
                                       static_cast<uint32_t>(MsgType::AchievementCompleted));
    KRIntrusivePointer<KRPropertyVector> more(new KRPropertyVector());
    more->AppendValue(KRPropertyType::UnsignedInt,
                      KRPropertyValueRef::Make(new UnsignedIntPropertyValue(
                          static_cast<uint32_t>(MsgType::TriggerBouncyScale))));
    KRPropertyMap::SetObject(*description, StringToken("triggerMessages"), more.Get());
    std::unique_ptr<KRController> controller = Make(18, *description);
    auto* responder = dynamic_cast<MessageResponder*>(controller.get());
    ASSERT_NE(responder, nullptr);
    // Ids pass through unchanged and in the same order as names would, the single trigger first.
    EXPECT_EQ(responder->GetTriggers(),
              (std::vector<int32_t>{MsgType::AchievementCompleted, MsgType::TriggerBouncyScale}));
}

// The payload names a key and a data source; the controller sparkles when the GUID stored there
// under that key is its owner's.
TEST_F(SmallControllerTest, AchievementSparklesOnlyForTheOwnersEntry) {
    KRIntrusivePointer<KRPropertyMap> description = MakeDescription(53);
    KRPropertyMap::SetStringToken(*description, StringToken("ParticleSystem"),
                                  StringToken("Sparkle"));
    std::unique_ptr<KRController> controller = Make(53, *description);
    ASSERT_NE(controller, nullptr);
    // Source 2 holds the owner's GUID, 40, and source 4 holds 41 under the same key, so the choice
    // of source alone decides between sparkling and silence.
    KRPropertyMap::SetUnsignedIntValue(sources.Map(2), StringToken("BestFriend"), kOwnerGuid);
    KRPropertyMap::SetUnsignedIntValue(sources.Map(4), StringToken("BestFriend"), kOwnerGuid + 1);
    CatchAll sparkles(bus, MsgType::ParticleTriggerAtTransformEvent);
    const struct {
        const char* key;
        int32_t source; // -1: absent, the default 2
        bool sparkles;
    } cases[] = {
        {"BestFriend", -1, true},  {"BestFriend", 2, true},   {"BestFriend", 4, false},
        {"BestFriend", 99, false}, {"BestFriend", -7, false}, {"Missing", -1, false},
        {"", -1, false},
    };
    // A payload without "DataSource" reads source 2 and matches. Sources 99 and -7 do not exist,
    // "Missing" is in no map, and an empty key finds nothing; these must all stay silent.
    for (const auto& c : cases) {
        sparkles.count = 0;
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("PropertyKey"), StringToken(c.key));
        // The -1 means that the entry is left out and is not sent; -7 is the case that sends a
        // negative index.
        if (c.source != -1) {
            KRPropertyMap::SetInt(*payload, StringToken("DataSource"), c.source);
        }
        KRPropertyMapMessage done(MsgType::AchievementCompleted, payload.Get());
        bus.Send(&done);
        EXPECT_EQ(sparkles.count, c.sparkles ? 1 : 0) << c.key << " " << c.source;
    }
    // The count is reset for each case but this list is not, so it still holds the systems from
    // the cases that sparkled.
    ASSERT_FALSE(sparkles.systems.empty());
    EXPECT_EQ(sparkles.systems.back(), UnicodeStringToken(u"Sparkle"));
}

// Spins as told.
class SpinningPhysics final : public NullPhysicsComponent {
public:
    Vector3 AverageAngularVelocity() const override { return spin; }
    Vector3 spin;
};

TEST_F(SmallControllerTest, AngularSoundPlaysWhenTheSpinTurns) {
    KRIntrusivePointer<SpinningPhysics> physics(new SpinningPhysics());
    // The component has to be on the owner before Make, since the factory refuses an owner without
    // one.
    owner->Set(StringToken("PhysicsComponent"),
               KRPropertyValueRef::Make(new PhysicsComponentValue(physics.Get())));
    KRIntrusivePointer<KRPropertyMap> description = MakeDescription(34);
    KRPropertyMap::SetStringToken(*description, StringToken("EntitySoundDataKey"),
                                  StringToken("Creak"));
    KRPropertyMap::SetFloat(*description, StringToken("MinChange"), 0.5f);
    std::unique_ptr<KRController> controller = Make(34, *description);
    ASSERT_NE(controller, nullptr);
    // Counts the messages that ask for a sound, which is how a turn of the spin shows itself.
    CatchAll sounds(bus, MsgType::PlaySoundFromEntityData);
    const struct {
        Vector3 spin;
        // A running total over the frames, not the plays of one frame.
        int plays;
    } frames[] = {
        {{0, 0, 0}, 0},  // no spin: nothing, the direction stays (0,0,0)
        {{0, 3, 0}, 1},  // first spin: compared with (0,0,0)
        {{0, 1, 0}, 1},  // same direction
        {{0, 0, 0}, 1},  // stops: the old direction is kept
        {{0, 2, 0}, 1},  // same as before the stop
        {{0, 1, 1}, 1},  // cos 45 degrees, above 0.25
        {{0, 0, -1}, 2}, // turned far
    };
    // Directions are compared by their dot product. The first spin meets the stored (0,0,0), which
    // gives 0, below 0.25, so it plays. Speed does not count: (0,3,0) and (0,1,0) have the same
    // direction. The last spin, (0,0,-1), has no positive part along the earlier ones and plays
    // again.
    for (const auto& f : frames) {
        physics->spin = f.spin;
        controller->Update();
        EXPECT_EQ(sounds.count, f.plays) << f.spin.x << "," << f.spin.y << "," << f.spin.z;
    }

    PropertyErrorCollector errors;
    // An owner with no physics component. It needs its own Create call, because Make passes the
    // fixture's owner.
    KRIntrusivePointer<Entity> bare = MakeControllerOwner(kOwnerGuid + 5);
    SmallBehaviorControllerFactory factory(34, services);
    EXPECT_EQ(factory.Create(&bus, EntityHandle(bare.Get(), nullptr), *description), nullptr);
    KRIntrusivePointer<KRPropertyMap> noKey = MakeDescription(34);
    EXPECT_EQ(Make(34, *noKey), nullptr);
    // One error for the owner without physics and one for the description without a sound key.
    EXPECT_EQ(errors.texts.size(), 2u);
}

TEST_F(SmallControllerTest, PeriodicActionRunsOncePerPeriod) {
    KRIntrusivePointer<KRPropertyMap> description = WithAction(46);
    KRPropertyMap::SetInt(*description, StringToken("TimeInMs"), 100);
    // The period is counted from the time of creation, so the clock is set before Make.
    clock.Set(0);
    std::unique_ptr<KRController> controller = Make(46, *description);
    ASSERT_NE(controller, nullptr);
    // Open once more than the period has passed since the last run.
    for (const uint32_t ms : {50u, 100u, 101u, 150u, 201u, 202u, 302u, 303u}) {
        clock.Set(ms);
        controller->Update();
    }
    EXPECT_EQ(actions.log.runs, 3);

    PropertyErrorCollector errors;
    KRIntrusivePointer<KRPropertyMap> bare = MakeDescription(46);
    EXPECT_EQ(Make(46, *bare), nullptr);
    // Without an "ActionDescription" there is nothing to run, so the factory reports it once and
    // makes no controller.
    EXPECT_EQ(errors.texts.size(), 1u);
}

} // namespace
