/*
 * Runs the headlook controller frame by frame and checks what it tells the animation graph. The
 * controller takes its target from a shared headlook record, sets a mode that scales the turning
 * speed, and then either turns the head through a solver and writes the angles, or delegates and
 * hands the graph a smoothed target to turn to. The doubles record graph values and turn amounts
 * and fix the frame time, so results can be worked out by hand. Messages switch the head on and
 * off or clear targets between frames.
 */
#include "ai/movement/HeadlookController.h"
#include "ai/movement/BehaviorLinks.h"
#include "ai/movement/HeadTurnSolver.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/LayeredPropertyMap.h"
#include "tests/ai/perception/PerceptionDoubles.h"
#include "world/HeadlookInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Values the controller writes go into maps by name, and values it reads come from inputs. Reading
// a map with [] creates a missing entry as 0 or false, so tests that need to know whether a value
// was written use count instead.
class RecordingGraph final : public IHeadlookGraph {
public:
    void SetFloat(const char* name, float value) override { floats[name] = value; }
    void SetInt(const char* name, int32_t value) override { ints[name] = value; }
    void SetBool(const char* name, bool value) override { bools[name] = value; }
    // A name the test did not supply returns false and leaves the caller's value as it was.
    bool GetFloat(const char* name, float& out) override {
        auto it = inputs.find(name);
        if (it == inputs.end()) {
            return false;
        }
        out = it->second;
        return true;
    }
    std::map<std::string, float> floats;
    std::map<std::string, int32_t> ints;
    std::map<std::string, bool> bools;
    std::map<std::string, float> inputs;
};

// Sets the pan the test asks for and records the turn amounts.
class ScriptedSolver final : public IHeadTurnSolver {
public:
    void Turn(const Matrix44&, const Vector3&, float (&angles)[2], float amount,
              bool toRest) override {
        amounts.push_back(amount);
        rests.push_back(toRest);
        // Read through the pointer on every turn, so a test can change the pan between frames. The
        // pointer must be set before the first turn. The fixed tilt of 5 lets tests recognise a
        // solver's result.
        angles[0] = *pan;
        angles[1] = 5.0f;
    }
    float* pan = nullptr;
    std::vector<float> amounts;
    std::vector<bool> rests;
};

// The owner, and a ball 4 along z as the target, with delegation off to begin with. The controller
// is declared last, so it is destroyed before the record, graph, clock and messages it points to.
class HeadlookControllerTest : public ::testing::Test {
protected:
    HeadlookControllerTest()
        : info(new HeadlookInfo()), owner(MakeEntity("SampleAnimal", 1)),
          target(MakeEntity("Ball", 2, 0, 0, 4)) {
        clock.Set(10.0f, 0.1f);
        Delegate(false);
    }
    // Writes the owner's own property. The controller reads it afresh, so a test may switch it
    // after Build and see the effect in the next frame.
    void Delegate(bool on) {
        KRPropertyMap::SetBool(*owner, StringToken("DelegateHeadlookToHavok"), on);
    }
    void Build(bool withSolver = true) {
        HeadlookController::Setup setup;
        setup.messages = &messages;
        setup.owner = EntityHandle(owner.Get(), nullptr);
        setup.info = info.Get();
        setup.graph = &graph;
        setup.clock = &clock;
        if (withSolver) {
            auto scripted = std::make_unique<ScriptedSolver>();
            scripted->pan = &pan;
            // Kept as a plain pointer before ownership moves to the controller, which makes it
            // valid only as long as that controller. Without a solver it stays null.
            solver = scripted.get();
            setup.solver = std::move(scripted);
        }
        controller = std::make_unique<HeadlookController>(std::move(setup));
    }
    // Addressed headlook messages use the owner's handle id as the key.
    int32_t OwnerKey() const {
        return static_cast<int32_t>(EntityHandle(owner.Get(), nullptr).GetId());
    }

    KRMessageManager messages;
    PerceptionTestClock clock;
    KRIntrusivePointer<HeadlookInfo> info;
    KRIntrusivePointer<Entity> owner;
    KRIntrusivePointer<Entity> target;
    RecordingGraph graph;
    float pan = 0.0f;
    ScriptedSolver* solver = nullptr;
    std::unique_ptr<HeadlookController> controller;
};

TEST_F(HeadlookControllerTest, StillTargetsTurnSlowerUnlessTheRecordReportsANewOne) {
    Build();
    info->SetSecondTarget(target.Get());
    // Drops the record's report of a new target, which would otherwise put the first frame into
    // kMoving.
    info->ClearChanged();
    // No distance last frame: a still target is still at once.
    controller->Update();
    EXPECT_EQ(controller->GetMode(), HeadlookController::kStillTarget);
    // The distance goes from 4 to 5, which counts as movement for one frame; the next frame finds
    // it unchanged.
    target->SetPosition(0, 0, 5);
    controller->Update();
    EXPECT_EQ(controller->GetMode(), HeadlookController::kMoving);
    controller->Update();
    EXPECT_EQ(controller->GetMode(), HeadlookController::kStillTarget);
    // The same entity at the same distance, but setting it makes the record report a new target,
    // and that outweighs standing still.
    info->SetTarget(EntityHandle(target.Get(), nullptr));
    controller->Update();
    EXPECT_EQ(controller->GetMode(), HeadlookController::kMoving);
    // Look rate 6 x 0.1 s x the mode's factor.
    ASSERT_EQ(solver->amounts.size(), 4u);
    // 6 x 0.1 = 0.6 is the full amount for a moving target. A still one uses the factor 0.8,
    // giving 0.48, and no target 0.9, giving 0.54.
    EXPECT_NEAR(solver->amounts[0], 0.48f, 1e-5f);
    EXPECT_NEAR(solver->amounts[1], 0.6f, 1e-5f);
    info->SetTarget(EntityHandle());
    info->SetSecondTarget(nullptr);
    controller->Update();
    EXPECT_EQ(controller->GetMode(), HeadlookController::kNoTarget);
    EXPECT_NEAR(solver->amounts.back(), 0.54f, 1e-5f);
    // With no target the solver is still called, but told to bring the head back to rest.
    EXPECT_TRUE(solver->rests.back());
}

TEST_F(HeadlookControllerTest, PanPastThirtyDegreesNamesTheHeadsSide) {
    Build();
    info->SetSecondTarget(target.Get());
    const struct {
        float pan;
        int32_t direction;
    } cases[] = {{-30.0f, -1}, {-29.9f, 0}, {30.0f, 0}, {30.1f, 1}, {-90.0f, -1}};
    for (const auto& c : cases) {
        pan = c.pan;
        controller->Update();
        EXPECT_EQ(graph.ints["CurrentHeadlookDirection"], c.direction) << c.pan;
        // The solver's angles reach the graph unchanged, so an exact comparison holds.
        EXPECT_EQ(graph.floats["HeadPan"], c.pan);
        EXPECT_EQ(graph.floats["HeadTilt"], 5.0f);
    }
}

TEST_F(HeadlookControllerTest, DisabledHeadsSwitchTheGraphsHeadLookOffEveryFrame) {
    Build();
    // While the head is on, the graph's own ear blend is passed back to it. When the head is off,
    // a fixed 0.5 is written instead.
    graph.inputs["EarPanBlendOutput"] = 0.8f;
    info->SetSecondTarget(target.Get());
    controller->Update();
    EXPECT_TRUE(graph.bools["HeadlookSwitch"]);
    EXPECT_EQ(graph.floats["EarPanBlend"], 0.8f);
    KRMessage off(MsgType::HeadlookDisable);
    messages.SendToTarget(OwnerKey(), &off);
    for (int i = 0; i < 2; ++i) {
        // Emptied before each frame, so the ear blend checked below must have been written in that
        // frame and a leftover HeadPan cannot mislead the count.
        graph.floats.clear();
        controller->Update();
        EXPECT_FALSE(graph.bools["HeadlookSwitch"]);
        EXPECT_EQ(graph.floats["EarPanBlend"], 0.5f);
        EXPECT_EQ(graph.floats.count("HeadPan"), 0u);
    }
    KRMessage on(MsgType::HeadlookEnable);
    messages.SendToTarget(OwnerKey(), &on);
    // Enabling takes effect with the next update; no rebuild is needed.
    controller->Update();
    EXPECT_TRUE(graph.bools["HeadlookSwitch"]);
}

TEST_F(HeadlookControllerTest, DelegatingHandsOnlyTheScaledTargetToTheGraph) {
    // The scale comes from the description the animal is built over, not its own entries.
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetFloat(*description, StringToken("EntityScale"), 2.0f);
    KRIntrusivePointer<LayeredPropertyMap> layers(new LayeredPropertyMap(UnicodeStringToken()));
    KRPropertyMap::SetStringToken(*layers, StringToken("Name"), StringToken("SampleAnimal"));
    KRPropertyMap::SetUnsignedIntValue(*layers, StringToken("GUID"), 1);
    layers->AddParent(description.Get());
    // The owner has to be replaced before Delegate writes to it and before Build takes its handle.
    owner = KRIntrusivePointer<Entity>(new Entity(layers.Get()));
    Delegate(true);
    Build(false);
    info->SetSecondTarget(target.Get());
    // The target stands still, so the smoothing settles on it and further frames do not change the
    // result.
    for (int i = 0; i < 3; ++i) {
        controller->Update();
    }
    // The target 4 away is seen 2 away by an animal of scale 2.
    EXPECT_NEAR(graph.floats["TargetHeadlookZ"], 2.0f, 1e-4f);
    EXPECT_NEAR(graph.floats["TargetHeadlookX"], 0.0f, 1e-4f);
    // When delegating, the graph turns the head itself, so neither the angles nor the side are
    // written.
    EXPECT_EQ(graph.floats.count("HeadPan"), 0u);
    EXPECT_EQ(graph.ints.count("CurrentHeadlookDirection"), 0u);
    // Without a solver and without delegating, the angles stay.
    Delegate(false);
    controller->Update();
    EXPECT_EQ(graph.floats.count("HeadPan"), 0u);
    // The description's word counts as well when the animal has none of its own.
    owner->Remove(StringToken("DelegateHeadlookToHavok"));
    KRPropertyMap::SetBool(*description, StringToken("DelegateHeadlookToHavok"), false);
    // TargetHeadlookZ is still there from the delegated frames and would spoil the count below.
    graph.floats.clear();
    controller->Update();
    EXPECT_EQ(graph.floats.count("TargetHeadlookZ"), 0u);
    EXPECT_EQ(graph.floats.count("HeadPan"), 0u);
}

TEST_F(HeadlookControllerTest, TheFilterFollowsAMovingTargetAndRestartsOnANewOne) {
    Delegate(true);
    Build(false);
    info->SetSecondTarget(target.Get());
    controller->Update();
    // The first frame starts on the target itself, so the head does not glide in from the origin.
    EXPECT_NEAR(controller->GetSmoothedTarget().z, 4.0f, 1e-5f);
    target->SetPosition(0, 0, 10);
    controller->Update();
    const float first = controller->GetSmoothedTarget().z;
    // One frame after the jump from 4 to 10 the smoothed target lies strictly between the two.
    EXPECT_GT(first, 4.0f);
    EXPECT_LT(first, 10.0f);
    // 200 frames of 0.1 s are 20 s, enough to close the gap of 6 to within 0.001.
    for (int i = 0; i < 200; ++i) {
        controller->Update();
    }
    EXPECT_NEAR(controller->GetSmoothedTarget().z, 10.0f, 1e-3f);
    KRIntrusivePointer<Entity> other = MakeEntity("Stick", 3, 3, 0, 0);
    info->SetSecondTarget(other.Get());
    controller->Update();
    // A new target restarts the filter at its position. Smoothing from (0, 0, 10) would have left
    // x short of 3.
    EXPECT_NEAR(controller->GetSmoothedTarget().x, 3.0f, 1e-5f);
}

TEST_F(HeadlookControllerTest, RemovingTheWatchedEntityClearsBothTargets) {
    Build();
    info->SetTarget(EntityHandle(target.Get(), nullptr));
    info->SetSecondTarget(target.Get());
    controller->Update();
    EntityHandleMessage removed(MsgType::EntityRemovedFromWorld,
                                EntityHandle(target.Get(), nullptr));
    // The record is cleared during the send, before the next frame could use the removed entity.
    messages.Send(&removed);
    EXPECT_EQ(info->GetTarget(), nullptr);
    EXPECT_EQ(info->GetSecondTarget(), nullptr);
    controller->Update();
    EXPECT_EQ(controller->GetMode(), HeadlookController::kNoTarget);
}

TEST_F(HeadlookControllerTest, PointerAndBrushLeavingDropOnlyTheirOwnTargets) {
    Build();
    KRIntrusivePointer<Entity> laser = MakeEntity("LaserPointer", 5);
    info->SetTarget(EntityHandle(laser.Get(), nullptr));
    info->SetSecondTarget(target.Get());
    KRMessage brush(MsgType::BrushLeavingWorld);
    messages.Send(&brush);
    // The brush leaving must not take the pointer's target with it.
    EXPECT_EQ(info->GetTarget(), laser.Get());
    KRMessage pointer(MsgType::PointerDeactivated);
    messages.Send(&pointer);
    EXPECT_EQ(info->GetTarget(), nullptr);
    // The pointer going away clears the first target only; the ball set as second target stays.
    EXPECT_EQ(info->GetSecondTarget(), target.Get());
}

TEST(HeadTurnSettingsTest, AnimalsChooseTheirLimitsByName) {
    HeadLookSettings settings;
    // For these names no settings are returned, and the caller has to leave the turning to the
    // graph.
    for (const char* graphOnly : {"Zebra1", "Zebra2", "Zebra3", "Giraffe1"}) {
        EXPECT_FALSE(HeadTurnSettingsFor(graphOnly, settings)) << graphOnly;
    }
    ASSERT_TRUE(HeadTurnSettingsFor("Tiger", settings));
    EXPECT_EQ(settings.yawLimit, 175.0f);
    EXPECT_EQ(settings.smoothingThreshold, 3.0f);
    EXPECT_EQ(settings.forwardAxis.x, 1.0f);
    // Reuses the object Tiger filled in, so the yaw limit and the z of the forward axis must be
    // overwritten, not left from the call before.
    ASSERT_TRUE(HeadTurnSettingsFor("SampleAnimal", settings));
    EXPECT_EQ(settings.yawLimit, 135.0f);
    EXPECT_EQ(settings.pitchLimit, 60.0f);
    EXPECT_EQ(settings.blendFactor, 0.5f);
    EXPECT_EQ(settings.forwardAxis.z, -1.0f);
    PerceptionTestClock clock;
    clock.Set(1.0f, 0.25f);
    // The rate source reports the clock's frame time as its value, here 0.25.
    EXPECT_EQ(FrameDeltaRateSource(&clock).GetValue(), clock.GetDeltaTime());
    // An animal without settings gets no solver, and callers must cope with null.
    EXPECT_EQ(CreateHeadTurnSolver("Giraffe1", nullptr, "Head", &clock), nullptr);
}

TEST(AnimalHeadlookTest, MadeForAnimalsWithAHeadlookRecordOnly) {
    KRMessageManager messages;
    PerceptionTestClock clock;
    KRIntrusivePointer<Entity> plain = MakeEntity("Rock", 1);
    // Without a HeadlookInfo property there is no record to read targets from, so no controller is
    // made.
    EXPECT_EQ(CreateAnimalHeadlook(&messages, 0, EntityHandle(plain.Get(), nullptr), &clock),
              nullptr);
    KRIntrusivePointer<Entity> animal = MakeEntity("SampleAnimal", 2);
    KRIntrusivePointer<HeadlookInfo> info(new HeadlookInfo());
    // The property and the test share one record, so a target set below after creation still
    // reaches the controller.
    animal->Set(StringToken("HeadlookInfo"), HeadlookInfoValue::MakeHandle(info.Get()));
    std::unique_ptr<HeadlookController> made =
        CreateAnimalHeadlook(&messages, 0, EntityHandle(animal.Get(), nullptr), &clock);
    ASSERT_NE(made, nullptr);
    // Without a behaviour component there is no head to turn; the frame still runs.
    EXPECT_FALSE(made->HasSolver());
    info->SetSecondTarget(plain.Get());
    made->Update();
    // A freshly set target counts as moving on its first frame, and the mode is worked out even
    // though there is no solver.
    EXPECT_EQ(made->GetMode(), HeadlookController::kMoving);
}

} // namespace
