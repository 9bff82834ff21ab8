// The sample game's sound, heard on the kit's loopback output.
#include "SampleGameTest.h"

#include "audio/CollisionSoundManager.h"
#include "audio/MusicManager.h"
#include "audio/SoundEmitterManager.h"
#include "audio/SoundEmitterStateUpdater.h"
#include "audio/SoundPlayer.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/SoundMessages.h"
#include "messages/ValueMessages.h"
#include "platform/sound/Engine.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

class SampleSound : public SampleGameSuite {};

// The energy of each channel over frames of interleaved stereo.
void ChannelEnergy(const std::vector<float>& samples, double& left, double& right) {
    left = 0.0;
    right = 0.0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        left += static_cast<double>(samples[i]) * samples[i];
        right += static_cast<double>(samples[i + 1]) * samples[i + 1];
    }
}

// Switches the park's lasting sounds off for its lifetime: the emitters that are on, and the
// music (muted).
class QuietPark {
public:
    QuietPark(SoundSystem& sound, SoundEmitterManager& emitters) : m_sound(sound) {
        for (const auto& [groupName, group] : emitters.GetGroups()) {
            for (const auto& [name, emitter] : group) {
                if (emitter->IsActive() && !emitter->IsOneTime()) {
                    emitter->SetActive(false);
                    m_off.push_back(emitter.get());
                }
            }
        }
        m_sound.MuteMusic(true);
    }
    ~QuietPark() {
        m_sound.MuteMusic(false);
        for (SoundEmitter* emitter : m_off) {
            emitter->SetActive(true);
        }
    }
    QuietPark(const QuietPark&) = delete;
    QuietPark& operator=(const QuietPark&) = delete;

private:
    SoundSystem& m_sound;
    std::vector<SoundEmitter*> m_off;
};

TEST_F(SampleSound, BuildingAnItemPlaysTheBuildSoundOnItsSide) {
    auto* sound = dynamic_cast<WwiseSoundSystem*>(Game()->GetSoundSystem());
    ASSERT_NE(sound, nullptr);
    amv::sound::Engine* engine = sound->GetEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Output(), amv::sound::OutputKind::Loopback);
    // The park's own sounds switched off, and what played while it loaded is over before the
    // build (a stop alone would not do: the park starts its lasting sounds again).
    QuietPark quiet(*sound, *Game()->GetSoundEmitters());
    sound->StopAll();
    std::vector<float> samples(2 * 4096);
    engine->RenderSamples(samples.data(), 4096);

    // The listener at the origin facing the game's +z with y up; the item is built 6 m along +x,
    // which the kit hears on the right.
    sound->SetListenerPosition(Vector3(0.0f, 0.0f, 0.0f));
    sound->SetListenerOrientation(Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f));
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*payload, "SoundName", StringToken("Play_Build_Object"));
    KRPropertyMap::SetInt(*payload, "PlayerID", 0);
    Matrix44 place;
    place.Translation(6.0f, 0.0f, 0.0f);
    KRPropertyMap::SetTransform(*payload, "Transform", place);
    KRPropertyMap::SetFloat(*payload, "CumulativeEntitySoundSize", 400.0f);
    KRPropertyMapMessage built(MsgType::PlayCumulativeEntitySizeSound, payload.Get());
    Game()->GetMessageManager()->Send(&built);
    // Frames until the kit has rendered at least once since (it renders every 1/30 s).
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(150)) {
        Game()->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    samples.assign(2 * 9600, 0.0f);
    ASSERT_EQ(engine->RenderSamples(samples.data(), 9600), 9600u);
    double left = 0.0;
    double right = 0.0;
    ChannelEnergy(samples, left, right);
    EXPECT_GT(left + right, 1.0) << "the build sound is not heard";
    EXPECT_GT(right, 1.5 * left) << left << " " << right;
}

// Frames of about a thirtieth of a second each, as the game runs them.
void RunFrames(GameBootstrap& game, int frames) {
    for (int i = 0; i < frames; ++i) {
        game.RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

double HeardEnergy(amv::sound::Engine& engine) {
    std::vector<float> samples(2 * 9600, 0.0f);
    if (engine.RenderSamples(samples.data(), 9600) != 9600u) {
        return 0.0;
    }
    double left = 0.0;
    double right = 0.0;
    ChannelEnergy(samples, left, right);
    return left + right;
}

TEST_F(SampleSound, TheParkPlaysItsMusicEmittersCollisionsAndVoices) {
    GameBootstrap& game = *Game();
    auto* sound = dynamic_cast<WwiseSoundSystem*>(game.GetSoundSystem());
    SoundPlayer* player = game.GetSoundPlayer();
    SoundEmitterManager* emitters = game.GetSoundEmitters();
    CollisionSoundManager* collisions = game.GetCollisionSounds();
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(emitters, nullptr);
    ASSERT_NE(collisions, nullptr);
    amv::sound::Engine& engine = *sound->GetEngine();

    // The meadow's set was precached once it became the main backdrop; then its emitters and
    // its music started.
    RunFrames(game, 5);
    EXPECT_TRUE(sound->IsPrecacheComplete());
    EXPECT_EQ(player->Music().GetCurrentName(), StringToken("SampleMeadowMusic"));
    EXPECT_FALSE(player->Music().IsBlocked());
    SoundEmitter* pond = emitters->FindEmitter("PondSpring");
    ASSERT_NE(pond, nullptr);
    EXPECT_TRUE(pond->IsActive());
    EXPECT_TRUE(emitters->FindEmitter("FenceWind")->IsActive());
    EXPECT_GT(HeardEnergy(engine), 1.0) << "the park is silent";

    // The animal's own emitter plays its voice once its family is switched in.
    Entity* animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(animal, nullptr);
    const std::string voice = "Voice-Vocal-" + std::to_string(animal->GetGUID());
    ASSERT_NE(emitters->FindEmitter(StringToken(voice.c_str())), nullptr);
    // Everything stopped, the music and the wind come back by themselves with the next frames.
    sound->StopAll();
    HeardEnergy(engine);
    double back = 0.0;
    for (int frame = 0; frame < 30 && back <= 1.0; ++frame) {
        RunFrames(game, 1);
        back = HeardEnergy(engine);
    }
    EXPECT_GT(back, 1.0) << "the music and the wind stay stopped";
    // The voice alone: everything stopped again and no frame run, so nothing else comes back.
    sound->StopAll();
    HeardEnergy(engine);
    PlaySoundFromEntityMessage call(StringToken("Play_Animal_Voice"),
                                    static_cast<int32_t>(animal->GetGUID()));
    call.SendTo(*game.GetMessageManager());
    engine.RenderAudio();
    EXPECT_GT(HeardEnergy(engine), 1.0) << "the animal's voice is not heard";

    // The crate dropped onto the grass sounds as it lands.
    for (int i = 0; i < 300 && collisions->RememberedPairs() != 0; ++i) {
        RunFrames(game, 1);
    }
    Entity* crate = Entities()->FindEntityByName(StringToken("SampleCrate")).Get();
    ASSERT_NE(crate, nullptr);
    Matrix44 lifted = crate->GetWorldMatrix();
    lifted.m[13] += 3.0f;
    crate->SetWorldMatrix(lifted, true);
    size_t heard = 0;
    for (int i = 0; i < 60 && heard == 0; ++i) {
        RunFrames(game, 1);
        heard = collisions->RememberedPairs();
    }
    EXPECT_GT(heard, 0u) << "the crate landed without a sound";
}

// The pond alone, as the kit renders it with the levels its emitter hands over now: everything
// else stopped and its tails rung out, the spring started afresh, no game frame between (the
// birds wait for frames); its first block left to settle, then two blocks heard.
double PondAlone(WwiseSoundSystem& sound, SoundEmitterManager& emitters, SoundEmitter& pond) {
    amv::sound::Engine& engine = *sound.GetEngine();
    sound.StopAll();
    pond.SetActive(false);
    engine.RenderAudio();
    for (int block = 0; block < 5; ++block) {
        HeardEnergy(engine);
    }
    pond.SetActive(true);
    emitters.ApplyEmitterState();
    engine.RenderAudio();
    HeardEnergy(engine);
    return HeardEnergy(engine) + HeardEnergy(engine);
}

TEST_F(SampleSound, BehindTheHutThePondIsDuller) {
    GameBootstrap& game = *Game();
    auto* sound = dynamic_cast<WwiseSoundSystem*>(game.GetSoundSystem());
    SoundPlayer* player = game.GetSoundPlayer();
    SoundEmitterManager* emitters = game.GetSoundEmitters();
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(emitters, nullptr);
    ASSERT_NE(player->StateUpdater(), nullptr);
    SoundOcclusionTracker& occlusion = player->StateUpdater()->Occlusion();
    SoundEmitter* pond = emitters->FindEmitter("PondSpring");
    ASSERT_NE(pond, nullptr);

    // Nothing stands between the listener and the spring yet: the park's only hut is the one
    // its first opening built on the plinth, away from that line.
    RunFrames(game, 30);
    const size_t standing = occlusion.OccluderCount();
    ASSERT_EQ(standing, 1u);
    EXPECT_EQ(pond->GetOcclusion(0), 0.0f);
    EXPECT_EQ(pond->GetObstruction(0), 0.0f);
    const double clear = PondAlone(*sound, *emitters, *pond);
    ASSERT_GT(clear, 0.02) << "the pond is not heard";

    // A hut built on the ground between them, the way a build slot spawns its item: its centre
    // 2.5 m short of the spring along the line from the listener, which runs below the eaves
    // there.
    const Vector3 listener = sound->GetListenerPosition();
    const Vector3 spring = pond->GetPosition();
    const float dx = listener.x - spring.x;
    const float dz = listener.z - spring.z;
    const float across = std::sqrt(dx * dx + dz * dz);
    ASSERT_GT(across, 5.0f);
    const float t = 2.5f / across;
    ASSERT_LT(spring.y + t * (listener.y - spring.y), 2.2f);
    Matrix44 place;
    place.Translation(spring.x + t * dx, 0.0f, spring.z + t * dz);
    EntityHandle hut;
    {
        // The map becomes the hut's own (as the slot's does): held here no longer than the
        // slot holds it, or its attachments would outlive the hut.
        KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*instance, StringToken("Name"), StringToken());
        KRPropertyMap::SetTransform(*instance, StringToken("Transform"), place);
        KRPropertyMap::SetUnicodeString(*instance, StringToken("DescriptionName"),
                                        KRUnicodeString(u"Objects/Sample/Data/SampleHut.dsc"));
        KRPropertyMap::SetBool(*instance, StringToken("PreviewBuildItem"), false);
        KRPropertyMap::SetBool(*instance, StringToken("DoNotDupeEntityInstance"), true);
        const StringToken view;
        const uint32_t parent = 0;
        Entities()->CreateEntity(hut, *instance, &view, &parent);
    }
    ASSERT_NE(hut.Get(), nullptr) << "the hut was not built";
    EXPECT_EQ(occlusion.OccluderCount(), standing + 1);

    // Within a refresh the spring's emitter hands the kit the hut's levels, each under its own
    // name, and the kit renders it quieter and duller.
    for (int i = 0; i < 60 && pond->GetOcclusion(0) == 0.0f; ++i) {
        RunFrames(game, 1);
    }
    EXPECT_FLOAT_EQ(pond->GetOcclusion(0), 0.7f);
    EXPECT_FLOAT_EQ(pond->GetObstruction(0), 0.4f);
    const double behind = PondAlone(*sound, *emitters, *pond);
    EXPECT_LT(behind, 0.6 * clear) << clear << " " << behind;

    // Gone again, the hut muffles nothing: the other cases find the park as it was.
    Entities()->PutInGraveyard(hut.Get());
    Entities()->FlushGraveyard();
    EXPECT_EQ(hut.Get(), nullptr);
    EXPECT_EQ(occlusion.OccluderCount(), standing);
    for (int i = 0; i < 60 && pond->GetOcclusion(0) != 0.0f; ++i) {
        RunFrames(game, 1);
    }
    EXPECT_EQ(pond->GetOcclusion(0), 0.0f);
    EXPECT_EQ(pond->GetObstruction(0), 0.0f);
    EXPECT_GT(PondAlone(*sound, *emitters, *pond), 0.8 * clear);
}

// Counts the completions of one-time sounds as the bus delivers them, and where it does.
class FinishedSounds final : public KRUListener {
public:
    explicit FinishedSounds(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::SoundFinishedPlaying, this);
    }
    void OnMessage(KRMessage* /*message*/) override {
        ++count;
        onOtherThread += std::this_thread::get_id() != m_main ? 1 : 0;
    }
    int count = 0;
    int onOtherThread = 0;

private:
    std::thread::id m_main = std::this_thread::get_id();
};

// The park as a player hears it: the output mixed all the time on a thread of its own, as a
// sound device mixes, while the frames run; the birds' one-time sounds end on the kit's
// streaming thread and their completions come back to the game on the main thread.
TEST_F(SampleSound, TheParkPlaysOnWhileADeviceMixesOnItsOwnThread) {
    GameBootstrap& game = *Game();
    auto* sound = dynamic_cast<WwiseSoundSystem*>(game.GetSoundSystem());
    ASSERT_NE(sound, nullptr);
    amv::sound::Engine& engine = *sound->GetEngine();
    ASSERT_EQ(engine.Output(), amv::sound::OutputKind::Loopback);
    FinishedSounds finished(game.GetMessageManager());
    std::atomic<bool> stop{false};
    std::thread device([&] {
        std::vector<float> samples(2 * 1024);
        while (!stop.load()) {
            engine.RenderSamples(samples.data(), 1024);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The birds call every 2 to 6 s of game time.
    HoldClock();
    for (int frame = 0; frame < 300 && finished.count < 3; ++frame) {
        RunSteppedFrame(100);
    }
    ReleaseClock();
    stop = true;
    device.join();
    EXPECT_GE(finished.count, 3) << "the birds' sounds never finished";
    EXPECT_EQ(finished.onOtherThread, 0);
}

} // namespace
