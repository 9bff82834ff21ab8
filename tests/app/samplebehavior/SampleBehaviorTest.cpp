#include "SampleGameTest.h"

#include "animation/character/SimpleCharacter.h"
#include "animation/component/AnimalBehaviorComponent.h"
#include "animation/component/BehaviorComponent.h"
#include "animation/nodes/KRAlignGenerator.h"
#include "animation/nodes/KREnergyModifier.h"
#include "animation/nodes/KRScaleModifier.h"
#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "messages/ValueMessages.h"
#include "platform/behavior/graph/GraphTypes.h"
#include "platform/behavior/graph/Nodes.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityManager.h"
#include "world/ParticleService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The park's animals, their behaviour nodes at work in the running game.
class SampleBehavior : public SampleGameSuite {
protected:
    static Entity* Animal(const char* name) {
        return Entities()->FindEntityByName(StringToken(name)).Get();
    }

    static BehaviorComponent* ComponentOf(Entity* animal) {
        return animal != nullptr ? dynamic_cast<BehaviorComponent*>(FindBehaviorBones(*animal))
                                 : nullptr;
    }

    // Every frame lasts what the case says, on a held clock: on the wall clock a quick
    // machine's frame may last no millisecond, and such a frame leaves the graph, its last
    // step and the animal where they were.
    void SetUp() override {
        SampleGameSuite::SetUp();
        HoldClock();
    }
    void TearDown() override { ReleaseClock(); }
    static void Frame(uint32_t milliseconds = 33) { RunSteppedFrame(milliseconds); }

    static void Tell(Entity& animal, int32_t type, const std::string& text) {
        StringTokenMessage message(type, StringToken(text.c_str()));
        Game()->GetMessageManager()->SendToTarget(static_cast<int32_t>(animal.GetGUID()), &message);
    }
};

TEST_F(SampleBehavior, TheEldersScaleNodeSizesItEveryFrame) {
    Entity* elder = Animal("SampleAnimalElder");
    Entity* young = Animal("SampleAnimal");
    BehaviorComponent* elderBehavior = ComponentOf(elder);
    BehaviorComponent* youngBehavior = ComponentOf(young);
    ASSERT_NE(elderBehavior, nullptr);
    ASSERT_NE(youngBehavior, nullptr);
    ASSERT_NE(elderBehavior->GetScaleModifier(), nullptr);
    EXPECT_EQ(elderBehavior->GetScaleModifier()->name, "krScaleModifier");
    EXPECT_FLOAT_EQ(elderBehavior->GetScaleModifier()->scale, 1.5f);
    for (int32_t frame = 0; frame < 5; ++frame) {
        Frame();
        ASSERT_FALSE(elderBehavior->GetModelPose().empty());
        const AnimXf& root = elderBehavior->GetModelPose()[0];
        EXPECT_FLOAT_EQ(root.scale.x, 1.5f) << frame;
        EXPECT_FLOAT_EQ(root.scale.y, 1.5f) << frame;
        EXPECT_FLOAT_EQ(root.scale.z, 1.5f) << frame;
        ASSERT_FALSE(youngBehavior->GetModelPose().empty());
        EXPECT_FLOAT_EQ(youngBehavior->GetModelPose()[0].scale.x, 1.0f) << frame;
    }
}

TEST_F(SampleBehavior, AWalkSendsItsGaitEveryHalfSecondAndItsClipFollowsTheEnergy) {
    Entity* animal = Animal("SampleAnimal");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    auto* energy = dynamic_cast<KREnergyModifier*>(behavior->FindNodeByName("Energy"));
    ASSERT_NE(energy, nullptr);
    const int32_t walkGait = behavior->GetEventId("GaitWalk");
    const int32_t trotGait = behavior->GetEventId("GaitTrot");
    ASSERT_GE(walkGait, 0);
    ASSERT_GE(trotGait, 0);

    // The animal's AI writes its energy into the graph each frame: it is set where the AI
    // keeps it, held at its baseline so that it does not drift.
    KRIntrusivePointer<IKRPropertyContainer> table;
    ASSERT_TRUE(animal->GetMapOr(table, StringToken("VariableTable"), nullptr));
    auto setEnergy = [&](float value) {
        KRPropertyMap::SetFloat(*table, StringToken("Energy"), value);
        KRPropertyMap::SetFloat(*table, StringToken("EnergyBaseline"), value);
    };
    setEnergy(0.5f);

    // Far ahead along its facing, and off.
    const Matrix44& at = animal->GetWorldMatrix();
    Tell(*animal, MsgType::SetBehaviorVar,
         "TargetX " + std::to_string(at.At(3, 0) + at.At(2, 0) * 1000.0f));
    Tell(*animal, MsgType::SetBehaviorVar,
         "TargetZ " + std::to_string(at.At(3, 2) + at.At(2, 2) * 1000.0f));
    // Frames of uneven lengths.
    const uint32_t frameMilliseconds[] = {16, 33, 50};
    Tell(*animal, MsgType::SendBehaviorEvent, "StartWalk");
    std::vector<float> gaitAfter; // walking seconds since the last gait event, at each one
    float walking = 0.0f;
    float sinceGait = 0.0f;
    float longestStep = 0.0f;
    bool trotted = false;
    for (int32_t frame = 0; frame < 3000 && walking < 2.4f; ++frame) {
        Frame(frameMilliseconds[frame % 3]);
        if (!energy->isActiveFlag) {
            continue;
        }
        walking += energy->timestep;
        sinceGait += energy->timestep;
        longestStep = std::max(longestStep, energy->timestep);
        const amv::behavior::EventQueue& sent = behavior->GetDispatchedEvents();
        trotted = trotted || sent.HasPendingEvent(trotGait);
        if (sent.HasPendingEvent(walkGait)) {
            gaitAfter.push_back(sinceGait);
            sinceGait = 0.0f;
            // The step that made it go; the repeat goes once more than half a second gathered.
            if (gaitAfter.size() > 1) {
                EXPECT_GT(gaitAfter.back(), 0.5f);
                EXPECT_LE(gaitAfter.back() - energy->timestep, 0.5f + 1e-4f);
            }
        }
    }
    ASSERT_GE(walking, 2.4f) << "the animal never walked";
    EXPECT_GE(gaitAfter.size(), 4u) << "longest step " << longestStep;
    EXPECT_FALSE(trotted);
    // At the default energy the walk clip plays at its own speed.
    float speed = 0.0f;
    ASSERT_TRUE(behavior->GetFloatVariable("Speed", speed));
    EXPECT_FLOAT_EQ(speed, 1.0f);

    // Tired, it walks slower, still walking.
    setEnergy(0.3f);
    for (int32_t frame = 0; frame < 3; ++frame) {
        Frame();
    }
    ASSERT_TRUE(behavior->GetFloatVariable("Speed", speed));
    EXPECT_NEAR(speed, 0.9f, 1e-5f);
    EXPECT_EQ(energy->currentGaitIndex, 0);

    setEnergy(0.5f);
    Tell(*animal, MsgType::SendBehaviorEvent, "StopWalk");
    Frame();
}

// What one animal's graph events send: its footstep sounds, the dust at its feet and its AI's
// ready word.
class AnimalEventsHeard final : public KRUListener {
public:
    AnimalEventsHeard(KRMessageManager* bus, const Entity& animal)
        : KRUListener(bus), m_bus(bus), m_guid(static_cast<int32_t>(animal.GetGUID())) {
        bus->SubscribeTarget(m_guid, MsgType::PlaySoundFromEntity, this);
        bus->SubscribeTarget(m_guid, MsgType::ReadyBehaviorState, this);
        bus->Subscribe(MsgType::ParticleTriggerEvent, this);
    }
    ~AnimalEventsHeard() override {
        m_bus->UnsubscribeTarget(m_guid, MsgType::PlaySoundFromEntity, this);
        m_bus->UnsubscribeTarget(m_guid, MsgType::ReadyBehaviorState, this);
        m_bus->Unsubscribe(MsgType::ParticleTriggerEvent, this);
    }

    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::ReadyBehaviorState) {
            ++ready;
        } else if (auto* sound = dynamic_cast<PlaySoundFromEntityMessage*>(message)) {
            const char* name = sound->GetSoundName().CStr();
            sounds.push_back(name != nullptr ? name : "");
            order += "S";
        } else if (auto* dust = dynamic_cast<ParticleTriggerEventMessage*>(message)) {
            const KRPropertyMap& payload = *dust->GetPayload();
            const int32_t* guid = payload.GetValueOrDefault<int32_t>("GUID", nullptr);
            if (guid == nullptr || *guid != m_guid) {
                return;
            }
            const StringToken* bone = payload.GetValueOrDefault<StringToken>("BoneName", nullptr);
            const UnicodeStringToken* system =
                payload.GetValueOrDefault<UnicodeStringToken>("ParticleSystem", nullptr);
            std::string text = bone != nullptr && bone->CStr() != nullptr ? bone->CStr() : "";
            text += " ";
            for (const char16_t* c = system != nullptr ? system->CStr() : nullptr;
                 c != nullptr && *c != 0; ++c) {
                text.push_back(static_cast<char>(*c));
            }
            particles.push_back(text);
            order += "P";
        }
    }

    std::vector<std::string> sounds;
    std::vector<std::string> particles;
    int32_t ready = 0;
    std::string order; // S for a sound, P for a particle, as they came

private:
    KRMessageManager* m_bus;
    int32_t m_guid;
};

TEST_F(SampleBehavior, EachWalkCycleRaisesDustAndTwoFootsteps) {
    Entity* animal = Animal("SampleAnimal");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    auto* energy = dynamic_cast<KREnergyModifier*>(behavior->FindNodeByName("Energy"));
    ASSERT_NE(energy, nullptr);
    // Standing first, so that the walk starts its cycle from the beginning.
    auto* locomotion =
        dynamic_cast<amv::behavior::StateMachine*>(behavior->FindNodeByName("Locomotion"));
    ASSERT_NE(locomotion, nullptr);
    Tell(*animal, MsgType::SendBehaviorEvent, "StopWalk");
    for (int32_t frame = 0; frame < 3000; ++frame) {
        Frame();
        const amv::behavior::State* state = locomotion->GetCurrentState();
        if (state != nullptr && state->stateId == 0 && !locomotion->IsInTransition()) {
            break;
        }
    }
    AnimalEventsHeard heard(Game()->GetMessageManager(), *animal);
    const Matrix44& at = animal->GetWorldMatrix();
    Tell(*animal, MsgType::SetBehaviorVar,
         "TargetX " + std::to_string(at.At(3, 0) + at.At(2, 0) * 1000.0f));
    Tell(*animal, MsgType::SetBehaviorVar,
         "TargetZ " + std::to_string(at.At(3, 2) + at.At(2, 2) * 1000.0f));
    Tell(*animal, MsgType::SendBehaviorEvent, "StartWalk");
    float walking = 0.0f;
    float longestStep = 0.0f;
    for (int32_t frame = 0; frame < 3000 && walking < 3.2f; ++frame) {
        Frame(frame % 2 == 0 ? 20 : 45);
        if (energy->isActiveFlag) {
            walking += energy->timestep;
            longestStep = std::max(longestStep, energy->timestep);
        }
    }
    Tell(*animal, MsgType::SendBehaviorEvent, "StopWalk");
    Frame();
    ASSERT_GE(walking, 3.2f) << "the animal never walked";
    // Three cycles or a little more, counting the blend in and out.
    ASSERT_GE(heard.particles.size(), 3u);
    EXPECT_LE(heard.particles.size(), 4u);
    for (const std::string& particle : heard.particles) {
        EXPECT_EQ(particle, "FrontLeftFoot particles/Footsteps/DirtPuff.psys");
    }
    // Footsteps half a second apart: a frame as long as that raises two in one batch, and the
    // repeat filter plays the second not.
    if (longestStep < 0.5f) {
        EXPECT_GE(heard.sounds.size(), 2 * heard.particles.size() - 1)
            << heard.order << ", longest step " << longestStep;
    } else {
        EXPECT_GE(heard.sounds.size(), heard.particles.size()) << heard.order;
    }
    EXPECT_LE(heard.sounds.size(), 2 * heard.particles.size() + 1) << heard.order;
    for (const std::string& sound : heard.sounds) {
        EXPECT_EQ(sound, "Footstep");
    }
}

TEST_F(SampleBehavior, StandingAnimalsTellTheirAIsTheyAreReady) {
    std::vector<std::unique_ptr<AnimalEventsHeard>> heard;
    for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
        Entity* animal = Animal(name);
        ASSERT_NE(animal, nullptr) << name;
        heard.push_back(std::make_unique<AnimalEventsHeard>(Game()->GetMessageManager(), *animal));
        // Back to its idle, which says so half a second in.
        Tell(*animal, MsgType::SendBehaviorEvent, "StopWalk");
    }
    BehaviorComponent* behavior = ComponentOf(Animal("SampleAnimal"));
    ASSERT_NE(behavior, nullptr);
    for (int32_t frame = 0; frame < 3000; ++frame) {
        Frame();
        if (heard[0]->ready > 0 && heard[1]->ready > 0) {
            break;
        }
    }
    EXPECT_GE(heard[0]->ready, 1);
    EXPECT_GE(heard[1]->ready, 1);
}

// The crate's body carries a "BaseFrame" tree: the animal put before its front face climbs it
// over those frames, the foot skipped from the ground, and arrives on top.
TEST_F(SampleBehavior, AnAnimalBesideTheCrateClimbsItsFramesToTheTop) {
    Entity* animal = Animal("SampleAnimal");
    Entity* crate = Animal("SampleCrate");
    ASSERT_NE(crate, nullptr);
    auto* behavior = dynamic_cast<AnimalBehaviorComponent*>(ComponentOf(animal));
    ASSERT_NE(behavior, nullptr);
    ASSERT_NE(behavior->GetCharacter(), nullptr);
    // The park starts with the crate just above the ground: it comes to rest first.
    float fallen = 1.0f;
    for (int32_t frame = 0; frame < 600 && fallen > 1e-5f; ++frame) {
        const float before = crate->GetWorldMatrix().At(3, 1);
        Frame();
        fallen = std::fabs(crate->GetWorldMatrix().At(3, 1) - before);
    }
    ASSERT_LE(fallen, 1e-5f) << "the crate never came to rest";
    // The crate's frame: its body's centre half a unit above the entity, turned as it is.
    Matrix44 crateAt = crate->GetWorldMatrix();
    const auto inCrate = [&crateAt](float x, float y, float z) {
        return AnimVec3{crateAt.At(0, 0) * x + crateAt.At(1, 0) * y + crateAt.At(2, 0) * z,
                        crateAt.At(0, 1) * x + crateAt.At(1, 1) * y + crateAt.At(2, 1) * z,
                        crateAt.At(0, 2) * x + crateAt.At(1, 2) * y + crateAt.At(2, 2) * z};
    };
    const auto centreOf = [&] {
        return VAdd({crateAt.At(3, 0), crateAt.At(3, 1), crateAt.At(3, 2)}, inCrate(0, 0.5f, 0));
    };
    AnimVec3 centre = centreOf();

    // Two units before the crate's front face, on the ground.
    const Matrix44 home = animal->GetWorldMatrix();
    Matrix44 beside = home;
    const AnimVec3 front = VAdd(centre, inCrate(0, -0.5f, 2.0f));
    beside.At(3, 0) = front.x;
    beside.At(3, 1) = front.y;
    beside.At(3, 2) = front.z;
    animal->SetWorldMatrix(beside, true);
    for (int32_t frame = 0; frame < 3; ++frame) {
        Frame();
    }
    const AnimVec3 start = behavior->GetCharacter()->GetWorldFromModel().translation;
    ASSERT_LT(VLength(VSub(start, front)), 0.5f) << "the animal did not stay where it was put";
    // The other animal, walking on its own, may have nudged the crate meanwhile: the path
    // follows the crate where it now stands.
    crateAt = crate->GetWorldMatrix();
    centre = centreOf();

    ASSERT_TRUE(behavior->SetClimbOrigin("BaseFrame", 7.5f));
    EXPECT_FALSE(behavior->SetClimbOrigin("NoSuchFrame", 7.5f));
    ASSERT_TRUE(behavior->SetClimbOrigin("BaseFrame", 7.5f));
    const AnimVec3 target = VAdd(centre, inCrate(0, 0.6f, 0));
    behavior->SetClimbTarget(start, target);
    ASSERT_NE(behavior->GetClimbPath(), nullptr);
    const std::vector<AnimVec3>& waypoints = behavior->GetClimbPath()->GetWaypoints();
    // "BaseFrame", "FrontLow", "FrontHigh", "Top", then the target, from the body's centre.
    const std::vector<AnimVec3> expected = {inCrate(0, -0.5f, 0.9f), inCrate(0, -0.1f, 0.6f),
                                            inCrate(0, 0.3f, 0.6f), inCrate(0, 0.5f, 0),
                                            VSub(target, centre)};
    ASSERT_EQ(waypoints.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(waypoints[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(waypoints[i].y, expected[i].y, 1e-3f) << i;
        EXPECT_NEAR(waypoints[i].z, expected[i].z, 1e-3f) << i;
    }

    // Stepping onto each waypoint it is handed: up the front, onto the top, then arrived.
    AnimVec3 current = start;
    std::vector<float> heights;
    bool arrived = false;
    for (int32_t step = 0; step < 10 && !arrived; ++step) {
        AnimVec3 next;
        arrived = behavior->AdvanceClimb(current, next);
        heights.push_back(next.y - centre.y);
        current = next;
    }
    EXPECT_TRUE(arrived);
    // Heights in the crate's frame: at rest on a slope it leans, and so do its frames.
    const std::vector<float> up = {expected[1].y, expected[2].y, expected[3].y, expected[4].y,
                                   expected[4].y};
    ASSERT_EQ(heights.size(), up.size());
    for (size_t i = 0; i < up.size(); ++i) {
        EXPECT_NEAR(heights[i], up[i], 1e-2f) << i;
    }
    EXPECT_LT(VLength(VSub(current, target)), 1e-4f);

    animal->SetWorldMatrix(home, true);
    Frame();
}

} // namespace

TEST_F(SampleBehavior, FacingAwayItTurnsInTwoHalvesBeforeItWalks) {
    Entity* animal = Animal("SampleAnimal");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    auto* machine =
        dynamic_cast<amv::behavior::StateMachine*>(behavior->FindNodeByName("Locomotion"));
    auto* turn = dynamic_cast<KRAlignGenerator*>(behavior->FindNodeByName("Turn"));
    ASSERT_NE(machine, nullptr);
    ASSERT_NE(turn, nullptr);
    const int32_t startWalk = behavior->GetEventId("StartWalk");
    ASSERT_GE(startWalk, 0);
    // Whatever the cases before left it doing, back to standing.
    for (int32_t frame = 0; frame < 3000; ++frame) {
        const amv::behavior::State* state = machine->GetCurrentState();
        ASSERT_NE(state, nullptr);
        if (state->name == "Idle" && !machine->IsInTransition()) {
            break;
        }
        if (!machine->IsInTransition()) {
            Tell(*animal, MsgType::SendBehaviorEvent,
                 state->name == "Walk" ? "StopWalk" : "StartWalk");
        }
        Frame();
    }
    ASSERT_EQ(machine->GetCurrentState()->name, "Idle");

    // The point it stands facing away from, five ahead of its back, as the park's centre is
    // from where the park places it.
    const Matrix44 start = animal->GetWorldMatrix();
    const float targetX = start.At(3, 0) - start.At(2, 0) * 5.0f;
    const float targetZ = start.At(3, 2) - start.At(2, 2) * 5.0f;
    Tell(*animal, MsgType::SetBehaviorVar, "TargetX " + std::to_string(targetX));
    Tell(*animal, MsgType::SetBehaviorVar, "TargetZ " + std::to_string(targetZ));
    Tell(*animal, MsgType::SendBehaviorEvent, "StartTurn");
    int32_t cycles = 0;
    bool walked = false;
    float before = 0.0f;
    // It takes a few seconds; the bound is far past them.
    for (int32_t frame = 0; frame < 6000 && !walked; ++frame) {
        Frame();
        const bool turning =
            machine->GetCurrentState() != nullptr && machine->GetCurrentState()->name == "Turn";
        if (turning && turn->elapsedTime < before) {
            ++cycles; // a new choice at the end of a cycle
        }
        before = turning ? turn->elapsedTime : 0.0f;
        walked = behavior->GetDispatchedEvents().HasPendingEvent(startWalk);
    }
    ASSERT_TRUE(walked) << "it never finished turning";
    EXPECT_EQ(cycles, 2);
    const Matrix44& now = animal->GetWorldMatrix();
    const float toX = targetX - now.At(3, 0);
    const float toZ = targetZ - now.At(3, 2);
    const float cosine = (now.At(2, 0) * toX + now.At(2, 2) * toZ) /
                         std::sqrt((now.At(2, 0) * now.At(2, 0) + now.At(2, 2) * now.At(2, 2)) *
                                   (toX * toX + toZ * toZ));
    EXPECT_GT(cosine, std::cos(5.0f * 3.14159265f / 180.0f));
}

TEST_F(SampleBehavior, ItsPounceIsSampledWhenItIsBuilt) {
    BehaviorComponent* behavior = ComponentOf(Animal("SampleAnimal"));
    ASSERT_NE(behavior, nullptr);
    // Where to stand to land on a point with the longest pounce: its reach back from the point.
    AnimVec3 from;
    ASSERT_TRUE(
        behavior->SampleTravelPoint("Pounce", {4.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 2.0f}, from));
    EXPECT_NEAR(from.x, 4.0f, 1e-4f);
    EXPECT_NEAR(from.z, 1.0f - 2.0f, 1e-3f);
    EXPECT_FALSE(behavior->SampleTravelPoint("NoSuchNode", {}, {0.0f, 0.0f, 1.0f}, from));
}
