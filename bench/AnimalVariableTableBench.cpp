/*
 * Compares reading 200 float variables through an animal's layered variable table with reading the
 * same keys from one flat map. Animal builds both containers from the same keys and values, and
 * ReadAll reads either through the common container interface, so the difference between the two
 * results is the cost of finding the layer.
 */
#include "ai/AnimalVariableTable.h"
#include "core/refs/EntityHandle.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "world/Entity.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t kKeys = 200;
constexpr int32_t kLayers = 5;

// The tokens are made once, up front, so building strings and tokens is not part of the timed
// reads.
std::vector<StringToken> Keys() {
    std::vector<StringToken> keys;
    for (int32_t i = 0; i < kKeys; ++i) {
        keys.emplace_back(("AnimalVariable" + std::to_string(i)).c_str());
    }
    return keys;
}

// An animal whose 200 variables are spread over its five layers, 40 each, the own map first;
// and one flat map of the same keys, the floor.
struct Animal {
    Animal() : keys(Keys()), description(new KRPropertyMap()), flat(new KRPropertyMap()) {
        // The order fixes which keys a layer gets, and index 2 must stay the personality layer,
        // which is stored differently below.
        const char* const layers[kLayers] = {"EntityVariables", "SettingVariables",
                                             "PersonalityVariables", "FamilyVariables",
                                             "AnimalVariables"};
        KRPropertyMap::SetStringTokenValue(*description, StringToken("Personality"),
                                           StringToken("PersonalityCurious"));
        for (int32_t layer = 0; layer < kLayers; ++layer) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            // Deals the keys out in strides of five: layer 1 gets 1, 6, 11 and so on up to 196. No
            // key is in two layers, so no value hides another.
            for (int32_t i = layer; i < kKeys; i += kLayers) {
                KRPropertyMap::SetFloat(*map, keys[static_cast<size_t>(i)], static_cast<float>(i));
                KRPropertyMap::SetFloat(*flat, keys[static_cast<size_t>(i)], static_cast<float>(i));
            }
            KRIntrusivePointer<KRPropertyMap> held = map;
            // Personality variables sit one level deeper, in a map keyed by personality name. The
            // key has to equal the "Personality" token set above.
            if (layer == 2) {
                held = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
                KRPropertyMap::SetMapValue(*held, StringToken("PersonalityCurious"), map.Get());
            }
            KRPropertyMap::SetMapValue(*description, StringToken(layers[layer]), held.Get());
        }
        // The instance map stays empty; the layers reach the entity through the description added
        // as its parent.
        KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
        KRIntrusivePointer<LayeredPropertyMap> layered(
            new LayeredPropertyMap(UnicodeStringToken(u"entity"), instance.Get()));
        layered->AddParent(description.Get());
        entity = KRIntrusivePointer<Entity>(new Entity(layered.Get()));
        table = factory.Create(EntityHandle(entity.Get(), nullptr));
    }
    std::vector<StringToken> keys;
    KRIntrusivePointer<KRPropertyMap> description;
    KRIntrusivePointer<KRPropertyMap> flat;
    KRIntrusivePointer<Entity> entity;
    AnimalVariableTableFactory factory;
    KRIntrusivePointer<IKRPropertyContainer> table;
};

void ReadAll(benchmark::State& state, const IKRPropertyContainer& container,
             const std::vector<StringToken>& keys) {
    for (auto _ : state) {
        float sum = 0.0f;
        for (const StringToken& key : keys) {
            // The lookup gives a pointer, and a missing key gives the null default, which counts
            // as 0.
            const float* value = container.GetValueOrDefault<float>(key, nullptr);
            sum += value != nullptr ? *value : 0.0f;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Reports the rate per variable read, not per pass over the keys.
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_VariableTableReads200Keys(benchmark::State& state) {
    Animal animal;
    ReadAll(state, *animal.table, animal.keys);
}
BENCHMARK(BM_VariableTableReads200Keys);

void BM_FlatMapReads200Keys(benchmark::State& state) {
    Animal animal;
    ReadAll(state, *animal.flat, animal.keys);
}
BENCHMARK(BM_FlatMapReads200Keys);

} // namespace

BENCHMARK_MAIN();
