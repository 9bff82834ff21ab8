/*
 * Times the choosing of buildings in two pairs, each a full path beside a floor. The first pair
 * asks a BuildableDescriptionList for the candidates that fit a building point, against sorting
 * those candidates alone. The second sends one message over the bus to a BuildModeManager and its
 * slot commands, against a bare VariationCycler choosing for the same 200 slots. Both pairs draw
 * on the same generated descriptions, and the world given to the manager makes no entities, which
 * keeps their creation out of the time.
 */
#include "core/util/FrameClock.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/MessageTypeModuleList.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "world/Entity.h"
#include "world/build/BuildKeys.h"
#include "world/build/BuildModeManager.h"
#include "world/build/BuildWorld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kDescriptions = 500;
constexpr int32_t kSlots = 200;

// The new vector is handed back as a bare pointer with no reference taken here, so it should go
// straight to an owner, as the callers do through SetObject.
KRPropertyVector* Tags(std::initializer_list<const char*> tags) {
    auto* list = new KRPropertyVector();
    for (const char* tag : tags) {
        list->AppendValue(KRPropertyType::StringToken, MakeTokenValue(StringToken(tag)));
    }
    return list;
}

// Descriptions with a tag each, half of them a slot's: priorities 0 to 4, names in no order.
class BenchDescriptions final : public IBuildDescriptions {
public:
    explicit BenchDescriptions(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            // 7919 is prime and shares no factor with 500, so the remainders hit every number
            // once: the names are distinct but out of order, with 0, 419, 338 and 257 for the
            // first four.
            const std::string name = "Objects/Item" + std::to_string((i * 7919) % count) + ".dsc";
            const std::u16string wide(name.begin(), name.end());
            KRPropertyMap::SetUnicodeString(*map, BuildKeyDescriptionName(),
                                            KRUnicodeString(wide.c_str()));
            KRPropertyMap::SetObject(*map, BuildKeyBuildingTags(),
                                     Tags({i % 2 == 0 ? "fence" : "roof", "any"}));
            // Since 2 and 5 share no factor, the priorities spread evenly over both tags: of the
            // 250 fence items, 50 have each priority.
            KRPropertyMap::SetInt(*map, BuildKeyBuildPriority(), i % 5);
            m_maps.push_back(map);
        }
    }
    void ListDescriptions(IKRPropertyContainer& map) override {
        auto* list = new KRPropertyVector();
        for (auto& description : m_maps) {
            list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(description.Get()));
        }
        KRPropertyMap::SetObject(map, StringToken("Descriptions"), list);
    }
    KRIntrusivePointer<IKRPropertyContainer> Find(const UnicodeStringToken&) override { return {}; }

private:
    std::vector<KRIntrusivePointer<KRPropertyMap>> m_maps;
};

KRIntrusivePointer<KRPropertyMap> FencePoint() {
    KRIntrusivePointer<KRPropertyMap> point(new KRPropertyMap());
    KRPropertyMap::SetObject(*point, BuildKeyAllowedTags(), Tags({"fence"}));
    return point;
}

// Lower priority values come first and the name settles ties: priority 1 with name "b" goes before
// priority 2 with name "a", but after priority 1 with name "a".
bool BuildOrder(const BuildCandidate* a, const BuildCandidate* b) {
    return a->priority != b->priority ? a->priority < b->priority : a->name < b->name;
}

void BM_BuildableListGet(benchmark::State& state) {
    BenchDescriptions descriptions(kDescriptions);
    BuildableDescriptionList list(&descriptions);
    KRIntrusivePointer<KRPropertyMap> point = FencePoint();
    std::vector<const BuildCandidate*> out;
    // An untimed first call, so that one-off work and the first growth of the vector stay outside
    // the loop.
    list.Get(point.Get(), out);
    for (auto _ : state) {
        list.Get(point.Get(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kDescriptions);
}
BENCHMARK(BM_BuildableListGet);

// The floor: only the sort of the candidates, already filtered, in an order of their own.
void BM_SortPrefiltered(benchmark::State& state) {
    BenchDescriptions descriptions(kDescriptions);
    BuildableDescriptionList list(&descriptions);
    KRIntrusivePointer<KRPropertyMap> point = FencePoint();
    std::vector<const BuildCandidate*> filtered;
    list.Get(point.Get(), filtered);
    std::mt19937 shuffle(1);
    std::shuffle(filtered.begin(), filtered.end(), shuffle);
    std::vector<const BuildCandidate*> out;
    for (auto _ : state) {
        // Copied afresh each time, since a second pass would otherwise sort a vector already in
        // order. The copy is timed too, and the fixed seed gives the same starting order whenever
        // the benchmark is run again.
        out = filtered;
        std::sort(out.begin(), out.end(), BuildOrder);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts all 500 descriptions and not the fewer candidates sorted, which lets the rate stand
    // beside that of BM_BuildableListGet.
    state.SetItemsProcessed(state.iterations() * kDescriptions);
}
BENCHMARK(BM_SortPrefiltered);

// Slots that exist and an entity side that builds nothing.
class NullBuildWorld final : public IBuildWorld {
public:
    explicit NullBuildWorld(int32_t slots) {
        for (int32_t i = 0; i < slots; ++i) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            // The GUIDs run from 1000 to 1199 for 200 slots, and FindByGuid answers null for a
            // number outside that range.
            KRPropertyMap::SetUnsignedIntValue(*map, BuildKeyGuid(), 1000 + i);
            KRPropertyMap::SetUnsignedIntValue(*map, BuildKeyMinBuildDelay(), 0);
            KRPropertyMap::SetMapValue(*map, BuildKeyBuildingPoint(), FencePoint().Get());
            KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
            m_byGuid[entity->GetGUID()] = entity.Get();
            m_slots.push_back(entity);
        }
    }
    Entity* Resolve(const EntityHandle& handle) override {
        return FindByGuid(static_cast<uint32_t>(handle.GetId()));
    }
    Entity* FindByGuid(uint32_t guid) override {
        auto it = m_byGuid.find(guid);
        return it != m_byGuid.end() ? it->second : nullptr;
    }
    EntityHandle HandleOf(Entity*) override { return EntityHandle(); }
    void CollectWithKey(const StringToken&, std::vector<Entity*>& out) override {
        out.clear();
        for (auto& slot : m_slots) {
            out.push_back(slot.Get());
        }
    }
    EntityHandle CreateEntity(IKRPropertyContainer&) override { return EntityHandle(); }
    void PutInGraveyard(Entity*) override {}
    EntityHandle FindByName(const StringToken&) override { return EntityHandle(); }
    void Attach(Entity*, Entity*) override {}
    void Detach(Entity*, Entity*) override {}
    void GetAttached(Entity*, std::vector<EntityHandle>&) override {}
    Entity* FindAttachedByName(Entity*, const StringToken&) override { return nullptr; }
    void CreateController(const EntityHandle&, IKRPropertyContainer&) override {}
    bool IsDrawn(Entity*) override { return false; }

    std::vector<KRIntrusivePointer<Entity>> m_slots;

private:
    std::unordered_map<uint32_t, Entity*> m_byGuid;
};

class BenchClock final : public FrameClock {
public:
    BenchClock() : FrameClock(nullptr, 0) {}
    void Advance() { SetRunningMilliseconds(GetRunningMilliseconds() + 1000); }
};

// The program's message names, registered as start-up does.
struct MessageNames {
    MessageNames() {
        modules.Build(nullptr, nullptr, nullptr);
        modules.RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    }
    MessageTypeModuleList modules;
};

void BM_BuildNextItemPass(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the number
    // of iterations, and the names go into process-wide registries that need them only once.
    static MessageNames names;
    KRMessageManager bus;
    BenchDescriptions descriptions(kDescriptions);
    BuildableDescriptionList list(&descriptions);
    NullBuildWorld world(kSlots);
    BenchClock clock;
    BuildModeServices services;
    services.messages = &bus;
    services.world = &world;
    services.descriptions = &descriptions;
    services.list = &list;
    services.clock = &clock;
    // Nothing below calls the manager or the commands directly; they are reached through the bus,
    // so both must exist before the first Send.
    BuildModeManager manager(services);
    BuildSlotCommands commands(&bus, &world);
    KRMessage pass(MsgType::BuildAllChildSlots);
    for (auto _ : state) {
        clock.Advance();
        bus.Send(&pass);
    }
    state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_BuildNextItemPass);

// The floor: the cycler's choice for each slot, without messages or slots to find.
void BM_BareCyclerChoices(benchmark::State& state) {
    BenchDescriptions descriptions(kDescriptions);
    BuildableDescriptionList list(&descriptions);
    NullBuildWorld world(kSlots);
    VariationCycler cycler(&list, 1, true);
    for (auto _ : state) {
        // Walks m_slots directly, which leaves out CollectWithKey, the GUID lookup and the bus.
        // One iteration makes 200 choices, the same item count as in BM_BuildNextItemPass.
        for (auto& slot : world.m_slots) {
            benchmark::DoNotOptimize(cycler.Choose(*slot));
        }
    }
    state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_BareCyclerChoices);

} // namespace

BENCHMARK_MAIN();
