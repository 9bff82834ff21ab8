/*
 * Times two pieces of world bookkeeping, capped entity spawning and contact handling, each beside
 * a floor benchmark that does only the barest part of the same work. Both spawning benchmarks draw
 * on a ring of ready-made entities, and the contact pair shares one scene of prepared messages, so
 * set-up stays outside the timed loops. The ring builder is also the resolver behind the entity
 * handles, so it is declared before whatever uses it and destroyed after. Control enters through
 * main, which hands the arguments to RunWithGameMessageTypes.
 */
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/controllers/CollisionResponseSet.h"
#include "world/spawn/EntityBuildServices.h"
#include "world/spawn/EntityTrackerList.h"
#include "world/spawn/InstanceCapPool.h"

#include "GameMessageTypesMain.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kKinds = 20;
// Larger than kKinds on purpose of the ring: an entity comes round again after 64 spawns, while
// with one group per kind its old group is evicted 20 spawns later. Going below kKinds would put
// one entity in two live groups.
constexpr uint32_t kEntities = 64;

// A clock that moves on by a millisecond at every reading, so that every group has its own age.
class TickingClock final : public FrameClock {
public:
    TickingClock() : FrameClock(nullptr, 0) {}
    // Steps before it returns, so the first reading is 0.001, not 0. Reading changes the clock
    // though the override is const, which is why the field is mutable.
    float GetTime() const override { return m_now += 0.001f; }

private:
    mutable float m_now = 0.0f;
};

// Hands out entities made beforehand, round the ring: what is timed is the bookkeeping, not
// the making of entities.
class RingBuilder final : public IEntityBuildServices, public IEntityResolver {
public:
    RingBuilder() {
        // Guids start at 1, so guid g sits at index g - 1; FindEntity relies on this.
        for (uint32_t guid = 1; guid <= kEntities; ++guid) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            // The GUID goes into the map before the entity is constructed from it.
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
            m_entities.emplace_back(new Entity(map.Get()));
        }
    }
    // Ignores the description and the name and takes the next entity of the ring, wrapping from
    // index 63 to 0. The entity joins the target collection first; the root handle then gets this
    // builder as its resolver, so the builder must outlive the handle.
    void Build(EntityHandle& root, IKRPropertyContainer&, const StringToken&,
               IEntityCollection& target, uint32_t) override {
        Entity* entity = m_entities[m_next].Get();
        m_next = (m_next + 1) % kEntities;
        target.Add(entity);
        root = EntityHandle(entity, this);
    }
    KRIntrusivePointer<IKRPropertyContainer> GetDescription(const UnicodeStringToken&) override {
        return {};
    }
    void ReleaseDescription(KRIntrusivePointer<IKRPropertyContainer>& held) override {
        held.Reset();
    }
    // Only counts: the ring keeps its reference, so the same entity can be handed out again later.
    void DeleteEntity(Entity*) override { ++deleted; }
    Entity* FindEntity(uint32_t guid) override {
        // Guid 1 gives index 0 and guid 64 index 63; 0 and 65 give null. The lower bound also
        // keeps guid - 1 from wrapping round.
        return guid >= 1 && guid <= kEntities ? m_entities[guid - 1].Get() : nullptr;
    }
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        // Goes by the id alone, narrowed to 32 bits, and so shares the range check of the other
        // overload.
        return FindEntity(static_cast<uint32_t>(handle.GetId()));
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }
    int64_t deleted = 0;

private:
    std::vector<KRIntrusivePointer<Entity>> m_entities;
    uint32_t m_next = 0;
    // Declared last, so it is destroyed first, while the entities still exist.
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

// The pool's spawn with every kind and the total full: each spawn evicts its kind's oldest
// group, tells the counts twice and spawns.
void BM_CapPoolSpawnAtFullCap(benchmark::State& state) {
    KRMessageManager messages;
    TickingClock clock;
    RingBuilder builder;
    // The pool takes the addresses of the three objects above; being declared after them, it is
    // destroyed before them.
    InstanceCapPool pool(&messages, &builder, &clock, nullptr);
    std::vector<StringToken> kinds;
    for (int i = 0; i < kKinds; ++i) {
        kinds.emplace_back(("Kind" + std::to_string(i)).c_str());
        pool.SetKind(kinds.back(), kinds.back(), 0, 1);
    }
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    // One untimed spawn per kind fills the pool, so the first timed spawn already meets a full
    // cap.
    for (const StringToken& kind : kinds) {
        pool.Spawn(kind, *map);
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pool.Spawn(kinds[next], *map));
        // Kinds take turns, 0 to 19 and back to 0, so the next kind's group is the one that has
        // waited longest.
        next = (next + 1) % kinds.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CapPoolSpawnAtFullCap);

// Floor: a bare tracker's spawn and the removal of its group.
void BM_TrackerSpawnFloor(benchmark::State& state) {
    KRMessageManager messages;
    TickingClock clock;
    RingBuilder builder;
    EntityTrackerList tracker(&messages, &builder, &clock, 1);
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker.Spawn(*map, nullptr));
        SpawnGroupKey oldest;
        // The group just spawned is the only one in the tracker, so it is the oldest. Removing it
        // on each pass keeps the tracker from growing and the passes comparable.
        tracker.FindOldest(oldest);
        tracker.RemoveGroup(oldest);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackerSpawnFloor);

// Changes nothing and reports success, so the time measured is that of the response set itself.
class NoResponse final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer&) override { return true; }
};

struct ContactScene {
    ContactScene() {
        for (uint32_t guid = 1; guid <= 2; ++guid) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
            KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
            handles.emplace_back(entity.Get(), &builder);
            entities.push_back(entity);
        }
        for (int i = 0; i < 1000; ++i) {
            auto contact = std::make_unique<TwoEntityMessage>(MsgType::CollisionDetected);
            // The two entities swap places with each contact: handles[0] is the first body when i
            // is even and the second when it is odd. A set bound to handles[0] thus meets its
            // entity on either side, 500 times each.
            contact->GetFirstBody().entity = handles[i % 2];
            contact->GetSecondBody().entity = handles[(i + 1) % 2];
            contact->GetFirstBody().motion[0] = static_cast<float>(i);
            // Turns the normal a little with each contact, from 0 to 9.99 radians. Sine and cosine
            // of one angle keep its length at 1.
            const float angle = static_cast<float>(i) * 0.01f;
            contact->SetContactVectors(Vector3(1.0f, 2.0f, 3.0f),
                                       Vector3(std::sin(angle), std::cos(angle), 0.0f));
            // The word is an integer slot, so the float's bits are stored unchanged; a plain
            // conversion would store the integer 2 instead.
            contact->SetExtraWord(1, std::bit_cast<uint32_t>(2.0f));
            contacts.push_back(std::move(contact));
        }
    }
    // The handles below point to this builder, so it stays the first member and is destroyed last.
    RingBuilder builder;
    std::vector<KRIntrusivePointer<Entity>> entities;
    std::vector<EntityHandle> handles;
    std::vector<std::unique_ptr<TwoEntityMessage>> contacts;
};

// 1,000 contacts through the response set of one of their two entities.
void BM_CollisionResponses1000(benchmark::State& state) {
    ContactScene scene;
    TickingClock clock;
    KRIntrusivePointer<IPropertyMapOperator> responses(new NoResponse());
    CollisionResponseSet set(&clock, scene.handles[0], responses.Get(), 0.0f, 0.0f, nullptr,
                             nullptr);
    for (auto _ : state) {
        for (const auto& contact : scene.contacts) {
            set.OnContact(*contact);
        }
        benchmark::DoNotOptimize(set.GetPayload());
    }
    // Counts contacts, not passes; the 1000 must match the number ContactScene makes.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CollisionResponses1000);

// Floor: the same payload entries written for each contact, nothing else.
void BM_ContactPayloadFillFloor(benchmark::State& state) {
    ContactScene scene;
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    // The keys are made once out here, so the loop pays for writing entries and not for looking up
    // token names.
    const StringToken collidedEntity("CollidedEntity");
    const StringToken collidedGuid("CollidedGUID");
    const StringToken transform("Transform");
    const StringToken velocity("Velocity");
    const StringToken impact("Impact");
    const StringToken surfaceType("SurfaceType");
    const StringToken normal("Normal");
    const StringToken isTrigger("IsTrigger");
    Matrix44 frame;
    for (auto _ : state) {
        for (const auto& contact : scene.contacts) {
            // Takes the second body without asking which one is the other entity: that choice
            // belongs to the response set, not to the floor.
            const CollisionBodyRecord& other = contact->GetSecondBody();
            KRPropertyMap::SetEntityHandle(*payload, collidedEntity, other.entity);
            KRPropertyMap::SetUnsignedIntValue(*payload, collidedGuid,
                                               static_cast<uint32_t>(other.entity.GetId()));
            // One cell changes with the contact while the rest of the matrix stays, yet the whole
            // transform is written each time.
            frame.At(3, 0) = contact->GetContactVector(0).x;
            KRPropertyMap::SetTransform(*payload, transform, frame);
            KRPropertyMap::SetVector3(*payload, velocity,
                                      Vector3(contact->GetFirstBody().motion[0], 0.0f, 0.0f));
            KRPropertyMap::SetFloat(*payload, impact, 2.0f);
            KRPropertyMap::SetSurfaceType(*payload, surfaceType, 0);
            KRPropertyMap::SetVector3(*payload, normal, contact->GetContactVector(1));
            KRPropertyMap::SetBool(*payload, isTrigger, false);
        }
        benchmark::DoNotOptimize(payload.Get());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ContactPayloadFillFloor);

} // namespace

// The program's message ids, as start-up registers them: without them every type is 0 and
// each count message would reach the trackers' removal subscriptions.
int main(int argc, char** argv) {
    return RunWithGameMessageTypes(argc, argv);
}
