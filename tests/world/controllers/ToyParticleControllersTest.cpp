/*
 * Drives the toy controllers frame by frame and message by message, then compares what the test
 * doubles recorded with the values expected. A test fills a property description, lets a factory
 * build the controller from it together with the service structs, moves the fake clock or sends
 * messages, and reads back velocity changes, collision layers, heard messages or particle
 * transforms. The service structs hold plain pointers to doubles owned by the fixture or the test,
 * so these are set before the factory runs and must outlive the controller. Tests act on the
 * entity with id 7 unless they make another, and the message manager is shared by controller, log
 * and test.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "core/math/Matrix44.h"
#include "messages/EntityMessages.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/IPredicate.h"
#include "properties/rules/RuleObjectValues.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "tests/world/controllers/SettingDoubles.h"
#include "world/EntityComponents.h"
#include "world/IPhysicsComponent.h"
#include "world/SettingServices.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/ControllerFactoryRegistry.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/controllers/OwnerReads.h"
#include "world/controllers/ParticleSwitchControllers.h"
#include "world/controllers/ToyControllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>

namespace {

// Logs velocity changes and collision layers; reports a set average velocity.
class ToyPhysics final : public NullPhysicsComponent {
public:
    void ApplyVelocityChange(const Vector3& change) override { changes.push_back(change); }
    Vector3 AverageLinearVelocity() const override { return velocity; }
    void SetCollisionFilterInfo(uint32_t info) override { layers.push_back(info); }
    // The ball test expects this length back as the depth of the ground cast, so the two must
    // change together.
    float GetGroundProbeLength() const override { return 0.75f; }

    std::vector<Vector3> changes;
    std::vector<uint32_t> layers;
    // Read when the ball cancels its motion; a test sets it just before that frame.
    Vector3 velocity;
};

// Hands back a counted pointer to the same object the entity now holds, so a test can read the
// record without looking the component up again.
KRIntrusivePointer<ToyPhysics> GivePhysics(Entity& entity) {
    KRIntrusivePointer<ToyPhysics> physics(new ToyPhysics());
    entity.Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
    return physics;
}

// Keeps a pointer to the maker's handle rather than a copy. A test can therefore change the animal
// after the controller was built, and the tracker reports the new one from then on.
class FixedProximity final : public IAnimalProximityTracker {
public:
    explicit FixedProximity(EntityHandle* animal) : m_animal(animal) {}
    void Update() override {}
    const EntityHandle& GetAnimal() const override { return *m_animal; }

private:
    EntityHandle* m_animal;
};

class FixedProximityMaker final : public IAnimalProximityTrackerMaker {
public:
    std::unique_ptr<IAnimalProximityTracker> Make(KRMessageManager*, uint32_t, const EntityHandle&,
                                                  IAnimalList*, float minimum,
                                                  float maximum) override {
        // Kept so a test can see which limits the controller asked for; nothing here filters by
        // them.
        distances = {minimum, maximum};
        return std::make_unique<FixedProximity>(&animal);
    }
    EntityHandle animal;
    std::pair<float, float> distances;
};

// Answers each ground probe with the flag the test set. The layer list doubles as a call count: an
// empty list means the controller never probed. Depth holds the last cast's vertical length alone.
class GroundCaster final : public IPhysicsCaster {
public:
    bool Cast(int32_t layer, const Vector3& from, const Vector3& to, float& fraction) override {
        layers.push_back(layer);
        depth = from.y - to.y;
        fraction = 0.5f;
        return ground;
    }
    bool ground = true;
    std::vector<int32_t> layers;
    float depth = 0.0f;
};

class ToyFixture : public ::testing::Test {
protected:
    // Wires in the services common to these tests. Timers, camera, entity query and resources are
    // left for the tests that need them to set. The ball has id 7 and the animal 9, and messages
    // aimed at the ball below use that 7 literally.
    ToyFixture() : heard(messages) {
        services.clock = &clock;
        services.random = &random;
        setting.proximity = &proximity;
        setting.caster = &caster;
        ball = MakeControllerOwner(7);
        physics = GivePhysics(*ball);
        animal = MakeControllerOwner(9);
    }
    // The factory is a temporary that is gone when this returns, so the caller owns the controller
    // and what it goes on using must come from the fixture.
    std::unique_ptr<KRController> MakeBall(IKRPropertyContainer& description) {
        return std::unique_ptr<KRController>(
            SmartBallControllerFactory(services, setting).Create(&messages, Handle(), description));
    }
    EntityHandle Handle() const { return EntityHandle(ball.Get(), nullptr); }
    // One frame of dt seconds, the clock running on.
    void Frame(KRController& controller, float dt = 1.0f) {
        // Rounds rather than truncates, so a step such as 0.05 s, which a float can't hold
        // exactly, counts as a whole 50 ms.
        now += static_cast<uint32_t>(std::lround(dt * 1000.0f));
        // The clock is set before the update, so the controller sees the time and step of the
        // frame it is running.
        clock.Set(now, dt);
        controller.Update();
    }
    // Goes out to every listener and names the ball in its payload, unlike the messages sent to
    // target 7.
    void PutDown(bool down) {
        EntityHandleMessage put(down ? MsgType::ObjectPutDown : MsgType::ObjectPickedUp, Handle());
        messages.Send(&put);
    }

    // Must stay ahead of the log, which is constructed from it; members are built in order of
    // declaration.
    KRMessageManager messages;
    SettingMessageLog heard;
    FakeFrameClock clock;
    uint32_t now = 0;
    ScriptedRandom random;
    ControllerServices services;
    SettingControllerServices setting;
    FixedProximityMaker proximity;
    GroundCaster caster;
    KRIntrusivePointer<Entity> ball;
    KRIntrusivePointer<ToyPhysics> physics;
    KRIntrusivePointer<Entity> animal;
};

// The 0.1 s block is shorter than the default one second frame, so each full frame finds the ball
// free to react again. The timeout test's counts of one reaction per frame rest on this.
KRIntrusivePointer<KRPropertyMap> BallDescription() {
    auto description = MakeDescription(30);
    // Blocked for a tenth of a second; pushes toward the animal.
    KRPropertyMap::SetFloat(*description, StringToken("MinimumBlockingTime"), 0.1f);
    KRPropertyMap::SetInt(*description, StringToken("ImpulseType"), 0);
    return description;
}

TEST_F(ToyFixture, BallJumpsAtTheAnimalSoundBeforeOperatorOnlyOnTheGround) {
    std::vector<std::string> order;
    // Both types go into one log, which is what lets the test check their order by index.
    heard.Listen(MsgType::SmartBallReactionOccurred);
    heard.Listen(MsgType::PlaySoundFromEntityData);
    KRIntrusivePointer<SettingRecordingOperator> op(new SettingRecordingOperator());
    ball->Set(StringToken("JumpOperator"), OperatorObjectValue::MakeHandle(op.Get()));
    auto description = BallDescription();
    KRPropertyMap::SetStringToken(*description, StringToken("EntitySoundDataKey"),
                                  StringToken("Boing"));
    KRPropertyMap::SetStringToken(*description, StringToken("OperatorKey"),
                                  StringToken("JumpOperator"));
    auto controller = MakeBall(*description);
    auto* smart = dynamic_cast<SmartBallController*>(controller.get());
    ASSERT_NE(smart, nullptr);
    // With no distances in the description, the tracker gets the smallest positive normal float
    // and the largest finite one, in practice no limit.
    EXPECT_FLOAT_EQ(proximity.distances.first, 1.17549435e-38f);
    EXPECT_FLOAT_EQ(proximity.distances.second, 3.40282347e+38f);

    // No animal: nothing.
    Frame(*controller);
    EXPECT_TRUE(physics->changes.empty());
    proximity.animal = EntityHandle(animal.Get(), nullptr);
    Matrix44 at;
    // Puts the animal 3 along x and 4 along z, so a push toward it has both parts positive and z
    // the larger.
    at.Translation(3.0f, 0.0f, 4.0f);
    animal->SetWorldMatrix(at, false);
    caster.ground = false;
    Frame(*controller);
    EXPECT_TRUE(heard.log.empty());
    // One entry after two frames: the frame without an animal ended before any probe, and this one
    // probed once and stopped for lack of ground.
    ASSERT_EQ(caster.layers, std::vector<int32_t>{11});
    EXPECT_FLOAT_EQ(caster.depth, 0.75f);

    caster.ground = true;
    Frame(*controller);
    EXPECT_TRUE(smart->IsActive());
    ASSERT_EQ(physics->changes.size(), 1u);
    // Checks the direction but not the strength: the signs and the larger z match an animal at (3,
    // 0, 4).
    EXPECT_GT(physics->changes[0].x, 0.0f);
    EXPECT_GT(physics->changes[0].z, physics->changes[0].x);
    // The reaction message, then the sound, then the operator on the ball.
    ASSERT_EQ(heard.log.size(), 2u);
    EXPECT_EQ(heard.log[0].type, MsgType::SmartBallReactionOccurred);
    EXPECT_EQ(heard.log[1].type, MsgType::PlaySoundFromEntityData);
    ASSERT_EQ(op->applied.size(), 1u);
    EXPECT_EQ(op->applied[0], static_cast<IKRPropertyContainer*>(ball.Get()));

    // Blocked in the same tenth of a second.
    Frame(*controller, 0.05f);
    // 50 ms have passed since the jump, less than the 100 ms block, so the count stays at one.
    EXPECT_EQ(physics->changes.size(), 1u);

    // The animal goes: the motion is cancelled once.
    physics->velocity = Vector3(1.0f, 2.0f, -3.0f);
    proximity.animal = EntityHandle();
    Frame(*controller);
    Frame(*controller);
    // One jump plus one cancel. The second frame without an animal adds nothing, so the cancel
    // belongs to the change from active to inactive.
    ASSERT_EQ(physics->changes.size(), 2u);
    // The cancel is the average velocity negated: (1, 2, -3) is answered with (-1, -2, 3).
    EXPECT_FLOAT_EQ(physics->changes[1].y, -2.0f);
    EXPECT_FLOAT_EQ(physics->changes[1].z, 3.0f);
    EXPECT_FALSE(smart->IsActive());
}

// Without a tracker maker of the setting's, the registry's ball searches the setting's animal
// list within the distances of its own description.
TEST_F(ToyFixture, ARegistrysBallJumpsAtTheNearestListedAnimalWithinItsDistances) {
    ListedAnimals animals;
    animals.Add(20, 3.0f, 4.0f);  // 5 away
    animals.Add(21, 0.0f, -2.0f); // 2 away
    animals.Add(22, 0.0f, 9.0f);  // past the maximum
    const struct {
        float minDistance;
        float maxDistance;
        float x;
        float z;
    } cases[] = {
        {0.0f, 6.0f, 0.0f, -1.0f}, // the nearest
        {2.5f, 6.0f, 0.6f, 0.8f},  // the nearest past the minimum
        {0.0f, 1.5f, 0.0f, 0.0f},  // none near enough
    };
    // A copy, so clearing the maker here leaves the fixture's own struct as it was. With a null
    // maker the ball has to fall back on the animal list.
    SettingControllerServices withoutMaker = setting;
    withoutMaker.proximity = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minDistance);
        // Each case gets its own registry and factories, so no ball of an earlier case takes part
        // in the next.
        ControllerRegistry registry;
        ControllerServices listed = services;
        listed.registry = &registry;
        listed.animals = &animals;
        listed.setting = &withoutMaker;
        ControllerFactoryRegistry factories(listed);
        auto description = BallDescription();
        KRPropertyMap::SetFloat(*description, StringToken("MaxDistance"), c.maxDistance);
        // The cases with a minimum of 0 leave the property out and so run on the default minimum.
        if (c.minDistance > 0.0f) {
            KRPropertyMap::SetFloat(*description, StringToken("MinDistance"), c.minDistance);
        }
        std::unique_ptr<KRController> made(registry.Create(&messages, Handle(), *description));
        ASSERT_NE(dynamic_cast<SmartBallController*>(made.get()), nullptr);
        // The physics double is shared by the cases; without this the size checks would count
        // earlier pushes.
        physics->changes.clear();
        Frame(*made);
        if (c.x == 0.0f && c.z == 0.0f) {
            EXPECT_TRUE(physics->changes.empty());
            continue;
        }
        ASSERT_EQ(physics->changes.size(), 1u);
        const Vector3& push = physics->changes[0];
        // Dividing by the horizontal length leaves a direction free of strength and of any upward
        // part. For the animal at (3, 4), 5 away, that gives (0.6, 0.8).
        const float across = std::sqrt(push.x * push.x + push.z * push.z);
        ASSERT_GT(across, 0.0f);
        EXPECT_NEAR(push.x / across, c.x, 1e-4f);
        EXPECT_NEAR(push.z / across, c.z, 1e-4f);
    }
}

// Ball and animal keep the same starting place, so there is no direction to push in. The reaction
// message must go out all the same, and no velocity change may be made from a zero length vector.
TEST_F(ToyFixture, BallRightOnTheAnimalGivesNoImpulseButStillReacts) {
    heard.Listen(MsgType::SmartBallReactionOccurred);
    auto description = BallDescription();
    KRPropertyMap::SetBool(*description, StringToken("AllowFlying"), true);
    auto controller = MakeBall(*description);
    proximity.animal = EntityHandle(animal.Get(), nullptr);
    Frame(*controller);
    EXPECT_TRUE(physics->changes.empty());
    EXPECT_EQ(heard.log.size(), 1u);
    // With flying allowed the ball doesn't probe for ground at all.
    EXPECT_TRUE(caster.layers.empty());
}

// Each case runs 2 frames put down, 5 held and 6 put down again, 13 in all. A timeout of -1 turns
// the count off; 3 is reached in the first frame of the last run, since the count stood at 2 while
// held.
TEST_F(ToyFixture, BallTimeoutCountsOnlyWhilePutDownFiresOnceAndResets) {
    heard.Listen(MsgType::SmartBallReactionOccurred);
    proximity.animal = EntityHandle(animal.Get(), nullptr);
    Matrix44 at;
    at.Translation(1.0f, 0.0f, 0.0f);
    animal->SetWorldMatrix(at, false);
    struct Case {
        float timeout;
        bool withOperator;
    };
    for (const Case& c : {Case{-1.0f, true}, Case{3.0f, false}, Case{3.0f, true}}) {
        SCOPED_TRACE(c.timeout);
        heard.log.clear();
        KRIntrusivePointer<SettingRecordingOperator> op(new SettingRecordingOperator());
        // The ball outlives each case, so the operator of the previous one has to go, or the case
        // without an operator would still find it.
        ball->Remove(StringToken("OnTimeoutOperator"));
        if (c.withOperator) {
            ball->Set(StringToken("OnTimeoutOperator"), OperatorObjectValue::MakeHandle(op.Get()));
        }
        auto description = BallDescription();
        KRPropertyMap::SetFloat(*description, StringToken("Timeout"), c.timeout);
        auto controller = MakeBall(*description);
        auto* smart = dynamic_cast<SmartBallController*>(controller.get());
        PutDown(true);
        for (int i = 0; i < 2; ++i) {
            Frame(*controller);
        }
        PutDown(false);
        for (int i = 0; i < 5; ++i) {
            Frame(*controller); // held: the count pauses
        }
        // Two frames of 1 s counted and the five held ones added nothing. With a negative timeout
        // the count never leaves 0.
        EXPECT_FLOAT_EQ(smart->GetTimeout().GetElapsed(), c.timeout > 0.0f ? 2.0f : 0.0f);
        PutDown(true);
        for (int i = 0; i < 6; ++i) {
            Frame(*controller);
        }
        // With a timeout of 3 the reactions are 2 + 5 + 1 = 8: holding the ball pauses the count
        // but not the reactions, and the frame that brings the count to 3 still reacts. Without
        // one, all 13 frames do.
        const bool timesOut = c.timeout > 0.0f;
        // Reacts every frame until the count reaches the timeout.
        EXPECT_EQ(heard.log.size(), timesOut ? 8u : 13u);
        EXPECT_EQ(op->applied.size(), timesOut && c.withOperator ? 1u : 0u);
        // Firing is tied to the operator: with none on the ball the reactions stop at the timeout,
        // yet the timer doesn't report itself as fired.
        EXPECT_EQ(smart->GetTimeout().HasFired(), timesOut && c.withOperator);
        // After the reset one more frame gives one more reaction, 8 to 9, which shows the timed
        // out ball is live again. The other case merely goes on, 13 to 14.
        KRMessage reset(MsgType::ResetBall);
        messages.SendToTarget(7, &reset);
        Frame(*controller);
        EXPECT_EQ(heard.log.size(), timesOut ? 9u : 14u);
        PutDown(false);
    }
}

// Takes one answer from the shared script per check and reports not elapsed once the script is
// used up.
class BubbleTimer final : public IRandomIntervalTimer {
public:
    explicit BubbleTimer(std::deque<bool>* script) : m_script(script) {}
    bool CheckElapsed() override {
        if (m_script->empty()) {
            return false;
        }
        const bool value = m_script->front();
        m_script->pop_front();
        return value;
    }

private:
    std::deque<bool>* m_script;
};

// Timers it makes point into its script, so it must outlive them. In return a test can fill the
// script after the controller is built.
class BubbleTimerMaker final : public IRandomIntervalTimerMaker {
public:
    std::unique_ptr<IRandomIntervalTimer> Make(const FrameClock*, float minimum, float maximum,
                                               bool startPaused) override {
        made.push_back({minimum, maximum, startPaused});
        return std::make_unique<BubbleTimer>(&script);
    }
    struct Made {
        float minimum;
        float maximum;
        bool paused;
    };
    std::vector<Made> made;
    std::deque<bool> script;
};

// The force starts at zero and changes only in a frame where the timer fires. Each frame's
// velocity change is force times step, so the expected values follow from the scripted draws and
// the frame lengths.
TEST_F(ToyFixture, BubbleDriftsWithNoForceUntilTheTimerFiresAndKeepsItOnAZeroDraw) {
    BubbleTimerMaker timers;
    setting.timers = &timers;
    auto description = MakeDescription(32);
    KRPropertyMap::SetFloat(*description, StringToken("ForceMagnitude"), 2.0f);
    std::vector<std::string> log;
    LoggingFactory antiGravity(log, "anti-gravity");
    auto bubble = std::unique_ptr<KRController>(
        FloatingBubbleControllerFactory(services, setting, &antiGravity)
            .Create(&messages, Handle(), *description));
    ASSERT_EQ(timers.made.size(), 1u);
    EXPECT_FLOAT_EQ(timers.made[0].minimum, 1.0f);
    EXPECT_FLOAT_EQ(timers.made[0].maximum, 5.0f);
    EXPECT_TRUE(timers.made[0].paused);
    timers.script = {false, true, false, true};
    // Three draws per firing: the first gives (0, 0, -0.5), which becomes (0, 0, -1) at unit
    // length, and the second gives the zero vector.
    random.floats = {0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f};
    Frame(*bubble, 0.5f);
    Frame(*bubble, 0.5f);
    Frame(*bubble, 0.25f);
    Frame(*bubble, 0.5f);
    ASSERT_EQ(physics->changes.size(), 4u);
    EXPECT_FLOAT_EQ(physics->changes[0].z, 0.0f);
    EXPECT_FLOAT_EQ(physics->changes[1].z, -1.0f); // (0, 0, -1) x 2 x 0.5
    // The timer doesn't fire here, so the force of -2 carries over and the shorter step gives -2 x
    // 0.25.
    EXPECT_FLOAT_EQ(physics->changes[2].z, -0.5f);
    EXPECT_FLOAT_EQ(physics->changes[3].z, -1.0f); // (0, 0, 0) keeps the force
    // Scaling the zero draw to unit length would divide by zero; a NaN here would mean it had been
    // tried.
    EXPECT_FALSE(std::isnan(physics->changes[3].x));
    bubble.reset();
    // The child is destroyed along with the bubble, and this being the sole entry shows that the
    // four frames logged nothing for it.
    EXPECT_EQ(log, (std::vector<std::string>{"~anti-gravity"}));
}

// A message goes out only when the state flips, so the log size tells flips from repeats. The wet
// flag is read back from the ball's own properties.
TEST_F(ToyFixture, SpongeSoaksSurvivesFourImpactsAndDriesOnTheFifth) {
    heard.ListenAt(7, MsgType::EnableVelocityEffects);
    auto sponge = std::unique_ptr<KRController>(
        SpongeControllerFactory(services).Create(&messages, Handle(), *MakeDescription(26)));
    KRMessage impact(MsgType::SpongeBallImpact);
    KRMessage empty(MsgType::EmptySpongeBall);
    auto soak = [&](int32_t guid) {
        GuidMessage water(MsgType::EntityCollidesWithWaterVolume, guid);
        messages.Send(&water);
    };
    auto wet = [&] { return owner_reads::Bool(*ball, StringToken("IsWet"), false); };
    // This impact must not count toward the five: if it did, the four impacts after soaking would
    // already dry the sponge.
    messages.SendToTarget(7, &impact); // empty: nothing
    soak(8);                           // another entity's water
    EXPECT_TRUE(heard.log.empty());
    soak(7);
    ASSERT_EQ(heard.log.size(), 1u);
    EXPECT_TRUE(heard.log[0].boolValue);
    EXPECT_TRUE(wet());
    soak(7); // already wet: no second message
    for (int i = 0; i < 4; ++i) {
        messages.SendToTarget(7, &impact);
    }
    EXPECT_EQ(heard.log.size(), 1u);
    EXPECT_TRUE(wet());
    messages.SendToTarget(7, &impact);
    ASSERT_EQ(heard.log.size(), 2u);
    EXPECT_FALSE(heard.log[1].boolValue);
    EXPECT_FALSE(wet());
    // The sponge is dry by now, so emptying it changes nothing and sends nothing.
    messages.SendToTarget(7, &empty);
    EXPECT_EQ(heard.log.size(), 2u);
    soak(7);
    messages.SendToTarget(7, &empty);
    // Soaking again and emptying by message are one flip each, 2 + 2 = 4.
    EXPECT_EQ(heard.log.size(), 4u);
    EXPECT_FALSE(wet());
}

class ToyCamera final : public ISettingCameraService {
public:
    // Writes the position even when it reports no camera, so a controller that ignored the result
    // would visibly move to it.
    bool GetCurrentPosition(Vector3& out) override {
        out = position;
        return present;
    }
    bool IsCurrentCameraReady() override { return present && ready; }
    bool present = true;
    bool ready = false;
    Vector3 position;
};

// Hands out raw pointers to the entities that pass the predicate; its own list holds the counted
// references that keep them alive.
class ListQuery final : public IEntityQuery {
public:
    void CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) override {
        for (const auto& entity : entities) {
            if (predicate.Evaluate(*entity)) {
                out.push_back(entity.Get());
            }
        }
    }
    std::vector<KRIntrusivePointer<Entity>> entities;
};

// The layer changes on entering the moment and changes back once the moment is over and the camera
// is ready, each time with a single call. The controller is also listed as a participant for as
// long as it exists.
TEST_F(ToyFixture, MagicMomentSwitchesTheProxyLayerAroundTheMoment) {
    ToyCamera camera;
    ListQuery query;
    MagicMomentParticipantRegistry participants;
    std::vector<std::string> log;
    LoggingFactory tasks(log, "tasks");
    LoggingFactory tracking(log, "tracking");
    setting.camera = &camera;
    setting.entities = &query;
    setting.magicMoments = &participants;
    setting.magicMomentTasks = &tasks;
    setting.magicMomentTracking = &tracking;
    KRIntrusivePointer<KRPropertyMap> table(new KRPropertyMap());
    // The controller is told about the moment through this table on the ball; the helper below
    // edits the same table between updates.
    KRPropertyMap::SetMapValue(*ball, StringToken("VariableTable"), table.Get());
    auto playing = [&](bool on) {
        KRPropertyMap::SetBool(*table, StringToken("InMagicMoment"), on);
    };
    // No proxy yet: the first one added later is taken, and a later one replaces it.
    auto moment =
        std::unique_ptr<KRController>(MagicMomentControllerFactory(services, setting)
                                          .Create(&messages, Handle(), *MakeDescription(29)));
    EXPECT_TRUE(participants.Contains(7));
    auto* controller = dynamic_cast<MagicMomentController*>(moment.get());
    // Sets the marker property before announcing the entity, as the controller has to recognise
    // the proxy when the message arrives. The caller keeps the returned pointer so that the entity
    // stays alive.
    auto addProxy = [&](uint32_t guid) {
        auto proxy = MakeControllerOwner(guid);
        KRPropertyMap::SetBool(*proxy, StringToken("StageFrontCollisionProxy"), true);
        EntityHandleMessage added(MsgType::EntityAddedToWorld, EntityHandle(proxy.Get(), nullptr));
        messages.Send(&added);
        return proxy;
    };
    const auto first = addProxy(20);
    const auto second = addProxy(21);
    EXPECT_EQ(controller->GetProxy(), second.Get());
    // Added after the proxy was taken, so the controller has to find the physics when it switches
    // the layer, not when it adopts the proxy.
    const auto proxyPhysics = GivePhysics(*second);

    struct Step {
        bool inMoment;
        bool ready;
        std::vector<uint32_t> layers;
    };
    const Step steps[] = {
        {false, true, {}},                          // waiting for a moment: the camera is not asked
        {true, true, {21}},     {true, true, {21}}, // still playing
        {false, false, {21}},                       // over, camera not ready
        {false, true, {21, 1}}, {false, true, {21, 1}},
    };
    for (const Step& step : steps) {
        playing(step.inMoment);
        camera.ready = step.ready;
        // Cleared each step because the log is compared per update, while the layer record is left
        // to grow and each step lists all the layers set so far.
        log.clear();
        moment->Update();
        EXPECT_EQ(log, (std::vector<std::string>{"tracking", "tasks"}));
        EXPECT_EQ(proxyPhysics->layers, step.layers);
    }
    moment.reset();
    EXPECT_FALSE(participants.Contains(7));

    // A proxy already in the world is found at once.
    query.entities = {MakeControllerOwner(30), second};
    auto found =
        std::unique_ptr<KRController>(MagicMomentControllerFactory(services, setting)
                                          .Create(&messages, Handle(), *MakeDescription(29)));
    EXPECT_EQ(dynamic_cast<MagicMomentController*>(found.get())->GetProxy(), second.Get());
}

class ParticleFixture : public ToyFixture {
protected:
    // Each name gets the same minimal effect, one layer with an emitter and a renderer, since the
    // tests tell effects apart by name and place alone.
    ParticleFixture() : registry(messages) {
        RegisterParticleSystemLoader(*db.database);
        for (const char* name : {"fx/rain.psys", "fx/snow.psys", "fx/mist.psys"}) {
            db.package->Add(name, "<layer><emitter name=\"Cone\"><param id=\"8\">50</param>"
                                  "</emitter><renderer name=\"Basic\"/></layer>");
        }
        setting.resources = db.database.get();
    }

    amv_test::DatabaseFixture db;
    ParticleRecorder registry;
};

// The particle's own transform is an offset in the owner's frame: with the owner scaled ×2,
// yawed a quarter turn and moved, an offset 2 up and 1 along x is 4 up and turned with it.
TEST_F(ParticleFixture, SwitchableParticleFollowsTheOwnersTransformTimesItsOwn) {
    Matrix44 placed;
    placed.FromTranslationRotationScale({10, 0, 0}, {0, 1.5707964f, 0}, {2, 2, 2});
    KRPropertyMap::SetTransform(*ball, StringToken("Transform"), placed);
    auto particles =
        std::unique_ptr<KRController>(SwitchableParticleFactory(services, setting)
                                          .Create(&messages, Handle(), *MakeDescription(43)));
    auto* typed = dynamic_cast<SwitchableParticle*>(particles.get());
    // A negative flag leaves "BoolValue" out of the payload, which is not the same as sending it
    // as false.
    auto change = [&](const char* system, int flag) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("ParticleSystem"), StringToken(system));
        if (flag >= 0) {
            KRPropertyMap::SetBool(*payload, StringToken("BoolValue"), flag != 0);
        }
        KRPropertyMapMessage message(MsgType::ChangeStaticParticles, payload.Get());
        messages.SendToTarget(7, &message);
    };
    change("fx/rain.psys", -1); // no "BoolValue": on
    ParticleEffectControl* active = typed->GetEffects().GetActive();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetName(), StringToken("fx/rain.psys"));
    // No transform of its own has been set yet, so the effect sits where the owner is.
    EXPECT_FLOAT_EQ(active->GetInstance()->GetWorldMatrix().At(3, 0), 10.0f);
    Matrix44 lifted;
    lifted.FromTranslationRotationScale({1, 2, 0}, {0, 0.5f, 0}, {1, 1, 1});
    KRPropertyMap::SetTransform(*ball, StringToken("SwitchableParticleTransform"), lifted);
    particles->Update();
    const Matrix44& shown = active->GetInstance()->GetWorldMatrix();
    // The particle's own transform comes first and the owner's is applied to the result. The other
    // order would leave the offset unscaled and unturned.
    const Matrix44 expected = lifted * placed;
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(shown.m[k], expected.m[k], 1e-4f) << k;
    }
    Vector3 offsetAt;
    placed.TransformPoint(offsetAt, Vector3(1, 2, 0));
    EXPECT_NEAR(shown.At(3, 0), offsetAt.x, 1e-4f);
    // The owner stands at height 0 and scales by 2, and a yaw leaves height alone: 2 x 2 = 4.
    EXPECT_NEAR(shown.At(3, 1), 4.0f, 1e-4f) << "the owner's scale lifts it too";
    EXPECT_NEAR(shown.At(3, 2), offsetAt.z, 1e-4f);
    change("fx/snow.psys", 1);
    EXPECT_EQ(typed->GetEffects().GetActive()->GetName(), StringToken("fx/snow.psys"));
    change("fx/snow.psys", 0);
    EXPECT_EQ(typed->GetEffects().GetActive(), nullptr);
}

// A model with nodes "Top" (y 5) and "Side" (x 2).
class TwoNodeModel final : public IModelComponent {
public:
    bool GetAttachPoint(const StringToken&, Matrix44&) override { return false; }
    bool ResolveNode(const StringToken& name, NodeReference& out) override {
        // Node 0 means not found, so any other name makes the lookup fail.
        out.node = name == StringToken("Top") ? 1 : name == StringToken("Side") ? 2 : 0;
        return out.node != 0;
    }
    bool GetNodeTransform(const NodeReference& node, Matrix44& out) override {
        out.Translation(node.node == 2 ? 2.0f : 0.0f, node.node == 1 ? 5.0f : 0.0f, 0.0f);
        return true;
    }
};

// The node name is the first half of the pair and the particle system the second.
KRPropertyValueRef* NodePair(const char* node, const char* system) {
    return PropertyPairValue::Wrap(new PropertyPairValue(
        0, KRPropertyValueRef::Make(new StringTokenValue(StringToken(node))), 0,
        KRPropertyValueRef::Make(new StringTokenValue(StringToken(system)))));
}

TEST_F(ParticleFixture, WeatherEffectsRegisterWhileOnAndFollowTheCamera) {
    ToyCamera camera;
    camera.position = Vector3(1.0f, 2.0f, 3.0f);
    setting.camera = &camera;
    KRIntrusivePointer<TwoNodeModel> model(new TwoNodeModel());
    ball->Set(StringToken("ModelComponent"), ModelComponentValue::MakeHandle(model.Get()));
    Matrix44 placed;
    placed.Translation(100.0f, 0.0f, 0.0f);
    ball->SetWorldMatrix(placed, false);
    auto description = MakeDescription(42);
    KRPropertyMap::SetStringToken(*description, StringToken("CameraParticles"),
                                  StringToken("fx/rain.psys"));
    KRPropertyMap::SetFloat(*description, StringToken("CameraNodeDistance"), 4.0f);
    KRIntrusivePointer<KRPropertyVector> nodes(new KRPropertyVector());
    nodes->AppendValue(0, NodePair("Top", "fx/mist.psys"));
    // The model doesn't know this node, so the entry is dropped and "Side" moves up to index 1
    // instead of leaving a gap.
    nodes->AppendValue(0, NodePair("Missing", "fx/snow.psys"));
    nodes->AppendValue(0, NodePair("Side", "fx/snow.psys"));
    KRPropertyMap::SetObject(*description, StringToken("StaticNodeList"), nodes.Get());
    auto weather = std::unique_ptr<KRController>(
        WeatherEffectsFactory(services, setting).Create(&messages, Handle(), *description));
    auto* typed = dynamic_cast<WeatherEffects*>(weather.get());
    ASSERT_EQ(typed->GetStaticCount(), 2u);
    EXPECT_FLOAT_EQ(typed->GetStaticControl(0)->GetInstance()->GetWorldMatrix().At(3, 1), 5.0f);
    EXPECT_FLOAT_EQ(typed->GetStaticControl(0)->GetInstance()->GetWorldMatrix().At(3, 0), 100.0f);
    // Node place plus owner place: 2 + 100 along x.
    EXPECT_FLOAT_EQ(typed->GetStaticControl(1)->GetInstance()->GetWorldMatrix().At(3, 0), 102.0f);
    weather->Update();
    EXPECT_TRUE(registry.registered.empty());
    // While off, the camera effect isn't moved to the camera, whose height is 2.
    EXPECT_FLOAT_EQ(typed->GetCameraControl()->GetInstance()->GetWorldMatrix().At(3, 1), 0.0f);

    KRMessage on(MsgType::ActivateWeatherMachine);
    messages.Send(&on);
    messages.Send(&on);
    // Three effects, one at the camera and two at nodes, are registered again by the second
    // message: 3 x 2 = 6.
    EXPECT_EQ(registry.registered.size(), 6u);
    weather->Update();
    const Matrix44& above = typed->GetCameraControl()->GetInstance()->GetWorldMatrix();
    EXPECT_FLOAT_EQ(above.At(3, 0), 1.0f);
    // The camera's height plus the description's distance: 2 + 4.
    EXPECT_FLOAT_EQ(above.At(3, 1), 6.0f);
    EXPECT_FLOAT_EQ(above.At(3, 2), 3.0f);
    camera.present = false;
    camera.position = Vector3(9.0f, 9.0f, 9.0f);
    weather->Update();
    // With no camera the effect stays at its last place, x 1, rather than following the 9 just
    // written.
    EXPECT_FLOAT_EQ(typed->GetCameraControl()->GetInstance()->GetWorldMatrix().At(3, 0), 1.0f);
    // Destroyed while on: every instance is unregistered before it goes.
    weather.reset();
    // One for each of the three instances, even though each was registered twice.
    EXPECT_EQ(registry.unregistered.size(), 3u);

    // Without a model only the camera effect runs.
    ball->Remove(StringToken("ModelComponent"));
    auto bare = MakeControllerOwner(8);
    auto cameraOnly = std::unique_ptr<KRController>(
        WeatherEffectsFactory(services, setting)
            .Create(&messages, EntityHandle(bare.Get(), nullptr), *description));
    EXPECT_EQ(dynamic_cast<WeatherEffects*>(cameraOnly.get())->GetStaticCount(), 0u);
    messages.Send(&on);
    // The six from before plus the camera effect of the entity with no model.
    EXPECT_EQ(registry.registered.size(), 7u);
}

} // namespace
