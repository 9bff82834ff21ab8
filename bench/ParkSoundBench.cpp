// The park's sounds: the emitters' frame update and their quarter-second refresh over 300
// emitters and 50 occluders, and a frame of 500 contacts through the collision sounds, each
// against the same calls made on the sound system directly (the floor).
#include "GameMessageTypesMain.h"
#include "audio/CollisionSoundManager.h"
#include "audio/SoundEmitterManager.h"
#include "audio/SoundEmitterStateUpdater.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "core/math/Ray.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/IIdSource.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "platform/sound/Engine.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Counts up from 1000, so the ids stay clear of the occluders' GUIDs, which run from 100 to 149.
class Ids final : public IIdSource {
public:
    uint32_t NextId() override { return next++; }
    uint32_t next = 1000;
};

class StillTime final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return 0; }
};

// A frame clock whose step the bench sets.
class StepClock final : public FrameClock {
public:
    explicit StepClock(IFrameTimeSource* source) : FrameClock(source, 0) {}
    // The source always reads 0, so a step other than zero has to be set through here.
    void SetStep(float seconds) { SetDeltaTime(seconds); }
};

// A box of a metre around its entity: a ray hits it when it passes that close.
class BoxPhysics final : public NullPhysicsComponent {
public:
    explicit BoxPhysics(const Vector3& centre) : m_centre(centre) {}
    // Projects the centre onto the ray, whose direction must have length 1 for the result to be a
    // distance. A centre behind the origin or beyond the length is a miss. The matrix is ignored,
    // as the centre is fixed at construction, and the normal is left as the caller had it.
    bool RayCast(const Matrix44&, const Ray& ray, float length, Vector3& hit, Vector3&,
                 bool) override {
        const Vector3 toCentre = m_centre - ray.origin;
        const float along = Vector3::Dot(toCentre, ray.unitDirection);
        if (along < 0.0f || along > length) {
            return false;
        }
        // The point of the ray nearest the centre, not a point on a surface, and written even when
        // the answer is false. For a ray along x from the origin and a centre at (10, 0.5, 0), it
        // is (10, 0, 0); the squared distance is 0.25, so the ray hits.
        hit = ray.origin + along * ray.unitDirection;
        return (hit - m_centre).LengthSquared() < 1.0f;
    }

private:
    Vector3 m_centre;
};

// The kit renders a frame's worth of sound, so that its queues do not grow and short sounds end.
void RenderFrame(amv::sound::Engine& engine) {
    // Static, so that only the first call allocates and later timed frames reuse the buffer.
    static std::vector<float> samples(2 * 1024);
    engine.RenderAudio();
    engine.RenderSamples(samples.data(), 1024);
}

// The set-up the four benchmarks share. Each run builds its own before the timed loop, checks ok,
// then adds the parts it needs: state is null until AddOccluders, and collisions until the contact
// benchmark makes it.
struct ParkBench {
    ParkBench() : clock(&time) {
        // OpenAL Soft reads this variable when it sets up its backends, so it has to be in place
        // before the sound system starts. With no driver to open, the run needs no audio hardware.
        setenv("ALSOFT_DRIVERS", "none", 1);
        WwiseSoundSystem::UseLoopbackOutput(true);
        system = std::make_unique<WwiseSoundSystem>(nullptr, &messages, &clock);
        ok = system->Init(nullptr, nullptr, nullptr);
        emitters =
            std::make_unique<SoundEmitterManager>(system.get(), &messages, &ids, &factory, &clock);
        clock.SetStep(1.0f / 30.0f);
    }
    // The updater and the collision sounds were given pointers to the emitter manager, and all
    // three to the sound system. They are therefore destroyed in that order, and the system is
    // shut down only after them.
    ~ParkBench() {
        occluders.clear();
        state.reset();
        collisions.reset();
        emitters.reset();
        system->Term();
    }

    // 300 spot emitters in a ring around the listener, in three groups.
    void AddEmitters() {
        for (int i = 0; i < 300; ++i) {
            KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
            KRPropertyMap::SetStringToken(*description, StringToken("Type"),
                                          StringToken("SpotEmitter"));
            KRPropertyMap::SetStringToken(*description, StringToken("Name"),
                                          StringToken(("Emitter" + std::to_string(i)).c_str()));
            // 300 steps of 0.021 make 6.3 radians, about one full turn: the last emitter, at
            // 6.279, stops just short of the first.
            const float angle = static_cast<float>(i) * 0.021f;
            KRPropertyMap::SetVector3(
                *description, StringToken("WorldPosition"),
                Vector3(20.0f * std::cos(angle), 1.0f, 20.0f * std::sin(angle)));
            // The remainder spreads the emitters evenly, 100 to each of Group0, Group1 and Group2.
            emitters->AddEmitter(
                factory.Create(description.Get(), system.get(), emitters.get(), &ids),
                StringToken(("Group" + std::to_string(i % 3)).c_str()));
        }
    }
    // 50 occluders on a ring between the listener and the emitters.
    void AddOccluders() {
        // Made here and not in the constructor, so AddOccluders has to run before anything calls
        // Tick on state.
        state = std::make_unique<SoundEmitterStateUpdater>(&messages, system.get(), emitters.get());
        for (int i = 0; i < 50; ++i) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"),
                                               100u + static_cast<uint32_t>(i));
            KRIntrusivePointer<KRPropertyMap> data(new KRPropertyMap());
            // The direct benchmark writes these two levels, 0.5 and 0.3, as literals; change them
            // in both places or the two no longer do the same work.
            KRPropertyMap::SetFloat(*data, StringToken("SoundOcclusion"), 0.5f);
            KRPropertyMap::SetFloat(*data, StringToken("SoundObstruction"), 0.3f);
            KRPropertyMap::SetMapValue(*map, StringToken("SoundData"), data.Get());
            KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
            // Steps of 0.126 radians at radius 10 put neighbours about 1.26 m apart. A ray from
            // the origin to an emitter passes at most about 0.8 m from the nearest centre, inside
            // the 1 m limit, so every emitter is occluded by one or two boxes.
            const float angle = static_cast<float>(i) * 0.126f;
            const Vector3 centre(10.0f * std::cos(angle), 1.0f, 10.0f * std::sin(angle));
            auto* physics = new BoxPhysics(centre);
            // Kept so that the direct benchmark can cast against the same boxes without going
            // through the entities.
            boxes.push_back(physics);
            entity->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics));
            state->Occlusion().AddOccluder(entity.Get());
            occluders.push_back(entity);
        }
        KRIntrusivePointer<KRPropertyMap> backdrop(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyMap> sound(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyMap> environment(new KRPropertyMap());
        // The effect and its power sit two maps down, under Sound and then SoundEnvironment. The
        // direct benchmark passes the same Meadow and 0.5.
        KRPropertyMap::SetStringToken(*environment, StringToken("SoundEnvironmentEffect"),
                                      StringToken("Meadow"));
        KRPropertyMap::SetFloat(*environment, StringToken("SoundEnvironmentPower"), 0.5f);
        KRPropertyMap::SetMapValue(*sound, StringToken("SoundEnvironment"), environment.Get());
        KRPropertyMap::SetMapValue(*backdrop, StringToken("Sound"), sound.Get());
        state->Environment().OnBackdropLoading(*backdrop);
    }

    // Declared before clock so that it is already constructed when the clock's constructor
    // receives its address.
    StillTime time;
    StepClock clock;
    KRMessageManager messages;
    Ids ids;
    SoundEmitterFactory factory;
    // Held by pointer because it can be built only in the constructor's body, after the driver
    // variable and the loopback choice are set.
    std::unique_ptr<WwiseSoundSystem> system;
    std::unique_ptr<SoundEmitterManager> emitters;
    std::unique_ptr<SoundEmitterStateUpdater> state;
    std::unique_ptr<CollisionSoundManager> collisions;
    std::vector<KRIntrusivePointer<Entity>> occluders;
    std::vector<BoxPhysics*> boxes;
    bool ok = false;
};

// A frame's emitter update, with a refresh every eighth frame (a quarter second at 30 frames a
// second), rendered as the game renders.
void BM_EmitterFrameThroughTheManager(benchmark::State& state) {
    ParkBench bench;
    if (!bench.ok) {
        state.SkipWithError("no sound system");
        return;
    }
    bench.AddEmitters();
    bench.AddOccluders();
    int frame = 0;
    for (auto _ : state) {
        // The updater runs before the manager, with the same thirtieth of a second that the
        // constructor set on the clock.
        bench.state->Tick(1.0f / 30.0f);
        bench.emitters->Update();
        // Counted before the test, so the first render falls on frame 8, not on the first frame.
        if (++frame % 8 == 0) {
            RenderFrame(*bench.system->GetEngine());
        }
    }
}
BENCHMARK(BM_EmitterFrameThroughTheManager)->Unit(benchmark::kMicrosecond);

// The same positions, ray casts, levels and environments, called directly.
void BM_EmitterFrameDirect(benchmark::State& state) {
    ParkBench bench;
    if (!bench.ok) {
        state.SkipWithError("no sound system");
        return;
    }
    bench.AddEmitters();
    bench.AddOccluders();
    // Ids and positions are copied out before timing, so walking the groups is not part of the
    // floor. The emitters do not move, so the copies stay right.
    std::vector<std::pair<uint32_t, Vector3>> places;
    for (const auto& [groupName, group] : bench.emitters->GetGroups()) {
        for (const auto& [name, emitter] : group) {
            places.emplace_back(emitter->GetId(), emitter->GetPosition());
        }
    }
    const StringToken environment("Meadow");
    // Each pair holds the obstruction first and the occlusion second. They start at zero, so
    // frames 1 to 7 send zeros until the first refresh fills them.
    std::vector<std::pair<float, float>> levels(places.size());
    int frame = 0;
    for (auto _ : state) {
        if (++frame % 8 == 0) {
            for (size_t i = 0; i < places.size(); ++i) {
                // The rays start at the origin, so an emitter's position is also the vector
                // towards it. Its length is about 20.02 for all of them, never zero, so the
                // division below is sound.
                const Vector3 d = places[i].second;
                const float length = std::sqrt(d.LengthSquared());
                Ray ray;
                ray.Set(Vector3(), d * (1.0f / length));
                float occlusion = 0.0f;
                float obstruction = 0.0f;
                // No early exit: a refresh makes all 300 times 50, or 15,000, casts. A second hit
                // assigns the same levels again and does not add to them.
                for (BoxPhysics* box : bench.boxes) {
                    Vector3 hit;
                    Vector3 normal;
                    if (box->RayCast(Matrix44(), ray, length, hit, normal, false)) {
                        occlusion = 0.5f;
                        obstruction = 0.3f;
                    }
                }
                levels[i] = {obstruction, occlusion};
            }
            RenderFrame(*bench.system->GetEngine());
        }
        // Outside the refresh test, so the levels and the environment are sent for all 300
        // emitters on every frame.
        for (size_t i = 0; i < places.size(); ++i) {
            bench.system->SetEntityObstructionOcclusion(places[i].first, 0, levels[i].second,
                                                        levels[i].first);
            bench.system->SetEntityEnvironment(places[i].first, environment, 0.5f);
        }
    }
}
BENCHMARK(BM_EmitterFrameDirect)->Unit(benchmark::kMicrosecond);

// 500 contacts of different pairs in one frame: nine sound, the rest are remembered pairs.
void BM_ContactsThroughTheCollisionSounds(benchmark::State& state) {
    ParkBench bench;
    if (!bench.ok) {
        state.SkipWithError("no sound system");
        return;
    }
    // Has to exist before the first contact is sent: the loop never calls it with a contact, which
    // can reach it only through the message manager.
    bench.collisions = std::make_unique<CollisionSoundManager>(
        &bench.messages, bench.system.get(), bench.emitters.get(), nullptr, &bench.clock);
    std::vector<std::unique_ptr<TwoEntityMessage>> contacts;
    for (int i = 0; i < 500; ++i) {
        auto contact = std::make_unique<TwoEntityMessage>(MsgType::CollisionDetected);
        contact->GetFirstBody().properties[1] = 5;
        contact->GetSecondBody().properties[1] = 33;
        contact->SetContactVectors(Vector3(static_cast<float>(i % 20), 0.0f, 2.0f),
                                   Vector3(0.0f, 1.0f, 0.0f));
        // The word carries the float's bit pattern, 0x40000000 for 2.0; a plain conversion would
        // store the integer 2.
        contact->SetExtraWord(1, std::bit_cast<uint32_t>(2.0f));
        contacts.push_back(std::move(contact));
    }
    for (auto _ : state) {
        for (auto& contact : contacts) {
            // Sent by bare pointer while the vector keeps ownership, so the same 500 messages
            // serve every iteration without allocation in the timed loop.
            bench.messages.Send(contact.get());
        }
        // The next frame's memory starts empty; the lent emitters come back.
        for (int i = 0; i < 10; ++i) {
            // Ten updates of one second pass ten seconds on the clock without waiting. They are
            // timed, and the direct benchmark has no counterpart, so the gap between the two
            // figures includes them. The step stays at one second for the next iteration's
            // contacts.
            bench.clock.SetStep(1.0f);
            bench.collisions->Update();
        }
        RenderFrame(*bench.system->GetEngine());
        bench.messages.Update();
    }
}
BENCHMARK(BM_ContactsThroughTheCollisionSounds)->Unit(benchmark::kMicrosecond);

// Their nine sounds posted directly, with their parameter.
void BM_ContactsPostedDirectly(benchmark::State& state) {
    ParkBench bench;
    if (!bench.ok) {
        state.SkipWithError("no sound system");
        return;
    }
    const StringToken name("Play_Collision_Grass_WoodMed");
    const StringToken force("Collision_ImpactForce");
    for (auto _ : state) {
        for (int i = 0; i < 9; ++i) {
            // The same height, normal and force of 2.0 as the contacts, at x from 0 to 8. No
            // collision manager exists in this run, so no pair is looked up or remembered.
            bench.system->PostEventAtWithRTPC(name, Vector3(static_cast<float>(i), 0.0f, 2.0f),
                                              Vector3(0.0f, 1.0f, 0.0f), force, 2.0f);
        }
        RenderFrame(*bench.system->GetEngine());
    }
}
BENCHMARK(BM_ContactsPostedDirectly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The runner needs a main of its own here; BENCHMARK_MAIN would define a second one.
    return RunWithGameMessageTypes(argc, argv);
}
