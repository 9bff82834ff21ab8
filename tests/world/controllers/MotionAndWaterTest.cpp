/*
 * Exercises the code that marks entities as being in water and the controllers that answer speed,
 * water and ground with particles, sounds and surface switches. A test builds an owner with a
 * scripted physics double, creates a controller through its factory, then changes velocity, the
 * InWater property, the ground hit or the clock and runs Update or sends a bus message. Results
 * are read from recorders on the bus, from doubles that log calls, or from the controller itself.
 * The clock has to be set before Update, because the timed controllers compare it with the time of
 * their last action.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "core/math/Matrix44.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "render/system/ParamBlock.h"
#include "tests/world/controllers/EffectDoubles.h"
#include "world/EntityCollection.h"
#include "world/SurfaceTypeTable.h"
#include "world/WaterVolumes.h"
#include "world/WorldKeys.h"
#include "world/controllers/MotionEffectControllers.h"
#include "world/controllers/OwnerReads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The property that links the two sides: the tracker sets and clears it on entities, and the wake
// and in-water controllers read it from their owner.
const StringToken kInWater("InWater");

// An absent property reads as false, so this cannot tell a cleared entity from one that was never
// marked. Where that difference matters, WakeTest looks for the property itself with FindBool.
bool InWater(const Entity& entity) {
    return owner_reads::Bool(entity, kInWater, false);
}

// Four entities with GUIDs 1 to 4, found at owned[guid - 1]: a plain one, an animal, a fence whose
// tags come from a parent layer, and one whose tag list is present but empty.
class WaterVolumesTest : public ::testing::Test {
protected:
    WaterVolumesTest() : entities(&messages), tracker(&messages, &entities) {
        // The fence (3) has its tags from its description, under its own entries.
        KRIntrusivePointer<KRPropertyVector> tags(new KRPropertyVector());
        tags->AppendValue(5, StringTokenValue::Create(StringToken("Fence")));
        KRIntrusivePointer<KRPropertyMap> fence(new KRPropertyMap());
        KRPropertyMap::SetObject(*fence, kWorldKeyBuildingTags, tags.Get());
        for (uint32_t guid : {1u, 2u, 3u, 4u}) {
            if (guid == 3u) {
                KRIntrusivePointer<LayeredPropertyMap> layers(
                    new LayeredPropertyMap(UnicodeStringToken()));
                KRPropertyMap::SetUnsignedIntValue(*layers, StringToken("GUID"), guid);
                layers->AddParent(fence.Get());
                owned.push_back(KRIntrusivePointer<Entity>(new Entity(layers.Get())));
            } else {
                owned.push_back(MakeControllerOwner(guid));
            }
            // The contact messages carry only a GUID, so the tracker can mark an entity only if it
            // can be found in this collection.
            entities.Add(owned.back().Get());
        }
        KRPropertyMap::SetBool(*owned[1], StringToken("AnimalFlag"), true);
        KRIntrusivePointer<KRPropertyVector> none(new KRPropertyVector());
        KRPropertyMap::SetObject(*owned[3], kWorldKeyBuildingTags, none.Get());
    }
    // owned is the last member and so the first one destroyed. Taking the entities out here leaves
    // the collection without them before those references go.
    ~WaterVolumesTest() override {
        for (auto& entity : owned) {
            entities.Remove(entity.Get());
        }
    }
    void Contact(int32_t type, int32_t guid) {
        GuidMessage message(type, guid);
        messages.Send(&message);
    }
    void Step() {
        KRMessage step(MsgType::PrePhysicsSimStep);
        messages.Send(&step);
    }

    // The bus comes first because the collection and the tracker are built with its address; being
    // destroyed in reverse order, they go before it does.
    KRMessageManager messages;
    EntityCollection entities;
    WaterVolumes tracker;
    std::vector<KRIntrusivePointer<Entity>> owned;
};

// Three contacts leave one entry: the second repeats GUID 1, and 99 belongs to no entity in the
// collection. The step then has to undo both records of the contact, the tracker's list and the
// property on the entity.
TEST_F(WaterVolumesTest, ContactsMarkOncePerStepAndTheStepClears) {
    Contact(MsgType::EntityCollidesWithWaterVolume, 1);
    Contact(MsgType::EntityCollidesWithWaterVolume, 1);
    Contact(MsgType::EntityCollidesWithWaterVolume, 99);
    EXPECT_EQ(tracker.GetInWater().size(), 1u);
    EXPECT_TRUE(InWater(*owned[0]));
    Step();
    EXPECT_TRUE(tracker.GetInWater().empty());
    EXPECT_FALSE(InWater(*owned[0]));
    // Forgotten once it leaves the world: the next clear does not touch it.
    Contact(MsgType::EntityCollidesWithWaterVolume, 1);
    // The entity itself stays in the collection here, so it is this message alone that makes the
    // tracker drop it.
    EntityHandleMessage removed(MsgType::EntityRemovedFromWorld,
                                EntityHandle(owned[0].Get(), nullptr));
    messages.Send(&removed);
    EXPECT_TRUE(tracker.GetInWater().empty());
}

// GUID 1 is neither animal nor tagged and stays dry, 2 passes by its AnimalFlag, 3 by the tag it
// gets from its parent layer, and 4 fails because its list holds nothing.
TEST_F(WaterVolumesTest, StaticContactsMarkOnlyAnimalsAndTaggedEntities) {
    for (int32_t guid : {1, 2, 3, 4}) {
        Contact(MsgType::StaticEntityCollidesWithWaterVolume, guid);
    }
    EXPECT_FALSE(InWater(*owned[0]));
    EXPECT_TRUE(InWater(*owned[1]));
    EXPECT_TRUE(InWater(*owned[2]));
    EXPECT_FALSE(InWater(*owned[3])) << "an empty tag list counts as none";
}

// Writes what a block hands it, by parameter index.
class RecordingMaterial final : public IParamBlockMaterial {
public:
    // The data pointer has to lead to at least four floats. The index is stored as a float so that
    // one call fits in one row: index 4 with colour (0, 0.2, 0.6, 1) becomes {4, 0, 0.2, 0.6, 1}.
    void SetParameterValue(const ParamBlockBinding& binding, const void* data) override {
        const auto* colour = static_cast<const float*>(data);
        written.push_back({static_cast<float>(binding.parameterIndex), colour[0], colour[1],
                           colour[2], colour[3]});
    }
    std::vector<std::vector<float>> written;
};

// Update runs three times: disabled, then enabled and bound, then enabled but unbound. Only the
// middle one may write, which is why a single row is expected at the end.
TEST(WaterOcclusionTest, ColourReachesEffectsOnlyWhileEnabledAndBound) {
    ParamBlockIdAllocator ids;
    SceneParameters scene(nullptr);
    RecordingMaterial material;
    ParamBlockBinding binding;
    binding.parameterIndex = 4;
    binding.bound = true;
    ParamBlockContext context;
    context.material = &material;
    context.params = &binding;
    context.paramCount = 1;
    {
        // The settings add their block to the scene when built and take it out when destroyed. The
        // inner scope ends their life early enough to check the scene afterwards, while the
        // allocator and the scene still exist.
        WaterOcclusionSettings settings(&ids, &scene);
        ASSERT_EQ(scene.GetSceneBlocks().GetBlocks().size(), 1u);
        EXPECT_EQ(settings.GetParamNames()[0], StringToken("WATEROCCLUSIONCOLOR"));
        EXPECT_EQ(settings.GetColour()[0], 1.0f);
        settings.SetColour(0.0f, 0.2f, 0.6f, 1.0f);
        settings.Update(context);
        EXPECT_TRUE(material.written.empty()) << "disabled at first";
        settings.SetEnabled(true);
        settings.Update(context);
        // The context points at this binding rather than holding a copy, so the change is seen by
        // the next Update without rebuilding the context.
        binding.bound = false;
        settings.Update(context);
        EXPECT_EQ(material.written,
                  (std::vector<std::vector<float>>{{4.0f, 0.0f, 0.2f, 0.6f, 1.0f}}));
    }
    EXPECT_TRUE(scene.GetSceneBlocks().GetBlocks().empty());
}

// Sets up a wake with two rows, a normal system from speed 2 and a large one from speed 5, and at
// least 100 ms between wakes. The controller is declared last so that it is destroyed before the
// owner, services, clock and bus it was given.
class WakeTest : public ::testing::Test {
protected:
    WakeTest() {
        services.clock = &clock;
        // The call fills in physics, a plain pointer through which the tests change the owner's
        // velocity; the fixture never releases it.
        owner = MakeMovingOwner(3, physics);
        description = MakeDescription(54);
        KRPropertyMap::SetSharedObject(*description, StringToken("ParticleSystem"),
                                       UnicodeStringToken(u"fx/wake.psys"));
        KRPropertyMap::SetSharedObject(*description, StringToken("LargeParticleSystem"),
                                       UnicodeStringToken(u"fx/bigwake.psys"));
        KRPropertyMap::SetInt(*description, kWorldKeyMinimumBlockingMS, 100);
        KRPropertyMap::SetFloat(*description, StringToken("MinSpeed"), 2.0f);
        KRPropertyMap::SetFloat(*description, StringToken("FastSpeed"), 5.0f);
        // The factory is a temporary that is gone when this statement ends, so the controller has
        // to run without it.
        controller.reset(WaterWakeEffectFactory(services, effects)
                             .Create(&messages, EntityHandle(owner.Get(), nullptr), *description));
    }
    void At(uint32_t ms) {
        clock.Set(ms);
        controller->Update();
    }
    // Turns the recorded messages into readable names in the order they were sent. The recorder
    // listens to two types only, so whatever is not a particle trigger must be the sound.
    std::vector<std::string> Wakes() const {
        std::vector<std::string> out;
        for (const auto& message : recorder.messages) {
            if (auto* trigger =
                    dynamic_cast<ParticleTriggerAtTransformEventMessage*>(message.Get())) {
                KRString name;
                name.AssignWide(trigger->GetParticleSystem().GetString().CStr());
                out.emplace_back(name.CStr());
            } else {
                out.emplace_back("sound");
            }
        }
        return out;
    }

    KRMessageManager messages;
    BusRecorder recorder{
        messages, {MsgType::ParticleTriggerAtTransformEvent, MsgType::PlaySoundFromEntityData}};
    FakeFrameClock clock;
    ControllerServices services;
    EffectControllerServices effects;
    MovingPhysics* physics = nullptr;
    KRIntrusivePointer<Entity> owner;
    KRIntrusivePointer<KRPropertyMap> description;
    std::unique_ptr<KRController> controller;
};

// At 550 the speed is 2, exactly the minimum, and the normal wake starts. 620 is only 70 ms later
// and gives nothing. At 680, 130 ms after the last wake, speed 5 exactly reaches the fast row. At
// 800 the period is over again, but 1.9 is below the minimum. The dry update at 500 does not start
// a period, or 550 would have been blocked.
TEST_F(WakeTest, SpeedPicksTheRowAtMostOncePerPeriodInWater) {
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(owner_reads::FindBool(*owner, kInWater), nullptr) << "made dry at construction";
    physics->velocity = Vector3(2.0f, 0.0f, 0.0f);
    At(500);
    EXPECT_TRUE(recorder.types.empty()) << "dry";
    KRPropertyMap::SetBool(*owner, kInWater, true);
    At(550);
    At(620);
    physics->velocity = Vector3(0.0f, 0.0f, 5.0f);
    At(680);
    // The movement is purely vertical, and the squared speed of 1.9 * 1.9 checked below shows that
    // the y component counts as well.
    physics->velocity = Vector3(0.0f, 1.9f, 0.0f);
    At(800);
    EXPECT_EQ(Wakes(),
              (std::vector<std::string>{"fx/wake.psys", "sound", "fx/bigwake.psys", "sound"}));
    // Each wake sends its particle trigger first and its sound second, so index 1 is the sound of
    // the first wake.
    auto* sound = dynamic_cast<KRPropertyMapMessage*>(recorder.messages[1].Get());
    ASSERT_NE(sound, nullptr);
    const StringToken* key = KRPropertyMap::FindValue<StringToken>(
        *sound->GetPayload(), StringToken("EntitySoundDataKey"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(*key, StringToken("WaterWakeSound"));
    EXPECT_FLOAT_EQ(
        dynamic_cast<WaterWakeEffectController*>(controller.get())->GetLastSpeedSquared(),
        1.9f * 1.9f);
}

// Gives controllers a resource database with three particle files to load from. The files have the
// same content, so tests can tell the systems apart by name only.
class ParticleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterParticleSystemLoader(*m_db.database);
        for (const char* name : {"fx/trail.psys", "fx/splash.psys", "fx/dust.psys"}) {
            m_db.package->Add(name, "<layer><emitter name=\"Cone\"><param id=\"8\">50</param>"
                                    "</emitter></layer>");
        }
    }
    void TearDown() override {
        // The order matters: the controller goes first so that it no longer holds particle
        // systems, then the database can release what is unreferenced, and only then is the
        // database itself destroyed.
        controller.reset();
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
    }

    ParticleManager m_particles{nullptr};
    amv_test::DatabaseFixture m_db;
    KRMessageManager messages;
    ScriptedRandom random;
    FakeFrameClock clock;
    ControllerServices services;
    EffectControllerServices effects;
    std::unique_ptr<KRController> controller;
};

// The system is registered at creation, before the owner is wet. The first wet Update plays the
// start sound and the second adds nothing, because only the change from dry to wet counts.
TEST_F(ParticleFiles, InWaterEffectsRegisterSoundAndUnregister) {
    BusRecorder recorder(messages,
                         {MsgType::RegisterParticleSystem, MsgType::UnregisterParticleSystem});
    recorder.ListenTo(4, MsgType::PlaySoundFromEntity);
    effects.particles = m_db.database.get();
    auto owner = MakeControllerOwner(4);
    auto description = MakeDescription(33);
    KRPropertyMap::SetSharedObject(*description, StringToken("ParticleSystem"),
                                   UnicodeStringToken(u"fx/splash.psys"));
    KRPropertyMap::SetStringToken(*description, StringToken("StartSound"), StringToken("SplashIn"));
    KRPropertyMap::SetStringToken(*description, StringToken("EndSound"), StringToken("SplashOut"));
    controller.reset(InWaterEffectsFactory(services, effects)
                         .Create(&messages, EntityHandle(owner.Get(), nullptr), *description));
    auto* effect = dynamic_cast<InWaterEffects*>(controller.get());
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->GetControl(), nullptr);
    EXPECT_EQ(recorder.types, std::vector<int32_t>{MsgType::RegisterParticleSystem});
    effect->Update();
    KRPropertyMap::SetBool(*owner, kInWater, true);
    effect->Update();
    effect->Update();
    EXPECT_TRUE(effect->IsInWater());
    // Destroyed while still in water, the controller plays the end sound before it unregisters its
    // system. It happens here rather than in TearDown because the recorder is local to the test
    // and would be gone by then.
    controller.reset();
    EXPECT_EQ(
        recorder.types,
        (std::vector<int32_t>{MsgType::RegisterParticleSystem, MsgType::PlaySoundFromEntity,
                              MsgType::PlaySoundFromEntity, MsgType::UnregisterParticleSystem}));
}

TEST(VelocityScaleTest, ScaleRunsFromAQuarterAtMinimum) {
    KRMessageManager messages;
    const struct {
        float minSpeed;
        float maxSpeed;
        float speedSquared;
        float expected;
    } cases[] = {
        {2.0f, 10.0f, 4.0f, 0.25f},   {2.0f, 10.0f, 100.0f, 1.25f},     {3.0f, 3.0f, 10.0f, 1.25f},
        {3.0f, 3.0009f, 9.5f, 0.75f}, {3.0f, 3.001f, 9.006001f, 1.25f},
    };
    for (const auto& c : cases) {
        VelocityEffectController::Setup setup;
        setup.minSpeed = c.minSpeed;
        setup.maxSpeed = c.maxSpeed;
        // Built without an owner or services, so the result can come only from the setup and the
        // squared speed passed in.
        VelocityEffectController controller(&messages, 0, EntityHandle(), nullptr, nullptr, setup);
        EXPECT_NEAR(controller.ScaleFor(c.speedSquared), c.expected, 1e-3f) << c.maxSpeed;
    }
}

// No particle database is set in the services, so there is no effect to show, yet the start sound
// from the owner's sound list must still play once the owner moves.
TEST_F(ParticleFiles, VelocityEffectsWithoutEffectsStillSound) {
    MovingPhysics* physics = nullptr;
    auto owner = MakeMovingOwner(6, physics);
    KRIntrusivePointer<KRPropertyMap> sounds(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*sounds, StringToken("StartSound"), StringToken("Whoosh"));
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(sounds.Get())));
    KRPropertyMap::SetObject(*owner, StringToken("EntitySoundData"), list.Get());
    BusRecorder recorder(messages, {});
    recorder.ListenTo(6, MsgType::PlaySoundFromEntity);
    auto description = MakeDescription(28);
    services.random = &random;
    controller.reset(VelocityEffectFactory(services, effects)
                         .Create(&messages, EntityHandle(owner.Get(), nullptr), *description));
    ASSERT_NE(controller, nullptr);
    physics->velocity = Vector3(3.0f, 0.0f, 0.0f);
    controller->Update();
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(dynamic_cast<PlaySoundFromEntityMessage*>(recorder.messages[0].Get())->GetSoundName(),
              StringToken("Whoosh"));
    // The change message stops and restarts the controller. The sound entry has a StartSound but
    // no EndSound, so the stop is silent and the restart brings the count from one to two.
    KRMessage change(MsgType::ChangeVelocityParticles);
    messages.SendToTarget(6, &change);
    EXPECT_EQ(recorder.messages.size(), 2u) << "stopped (no end sound) and started again";
}

// The switch map is keyed by the effect being left: fx/trail.psys leads to a one-time burst of
// fx/splash.psys. With a single effect to choose from, the same control object stays active after
// the change.
TEST_F(ParticleFiles, VelocitySwitchBurstsThenRestartsTheSound) {
    effects.particles = m_db.database.get();
    services.random = &random;
    MovingPhysics* physics = nullptr;
    auto owner = MakeMovingOwner(6, physics);
    auto description = MakeDescription(28);
    KRIntrusivePointer<KRPropertyMap> switches(new KRPropertyMap());
    KRPropertyMap::SetSharedObject(*switches, StringToken("fx/trail.psys"),
                                   UnicodeStringToken(u"fx/splash.psys"));
    KRPropertyMap::SetMapValue(*description, StringToken("ParticleToSwitchParticleMap"),
                               switches.Get());
    controller.reset(VelocityEffectFactory(services, effects)
                         .Create(&messages, EntityHandle(owner.Get(), nullptr), *description));
    auto* velocity = dynamic_cast<VelocityEffectController*>(controller.get());
    ASSERT_NE(velocity, nullptr);
    ASSERT_NE(velocity->GetEffects().GetActive(), nullptr);
    ParticleEffectControl* first = velocity->GetEffects().GetActive();
    // Created after the controller, so it holds only what the change messages below cause and
    // nothing from the start.
    BusRecorder recorder(messages, {MsgType::ParticleTriggerAtTransformEvent});
    KRMessage change(MsgType::ChangeVelocityParticles);
    messages.SendToTarget(6, &change);
    EXPECT_EQ(velocity->GetEffects().GetActive(), first) << "one effect stays active";
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(dynamic_cast<ParticleTriggerAtTransformEventMessage*>(recorder.messages[0].Get())
                  ->GetParticleSystem(),
              UnicodeStringToken(u"fx/splash.psys"));

    // The same change message is sent again after switching off; an unchanged count shows that the
    // disabled controller does not act on it.
    BoolMessage off(MsgType::EnableVelocityEffects, false);
    messages.SendToTarget(6, &off);
    EXPECT_FALSE(velocity->IsEnabled());
    messages.SendToTarget(6, &change);
    EXPECT_EQ(recorder.messages.size(), 1u) << "no burst while disabled";
}

// Answers one scripted hit; counts casts.
class ScriptedGround final : public IGroundRayService {
public:
    Vector3 GetGravity() const override { return {0.0f, -10.0f, 0.0f}; }
    // The hit is copied out even when the cast reports a miss. lastTo keeps the ray's direction
    // and length, not its end point, so a test can check it without knowing where the owner
    // stands.
    bool Cast(int32_t layer, const Vector3& from, const Vector3& to, GroundHit& out) override {
        ++casts;
        lastLayer = layer;
        lastTo = to - from;
        out = hit;
        return hits;
    }
    GroundHit hit;
    bool hits = true;
    int casts = 0;
    int32_t lastLayer = 0;
    Vector3 lastTo;
};

// Emitter and registry in one: it returns itself for any id, so all switches end up in one log as
// "group=value".
class RecordingEmitter final : public ISoundEmitter, public ISoundEmitterRegistry {
public:
    void SetSwitch(const StringToken& group, const StringToken& value) override {
        switches.push_back(std::string(group.CStr()) + "=" + value.CStr());
    }
    ISoundEmitter* FindEmitter(uint32_t) override { return this; }
    std::vector<std::string> switches;
};

// The owner's emitter as the sound side has it now: none once its sound is gone, a new one
// when it is made again.
class ChangingEmitters final : public ISoundEmitterRegistry {
public:
    ISoundEmitter* FindEmitter(uint32_t) override { return current.get(); }
    std::unique_ptr<RecordingEmitter> current;
};

TEST(FootfallTest, SoundSurfacesMapToFootfallNames) {
    const struct {
        int32_t surface;
        const char* name;
    } cases[] = {{23, "Ice"},  {27, "Snow"},  {28, "Snow"}, {29, "Water"},
                 {31, "Dirt"}, {33, "Grass"}, {30, ""},     {0, ""}};
    for (const auto& c : cases) {
        const StringToken name = FootstepParticleSpawner::FootfallName(c.surface);
        // The empty token is handled apart so that CStr is not called on it; building a
        // std::string from a null pointer would be undefined.
        EXPECT_EQ(name.IsEmpty() ? std::string() : std::string(name.CStr()), c.name) << c.surface;
    }
}

// Checks the timing of the ground rays, the surface switch and the dust together. The speed limit
// is given squared: 4 here, so an owner at rest is slow and one at speed 3, squared 9, is fast.
TEST_F(ParticleFiles, FootstepsCheckTheGroundAtMostEvery15MsUnlessFast) {
    ScriptedGround ground;
    RecordingEmitter emitter;
    SurfaceTypeTable surfaces;
    NullSurfaceSoundReceiver receiver;
    KRIntrusivePointer<KRPropertyMap> all(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> grass(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*grass, kWorldKeyFootstepParticles, StringToken("fx/dust.psys"));
    // Footstep particles are looked up by surface name, so only surface 3 has dust here and
    // surface 4 finds no entry.
    KRPropertyMap::SetMapValue(*all, surfaces.GetName(3), grass.Get());
    surfaces.SetSurfaceProperties(all.Get(), receiver);
    effects.particles = m_db.database.get();
    effects.ground = &ground;
    effects.soundEmitters = &emitter;
    effects.surfaces = &surfaces;
    services.clock = &clock;
    clock.Set(1000);
    MovingPhysics* physics = nullptr;
    auto owner = MakeMovingOwner(8, physics);
    auto description = MakeDescription(27);
    KRPropertyMap::SetFloat(*description, kWorldKeyVelocitySqr, 4.0f);
    controller.reset(FootstepParticleFactory(services, effects)
                         .Create(&messages, EntityHandle(owner.Get(), nullptr), *description));
    auto* footsteps = dynamic_cast<FootstepParticleSpawner*>(controller.get());
    ASSERT_NE(footsteps, nullptr);
    EXPECT_EQ(footsteps->GetSoundSurface(), 31);

    ground.hit.soundSurfaceType = 33;
    ground.hit.surfaceType = 3;
    ground.hit.normal = Vector3(0.0f, 1.0f, 0.0f);
    // Slow: the ground is checked at 1000 and 1015, never between; no dust.
    for (uint32_t ms : {1000u, 1005u, 1014u, 1015u}) {
        clock.Set(ms);
        footsteps->Update();
    }
    EXPECT_EQ(ground.casts, 2);
    EXPECT_EQ(ground.lastLayer, 11);
    EXPECT_EQ(ground.lastTo, Vector3(0.0f, -10.0f, 0.0f));
    EXPECT_EQ(emitter.switches, std::vector<std::string>{"Footfalls=Grass"});
    EXPECT_EQ(footsteps->GetEffects().GetActive(), nullptr);

    // Fast: every frame, with dust of the surface's kind.
    physics->velocity = Vector3(3.0f, 0.0f, 0.0f);
    // These frames are 1 ms apart, far inside the interval, so the two extra casts come from the
    // speed alone.
    for (uint32_t ms : {1016u, 1017u}) {
        clock.Set(ms);
        footsteps->Update();
    }
    EXPECT_EQ(ground.casts, 4);
    ASSERT_NE(footsteps->GetEffects().GetActive(), nullptr);
    EXPECT_EQ(footsteps->GetEffects().GetActive()->GetName(), StringToken("fx/dust.psys"));

    // A surface without footstep particles stops the dust.
    ground.hit.surfaceType = 4;
    clock.Set(1018);
    footsteps->Update();
    EXPECT_EQ(emitter.switches.size(), 1u);
}

// The check every 15 ms holds across the wrap of the 32-bit running time.
TEST_F(ParticleFiles, FootstepsKeepTheirCheckIntervalAcrossTheWrapOfTheRunningTime) {
    ScriptedGround ground;
    RecordingEmitter emitter;
    SurfaceTypeTable surfaces;
    effects.particles = m_db.database.get();
    effects.ground = &ground;
    effects.soundEmitters = &emitter;
    effects.surfaces = &surfaces;
    services.clock = &clock;
    clock.Set(0xFFFFFFF8u);
    MovingPhysics* physics = nullptr;
    auto owner = MakeMovingOwner(8, physics);
    controller.reset(
        FootstepParticleFactory(services, effects)
            .Create(&messages, EntityHandle(owner.Get(), nullptr), *MakeDescription(27)));
    ASSERT_NE(controller, nullptr);
    const struct {
        uint32_t ms;
        int32_t casts;
    } frames[] = {{0xFFFFFFF8u, 1}, {0xFFFFFFFCu, 1}, {0x6, 1}, {0x7, 2}, {0x15, 2}, {0x16, 3}};
    for (const auto& f : frames) {
        clock.Set(f.ms);
        controller->Update();
        EXPECT_EQ(ground.casts, f.casts) << f.ms;
    }
}

// The switch goes to the emitter the owner has when the ground changes: its sound may have
// been released (and its emitter freed) since the last change, or made again.
TEST_F(ParticleFiles, FootfallsGoToTheEmitterTheOwnerHasNow) {
    ScriptedGround ground;
    ChangingEmitters emitters;
    SurfaceTypeTable surfaces;
    effects.particles = m_db.database.get();
    effects.ground = &ground;
    effects.soundEmitters = &emitters;
    effects.surfaces = &surfaces;
    services.clock = &clock;
    clock.Set(1000);
    MovingPhysics* physics = nullptr;
    auto owner = MakeMovingOwner(8, physics);
    controller.reset(
        FootstepParticleFactory(services, effects)
            .Create(&messages, EntityHandle(owner.Get(), nullptr), *MakeDescription(27)));
    ASSERT_NE(controller, nullptr);
    // Moves the clock 20 ms on, more than the 15 ms interval, so each step does look at the
    // ground.
    auto step = [&](int32_t surface) {
        ground.hit.soundSurfaceType = surface;
        clock.Set(clock.GetRunningMilliseconds() + 20);
        controller->Update();
    };
    emitters.current = std::make_unique<RecordingEmitter>();
    step(33);
    EXPECT_EQ(emitters.current->switches, std::vector<std::string>{"Footfalls=Grass"});
    emitters.current.reset();
    step(31);
    emitters.current = std::make_unique<RecordingEmitter>();
    step(23);
    EXPECT_EQ(emitters.current->switches, std::vector<std::string>{"Footfalls=Ice"});
}

} // namespace
