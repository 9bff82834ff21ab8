/*
 * Follows a spawned entity record through its life: it registers when constructed, spawns and
 * despawns more than once, and ends its registration when it is destroyed. World and Registry note
 * the calls the record makes, while the entities themselves live in rule_test::Entities. GetEntity
 * is the window on the record's state and must give null once the entity is gone, whoever removed
 * it.
 */
#include "properties/rules/SpawnedEntityRecord.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "tests/properties/rules/TestEntities.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class World final : public ISpawnWorld {
public:
    EntityHandle CreateEntity(const void* description, IKRPropertyContainer& properties) override {
        // Each call adds one element to all three lists, with a default token for a missing
        // property, so one index describes one spawn.
        descriptions.push_back(description);
        const StringToken* name =
            KRPropertyMap::FindValue<StringToken>(properties, StringToken("Name"));
        const StringToken* text =
            KRPropertyMap::FindValue<StringToken>(properties, StringToken("Description"));
        names.push_back(name != nullptr ? *name : StringToken());
        texts.push_back(text != nullptr ? *text : StringToken());
        return entities.Spawn(nextId++);
    }
    void DeleteEntity(Entity* entity) override {
        ++deletions;
        // This destroys the entity, so the caller's pointer is dead afterwards.
        entities.Kill(entity->GetEntityId());
    }
    WeakRefTarget* GetAnchor(Entity* entity) override { return &entity->GetWeakRefTarget(); }

    rule_test::Entities entities;
    std::vector<const void*> descriptions;
    std::vector<StringToken> names;
    std::vector<StringToken> texts;
    uintptr_t nextId = 1;
    int deletions = 0;
};

class Registration final : public ISpawnRegistration {
public:
    // The counter belongs to the Registry, which must therefore outlive the registrations it hands
    // out.
    explicit Registration(int* deleted) : m_deleted(deleted) {}
    ~Registration() override { ++*m_deleted; }

private:
    int* m_deleted;
};

class Registry final : public ISpawnRegistry {
public:
    ISpawnRegistration* Register(IKRPropertyContainer&) override {
        ++registered;
        return new Registration(&deleted);
    }
    int registered = 0;
    int deleted = 0;
};

} // namespace

TEST(SpawnedEntityRecord, SpawnsWithItsPropertiesAndDespawnsOnce) {
    World world;
    Registry registry;
    const int description = 0;
    {
        KRIntrusivePointer<SpawnedEntityRecord> record(new SpawnedEntityRecord(
            &world, &registry, StringToken("Marker"), StringToken("Flag"), &description));
        EXPECT_EQ(1, registry.registered);
        EXPECT_EQ(nullptr, record->GetEntity());

        record->Spawn();
        ASSERT_NE(nullptr, record->GetEntity());
        EXPECT_EQ(&description, world.descriptions.at(0));
        EXPECT_EQ(StringToken("Flag"), world.names.at(0));
        EXPECT_EQ(StringToken("Marker"), world.texts.at(0));

        record->Despawn();
        // The repeated call must find nothing left to delete.
        record->Despawn();
        EXPECT_EQ(1, world.deletions);
        EXPECT_EQ(nullptr, record->GetEntity());

        // Again after a despawn; this time the world removes it first.
        record->Spawn();
        ASSERT_NE(nullptr, record->GetEntity());
        // Ids start at 1, so the second spawn has id 2. Kill doesn't pass through DeleteEntity,
        // which is why deletions is still 1 after the next Despawn.
        world.entities.Kill(2);
        EXPECT_EQ(nullptr, record->GetEntity());
        record->Despawn();
        EXPECT_EQ(1, world.deletions);
        // Despawning leaves the registration alone; it goes with the record at the end of the
        // block.
        EXPECT_EQ(0, registry.deleted);
    }
    EXPECT_EQ(1, registry.deleted);
}
