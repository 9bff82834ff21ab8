/*
 * Times the life of entities in EntityManager: creating and deleting whole families, putting
 * entities in the graveyard, and two floors, one for the layered property maps alone and one for
 * resolving handles. A World joins a message manager, an asset source that answers from memory, a
 * GUID counter, the instance builder and the manager, so no files are read for descriptions or
 * models. Each benchmark that needs the manager builds its own World before its loop and keeps it
 * for all iterations. The map floor uses the asset source alone.
 */
#include "core/refs/EntityHandle.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyVisitors.h"
#include "properties/enums/KRPropertyType.h"
#include "world/Entity.h"
#include "world/EntityInstanceBuilder.h"
#include "world/EntityManager.h"
#include "world/WorldKeys.h"

#include "GameMessageTypesMain.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kFamilies = 2000;
// One parent and its two children. It has to agree with the child count in OneDescriptionAssets,
// because the item counts are worked out from it: 2,000 x 3 = 6,000 entities per iteration.
constexpr uint32_t kPerFamily = 3;

class EmptyModel final : public KRURefCounted {};

// One description with two children of a second one; every model is the same empty object.
class OneDescriptionAssets final : public IEntityAssetSource {
public:
    // The parent's description lists two entries that each name Child.dsc. The child's own
    // description has no such list, so a family is one level deep.
    OneDescriptionAssets() {
        KRPropertyMap::SetUnicodeString(*m_child, kWorldKeyModelName, KRUnicodeString(u"m.hkx"));
        KRPropertyMap::SetUnicodeString(*m_parent, kWorldKeyModelName, KRUnicodeString(u"m.hkx"));
        KRIntrusivePointer<KRPropertyVector> children(new KRPropertyVector());
        for (int i = 0; i < 2; ++i) {
            KRIntrusivePointer<KRPropertyMap> child(new KRPropertyMap());
            KRPropertyMap::SetUnicodeString(*child, kWorldKeyDescriptionName,
                                            KRUnicodeString(u"Child.dsc"));
            children->AppendValue(KRPropertyType::PropertyMap,
                                  KRPropertyValueRef::Make(new MapPropertyValue(child.Get())));
        }
        KRPropertyMap::SetObject(*m_parent, kWorldKeyEntities, children.Get());
    }
    KRIntrusivePointer<IKRPropertyContainer>
    FindDescription(const UnicodeStringToken& name) override {
        // Every name other than Parent.dsc gets the child's description, so a misspelt name yields
        // a child and not a null.
        return KRIntrusivePointer<IKRPropertyContainer>(name == m_parentName ? m_parent.Get()
                                                                             : m_child.Get());
    }
    KRIntrusivePointer<KRURefCounted> LoadModel(const UnicodeStringToken&) override {
        return m_model;
    }
    IKRPropertyContainer* Parent() { return m_parent.Get(); }
    IKRPropertyContainer* Child() { return m_child.Get(); }

private:
    UnicodeStringToken m_parentName{u"Parent.dsc"};
    // These initialisers run before the constructor's body, which writes straight into both maps.
    KRIntrusivePointer<KRPropertyMap> m_parent{new KRPropertyMap()};
    KRIntrusivePointer<KRPropertyMap> m_child{new KRPropertyMap()};
    KRIntrusivePointer<KRURefCounted> m_model{new EmptyModel()};
};

class CountingGuids final : public IEntityGuidSource {
public:
    // Increments first, so the first GUID is 1, and 0 comes up only if the counter wraps.
    uint32_t NextGuid() override { return ++m_next; }

private:
    uint32_t m_next = 0;
};

// Declaration order matters here. The builder is handed the addresses of `messages`, `assets` and
// `guids`, and the manager that of `builder`, so each must be declared after what it uses;
// destruction then runs the other way. Because of these inner pointers a World has to stay where
// it was built.
struct World {
    World() : builder(BuilderServices()), manager(ManagerServices()) {}
    EntityBuilderServices BuilderServices() {
        EntityBuilderServices services;
        services.messages = &messages;
        services.assets = &assets;
        services.guids = &guids;
        return services;
    }
    EntityManagerServices ManagerServices() {
        EntityManagerServices services;
        services.messages = &messages;
        services.builder = &builder;
        return services;
    }
    KRMessageManager messages;
    OneDescriptionAssets assets;
    CountingGuids guids;
    EntityInstanceBuilder builder;
    EntityManager manager;
};

// The instance carries nothing but the name of its description; the model name and the children
// come from what FindDescription returns for it.
KRIntrusivePointer<KRPropertyMap> ParentInstance() {
    KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*instance, kWorldKeyDescriptionName,
                                    KRUnicodeString(u"Parent.dsc"));
    return instance;
}

// 2,000 parents with two children each, built into the world and deleted through the graveyard.
void BM_CreateAndDeleteFamilies(benchmark::State& state) {
    World world;
    KRIntrusivePointer<KRPropertyMap> instance = ParentInstance();
    // Sized once and reused: every iteration writes its new handles over those of the iteration
    // before.
    std::vector<EntityHandle> made(kFamilies);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFamilies; ++i) {
            // Only the parent is asked for. The two children follow from the list in its
            // description, which is why the item count multiplies by `kPerFamily`.
            world.manager.CreateEntity(made[i], *instance, nullptr, nullptr);
        }
        for (uint32_t i = 0; i < kFamilies; ++i) {
            world.manager.PutInGraveyard(made[i].Get());
        }
        // Part of the timing, and it has to end the iteration: the same World goes on to the next
        // one, which would otherwise start with these families still waiting for deletion.
        world.manager.ProcessDeletions(true);
    }
    state.SetItemsProcessed(state.iterations() * kFamilies * kPerFamily);
}
BENCHMARK(BM_CreateAndDeleteFamilies)->Unit(benchmark::kMillisecond);

// Sets a clone of each visited value in the target instead of the visited holder itself. It keeps
// only a reference to the target, which must outlive the visitor.
class CopyInto final : public IKRPropertyVisitor {
public:
    explicit CopyInto(IKRPropertyContainer& target) : m_target(target) {}
    void Visit(const StringToken& key, int32_t, KRPropertyValueRef* holder) override {
        m_target.Set(key, KRPropertyValueRef::Clone(holder));
    }

private:
    IKRPropertyContainer& m_target;
};

// The floor: only the layered maps of the same entities, copied and stacked, then dropped.
void BM_LayeredMapsFloor(benchmark::State& state) {
    OneDescriptionAssets assets;
    KRIntrusivePointer<KRPropertyMap> instance = ParentInstance();
    std::vector<KRIntrusivePointer<LayeredPropertyMap>> maps;
    // Room for all 6,000 maps up front; `clear()` keeps the capacity, so the vector does not
    // reallocate inside the timed loop.
    maps.reserve(kFamilies * kPerFamily);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFamilies * kPerFamily; ++i) {
            KRIntrusivePointer<KRPropertyMap> copy(new KRPropertyMap());
            CopyInto visitor(*copy);
            instance->VisitEntries(visitor);
            KRIntrusivePointer<LayeredPropertyMap> layered(
                new LayeredPropertyMap(kWorldNameEntity, copy.Get()));
            // Follows the make-up of a family: index 0 gets the parent's description, 1 and 2 the
            // child's, 3 the parent's again, giving 2,000 parent and 4,000 child layers.
            layered->AddParent(i % kPerFamily == 0 ? assets.Parent() : assets.Child());
            maps.push_back(layered);
        }
        benchmark::DoNotOptimize(maps.data());
        // Drops the references held by the vector inside the timed loop, so the cost of releasing
        // the maps counts as well.
        maps.clear();
    }
    state.SetItemsProcessed(state.iterations() * kFamilies * kPerFamily);
}
BENCHMARK(BM_LayeredMapsFloor)->Unit(benchmark::kMillisecond);

// 2,000 entities put in the graveyard in one frame; the flush is outside the timing.
void BM_PutInGraveyard(benchmark::State& state) {
    World world;
    KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*instance, kWorldKeyDescriptionName,
                                    KRUnicodeString(u"Child.dsc"));
    std::vector<Entity*> entities;
    for (auto _ : state) {
        // Creating the entities is kept out of the timing; what remains timed is the 2,000 calls
        // of PutInGraveyard.
        state.PauseTiming();
        entities.clear();
        for (uint32_t i = 0; i < kFamilies; ++i) {
            EntityHandle handle;
            world.manager.CreateEntity(handle, *instance, nullptr, nullptr);
            // The handle ends with this pass and only the raw pointer is kept, so these pointers
            // must not be used after the flush below.
            entities.push_back(handle.Get());
        }
        state.ResumeTiming();
        for (Entity* entity : entities) {
            world.manager.PutInGraveyard(entity);
        }
        state.PauseTiming();
        // Without this the graveyard would carry 2,000 more entities into every following
        // iteration. The timer is started again afterwards because the loop expects it to be
        // running when an iteration ends.
        world.manager.FlushGraveyard();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFamilies);
}
BENCHMARK(BM_PutInGraveyard)->Unit(benchmark::kMicrosecond);

// The floor: as many handle resolutions through the manager.
void BM_ResolveHandlesFloor(benchmark::State& state) {
    World world;
    KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*instance, kWorldKeyDescriptionName,
                                    KRUnicodeString(u"Child.dsc"));
    std::vector<EntityHandle> handles;
    for (uint32_t i = 0; i < kFamilies; ++i) {
        EntityHandle handle;
        world.manager.CreateEntity(handle, *instance, nullptr, nullptr);
        EntityHandle byId;
        // Made from the id and the manager alone, so it takes over nothing else that CreateEntity
        // may have put in `handle`.
        byId.Assign(handle.GetId(), &world.manager);
        handles.push_back(byId);
    }
    // The entities are created once before the loop and not deleted during it, so each handle
    // names an entity that was made and not given up.
    for (auto _ : state) {
        for (const EntityHandle& handle : handles) {
            benchmark::DoNotOptimize(world.manager.ResolveHandle(handle));
        }
    }
    state.SetItemsProcessed(state.iterations() * kFamilies);
}
BENCHMARK(BM_ResolveHandlesFloor)->Unit(benchmark::kMicrosecond);

} // namespace

// The game's message type ids, registered as start-up does: unregistered types would all share
// one id and reach every listener.
int main(int argc, char** argv) {
    // Takes the place that BENCHMARK_MAIN has in the other benches, and its result becomes the
    // exit code.
    return RunWithGameMessageTypes(argc, argv);
}
