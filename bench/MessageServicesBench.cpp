// The setting's message services against the work they wrap: a frame of 1,000 effects started
// by "ParticleTriggerAtTransformEvent" against taking the same instances from the cache and
// handing them to the particle manager; a directed message to the last of 2,000 entities
// against finding that entity by name.

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "properties/KRPropertyMap.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "tests/resources/database/DatabaseTestSupport.h"
#include "world/Entity.h"
#include "world/EntityTests.h"
#include "world/ParticleService.h"
#include "world/SettingMessageServices.h"

#include "GameMessageTypesMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kEffects = 1000;
constexpr int kEntities = 2000;

class StillClock final : public FrameClock {
public:
    StillClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return 0.0f; }
};

struct Particles {
    Particles() {
        RegisterParticleSystemLoader(*db.database);
        db.package->Add("effects/spark.psys", "<layer><emitter name=\"Cone\"><param id=\"8\">5"
                                              "</param></emitter><renderer name=\"Basic\"/>"
                                              "</layer>");
        ParticleService::Services services;
        services.messages = &bus;
        services.particles = &particles;
        services.database = db.database.get();
        service = std::make_unique<ParticleService>(services);
    }
    ~Particles() {
        service.reset();
        Clear();
        db.database->ReleaseUnreferenced();
    }
    void Clear() {
        std::vector<ParticleSystemInstance*> all;
        for (const auto& instance : particles.GetInstances()) {
            all.push_back(instance.Get());
        }
        for (ParticleSystemInstance* instance : all) {
            particles.RemoveInstance(instance);
        }
    }

    amv_test::DatabaseFixture db;
    KRMessageManager bus;
    StillClock clock;
    ParticleManager particles{&clock};
    std::unique_ptr<ParticleService> service;
};

void BM_TriggerAtTransformFrame(benchmark::State& state) {
    Particles world;
    Matrix44 at;
    at.Translation(1.0f, 2.0f, 3.0f);
    ParticleTriggerAtTransformEventMessage message(UnicodeStringToken(u"effects/spark.psys"), at,
                                                   true);
    for (auto _ : state) {
        for (int i = 0; i < kEffects; ++i) {
            world.bus.Send(&message);
        }
        state.PauseTiming();
        world.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(BM_TriggerAtTransformFrame)->Unit(benchmark::kMicrosecond);

// The floor: the cache's instance and the particle manager's list, nothing else.
void BM_TriggerAtTransformFloor(benchmark::State& state) {
    Particles world;
    ParticleSystemCache cache(world.db.database.get());
    const StringToken name("effects/spark.psys");
    for (auto _ : state) {
        for (int i = 0; i < kEffects; ++i) {
            KRIntrusivePointer<ParticleSystemInstance> instance = cache.Get(name);
            world.particles.AddInstance(instance.Get());
        }
        state.PauseTiming();
        world.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(BM_TriggerAtTransformFloor)->Unit(benchmark::kMicrosecond);

// 2,000 named entities in collection order, found by a walk as the manager's collection does.
class NamedEntities final : public ISettingEntityAccess {
public:
    NamedEntities() {
        for (int i = 0; i < kEntities; ++i) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            const std::string name = "Entity" + std::to_string(i);
            KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name.c_str()));
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"),
                                               static_cast<uint32_t>(1000 + i));
            m_entities.emplace_back(new Entity(map.Get()));
        }
    }
    Entity* FindByGUID(uint32_t) override { return nullptr; }
    EntityHandle FindByName(const StringToken& name) override {
        for (const auto& entity : m_entities) {
            if (entity->GetName() == name) {
                return EntityHandle(entity.Get(), nullptr);
            }
        }
        return EntityHandle();
    }
    void ForEach(EntityVisitor&) override {}
    void Select(IPredicate&, std::vector<Entity*>&) override {}

private:
    std::vector<KRIntrusivePointer<Entity>> m_entities;
};

class CountingListener final : public KRUListener {
public:
    explicit CountingListener(KRMessageManager* bus) : KRUListener(bus) {}
    void OnMessage(KRMessage*) override { ++heard; }
    int64_t heard = 0;
};

void BM_DirectedMessageByName(benchmark::State& state) {
    KRMessageManager bus;
    NamedEntities entities;
    DirectedMessageByName service(&bus, &entities, &KRMessageFactory::Instance());
    CountingListener target(&bus);
    bus.SubscribeTarget(1000 + kEntities - 1, MsgType::TeleportEntity, &target);
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*description, StringToken("type"), StringToken("TeleportEntity"));
    const std::string last = "Entity" + std::to_string(kEntities - 1);
    EntityNameMessage request(MsgType::SendDirectedMessageByEntityName, StringToken(last.c_str()),
                              description.Get());
    for (auto _ : state) {
        bus.Send(&request);
    }
    if (target.heard != state.iterations()) {
        state.SkipWithError("the directed message was not delivered");
    }
}
BENCHMARK(BM_DirectedMessageByName)->Unit(benchmark::kMicrosecond);

void BM_DirectedMessageFloor(benchmark::State& state) {
    NamedEntities entities;
    const std::string last = "Entity" + std::to_string(kEntities - 1);
    const StringToken name(last.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(entities.FindByName(name).Get());
    }
}
BENCHMARK(BM_DirectedMessageFloor)->Unit(benchmark::kMicrosecond);

} // namespace

// The game's message type ids and prototypes, registered as start-up does.
int main(int argc, char** argv) {
    return RunWithGameMessageTypes(argc, argv);
}
