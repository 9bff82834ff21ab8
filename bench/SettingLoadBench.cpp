// Setting loading's hot paths beside a peer and a floor: the material override lookup that
// every material of an animal's model makes while it binds, against a hash map of strings;
// and the star-animal trim when a setting is left, against a plain erase loop over the same
// maps.

#include "bench/CountingAllocator.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "tests/world/setting/StoreDoubles.h"
#include "world/setting/InstanceDataLoader.h"
#include "world/setting/InstanceDataStore.h"
#include "world/setting/MaterialOverrideTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMaterials = 1000;
// The animals are dealt over four instances by a % 4, which gives 50 to each.
constexpr int kStarAnimals = 200;
// The total includes the two special names at indexes 0 and 1, so Refill writes 98 integers plus
// the GUID and the flag.
constexpr int kKeysPerAnimal = 100;
// Ten of the 100 names are kept, so the floor erases 90 keys from each freshly filled map.
constexpr int kKeptKeys = 10;

// Widens one char at a time without decoding, so it is right for ASCII text only. MaterialBase,
// its one caller, produces nothing else.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The number is padded to four digits: 7 gives "Materials/Animals/Zebra/Part_0007", 33 characters,
// which fits the buffer. The names share at least their first 29 characters, so a comparison has
// to go almost to the end to tell two of them apart.
std::u16string MaterialBase(int i) {
    char name[64];
    std::snprintf(name, sizeof(name), "Materials/Animals/Zebra/Part_%04d", i);
    return Wide(name);
}

// Registers the same names and objects with the table and with the peer map, so both benchmarks
// answer the same queries.
struct Overrides {
    Overrides() {
        for (int i = 0; i < kMaterials; ++i) {
            const std::u16string base = MaterialBase(i);
            KRIntrusivePointer<KRURefCounted> object(new TestImage());
            // The peer map stores raw pointers, and this list is what keeps their objects alive.
            objects.push_back(object);
            table.SetOverride(object, {UnicodeStringToken(base.c_str())});
            peer.emplace(base, object.Get());
            // Models name their materials by file, some by their bare name.
            queries.emplace_back((base + u".krmat").c_str());
            bareQueries.emplace_back(base.c_str());
        }
    }
    std::vector<KRIntrusivePointer<KRURefCounted>> objects;
    MaterialOverrideTable table;
    std::unordered_map<std::u16string, KRURefCounted*> peer;
    std::vector<UnicodeStringToken> queries;
    std::vector<UnicodeStringToken> bareQueries;

    // Argument 0: names with the extension; 1: bare names.
    const std::vector<UnicodeStringToken>& For(const benchmark::State& state) const {
        // Both lists have kMaterials entries in the same order, and the benchmarks count their
        // lookups on that basis. Any argument other than 0 selects the bare names.
        return state.range(0) == 0 ? queries : bareQueries;
    }
};

// Built on the first call and then shared by both lookup benchmarks and both arguments, so 1,000
// registrations are done once per process.
Overrides& SharedOverrides() {
    static Overrides overrides;
    return overrides;
}

// Reads the counter when called, so call it straight after the timed loop, before anything else
// allocates. lookups is the divisor and must not be zero.
void ReportAllocations(benchmark::State& state, int64_t before, int64_t lookups) {
    state.counters["allocs_per_lookup"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(lookups);
}

void BM_FindOverride(benchmark::State& state) {
    Overrides& o = SharedOverrides();
    // Read after SharedOverrides has returned; the other order would charge the first benchmark
    // with building the tables.
    const int64_t before = g_allocations.load();
    int64_t lookups = 0;
    for (auto _ : state) {
        for (const UnicodeStringToken& name : o.For(state)) {
            // The result is held in an intrusive pointer that is released at the end of each pass,
            // so that reference handling is part of the measured time. The peer yields a raw
            // pointer.
            KRIntrusivePointer<KRURefCounted> found = o.table.FindOverride(name);
            benchmark::DoNotOptimize(found.Get());
        }
        lookups += kMaterials;
    }
    ReportAllocations(state, before, lookups);
    state.SetItemsProcessed(lookups);
}
BENCHMARK(BM_FindOverride)->Arg(0)->Arg(1);

// The peer does the same work: cut the extension off the material's name, then look it up.
void BM_FindOverrideUnorderedMapPeer(benchmark::State& state) {
    Overrides& o = SharedOverrides();
    const int64_t before = g_allocations.load();
    int64_t lookups = 0;
    for (auto _ : state) {
        for (const UnicodeStringToken& name : o.For(state)) {
            // The map is keyed by u16string and the cut edits the text, so each lookup makes a
            // copy. At 33 characters or more it exceeds the small-string buffer of the common
            // standard libraries, and the allocation shows in allocs_per_lookup.
            std::u16string text(name.CStr());
            const size_t cut = text.find(u".krmat");
            // A bare name has no extension and is looked up whole. With it,
            // "Materials/Animals/Zebra/Part_0007.krmat" is cut from 39 characters back to 33, the
            // form used as key.
            if (cut != std::u16string::npos) {
                text.resize(cut);
            }
            auto found = o.peer.find(text);
            benchmark::DoNotOptimize(found != o.peer.end() ? found->second : nullptr);
        }
        lookups += kMaterials;
    }
    ReportAllocations(state, before, lookups);
    state.SetItemsProcessed(lookups);
}
BENCHMARK(BM_FindOverrideUnorderedMapPeer)->Arg(0)->Arg(1);

// 200 star animals of 100 keys in four instances, and the keep-list file.
struct StarAnimals {
    StarAnimals() {
        InstanceDataStore::Services services;
        services.resources = &files;
        services.guids = &guids;
        services.messages = &bus;
        store = std::make_unique<InstanceDataStore>(services);
        char name[32];
        for (int k = 0; k < kKeysPerAnimal; ++k) {
            std::snprintf(name, sizeof(name), "Key_%03d", k);
            keys.emplace_back(name);
        }
        // Overwrites Key_000 and Key_001, so the list stays at 100 names. Refill depends on these
        // two positions because it writes them with other types than the rest.
        keys[0] = StringToken("GUID");
        keys[1] = StringToken("IsStarAnimal");
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (int k = 0; k < kKeptKeys; ++k) {
            // Steps of 7 pick indexes 0, 7, 14 and so on up to 63: ten different names spread over
            // the list. Index 0 keeps the GUID, while index 1, the star-animal flag, is not on the
            // list. The same names go into kept, so the floor and the loader work from equal
            // lists.
            list->AppendValue(5, MakeTokenValue(keys[static_cast<size_t>(k * 7 % kKeysPerAnimal)]));
            kept.push_back(keys[static_cast<size_t>(k * 7 % kKeysPerAnimal)]);
        }
        // The floor finds names by binary search, which needs this order.
        std::sort(kept.begin(), kept.end());
        KRIntrusivePointer<IKRPropertyContainer> file(new KRPropertyMap());
        KRPropertyMap::SetObject(*file, StringToken("StarAnimalSaveToInstanceData"), list.Get());
        files.AddMap(InstanceDataLoader::kKeepListPath, file);
        for (int i = 0; i < 4; ++i) {
            std::snprintf(name, sizeof(name), "Exhibit_%d", i);
            instances.emplace_back(name);
            store->AddInstance(instances.back(), u"Settings/Sample/SampleSetting.xml");
        }
        for (int a = 0; a < kStarAnimals; ++a) {
            KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
            maps.push_back(map);
            // The map is filled before the store receives it, so its GUID is already set. GUIDs
            // run from 1 to 200, and 0 is not used.
            Refill(*map, static_cast<uint32_t>(a + 1));
            store->AddEntityInstanceWithGUID(instances[static_cast<size_t>(a % 4)], map, false);
        }
    }
    // Sets every key by name, so it restores what a trim erased and overwrites what survived. Each
    // integer's value is its index in keys.
    void Refill(IKRPropertyContainer& map, uint32_t guid) {
        for (size_t k = 2; k < keys.size(); ++k) {
            KRPropertyMap::SetInt(map, keys[k], static_cast<int32_t>(k));
        }
        KRPropertyMap::SetUnsignedIntValue(map, keys[0], guid);
        KRPropertyMap::SetBool(map, keys[1], true);
    }
    void RefillAll() {
        for (size_t a = 0; a < maps.size(); ++a) {
            Refill(*maps[a], static_cast<uint32_t>(a + 1));
        }
    }

    // The store is given the addresses of these three members. They are declared before it, so
    // they are destroyed after it; keep that order.
    KRMessageManager bus;
    TableResources files;
    CountingGuids guids{1};
    std::unique_ptr<InstanceDataStore> store;
    std::vector<StringToken> keys;
    std::vector<StringToken> instances;
    // Sorted by identity, as the loader keeps its list.
    std::vector<StringToken> kept;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> maps;
};

void BM_TrimStarAnimals(benchmark::State& state) {
    StarAnimals animals;
    InstanceDataLoader loader(&animals.files, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        // Trimming erases keys, so without a refill later iterations would have little left to
        // erase. The clock is paused because writing 20,000 values is not part of the trim.
        animals.RefillAll();
        state.ResumeTiming();
        loader.TrimStarAnimals(*animals.store);
    }
    benchmark::DoNotOptimize(animals.maps[0]->Count());
    // Items are animals, not keys, here and in the floor, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kStarAnimals);
}
BENCHMARK(BM_TrimStarAnimals)->Unit(benchmark::kMicrosecond);

// The floor: the maps at hand, the keep-list known, each map's keys walked and erased.
void BM_TrimPlainEraseFloor(benchmark::State& state) {
    StarAnimals animals;
    std::vector<StringToken> gone;
    for (auto _ : state) {
        state.PauseTiming();
        animals.RefillAll();
        state.ResumeTiming();
        for (const auto& map : animals.maps) {
            // The cast is unchecked; it holds because the constructor creates each map as a
            // KRPropertyMap.
            auto& plain = static_cast<KRPropertyMap&>(*map);
            // Clearing keeps the capacity, so the vector stops allocating once it has grown to the
            // 90 keys of one map.
            gone.clear();
            for (int32_t e = 0; e < plain.Count(); ++e) {
                const StringToken& key = plain.Entries()[e].key;
                if (!std::binary_search(animals.kept.begin(), animals.kept.end(), key)) {
                    // Keys are collected first and erased after the walk, since erasing during it
                    // could move entries under the index and skip some.
                    gone.push_back(key);
                }
            }
            for (const StringToken& key : gone) {
                plain.Erase(key);
            }
        }
    }
    benchmark::DoNotOptimize(animals.maps[0]->Count());
    state.SetItemsProcessed(state.iterations() * kStarAnimals);
}
BENCHMARK(BM_TrimPlainEraseFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
