// A new building's footprint cleared: "EntityBuilt" over 2,000 entities, 20 of them animals
// under the building sent to 15 escape points (5 of the building's, 10 of the backdrop's) and
// told so, against a bare walk of the same collection reading one key of each entity. The
// footprint test here is the collection walk with a box test on the entity's place; the
// physics side's own box measure is timed with the model assets.

#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "world/BuildEscape.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityTests.h"

#include "GameMessageTypesMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kEntities = 2000;
constexpr int kAnimals = 20;
constexpr int kBuildingPoints = 5;
constexpr int kBackdropPoints = 10;
constexpr float kFootprintHalf = 4.0f;

const StringToken kBenchPortable("PortableForNewConstruction");

// An id of 0 from the registry stands for an unknown name, which is then registered, so the caller
// need not care which names exist already.
int32_t MessageIdOf(const char* text) {
    const StringToken name(text);
    int32_t id = KRMessageTypeRegistry::Instance().FindIdByName(name);
    if (id == 0) {
        id = KRMessageTypeRegistry::Instance().Register(name);
    }
    return id;
}

Matrix44 Place(float x, float z) {
    Matrix44 place;
    place.Translation(x, 0.0f, z);
    return place;
}

// Hangs a map under EscapePointsList on the entity, with the vector of point maps under
// EscapePoints inside it. Point i lies at x = radius + i and z = radius / 2, so radius 6 with 5
// points gives x from 6 to 10 at z = 3, outside the footprint's half width of 4.
void AddEscapePoints(Entity& entity, int count, float radius) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (int i = 0; i < count; ++i) {
        KRIntrusivePointer<KRPropertyMap> point(new KRPropertyMap());
        KRPropertyMap::SetTransform(*point, StringToken("Transform"),
                                    Place(radius + static_cast<float>(i), radius * 0.5f));
        KRPropertyMap::SetStringToken(*point, StringToken("EventName"), StringToken("Escape"));
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(point.Get()));
    }
    KRIntrusivePointer<KRPropertyMap> holder(new KRPropertyMap());
    KRPropertyMap::SetObject(*holder, StringToken("EscapePoints"), list.Get());
    KRPropertyMap::SetMapValue(entity, StringToken("EscapePointsList"), holder.Get());
}

// The portables whose place lies on the footprint: one walk of the collection.
class WalkingFootprint final : public IBuildFootprintScan {
public:
    explicit WalkingFootprint(EntityCollection& entities) : m_entities(entities) {}
    void CollectPortables(Entity& built, std::vector<Entity*>& out) override {
        const Matrix44& at = built.GetWorldMatrix();
        const float x = at.At(3, 0);
        const float z = at.At(3, 2);
        // Next takes no cursor, so the collection itself remembers the place in the walk; another
        // walk started inside this loop would disturb it.
        for (Entity* entity = m_entities.First(); entity != nullptr; entity = m_entities.Next()) {
            // Asks only whether the key has a value and does not read the flag itself, so a flag
            // set to false would pass as well.
            if (!entity->Get(kBenchPortable)->HasValue()) {
                continue;
            }
            const Matrix44& place = entity->GetWorldMatrix();
            // Row 3 of the matrix holds the place, with x in column 0 and z in column 2; height
            // plays no part. The edges count as inside, so for a building at the origin a place at
            // x = 4 is still on the footprint.
            if (place.At(3, 0) >= x - kFootprintHalf && place.At(3, 0) <= x + kFootprintHalf &&
                place.At(3, 2) >= z - kFootprintHalf && place.At(3, 2) <= z + kFootprintHalf) {
                out.push_back(entity);
            }
        }
    }

private:
    EntityCollection& m_entities;
};

class CollectionAccess final : public ISettingEntityAccess {
public:
    explicit CollectionAccess(EntityCollection& entities) : m_entities(entities) {}
    Entity* FindByGUID(uint32_t guid) override { return m_entities.FindByGUID(guid); }
    EntityHandle FindByName(const StringToken& name) override {
        return EntityHandle(m_entities.FindByName(name), nullptr);
    }
    void ForEach(EntityVisitor& visitor) override { m_entities.ForEach(visitor); }
    void Select(IPredicate& predicate, std::vector<Entity*>& out) override {
        m_entities.Select(predicate, out);
    }

private:
    EntityCollection& m_entities;
};

class HeardCounter final : public KRUListener {
public:
    explicit HeardCounter(KRMessageManager* bus) : KRUListener(bus) {}
    void OnMessage(KRMessage*) override { ++heard; }
    int heard = 0;
};

// The order of the members carries the set-up: entities takes the address of bus, and access and
// footprint refer to entities. The listener is also ready before the constructor's body subscribes
// it.
struct Park {
    Park() : entities(&bus), access(entities), footprint(entities) {
        const int32_t builtOn = MessageIdOf("EntityBuiltOn");
        entityBuilt = MessageIdOf("EntityBuilt");
        for (int i = 0; i < kEntities; ++i) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            const char* name = i == 0 ? "backdrop" : i == 1 ? "hut" : "scenery";
            KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"),
                                               static_cast<uint32_t>(i + 1));
            KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
            const bool animal = i >= kEntities - kAnimals;
            if (animal) {
                KRPropertyMap::SetBool(*entity, StringToken("AnimalFlag"), true);
                KRPropertyMap::SetBool(*entity, kBenchPortable, true);
                // Homes stay within 3 m of the origin in x and 2 m in z, inside the footprint. The
                // first animal, i = 1980, gets 1980 % 7 - 3 = 3 and 1980 % 5 - 2 = -2. The lists
                // homes and animals are filled in step, since SendAnimalsHome pairs them by index.
                homes.push_back(
                    Place(static_cast<float>(i % 7) - 3.0f, static_cast<float>(i % 5) - 2.0f));
                animals.push_back(entity.Get());
                bus.SubscribeTarget(i + 1, builtOn, &heard);
            } else if (i != 1) {
                // The scenery stands off the building's footprint, which lies round the origin.
                entity->SetWorldMatrix(Place(static_cast<float>(i % 50) * 3.0f + 20.0f,
                                             static_cast<float>(i / 50) * 3.0f),
                                       false);
            }
            entities.Add(entity.Get());
            // The collection is given a bare pointer; this reference keeps the entity alive for as
            // long as the park.
            held.push_back(entity);
        }
        AddEscapePoints(*held[0], kBackdropPoints, 30.0f);
        AddEscapePoints(*held[1], kBuildingPoints, 6.0f);
        hut = held[1].Get();
        BuildEscapeService::Services services;
        services.messages = &bus;
        services.entities = &access;
        services.footprint = &footprint;
        escape = std::make_unique<BuildEscapeService>(services);
        payload = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        KRPropertyMap::SetEntityHandle(*payload, StringToken("EntityHandle"),
                                       EntityHandle(hut, nullptr));
    }
    ~Park() {
        // The service goes before the entities it works on. The loop then asks for First again
        // after each Remove until the collection is empty, while held still keeps the entities
        // alive; held itself is destroyed before the collection.
        escape.reset();
        while (Entity* first = entities.First()) {
            entities.Remove(first);
        }
    }
    // Has to run before each send: a clearing takes the animals off the footprint, and the next
    // one would find none to move.
    void SendAnimalsHome() {
        for (size_t i = 0; i < animals.size(); ++i) {
            animals[i]->SetWorldMatrix(homes[i], false);
        }
    }

    KRMessageManager bus;
    EntityCollection entities;
    CollectionAccess access;
    WalkingFootprint footprint;
    HeardCounter heard{&bus};
    std::vector<KRIntrusivePointer<Entity>> held;
    std::vector<Entity*> animals;
    std::vector<Matrix44> homes;
    Entity* hut = nullptr;
    int32_t entityBuilt = 0;
    std::unique_ptr<BuildEscapeService> escape;
    KRIntrusivePointer<KRPropertyMap> payload;
};

void BM_EntityBuilt(benchmark::State& state) {
    Park park;
    KRPropertyMapMessage built(park.entityBuilt, park.payload.Get());
    for (auto _ : state) {
        park.SendAnimalsHome();
        park.bus.Send(&built);
    }
    // The count holds only if Send delivers before it returns: 100 iterations should give 100 * 20
    // = 2,000. A run in which animals were missed is reported as an error, so that its time is not
    // taken for a full clearing.
    if (park.heard.heard != static_cast<int>(state.iterations()) * kAnimals) {
        state.SkipWithError("not every animal was told");
    }
}
BENCHMARK(BM_EntityBuilt);

// The floor: one walk of the collection reading the key the footprint test reads.
void BM_CollectionWalk(benchmark::State& state) {
    // Builds the same park, so the entities and their keys match those of BM_EntityBuilt; the box
    // test, the moves and the messages are what the loop leaves out.
    Park park;
    for (auto _ : state) {
        int portable = 0;
        for (Entity* entity = park.entities.First(); entity != nullptr;
             entity = park.entities.Next()) {
            portable += entity->Get(kBenchPortable)->HasValue() ? 1 : 0;
        }
        benchmark::DoNotOptimize(portable);
    }
}
BENCHMARK(BM_CollectionWalk);

} // namespace

int main(int argc, char** argv) {
    return RunWithGameMessageTypes(argc, argv);
}
