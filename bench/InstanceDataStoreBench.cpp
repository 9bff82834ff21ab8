/*
 * Times a save and load of 10,000 entity maps through the instance store, beside a plain copy of
 * the same maps. FilledStore builds the data for both benchmarks from EntityInstance. The first
 * saves one filled store to a new map and loads that into a second store; the second walks the
 * store's lists and clones each map entry by entry. Both count entity maps as items, so their
 * rates can be compared directly.
 */
#include "core/math/Matrix44.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/world/setting/StoreDoubles.h"
#include "world/setting/InstanceDataStore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kInstances = 50;
constexpr int kPerInstance = 200;

const StringToken kInstanceName("InstanceName");
const StringToken kGUID("GUID");

// Gives each map six entries of different value types, so the copying covers a number, a text, a
// token, a transform, a float and a flag.
KRIntrusivePointer<IKRPropertyContainer> EntityInstance(uint32_t guid) {
    KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, kGUID, guid);
    KRPropertyMap::SetUnicodeString(*map, StringToken("DescriptionName"),
                                    KRUnicodeString(u"Objects/Sample/Data/SampleCrate.dsc"));
    KRPropertyMap::SetStringToken(*map, StringToken("AnimalFamily"), StringToken("Lemur"));
    KRPropertyMap::SetTransform(*map, StringToken("Transform"), Matrix44());
    KRPropertyMap::SetFloat(*map, StringToken("EntityScale"), 1.25f);
    KRPropertyMap::SetBool(*map, StringToken("IsStarAnimal"), false);
    return map;
}

// A store of 50 instances with 200 entity instances each.
struct FilledStore {
    FilledStore() {
        InstanceDataStore::Services services;
        services.resources = &files;
        services.guids = &guids;
        services.messages = &bus;
        store = std::make_unique<InstanceDataStore>(services);
        // The GUID runs on across instances and so is unique within the store: instance i gets 200
        // * i + 1 to 200 * i + 200, for example 601 to 800 for Instance_3.
        uint32_t guid = 1;
        char name[32];
        for (int i = 0; i < kInstances; ++i) {
            std::snprintf(name, sizeof(name), "Instance_%d", i);
            names.emplace_back(name);
            store->AddInstance(names.back(), u"Settings/Sample/SampleSetting.xml");
            for (int e = 0; e < kPerInstance; ++e) {
                store->AddEntityInstanceWithGUID(names.back(), EntityInstance(guid++), false);
            }
        }
    }

    // The store gets the addresses of these three services, which therefore stand before it and
    // are destroyed after it.
    TableResources files;
    CountingGuids guids{1};
    KRMessageManager bus;
    std::vector<StringToken> names;
    std::unique_ptr<InstanceDataStore> store;
};

void BM_StoreSaveAndLoad(benchmark::State& state) {
    FilledStore filled;
    // The target starts filled with the same names and GUIDs, so even the first load meets a store
    // that already has data.
    FilledStore target;
    for (auto _ : state) {
        // A new map per iteration keeps an earlier save from mixing with this one.
        KRIntrusivePointer<IKRPropertyContainer> save(new KRPropertyMap());
        filled.store->Save(*save);
        target.store->Load(*save, InstanceDataStore::kFirstVersionWithInstances);
        benchmark::DoNotOptimize(target.store->GetEntityInstances(filled.names.front()).Get());
    }
    state.SetItemsProcessed(state.iterations() * kInstances * kPerInstance);
}
BENCHMARK(BM_StoreSaveAndLoad)->Unit(benchmark::kMillisecond);

// The floor: a copy of every instance's maps, entry by entry, into new lists.
void BM_DeepCopyOfTheMapsFloor(benchmark::State& state) {
    FilledStore filled;
    for (auto _ : state) {
        std::vector<KRIntrusivePointer<KRPropertyVector>> copies;
        copies.reserve(kInstances);
        for (const StringToken& name : filled.names) {
            KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
            const KRPropertyVector& source = *filled.store->GetEntityInstances(name);
            for (const KRPropertyVectorElement* element = source.Begin(); element != source.End();
                 ++element) {
                // The casts are unchecked: each element must hold a MapPropertyValue around a
                // KRPropertyMap, the kind of map EntityInstance makes.
                auto* held = static_cast<KRPropertyMap*>(
                    static_cast<MapPropertyValue*>(element->holder->GetValue())->Get());
                KRIntrusivePointer<KRPropertyMap> copy(new KRPropertyMap());
                for (int32_t i = 0; i < held->Count(); ++i) {
                    const KRPropertyMapEntry& entry = held->Entries()[i];
                    // Cloning the holder gives the copy its own value; inserting the source's
                    // holder would leave both maps sharing it.
                    copy->Insert(entry.key, KRPropertyValueRef::Clone(entry.holder));
                }
                list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(copy.Get()));
            }
            copies.push_back(list);
        }
        benchmark::DoNotOptimize(copies.data());
    }
    state.SetItemsProcessed(state.iterations() * kInstances * kPerInstance);
}
BENCHMARK(BM_DeepCopyOfTheMapsFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
