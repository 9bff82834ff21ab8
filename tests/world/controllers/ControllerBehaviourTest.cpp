/*
 * Checks the entity and actor containers, the treasure spot and the delayed effect by driving them
 * frame by frame with a hand-set clock and, for treasure, scripted random draws. Each fixture
 * fills a ControllerServices with pointers to its own fakes, a factory makes a controller from a
 * description map and an owner entity, and the test then sets the clock, calls Update and compares
 * results. The container tests compare one shared log of strings, so the order of steps across
 * physics, behaviour and sub controllers is what they pin down. The treasure and delay tests read
 * entity properties, the registry's treasure count or an operator's call count instead. Messages
 * go through the fixture's own manager and act before the send returns, so stack-allocated
 * messages are enough.
 */
#include "core/math/Matrix44.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/ValueMessages.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "world/IPhysicsComponent.h"
#include "world/controllers/ContainerControllers.h"
#include "world/controllers/ControllerFactoryRegistry.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/controllers/OwnerReads.h"
#include "world/controllers/TimedControllers.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const StringToken kBehaviorKey("BehaviorComponent");
const StringToken kTreasureKey("TreasureAvailable");

// Steps the behaviour by moving the transform 1 along x per call, and logs.
class LoggingStepper final : public IBehaviorStepper {
public:
    explicit LoggingStepper(std::vector<std::string>& log) : m_log(log) {}
    void Advance(IBehaviorComponent&, float seconds) override {
        // std::to_string prints a float with six decimals, so a frame of 0.05 s is logged as
        // "advance 0.050000", the exact text the actor test expects.
        m_log.push_back("advance " + std::to_string(seconds));
    }
    void ApplyMotion(IBehaviorComponent&, float, Matrix44& transform) override {
        // Row 3 holds the translation, so this is a move of 1 along x. It adds to what is there,
        // so a caller that passes the owner's current transform sees the moves accumulate.
        transform.At(3, 0) += 1.0f;
        m_log.push_back("motion");
    }

private:
    std::vector<std::string>& m_log;
};

// Stands in for a property change and touches nothing in the container it is given. The count
// tells a delayed effect that fired once from one that fired twice or not at all.
class CountingOperator final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer&) override {
        ++applied;
        return true;
    }
    int applied = 0;
};

// Records the sparkle messages sent through the manager. It subscribes on construction, so it has
// to exist before the update that is expected to send one.
class SparkleCatcher final : public KRUListener {
public:
    explicit SparkleCatcher(KRMessageManager& messages) : KRUListener(&messages) {
        messages.Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* sparkle = dynamic_cast<ParticleTriggerAtTransformEventMessage*>(message);
        // A failed ASSERT returns from OnMessage only, which keeps the null pointer from being
        // used below; the test that caused the message still runs on.
        ASSERT_NE(sparkle, nullptr);
        systems.push_back(sparkle->GetParticleSystem());
        transforms.push_back(sparkle->GetTransform());
    }
    // Filled together with transforms, one entry each per message, so the same index in both
    // describes the same sparkle.
    std::vector<UnicodeStringToken> systems;
    std::vector<Matrix44> transforms;
};

class ContainerControllerTest : public ::testing::Test {
protected:
    ContainerControllerTest() {
        // Type 9 is the one sub controller type this registry knows. A description of another
        // type, such as 99 below, therefore yields no sub controller.
        registry.Register(9, std::make_unique<LoggingFactory>(log, "sub"));
        services.registry = &registry;
        services.clock = &clock;
        services.behavior = &stepper;
        NewOwner();
    }
    // Entities are fixed (motion type 1) unless told otherwise; these move.
    void NewOwner() {
        // Replaces the previous owner, so physics or flags given to that one are gone. Motion type
        // 2 has to be set before a controller is made, because an entity of type 1 takes no
        // physics at creation.
        owner = MakeControllerOwner(7);
        KRPropertyMap::SetInt(*owner, StringToken("MotionType"), 2);
    }
    void GivePhysics(bool bodies) {
        // The physics writes to the same log as the stepper and the sub controllers, which is what
        // lets a test compare their relative order.
        KRIntrusivePointer<StepLoggingPhysics> physics(new StepLoggingPhysics(log, bodies));
        owner->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
    }
    std::unique_ptr<KRController> Make(KRControllerFactory& factory,
                                       const KRIntrusivePointer<KRPropertyMap>& description) {
        // The result is null when the factory refuses the owner or description, and several tests
        // check just that. The first argument, where the treasure and delay fixtures pass their
        // message manager, is null here.
        return std::unique_ptr<KRController>(
            factory.Create(nullptr, EntityHandle(owner.Get(), nullptr), *description));
    }

    // Declared before the registry and the stepper, which are built with a reference to it, so it
    // is constructed first and destroyed last. Controllers are locals of the tests and go before
    // the fixture, so their destructors can still write here.
    std::vector<std::string> log;
    ControllerRegistry registry;
    FakeFrameClock clock;
    LoggingStepper stepper{log};
    ControllerServices services;
    KRIntrusivePointer<Entity> owner;
};

TEST_F(ContainerControllerTest, EntityControllerNeedsSubControllersOrABody) {
    EntityControllerFactory factory(services);
    const struct {
        const char* name;
        int physics; // 0 none, 1 without bodies, 2 with
        bool withSub;
        bool made;
    } cases[] = {
        {"bare", 0, false, false},
        {"no bodies", 1, false, false},
        {"bodies", 2, false, true},
        {"one sub", 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh owner for each row keeps the physics of one row from making the next one pass.
        NewOwner();
        if (c.physics != 0) {
            GivePhysics(c.physics == 2);
        }
        auto description = MakeDescription(2);
        if (c.withSub) {
            AddSubControllers(*description, {MakeDescription(9, "s")});
        }
        EXPECT_EQ(Make(factory, description) != nullptr, c.made);
    }
}

TEST_F(ContainerControllerTest, EntityControllerRunsSubsInOrderBetweenPhysicsSteps) {
    GivePhysics(true);
    auto description = MakeDescription(2);
    // The element of an unknown type makes nothing and is left out.
    AddSubControllers(*description, {MakeDescription(9, "first"), MakeDescription(99),
                                     MakeDescription(9, "second")});
    EntityControllerFactory factory(services);
    auto controller = Make(factory, description);
    ASSERT_NE(controller, nullptr);
    controller->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"pre", "first", "second", "post"}));
    // Disabled physics skips only the step before the subs.
    log.clear();
    KRPropertyMap::SetBool(*owner, StringToken("PhysicsDisabled"), true);
    controller->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "post"}));
    // Destroying the container destroys its sub controllers too, and the second one logs its end
    // last.
    controller.reset();
    EXPECT_EQ(log.back(), "~second");
}

TEST_F(ContainerControllerTest, KeyframedEntityTakesNoPhysicsAndRunsItsSubsOnce) {
    GivePhysics(true);
    // Must come before Make: the factory decides at creation whether to take the physics
    // component, and the missing "pre" and "post" below show that it did not.
    KRPropertyMap::SetInt(*owner, StringToken("MotionType"), 1);
    auto description = MakeDescription(2);
    AddSubControllers(*description, {MakeDescription(9, "once")});
    EntityControllerFactory factory(services);
    auto controller = Make(factory, description);
    ASSERT_NE(controller, nullptr);
    controller->Update();
    controller->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"once"}));
    // A type changed later takes effect at once; the physics component stays untaken.
    KRPropertyMap::SetInt(*owner, StringToken("MotionType"), 2);
    // With type 2 the subs run again, adding the second "once". No "pre" or "post" appears, since
    // physics left out at creation is not picked up by a later change of type.
    controller->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"once", "once"}));
}

TEST_F(ContainerControllerTest, ActorStepsBehaviourSubsMotionThenBodies) {
    ActorControllerFactory factory(services);
    auto description = MakeDescription(1);
    AddSubControllers(*description, {MakeDescription(9, "sub")});
    EXPECT_EQ(Make(factory, description), nullptr); // no behaviour component

    KRIntrusivePointer<StubBehavior> behavior(new StubBehavior());
    owner->Set(kBehaviorKey, BehaviorComponentValue::MakeHandle(behavior.Get()));
    GivePhysics(true);
    auto actor = Make(factory, description);
    ASSERT_NE(actor, nullptr);
    clock.Set(1000, 0.05f);
    actor->Update();
    // The motion is written back with the physics flag (the entity's own "post"), then the
    // bodies follow the animation to the moved transform.
    EXPECT_EQ(log, (std::vector<std::string>{"pre", "advance 0.050000", "sub", "motion", "post",
                                             "animated 0.050000 x=1.000000"}));
    // The motion has to reach both the world matrix and the cached one, so each is checked for the
    // 1 that the stepper added.
    EXPECT_FLOAT_EQ(owner->GetWorldMatrix().At(3, 0), 1.0f);
    EXPECT_FLOAT_EQ(owner->GetCachedMatrix().At(3, 0), 1.0f);

    log.clear();
    // For an actor the flag leaves "pre" in place and changes the last step: the bodies get a
    // plain "post" instead of following the animation. The entity controller drops its "pre" under
    // the same flag.
    KRPropertyMap::SetBool(*owner, StringToken("PhysicsDisabled"), true);
    actor->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"pre", "advance 0.050000", "sub", "motion", "post",
                                             "post"}));
}

class TreasureTest : public ::testing::Test {
protected:
    TreasureTest() {
        services.registry = &registry;
        services.clock = &clock;
        services.random = &random;
    }
    std::unique_ptr<KRController> Make(Entity* entity) {
        auto description = MakeDescription(37);
        KRPropertyMap::SetSharedObject(*description, StringToken("ParticleSystem"),
                                       UnicodeStringToken(u"sparkles"));
        // The factory is a temporary that ends with this statement, so the controller has to work
        // without it from then on. The services, registry and messages are fixture members and
        // outlive it.
        return std::unique_ptr<KRController>(TreasureControllerFactory(services).Create(
            &messages, EntityHandle(entity, nullptr), *description));
    }
    // Through every layer of the entity.
    static bool Available(Entity& entity) { return owner_reads::Bool(entity, kTreasureKey, false); }

    KRMessageManager messages;
    ControllerRegistry registry;
    FakeFrameClock clock;
    ScriptedRandom random;
    ControllerServices services;
};

TEST_F(TreasureTest, AtMostThreeAppearByThemselvesAndAFourthCanBeSetFromOutside) {
    std::vector<KRIntrusivePointer<Entity>> spots;
    std::vector<std::unique_ptr<KRController>> controllers;
    for (uint32_t i = 0; i < 4; ++i) {
        spots.push_back(MakeControllerOwner(10 + i));
        controllers.push_back(Make(spots.back().Get()));
    }
    clock.Set(0, 0.1f);
    // Every coin comes up below 50: each spot would appear.
    for (auto& controller : controllers) {
        controller->Update();
    }
    EXPECT_EQ(registry.Treasures().available, 3);
    // The first three spots bring the count to 3, so the fourth stays hidden although its coin
    // would have let it appear.
    EXPECT_FALSE(Available(*spots[3]));
    KRPropertyMap::SetBool(*spots[3], kTreasureKey, true);
    // The limit applies to spots appearing by themselves. One already set to available is counted
    // when its own controller updates, which takes the total to 4.
    controllers[3]->Update();
    EXPECT_EQ(registry.Treasures().available, 4);

    // A coin of 50 or more waits 60 s before the next toss.
    registry.Treasures().Reset();
    auto lone = MakeControllerOwner(20);
    auto controller = Make(lone.Get());
    // The first toss, 50, fails because a coin must be below 50; the second, 10, succeeds once the
    // wait is over.
    random.ints = {50, 10};
    controller->Update();
    EXPECT_FALSE(Available(*lone));
    clock.Set(0, 0.5f);
    // 0.5 is exact in binary, so 120 steps add up to exactly 60 s without rounding. The spot must
    // still be hidden then, and the 121st step brings the next toss.
    for (int i = 0; i < 120; ++i) {
        controller->Update();
    }
    EXPECT_FALSE(Available(*lone));
    controller->Update();
    EXPECT_TRUE(Available(*lone));
}

TEST_F(TreasureTest, LifeSparklesAndChallenges) {
    SparkleCatcher catcher(messages);
    auto spot = MakeControllerOwner(30);
    spot->SetPosition(1.0f, 2.0f, 3.0f);
    auto controller = Make(spot.Get());
    // Appears: life U(-20, 20) + 120 drawn as 100 s; first sparkle at 0.5 s, the next at 15 s.
    random.floats = {-20.0f, 0.5f, -5.0f};
    clock.Set(0, 0.25f);
    controller->Update();
    ASSERT_TRUE(Available(*spot));
    EXPECT_TRUE(catcher.systems.empty());
    // The second step of 0.25 s reaches the first sparkle time of 0.5 s. The transform carries the
    // spot's position in row 3 and keeps a 1 on its diagonal.
    controller->Update();
    ASSERT_EQ(catcher.systems.size(), 1u);
    EXPECT_EQ(catcher.systems[0], UnicodeStringToken(u"sparkles"));
    EXPECT_FLOAT_EQ(catcher.transforms[0].At(3, 0), 1.0f);
    EXPECT_FLOAT_EQ(catcher.transforms[0].At(3, 2), 3.0f);
    EXPECT_FLOAT_EQ(catcher.transforms[0].At(0, 0), 1.0f);
    // The limit of 1000 steps is 250 s, well past the 100 s life, and it ends the loop even if the
    // spot stays available.
    for (int i = 0; i < 1000 && Available(*spot); ++i) {
        controller->Update();
    }
    EXPECT_FALSE(Available(*spot));
    controller->Update();
    EXPECT_EQ(registry.Treasures().available, 0);

    // A challenge resets everything and keeps a spot set from outside for good.
    KRMessage begin(MsgType::RestartChallengeTask);
    messages.Send(&begin);
    EXPECT_TRUE(registry.Treasures().challenge);
    KRPropertyMap::SetBool(*spot, kTreasureKey, true);
    clock.Set(0, 0.1f);
    // 3000 steps of 0.1 s are 300 s, more than the longest drawn life of 120 + 20 = 140 s, so a
    // spot that still aged would have vanished by now.
    for (int i = 0; i < 3000; ++i) {
        controller->Update();
    }
    EXPECT_TRUE(Available(*spot));
    EXPECT_EQ(registry.Treasures().available, 1);
    KRMessage end(MsgType::QuitChallengeTask);
    // Ending the challenge hides the spot and clears the count from within the message, with no
    // update in between.
    messages.Send(&end);
    EXPECT_FALSE(registry.Treasures().challenge);
    EXPECT_FALSE(Available(*spot));
    EXPECT_EQ(registry.Treasures().available, 0);

    // Once destroyed, the controller hears none of its five messages.
    controller.reset();
    // The 2 is a marker: a controller that still heard the message would reset the count and set
    // the challenge flag.
    registry.Treasures().available = 2;
    messages.Send(&begin);
    EXPECT_EQ(registry.Treasures().available, 2);
    EXPECT_FALSE(registry.Treasures().challenge);
}

// Two spots of one description that makes them available: each is read and written through
// its own properties, and one vanishing leaves the other and the shared description alone.
TEST_F(TreasureTest, ADescriptionsValueIsReadButWrittenOnlyForItsOwnEntity) {
    KRIntrusivePointer<KRPropertyMap> shared(new KRPropertyMap());
    KRPropertyMap::SetBool(*shared, kTreasureKey, true);
    std::vector<KRIntrusivePointer<Entity>> spots;
    for (uint32_t guid : {70u, 71u}) {
        KRIntrusivePointer<LayeredPropertyMap> layers(
            new LayeredPropertyMap(UnicodeStringToken(u"spot"), new KRPropertyMap()));
        // Both entities share this parent but have a writable map of their own on top. A write
        // that went to the parent would hide both spots at once.
        layers->AddParent(shared.Get());
        KRPropertyMap::SetUnsignedIntValue(*layers, StringToken("GUID"), guid);
        spots.push_back(KRIntrusivePointer<Entity>(new Entity(layers.Get())));
    }
    auto first = Make(spots[0].Get());
    auto second = Make(spots[1].Get());
    // The draw of -20 gives a life of 100 s, so the single frame of 101 s uses it up.
    random.floats = {-20.0f, 0.1f};
    clock.Set(0, 101.0f);
    first->Update(); // seen available, then out of life at once
    EXPECT_FALSE(Available(*spots[0]));
    EXPECT_TRUE(Available(*spots[1]));
    EXPECT_TRUE(*KRPropertyMap::FindValue<bool>(*shared, kTreasureKey));
    second->Update();
    // The first spot counted itself when it was seen available and has not updated since it
    // vanished, so it is still in the total along with the second.
    EXPECT_EQ(registry.Treasures().available, 2);
}

class DelayedEffectTest : public ::testing::Test {
protected:
    DelayedEffectTest() {
        services.registry = &registry;
        services.clock = &clock;
    }
    std::unique_ptr<KRController> Make(bool describedActive, int32_t resetType = 0) {
        auto description = MakeDescription(35);
        KRPropertyMap::SetInt(*description, StringToken("Delay"), 1000);
        KRPropertyMap::SetBool(*description, StringToken("InitiallyActive"), describedActive);
        if (resetType != 0) {
            KRPropertyMap::SetInt(*description, StringToken("ResetMessageType"), resetType);
        }
        // The operator is read from op here, so a test that wants a fresh count has to replace op
        // before calling Make. The same holds for owner.
        description->Set(StringToken("PropertyMapOperators"),
                         OperatorObjectValue::MakeHandle(op.Get()));
        return std::unique_ptr<KRController>(DelayedEffectControllerFactory(services).Create(
            &messages, EntityHandle(owner.Get(), nullptr), *description));
    }
    void Held(int32_t target, bool held) {
        BoolMessage message(MsgType::EntityBeingHeld, held);
        // Addressed by entity GUID: 50 is the owner, and 60 is the parent in the test that sets
        // ParentGUID.
        messages.SendToTarget(target, &message);
    }
    void RunAt(KRController& controller, uint32_t total) {
        clock.Set(total);
        controller.Update();
    }

    KRMessageManager messages;
    ControllerRegistry registry;
    FakeFrameClock clock;
    ControllerServices services;
    KRIntrusivePointer<CountingOperator> op{new CountingOperator()};
    KRIntrusivePointer<Entity> owner = MakeControllerOwner(50);
};

TEST_F(DelayedEffectTest, FiresOnceAfterTheDelay) {
    clock.Set(5000);
    auto controller = Make(true);
    // Made at 5000 with a delay of 1000, the effect is due after 6000. At exactly 6000 it still
    // waits, at 6001 it fires, and 9000 shows that it does not repeat.
    RunAt(*controller, 6000);
    EXPECT_EQ(op->applied, 0);
    RunAt(*controller, 6001);
    RunAt(*controller, 9000);
    EXPECT_EQ(op->applied, 1);
}

// The running time is 32-bit: a delay that ends past its wrap, or exactly on it, still waits its
// full length and then fires once.
TEST_F(DelayedEffectTest, WaitsItsDelayAcrossTheWrapOfTheRunningTime) {
    // The first start is 256 before the wrap, so its deadline is 744, and a plain "now > deadline"
    // would fire at once. The second lies exactly 1000 before it, so its deadline is 0, which must
    // count as a real time. The third crosses from 0x7FFFFFFF to 0x80000000, where a signed
    // comparison would turn over.
    for (const uint32_t start : {0xFFFFFF00u, 0xFFFFFC18u, 0x7FFFFF00u}) {
        SCOPED_TRACE(start);
        op = KRIntrusivePointer<CountingOperator>(new CountingOperator());
        clock.Set(start);
        auto controller = Make(true);
        const uint32_t deadline = start + 1000u;
        for (const uint32_t at : {start + 1u, start + 600u, deadline}) {
            RunAt(*controller, at);
        }
        EXPECT_EQ(op->applied, 0);
        RunAt(*controller, deadline + 1u);
        RunAt(*controller, deadline + 5000u);
        EXPECT_EQ(op->applied, 1);
    }
}

TEST_F(DelayedEffectTest, PickedUpWaitsAndPuttingDownRestartsTheDelay) {
    KRPropertyMap::SetInt(*owner, StringToken("ParentGUID"), 60);
    clock.Set(5000);
    auto controller = Make(true);
    RunAt(*controller, 5500);
    Held(50, true);
    // The original deadline of 6000 has passed by now, but being held keeps the effect from
    // firing.
    RunAt(*controller, 7000);
    EXPECT_EQ(op->applied, 0);
    Held(50, false); // at 7000: fires after 8000
    RunAt(*controller, 8000);
    EXPECT_EQ(op->applied, 0);
    RunAt(*controller, 8001);
    EXPECT_EQ(op->applied, 1);
    // The parent's hold counts as the owner's.
    Held(60, false);
    // The put-down at 8001 asks for a new delay ending at 9001, and the pick-up right after it has
    // to stop that, so nothing more is applied by 20000.
    Held(60, true);
    RunAt(*controller, 20000);
    EXPECT_EQ(op->applied, 1);
}

TEST_F(DelayedEffectTest, OwnersInitiallyActiveWinsAndResetTypeArms) {
    // The owner's value sits in its description's layer.
    KRIntrusivePointer<KRPropertyMap> described(new KRPropertyMap());
    KRPropertyMap::SetBool(*described, StringToken("InitiallyActive"), false);
    KRIntrusivePointer<LayeredPropertyMap> layers(
        new LayeredPropertyMap(UnicodeStringToken(u"effect"), new KRPropertyMap()));
    layers->AddParent(described.Get());
    KRPropertyMap::SetUnsignedIntValue(*layers, StringToken("GUID"), 50);
    // The description passed to Make says active, while the owner's inherited value says inactive.
    // The owner's wins, so nothing fires at 5000 although a delay begun at 100 would have ended at
    // 1100.
    owner = KRIntrusivePointer<Entity>(new Entity(layers.Get()));
    clock.Set(100);
    auto controller = Make(true, MsgType::SettingActivated);
    RunAt(*controller, 5000);
    EXPECT_EQ(op->applied, 0);
    // With a reset type the owner's own hold messages are not heard.
    Held(50, false);
    RunAt(*controller, 9000);
    EXPECT_EQ(op->applied, 0);
    KRMessage reset(MsgType::SettingActivated);
    // The clock still stands at 9000, so the reset starts a delay that ends at 10000 and the
    // effect fires at 10001.
    messages.SendToTarget(50, &reset);
    RunAt(*controller, 10001);
    EXPECT_EQ(op->applied, 1);
}

} // namespace
