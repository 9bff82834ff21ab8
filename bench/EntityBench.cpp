/*
 * Times typed property reads, lookups by GUID and by name, and a full walk over world entities,
 * each beside a floor that does the same job with less machinery. The read benchmarks build a
 * single entity of their own. The lookups and walks share one population of 2,000 entities, built
 * on first use and kept until the process ends. It holds the same entities in an EntityCollection
 * and in plain standard containers, so both sides of a pair work on the same data in the same
 * order.
 */
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/WorldKeys.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kEntities = 2000;
const StringToken kName("Name");
const StringToken kGUID("GUID");

// Typed reads of an entity's usual keys: through the entity (one forwarding call) against the
// same reads on its map.
struct OneEntity {
    OneEntity() : map(new KRPropertyMap()) {
        KRPropertyMap::SetFloat(*map, kWorldKeyEntityScale, 1.5f);
        KRPropertyMap::SetVector3(*map, StringToken("Position"), Vector3(1.0f, 2.0f, 3.0f));
        // The entity is made on the very map the floor benchmark reads, so the two runs ask for
        // the same keys with the same contents.
        entity = KRIntrusivePointer<Entity>(new Entity(map.Get()));
    }
    KRIntrusivePointer<KRPropertyMap> map;
    KRIntrusivePointer<Entity> entity;
};

// Both callers cast to `const IKRPropertyContainer&`, so they share one instantiation and differ
// just in the object behind the reference.
template <class Container>
void ReadKeys(benchmark::State& state, const Container& container) {
    // Static, so that making the token from its text stays outside the timed loop.
    static const StringToken position("Position");
    for (auto _ : state) {
        benchmark::DoNotOptimize(KRPropertyMap::FindValue<float>(container, kWorldKeyEntityScale));
        benchmark::DoNotOptimize(KRPropertyMap::FindValue<Vector3>(container, position));
        // OneEntity writes the scale and the position, but not this key or the yaw below, so the
        // four reads mix keys it set with keys it did not.
        benchmark::DoNotOptimize(KRPropertyMap::FindValue<bool>(container, kWorldKeyAttached));
        benchmark::DoNotOptimize(KRPropertyMap::FindValue<float>(container, kWorldKeyYaw));
    }
    // The 4 is the number of reads in the loop body and has to change with it.
    state.SetItemsProcessed(state.iterations() * 4);
}

void BM_TypedReadsThroughEntity(benchmark::State& state) {
    OneEntity one;
    ReadKeys(state, static_cast<const IKRPropertyContainer&>(*one.entity));
}
BENCHMARK(BM_TypedReadsThroughEntity);

void BM_TypedReadsOnMapFloor(benchmark::State& state) {
    OneEntity one;
    ReadKeys(state, static_cast<const IKRPropertyContainer&>(*one.map));
}
BENCHMARK(BM_TypedReadsOnMapFloor);

// A setting's worth of entities, GUIDs scattered, names distinct.
struct Population {
    // The collection is given the address of `bus`, so `bus` must stay declared before it: members
    // are built in declaration order and destroyed in reverse.
    Population() : collection(&bus) {
        for (int i = 0; i < kEntities; ++i) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            // The step keeps GUIDs distinct and far apart: entity 0 gets 1000, entity 1 gets 8919
            // and entity 1999 gets 15,831,081, well within 32 bits.
            const uint32_t guid = 1000u + static_cast<uint32_t>(i) * 7919u;
            const std::string name = "Entity" + std::to_string(i);
            KRPropertyMap::SetStringToken(*map, kName, StringToken(name.c_str()));
            KRPropertyMap::SetUnsignedIntValue(*map, kGUID, guid);
            entities.emplace_back(new Entity(map.Get()));
            collection.Add(entities.back().Get());
            // `guids`, `names` and `plain` are filled in step, so index `i` means the same entity
            // in each. The raw pointers in `plain` and `byGUID` rely on the references held in
            // `entities`.
            guids.push_back(guid);
            names.emplace_back(name.c_str());
            byGUID[guid] = entities.back().Get();
            plain.push_back(entities.back().Get());
        }
    }
    KRMessageManager bus;
    EntityCollection collection;
    std::vector<KRIntrusivePointer<Entity>> entities;
    std::vector<uint32_t> guids;
    std::vector<StringToken> names;
    std::unordered_map<uint32_t, Entity*> byGUID;
    std::vector<Entity*> plain;
};

Population& Shared() {
    static Population population;
    return population;
}

void BM_FindByGUID(benchmark::State& state) {
    Population& p = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.collection.FindByGUID(p.guids[i]));
        // 617 shares no factor with 2000, so the index jumps about (0, 617, 1234, 1851, 468) yet
        // reaches every entity once before it repeats. The other lookups use the same stride.
        i = (i + 617) % p.guids.size();
    }
}
BENCHMARK(BM_FindByGUID);

void BM_FindByGUIDUnorderedMapFloor(benchmark::State& state) {
    Population& p = Shared();
    size_t i = 0;
    for (auto _ : state) {
        // Read without a check against `end()`, since each GUID in `guids` was also put into
        // `byGUID`.
        benchmark::DoNotOptimize(p.byGUID.find(p.guids[i])->second);
        i = (i + 617) % p.guids.size();
    }
}
BENCHMARK(BM_FindByGUIDUnorderedMapFloor);

void BM_FindByName(benchmark::State& state) {
    Population& p = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.collection.FindByName(p.names[i]));
        i = (i + 617) % p.names.size();
    }
}
BENCHMARK(BM_FindByName);

// The floor of a name search: a scan of a vector comparing tokens held beside the pointers.
void BM_FindByNameVectorScanFloor(benchmark::State& state) {
    Population& p = Shared();
    size_t i = 0;
    for (auto _ : state) {
        const StringToken& wanted = p.names[i];
        Entity* found = nullptr;
        // Finding index `i` takes `i + 1` comparisons, so a full cycle of the stride averages
        // about 1,000 per lookup.
        for (size_t k = 0; k < p.names.size(); ++k) {
            if (p.names[k] == wanted) {
                found = p.plain[k];
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        i = (i + 617) % p.names.size();
    }
}
BENCHMARK(BM_FindByNameVectorScanFloor);

void BM_WalkFirstNext(benchmark::State& state) {
    Population& p = Shared();
    for (auto _ : state) {
        // Next takes no argument, so the place in the walk is kept by the collection and not by
        // this loop; First has to be called before it.
        for (Entity* e = p.collection.First(); e != nullptr; e = p.collection.Next()) {
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_WalkFirstNext);

void BM_WalkVectorFloor(benchmark::State& state) {
    Population& p = Shared();
    for (auto _ : state) {
        for (Entity* e : p.plain) {
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_WalkVectorFloor);

} // namespace

BENCHMARK_MAIN();
