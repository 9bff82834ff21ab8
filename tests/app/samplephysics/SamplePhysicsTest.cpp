#include "SampleGameTest.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/GameBootstrap.h"
#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/ValueMessages.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsSystemComponent.h"
#include "physics/scene/SkinnedMeshQueue.h"
#include "physics/water/WaterVolumeSet.h"
#include "platform/gpu/Device.h"
#include "platform/physics/World.h"
#include "properties/KRPropertyMap.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/QueueStage.h"
#include "render/scene/SceneRenderer.h"
#include "render/system/RenderSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/WaterVolumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts "TeleportAgent" requests for one entity.
class MessageRecorderForKillPlane final : public KRUListener {
public:
    MessageRecorderForKillPlane(KRMessageManager* manager, int32_t guid, int32_t& count)
        : KRUListener(manager), m_guid(guid), m_count(count) {
        manager->Subscribe(MsgType::TeleportAgent, this);
    }
    void OnMessage(KRMessage* message) override {
        const auto* request = dynamic_cast<const GuidMessage*>(message);
        if (request != nullptr && request->GetGUID() == m_guid) {
            ++m_count;
        }
    }

private:
    int32_t m_guid;
    int32_t& m_count;
};

// One frame of the game that spans at least 50 ms of the wall clock, as the game's own frame
// cap paces it. The physics steps by each frame's own time, so undrawn frames that run flat out
// would move the park in slivers of time; paced, a frame moves it the same 50 ms on any machine
// (and a slower frame up to the clock's 100 ms), and the waiting leaves the cores to others.
void RunPacedFrame(GameBootstrap& bootstrap) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    bootstrap.RunOneFrame();
    std::this_thread::sleep_until(until);
}

// The game over the sample setting, as scripts/run starts it, in the data folder; all undone on
// leaving.
class SamplePhysicsTest : public SampleGameTest {
protected:
    ~SamplePhysicsTest() override { m_bootstrap.reset(); }

    // Loads the sample setting; null when it did not load.
    EntityManager* LoadSample(GameBootstrap& bootstrap) {
        if (!LoadSampleSetting(bootstrap)) {
            return nullptr;
        }
        KRMessageManager* bus = bootstrap.GetMessageManager();
        // A setting change stops the simulation; the game's play story starts it again.
        KRMessage start(MsgType::StartGameSimulation);
        bus->Send(&start);
        return dynamic_cast<EntityManager*>(
            bootstrap.GetSettingManager()->GetSettingContent()->GetEntityManager());
    }

    // The game, small, over the loaded sample setting; null when it did not start or load.
    EntityManager* StartSample() {
        if (!m_config.Load()) {
            return nullptr;
        }
        m_config.fastIntro = true;
        m_config.width = 160;
        m_config.height = 120;
        m_bootstrap = std::make_unique<GameBootstrap>(m_commandLine, m_config, nullptr);
        EntityManager* entities =
            m_bootstrap->CreateApplication() ? LoadSample(*m_bootstrap) : nullptr;
        // These cases watch bodies, not pictures: under the sanitizers the CPU renderer is
        // nearly all of a frame's time, so frames go undrawn until a case looks.
        Drawing(false);
        return entities;
    }

    void Drawing(bool on) {
        if (SceneRenderer* scene = m_bootstrap->GetSceneRenderer()) {
            scene->SetRenderingEnabled(on);
        }
    }

    StartupConfig m_config;
    CommandLine m_commandLine;
    std::unique_ptr<GameBootstrap> m_bootstrap;
};

float EntityHeight(Entity* entity) {
    return entity->GetWorldMatrix().At(3, 1);
}

// Runs frames until the entity's height changes less than `still` over 20 frames (at most
// `limit` frames), keeping the lowest height seen; false when it never came to rest or went
// away. The physics steps by the frame's own time, so a busy machine takes fewer, longer steps.
bool RunUntilStill(GameBootstrap& bootstrap, const EntityHandle& entity, float still, int32_t limit,
                   float& lowest) {
    for (int32_t frames = 0; frames < limit; frames += 20) {
        if (entity.Get() == nullptr) {
            return false;
        }
        const float before = EntityHeight(entity.Get());
        for (int32_t i = 0; i < 20; ++i) {
            RunPacedFrame(bootstrap);
            if (entity.Get() == nullptr) {
                return false;
            }
            lowest = std::min(lowest, EntityHeight(entity.Get()));
        }
        if (frames >= 60 && std::fabs(EntityHeight(entity.Get()) - before) < still) {
            return true;
        }
    }
    return false;
}

// The crate starts half a unit up; dropped onto the terrain's triangles it comes to rest on the
// ground and stays there.
TEST_F(SamplePhysicsTest, TheCrateFallsOntoTheTerrainAndRests) {
    EntityManager* entities = StartSample();
    ASSERT_NE(entities, nullptr);
    GameBootstrap& bootstrap = *m_bootstrap;
    const EntityHandle handle = entities->FindEntityByName(StringToken("SampleCrate"));
    Entity* crate = handle.Get();
    ASSERT_NE(crate, nullptr);
    // The animals leave the park for this case: their walks depend on what the park's first
    // opening builds, and one shoving the crate towards the pond keeps it from resting.
    for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
        const EntityHandle animal = entities->FindEntityByName(StringToken(name));
        ASSERT_NE(animal.Get(), nullptr) << name;
        entities->PutInGraveyard(animal.Get());
    }
    const float start = EntityHeight(crate);
    float lowest = start;
    // How far the lowest corner of its unit box (whose centre is half a unit above the entity's
    // origin) is above the ground, however it came to lie.
    const auto clearance = [crate] {
        const Matrix44& at = crate->GetWorldMatrix();
        const float reach =
            0.5f * (std::fabs(at.At(0, 1)) + std::fabs(at.At(1, 1)) + std::fabs(at.At(2, 1)));
        return at.At(3, 1) + 0.5f * at.At(1, 1) - reach;
    };
    // A box lands deep in the terrain's triangles and is pushed out over some frames: it rests
    // once it is still with its corner on the ground.
    bool resting = false;
    for (int32_t tries = 0; tries < 10 && !resting; ++tries) {
        resting =
            RunUntilStill(bootstrap, handle, 0.005f, 100, lowest) && std::fabs(clearance()) < 0.08f;
    }
    EXPECT_TRUE(resting) << "clearance " << clearance() << " at "
                         << crate->GetWorldMatrix().At(3, 0) << " " << EntityHeight(crate) << " "
                         << crate->GetWorldMatrix().At(3, 2);
    // It fell on the way.
    EXPECT_LT(lowest, start - 0.2f);
}

size_t PresentedSize() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    return device != nullptr ? device->GetNativeDevice()->GetPresentedFrame().size() : 0;
}

// The pixels of the presented frame in the sample setting's water-occlusion colour.
size_t CountOcclusionColour() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    if (device == nullptr) {
        return 0;
    }
    // Blue, green, red, alpha.
    const std::vector<uint8_t>& frame = device->GetNativeDevice()->GetPresentedFrame();
    size_t count = 0;
    for (size_t i = 0; i + 3 < frame.size(); i += 4) {
        count += frame[i] == 153 && frame[i + 1] == 51 && frame[i + 2] == 0 ? 1 : 0;
    }
    return count;
}

// The pond's water body joins the setting's water: a light box dropped into the pond sinks a
// little way, then floats up to the surface and stays there, well above the basin's floor.
TEST_F(SamplePhysicsTest, ALightBoxDroppedIntoThePondFloatsAtItsSurface) {
    EntityManager* entities = StartSample();
    ASSERT_NE(entities, nullptr);
    GameBootstrap& bootstrap = *m_bootstrap;
    Entity* pond = entities->FindEntityByName(StringToken("SamplePond")).Get();
    // A handle: an entity that fell through the world would be gone.
    const EntityHandle floating = entities->FindEntityByName(StringToken("SampleFloat"));
    ASSERT_NE(pond, nullptr);
    ASSERT_NE(floating.Get(), nullptr);
    // The water box's top, from the pond's model: 0.45 above its origin.
    const float surface = EntityHeight(pond) + 0.45f;
    const auto* water = dynamic_cast<const WaterVolumeSet*>(
        bootstrap.GetSettingManager()->GetSettingContent()->GetPhysicsWater());
    ASSERT_NE(water, nullptr);
    const Matrix44& at = pond->GetWorldMatrix();
    EXPECT_TRUE(water->IsPointInWater(Vector3(at.At(3, 0), surface - 0.1f, at.At(3, 2))));
    EXPECT_FALSE(water->IsPointInWater(Vector3(at.At(3, 0), surface + 0.1f, at.At(3, 2))));
    EXPECT_FALSE(water->IsPointInWater(Vector3(at.At(3, 0) + 4.0f, surface - 0.1f, at.At(3, 2))));
    float lowest = EntityHeight(floating.Get());
    // Afloat it bobs a little, as a float does.
    const bool still = RunUntilStill(bootstrap, floating, 0.1f, 600, lowest);
    ASSERT_NE(floating.Get(), nullptr) << "it fell through the pond";
    EXPECT_TRUE(still);
    EXPECT_LT(lowest, surface) << "it never reached the water";
    // The box's 0.3 straddles the surface: afloat, not on the floor and not flying off.
    const float centre = EntityHeight(floating.Get()) + 0.15f;
    EXPECT_NEAR(centre, surface, 0.2f);
    EXPECT_GT(centre, EntityHeight(pond) + 0.25f);

    // In the water it is listed by the setting's tracker, and the part of it under the surface
    // shows through in the setting's occlusion colour (0, 0.2, 0.6); nothing else does.
    // Drawn again for a few frames: a float bobbing at rest is not in the water at every step.
    Drawing(true);
    const auto* tracker = dynamic_cast<const WaterVolumes*>(
        bootstrap.GetSettingManager()->GetSettingContent()->GetWaterVolumes());
    ASSERT_NE(tracker, nullptr);
    bool listed = false;
    bool coloured = false;
    for (int32_t i = 0; i < 20 && !(listed && coloured); ++i) {
        RunPacedFrame(bootstrap);
        const std::vector<EntityHandle>& inWater = tracker->GetInWater();
        listed = listed ||
                 std::any_of(inWater.begin(), inWater.end(), [&floating](const EntityHandle& h) {
                     return h.GetId() == floating.GetId();
                 });
        coloured = coloured || CountOcclusionColour() > 0;
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(coloured) << "presented " << PresentedSize();
    entities->PutInGraveyard(floating.Get());
    for (int32_t i = 0; i < 3; ++i) {
        RunPacedFrame(bootstrap);
    }
    EXPECT_TRUE(tracker->GetInWater().empty());
    EXPECT_EQ(CountOcclusionColour(), 0u) << "the basin and the ground under the water";
}

// The effects started at a transform, as the particle service hears them.
class TransformEffectLog final : public KRUListener {
public:
    explicit TransformEffectLog(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        if (auto* effect = dynamic_cast<ParticleTriggerAtTransformEventMessage*>(message)) {
            systems.push_back(effect->GetParticleSystem());
            places.push_back(effect->GetTransform());
        }
    }
    std::vector<UnicodeStringToken> systems;
    std::vector<Matrix44> places;
};

// Runs frames until the toy's next synchronisation is one that checks for the terrain.
bool RunUntilBeforeCheck(GameBootstrap& bootstrap, const EntityHandle& toy,
                         const PhysicsSystemComponent& physics) {
    for (int32_t frames = 0; frames < 30 && toy.Get() != nullptr; ++frames) {
        if ((physics.GetUpdateCount() + 1) % 10 == 0) {
            return true;
        }
        RunPacedFrame(bootstrap);
    }
    return false;
}

// The toy's entity follows its last ball down to the terrain. Pushed 0.05 into the ground it
// stays whole; pushed 0.15 it breaks at the next check, its effect 0.2 above the first ball.
TEST_F(SamplePhysicsTest, TheToyFallsAsOneAndBreaksWhenSunkIntoTheTerrain) {
    EntityManager* entities = StartSample();
    ASSERT_NE(entities, nullptr);
    GameBootstrap& bootstrap = *m_bootstrap;
    TransformEffectLog effects(bootstrap.GetMessageManager());
    const EntityHandle toy = entities->FindEntityByName(StringToken("SampleToy"));
    ASSERT_NE(toy.Get(), nullptr);
    auto* physics = dynamic_cast<PhysicsSystemComponent*>(toy.Get()->GetPhysicsComponent());
    ASSERT_NE(physics, nullptr);
    ASSERT_EQ(physics->GetBodies().size(), 3u);
    const float start = EntityHeight(toy.Get());
    // Placed 1.4 up, its balls (0.15 across) come to lie on the flat middle of the park.
    float lowest = start;
    EXPECT_TRUE(RunUntilStill(bootstrap, toy, 0.01f, 300, lowest));
    ASSERT_NE(toy.Get(), nullptr) << "it broke on landing";
    EXPECT_LT(EntityHeight(toy.Get()), 0.3f);
    const amv::physics::Vec3 last = physics->GetBodies().back()->GetPosition();
    const Matrix44& at = toy.Get()->GetWorldMatrix();
    EXPECT_NEAR(at.At(3, 0), last.x, 1e-4f);
    EXPECT_NEAR(at.At(3, 1), last.y, 1e-4f);
    EXPECT_NEAR(at.At(3, 2), last.z, 1e-4f);

    ASSERT_TRUE(RunUntilBeforeCheck(bootstrap, toy, *physics));
    physics->MoveBy(Vector3(0.0f, -0.05f, 0.0f));
    for (int32_t i = 0; i < 3; ++i) {
        RunPacedFrame(bootstrap);
    }
    ASSERT_NE(toy.Get(), nullptr) << "0.05 into the ground broke it";
    EXPECT_TRUE(effects.systems.empty());

    ASSERT_TRUE(RunUntilBeforeCheck(bootstrap, toy, *physics));
    physics->MoveBy(Vector3(0.0f, -0.15f, 0.0f));
    const amv::physics::Vec3 sunk = physics->GetBodies().front()->GetPosition();
    for (int32_t i = 0; i < 5 && toy.Get() != nullptr; ++i) {
        RunPacedFrame(bootstrap);
    }
    EXPECT_EQ(toy.Get(), nullptr) << "0.15 into the ground, the toy is still there";
    ASSERT_EQ(effects.systems.size(), 1u);
    EXPECT_EQ(effects.systems[0],
              UnicodeStringToken(u"particles/AnimalInteraction_Toy_Break_Generic.psys"));
    // The first ball, where the step left it: the solver lifts it a little way.
    EXPECT_NEAR(effects.places[0].At(3, 0), sunk.x, 0.02f);
    EXPECT_NEAR(effects.places[0].At(3, 1), sunk.y + 0.2f, 0.05f);
    EXPECT_NEAR(effects.places[0].At(3, 2), sunk.z, 0.02f);
    // The particle service placed the effect from the sample data.
    const ParticleManager* particles = RenderSystem::GetInstance()->GetParticles();
    ASSERT_NE(particles, nullptr);
    const UnicodeStringToken placed(u"particles/animalinteraction_toy_break_generic.psys");
    EXPECT_TRUE(std::any_of(
        particles->GetInstances().begin(), particles->GetInstances().end(),
        [&placed](const auto& instance) { return instance && instance->GetName() == placed; }));
}

// The animals' proxies: the terrain's height under a point, from a ray on the terrain layer
// that looks past everything else (the animals' own phantoms among it).
float TerrainHeightUnder(const amv::physics::World& world, float x, float z) {
    std::vector<amv::physics::RayHit> hits;
    world.CastRayAll(amv::physics::RayInput{{x, 20.0f, z}, {x, -20.0f, z}, 15}, hits);
    float height = -1000.0f;
    for (const amv::physics::RayHit& hit : hits) {
        if (hit.body != nullptr && hit.body->GetCollisionFilterInfo() == 15) {
            height = std::max(height, hit.position.y);
        }
    }
    return height;
}

// The world an animal's proxy phantom is in; null without a proxy.
const amv::physics::World* ProxyWorldOf(const Entity& animal) {
    const auto* physics = dynamic_cast<const PhysicsComponent*>(animal.GetPhysicsComponent());
    if (physics == nullptr || physics->GetObjectCount() == 0 ||
        physics->GetObject(0)->GetBody() == nullptr) {
        return nullptr;
    }
    return physics->GetObject(0)->GetBody()->GetWorld();
}

float HorizontalApart(const Entity& a, const Entity& b) {
    const Matrix44& p = a.GetWorldMatrix();
    const Matrix44& q = b.GetWorldMatrix();
    return std::hypot(p.At(3, 0) - q.At(3, 0), p.At(3, 2) - q.At(3, 2));
}

// Heads the animal for a spot far beyond another point, through it.
void WalkThrough(GameBootstrap& bootstrap, const Entity& animal, float x, float z) {
    const Matrix44& at = animal.GetWorldMatrix();
    const float dx = x - at.At(3, 0);
    const float dz = z - at.At(3, 2);
    const float far = 100.0f / std::max(std::hypot(dx, dz), 0.01f);
    const int32_t target = static_cast<int32_t>(animal.GetGUID());
    for (const std::string& text : {"TargetX " + std::to_string(at.At(3, 0) + dx * far),
                                    "TargetZ " + std::to_string(at.At(3, 2) + dz * far)}) {
        StringTokenMessage set(MsgType::SetBehaviorVar, StringToken(text.c_str()));
        bootstrap.GetMessageManager()->SendToTarget(target, &set);
    }
}

// The two animals walk as proxies head-on into each other: all the way they stand on the
// terrain's triangles (their proxies once climbed off it from the first frame), and where they
// meet they go round each other instead of walking through.
TEST_F(SamplePhysicsTest, TheAnimalsWalkOnTheTerrainAndGoRoundEachOther) {
    EntityManager* entities = StartSample();
    ASSERT_NE(entities, nullptr);
    GameBootstrap& bootstrap = *m_bootstrap;
    const EntityHandle first = entities->FindEntityByName(StringToken("SampleAnimal"));
    const EntityHandle elder = entities->FindEntityByName(StringToken("SampleAnimalElder"));
    ASSERT_NE(first.Get(), nullptr);
    ASSERT_NE(elder.Get(), nullptr);
    const amv::physics::World* world = ProxyWorldOf(*first.Get());
    ASSERT_NE(world, nullptr) << "the animal has no proxy";
    ASSERT_EQ(ProxyWorldOf(*elder.Get()), world);
    const Matrix44 a = first.Get()->GetWorldMatrix();
    const Matrix44 b = elder.Get()->GetWorldMatrix();
    WalkThrough(bootstrap, *first.Get(), b.At(3, 0), b.At(3, 2));
    WalkThrough(bootstrap, *elder.Get(), a.At(3, 0), a.At(3, 2));
    int32_t samples = 0;
    int32_t onGround = 0;
    float highest = -1.0f;
    float lowest = 1.0f;
    float closest = 1000.0f;
    // Until they have met and gone on their ways again, or pressed on for a while. Frames take
    // their own time: a quick machine needs more of them.
    int32_t metAt = -1;
    for (int32_t frame = 0; frame < 600 && (metAt < 0 || frame < metAt + 90); ++frame) {
        RunPacedFrame(bootstrap);
        ASSERT_NE(first.Get(), nullptr);
        ASSERT_NE(elder.Get(), nullptr);
        for (Entity* animal : {first.Get(), elder.Get()}) {
            const Matrix44& at = animal->GetWorldMatrix();
            const float above = at.At(3, 1) - TerrainHeightUnder(*world, at.At(3, 0), at.At(3, 2));
            highest = std::max(highest, above);
            lowest = std::min(lowest, above);
            ++samples;
            onGround += std::fabs(above) < 0.03f ? 1 : 0;
        }
        const float apart = HorizontalApart(*first.Get(), *elder.Get());
        closest = std::min(closest, apart);
        if (metAt < 0 && closest < 1.5f) {
            metAt = frame;
        }
        if (metAt >= 0 && apart > closest + 1.0f) {
            break;
        }
    }
    // They came up to each other (the capsules' radii are 0.4 and 0.6) along one line, which
    // would have taken them through each other; they went round instead.
    EXPECT_LT(closest, 1.5f) << "the animals never met";
    EXPECT_GT(closest, 0.8f);
    // On the ground nearly all the time; stepping over something lying about (the toy's balls
    // are 0.3 across) at most, never climbing into the air, never sinking.
    EXPECT_GE(onGround, samples * 9 / 10);
    EXPECT_LT(highest, 0.35f);
    EXPECT_GT(lowest, -0.05f);
}

// Pushed off the park's edge, an animal falls onto the kill plane below, asks to be brought
// back with "TeleportAgent" and is.
TEST_F(SamplePhysicsTest, AnAnimalPushedOffTheEdgeLandsOnTheKillPlane) {
    EntityManager* entities = StartSample();
    ASSERT_NE(entities, nullptr);
    GameBootstrap& bootstrap = *m_bootstrap;
    const EntityHandle animal = entities->FindEntityByName(StringToken("SampleAnimal"));
    ASSERT_NE(animal.Get(), nullptr);
    const auto guid = static_cast<int32_t>(animal.Get()->GetGUID());
    int32_t asked = 0;
    MessageRecorderForKillPlane recorder(bootstrap.GetMessageManager(), guid, asked);
    for (int32_t frame = 0; frame < 10; ++frame) {
        RunPacedFrame(bootstrap);
    }
    // Past the terrain's edge (it ends 32 from the centre), over the kill plane.
    Matrix44 beyond = animal.Get()->GetWorldMatrix();
    beyond.At(3, 0) = 34.0f;
    beyond.At(3, 1) = 0.9f;
    beyond.At(3, 2) = 0.0f;
    animal.Get()->SetWorldMatrix(beyond, true);
    float lowest = 0.9f;
    for (int32_t frame = 0; frame < 200 && asked == 0; ++frame) {
        RunPacedFrame(bootstrap);
        ASSERT_NE(animal.Get(), nullptr);
        lowest = std::min(lowest, EntityHeight(animal.Get()));
    }
    EXPECT_GT(asked, 0) << "lowest " << lowest;
    // It came down onto the slab's top (3 below the park), not through it. The frame that lands
    // it also sends it back, so the lowest height seen is the frame before: on a busy machine a
    // frame spans up to the clock's 100 ms, and the last two frames of the fall cover over a
    // metre and a half of it.
    EXPECT_LT(lowest, -1.0f);
    EXPECT_GT(lowest, -3.2f);
    // The backdrop's first escape point, (2, 1, -4), brings it back onto the park, where it
    // stands on the ground again.
    int32_t frames = 0;
    while (frames < 10 && animal.Get()->GetWorldMatrix().At(3, 0) > 20.0f) {
        RunPacedFrame(bootstrap);
        ASSERT_NE(animal.Get(), nullptr);
        ++frames;
    }
    const Matrix44 back = animal.Get()->GetWorldMatrix();
    EXPECT_NEAR(back.At(3, 0), 2.0f, 0.5f);
    EXPECT_NEAR(back.At(3, 2), -4.0f, 0.5f);
    for (int32_t frame = 0; frame < 30; ++frame) {
        RunPacedFrame(bootstrap);
        ASSERT_NE(animal.Get(), nullptr);
    }
    EXPECT_GT(EntityHeight(animal.Get()), -0.3f);
    EXPECT_LT(EntityHeight(animal.Get()), 0.5f);
}

} // namespace

namespace {

// Counts the "EntityInWater" messages sent to one entity.
class InWaterRecorder final : public KRUListener {
public:
    InWaterRecorder(KRMessageManager* manager, int32_t guid) : KRUListener(manager) {
        manager->SubscribeTarget(guid, MsgType::EntityInWater, this);
    }
    void OnMessage(KRMessage*) override { ++count; }
    int32_t count = 0;
};

} // namespace

// The animal's proxy asks its behaviour component: the size keys come from its pose. An
// animal that wades into the pond is measured by its water: its proxy's phantom says it is in
// the water and how much of it is under the surface, and the animal hears "EntityInWater".
// The renderer gathers the skinned animals in the skinned-object queue.
TEST_F(SamplePhysicsTest, AnAnimalsProxyKnowsItsBehaviourAndThePondMeasuresIt) {
    EntityManager* entities = StartSample();
    ASSERT_NE(entities, nullptr);
    GameBootstrap& bootstrap = *m_bootstrap;
    SceneRenderer* scene = bootstrap.GetSceneRenderer();
    ASSERT_NE(scene, nullptr);
    for (StageList* stages : {&scene->GetSceneStages(), &scene->GetForegroundStages()}) {
        EXPECT_NE(
            dynamic_cast<SkinnedMeshQueue*>(stages->Get(SceneRenderer::kCollectStage)->GetQueue()),
            nullptr);
    }
    const EntityHandle animal = entities->FindEntityByName(StringToken("SampleAnimal"));
    Entity* pond = entities->FindEntityByName(StringToken("SamplePond")).Get();
    ASSERT_NE(animal.Get(), nullptr);
    ASSERT_NE(pond, nullptr);
    const auto* physics =
        dynamic_cast<const PhysicsComponent*>(animal.Get()->GetPhysicsComponent());
    ASSERT_TRUE(physics != nullptr && physics->GetObjectCount() > 0);
    const amv::physics::Body* phantom = physics->GetObject(0)->GetBody();
    ASSERT_NE(phantom, nullptr);
    // The sample animal stands about a unit tall and long.
    float swim = 0.0f;
    float stand = 0.0f;
    EXPECT_TRUE(
        KRPropertyMap::GetFloat(*animal.Get()->GetPropertyMap(), StringToken("SwimRadius"), swim));
    EXPECT_TRUE(KRPropertyMap::GetFloat(*animal.Get()->GetPropertyMap(), StringToken("StandRadius"),
                                        stand));
    EXPECT_GT(swim, 0.1f);
    EXPECT_LT(swim, 2.0f);
    EXPECT_GT(stand, 0.1f);
    EXPECT_LT(stand, 2.0f);
    InWaterRecorder heard(bootstrap.GetMessageManager(),
                          static_cast<int32_t>(animal.Get()->GetGUID()));
    for (int32_t frame = 0; frame < 5; ++frame) {
        RunPacedFrame(bootstrap);
    }
    EXPECT_EQ(phantom->GetPropertyInt(3357), 0) << "dry where it starts";
    EXPECT_EQ(heard.count, 0);
    // Into the middle of the pond, standing on its floor.
    Matrix44 wading = animal.Get()->GetWorldMatrix();
    wading.At(3, 0) = pond->GetWorldMatrix().At(3, 0);
    wading.At(3, 1) = EntityHeight(pond) + 0.1f;
    wading.At(3, 2) = pond->GetWorldMatrix().At(3, 2);
    animal.Get()->SetWorldMatrix(wading, true);
    for (int32_t frame = 0; frame < 60 && heard.count == 0; ++frame) {
        RunPacedFrame(bootstrap);
        ASSERT_NE(animal.Get(), nullptr);
    }
    const amv::physics::Body* now =
        dynamic_cast<const PhysicsComponent*>(animal.Get()->GetPhysicsComponent())
            ->GetObject(0)
            ->GetBody();
    EXPECT_EQ(now->GetPropertyInt(3357), 1);
    EXPECT_GT(now->GetPropertyFloat(3358), 0.05f);
    EXPECT_GT(heard.count, 0);
}
