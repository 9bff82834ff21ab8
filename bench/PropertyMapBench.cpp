/*
 * Measures lookup, bulk filling and creation of KRPropertyMap against standard containers and
 * plain heap blocks. The lookup and fill cases take their keys from one generator, so each
 * container works on the same names in the same order. Lookup cases build their container before
 * the timed loop, while fill cases build it inside. The two create-and-destroy cases share one
 * loop and differ only in the map storage installed around it.
 */
#include "app/pools/PropertyMapPool.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyMapStorage.h"
#include "properties/ScalarPropertyValues.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::vector<StringToken> MakeKeys(size_t count) {
    std::vector<StringToken> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Each index gives a different name: 0, 1 and 2 give BenchKey_0, BenchKey_7919 and
        // BenchKey_15838.
        keys.emplace_back(("BenchKey_" + std::to_string(i * 7919)).c_str());
    }
    return keys;
}

KRPropertyValueRef* IntHolder(int32_t value) {
    return KRPropertyValueRef::Make(new IntPropertyValue(value));
}

// The returned map carries the reference taken here, so each caller has to end with Release. Every
// value is the index of its key.
KRPropertyMap* FilledMap(const std::vector<StringToken>& keys) {
    PropertyMapFactory factory;
    KRPropertyMap* map = factory.CreateWithPropertyMapName(0);
    map->AddRef();
    map->Reserve(static_cast<int32_t>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        map->Insert(keys[i], IntHolder(static_cast<int32_t>(i)));
    }
    return map;
}

void BM_PropertyMapGet(benchmark::State& state) {
    const std::vector<StringToken> keys = MakeKeys(static_cast<size_t>(state.range(0)));
    KRPropertyMap* map = FilledMap(keys);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map->Get(keys[i]));
        // Walks the keys in a circle, 0 to 7 and back to 0 for eight keys. The other lookup loops
        // step the same way, so the cost of the modulo weighs equally on all three.
        i = (i + 1) % keys.size();
    }
    map->Release();
}
BENCHMARK(BM_PropertyMapGet)->Arg(8)->Arg(32)->Arg(128);

void BM_StdMapGet(benchmark::State& state) {
    const std::vector<StringToken> keys = MakeKeys(static_cast<size_t>(state.range(0)));
    std::map<const void*, KRPropertyValueRef*> map;
    for (const StringToken& key : keys) {
        // The key is the address of the token's entry, so comparing keys never reads their text.
        // The values stay null because only the search is timed.
        map[key.GetEntry()] = nullptr;
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i].GetEntry()));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_StdMapGet)->Arg(8)->Arg(32)->Arg(128);

void BM_StdUnorderedMapGet(benchmark::State& state) {
    const std::vector<StringToken> keys = MakeKeys(static_cast<size_t>(state.range(0)));
    std::unordered_map<const void*, KRPropertyValueRef*> map;
    for (const StringToken& key : keys) {
        map[key.GetEntry()] = nullptr;
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i].GetEntry()));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_StdUnorderedMapGet)->Arg(8)->Arg(32)->Arg(128);

// Bulk fill as the loaders do it: Reserve, then one key at a time.
void BM_PropertyMapBulkFill200(benchmark::State& state) {
    const std::vector<StringToken> keys = MakeKeys(200);
    for (auto _ : state) {
        KRPropertyMap* map = FilledMap(keys);
        benchmark::DoNotOptimize(map);
        // Release is inside the timed loop, so giving up the map counts as well as filling it.
        map->Release();
    }
}
BENCHMARK(BM_PropertyMapBulkFill200);

// The same fill with a full sort after every append, the cost that placing each key at its
// position avoids; both give the same order.
void BM_ResortOnEveryInsertFill200(benchmark::State& state) {
    const std::vector<StringToken> keys = MakeKeys(200);
    for (auto _ : state) {
        std::vector<std::pair<uintptr_t, int32_t>> entries;
        entries.reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            // The address comes first in the pair and therefore decides the order; the index would
            // matter only between equal addresses.
            entries.emplace_back(reinterpret_cast<uintptr_t>(keys[i].GetEntry()),
                                 static_cast<int32_t>(i));
            std::sort(entries.begin(), entries.end());
        }
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_ResortOnEveryInsertFill200);

void CreateDestroy(benchmark::State& state) {
    PropertyMapFactory factory;
    for (auto _ : state) {
        KRPropertyMap* map = factory.CreateWithPropertyMapName(0);
        benchmark::DoNotOptimize(map);
        map->AddRef();
        map->Release();
    }
}

void BM_PooledMapCreateDestroy(benchmark::State& state) {
    PropertyMapPool pool;
    // The pool is a local object, so the previous storage has to be put back before the function
    // returns, or the installed pointer would outlive it. CreateDestroy releases its maps before
    // that.
    IPropertyMapStorage* previous = SetPropertyMapStorage(&pool);
    CreateDestroy(state);
    SetPropertyMapStorage(previous);
}
BENCHMARK(BM_PooledMapCreateDestroy);

void BM_HeapMapCreateDestroy(benchmark::State& state) {
    // Runs on whatever storage is installed at the time.
    CreateDestroy(state);
}
BENCHMARK(BM_HeapMapCreateDestroy);

// Plain new/delete of an object of the map's size, for reference.
void BM_NewDeleteMapSized(benchmark::State& state) {
    for (auto _ : state) {
        // An array of bytes runs no constructor, which leaves only the allocation and the freeing.
        auto* block = new unsigned char[sizeof(KRPropertyMap)];
        benchmark::DoNotOptimize(block);
        delete[] block;
    }
}
BENCHMARK(BM_NewDeleteMapSized);

} // namespace

BENCHMARK_MAIN();
