/*
 * Checks that a handle reaches its entity through a weak cached reference and asks the registry by
 * id only when that cache has nothing live. Spawn and Kill keep the registry's map in step with
 * the heap, while the lookup counter tells a cached answer from a fresh query. The registry holds
 * plain pointers and frees nothing, so each test must end the entities it spawned, through Kill
 * while the registry exists and by a direct delete afterwards.
 */
#include "core/refs/EntityHandle.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

// The world's entity, reduced to what handles need.
class Entity : public IEntityIdentity {
public:
    explicit Entity(uintptr_t id) : id_(id) {}
    uintptr_t GetEntityId() const override { return id_; }
    WeakRefTarget& GetWeakRefTarget() override { return anchor_; }

private:
    uintptr_t id_;
    WeakRefTarget anchor_{this};
};

namespace {

// Entity registry that counts how often handles ask it.
class RecordingResolver : public IEntityResolver {
public:
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        // Counted before the search, so a miss raises the counter as well as a hit.
        ++lookups;
        auto it = entities.find(handle.GetId());
        return it != entities.end() ? it->second : nullptr;
    }
    WeakRefTarget& GetWeakRefTarget() override { return anchor_; }

    std::map<uintptr_t, Entity*> entities;
    int lookups = 0;

private:
    // The cast makes the interface part of this object the registered owner, rather than the
    // address of the whole object.
    WeakRefTarget anchor_{static_cast<IEntityResolver*>(this)};
};

class EntityHandleTest : public ::testing::Test {
protected:
    Entity* Spawn(uintptr_t id) {
        auto* entity = new Entity(id);
        resolver->entities[id] = entity;
        return entity;
    }
    void Kill(Entity* entity) {
        // The id is read from the entity, so the erase must come before the delete; it also keeps
        // a dangling pointer out of the map.
        resolver->entities.erase(entity->GetEntityId());
        delete entity;
    }

    // Held by pointer so that a test can destroy the registry while handles to it still exist.
    std::unique_ptr<RecordingResolver> resolver = std::make_unique<RecordingResolver>();
};

} // namespace

TEST_F(EntityHandleTest, HandleMadeFromAnEntityAnswersItWithoutAsking) {
    Entity* entity = Spawn(42);
    EntityHandle handle(entity, resolver.get());
    EXPECT_EQ(handle.GetId(), 42u);
    EXPECT_EQ(handle.Get(), entity);
    EXPECT_TRUE(handle.IsValid());

    EntityHandle copy;
    copy = handle;
    EntityHandle second(copy);
    EXPECT_EQ(second.Get(), entity);
    EXPECT_EQ(resolver->lookups, 0);
    // Each copy holds both proxies once more.
    EXPECT_EQ(entity->GetWeakRefTarget().GetProxy().GetHolderCount(), 4);
    // Three handles (handle, copy and second) plus the anchor's own hold make four, for the
    // registry as for the entity.
    EXPECT_EQ(resolver->GetWeakRefTarget().GetProxy().GetHolderCount(), 4);
    Kill(entity);
}

TEST_F(EntityHandleTest, DeletedEntityYieldsNullUntilTheIdIsReused) {
    Entity* entity = Spawn(7);
    EntityHandle handle(entity, resolver.get());
    Kill(entity);

    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_FALSE(handle.IsValid());
    // Get and IsValid each asked once, because a failed lookup is not remembered.
    EXPECT_EQ(resolver->lookups, 2);

    // A new entity under the same id is found once and then cached.
    Entity* reborn = Spawn(7);
    EXPECT_EQ(handle.Get(), reborn);
    EXPECT_EQ(handle.Get(), reborn);
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(resolver->lookups, 3);
    Kill(reborn);
}

TEST_F(EntityHandleTest, AssignAsksOnFirstGetOnlyWhileTheEntityLives) {
    Entity* entity = Spawn(9);
    EntityHandle handle;
    handle.Assign(9, resolver.get());
    EXPECT_EQ(resolver->lookups, 0);
    EXPECT_EQ(handle.Get(), entity);
    EXPECT_EQ(handle.Get(), entity);
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(resolver->lookups, 1);

    // Reassigning drops the cached entity.
    Entity* other = Spawn(10);
    handle.Assign(10, resolver.get());
    EXPECT_EQ(handle.Get(), other);
    EXPECT_EQ(resolver->lookups, 2);
    Kill(entity);
    Kill(other);
}

TEST_F(EntityHandleTest, IdZeroNeverAsksTheRegistry) {
    // Registered under id 0 on purpose: a query would succeed, so the nulls below show that none
    // was made.
    Entity* zero = Spawn(0);
    EntityHandle assigned;
    assigned.Assign(0, resolver.get());
    EntityHandle fromNull(nullptr, resolver.get());
    EntityHandle empty;
    EXPECT_EQ(assigned.Get(), nullptr);
    EXPECT_EQ(fromNull.Get(), nullptr);
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_FALSE(assigned.IsValid());
    EXPECT_EQ(fromNull.GetId(), 0u);
    EXPECT_EQ(resolver->lookups, 0);
    Kill(zero);
}

TEST_F(EntityHandleTest, RegistryGoneLeavesOnlyTheCachedEntity) {
    Entity* cachedEntity = Spawn(1);
    Entity* unresolved = Spawn(2);
    EntityHandle cached(cachedEntity, resolver.get());
    EntityHandle byId;
    byId.Assign(2, resolver.get());
    // Destroys only the registry and its map; both entities live on.
    resolver.reset();

    EXPECT_EQ(byId.Get(), nullptr);
    EXPECT_FALSE(byId.IsValid());
    // A handle that found its entity still answers it while it lives, then null.
    EXPECT_EQ(cached.Get(), cachedEntity);
    // Kill would go through the resolver, which is now null.
    delete cachedEntity;
    EXPECT_EQ(cached.Get(), nullptr);
    delete unresolved;
}

TEST_F(EntityHandleTest, ClearEmptiesTheHandle) {
    Entity* entity = Spawn(3);
    EntityHandle handle(entity, resolver.get());
    handle.Clear();
    EXPECT_EQ(handle.GetId(), 0u);
    EXPECT_EQ(handle.Get(), nullptr);
    // Only the anchor's own hold is left, so Clear gave up the handle's share at once.
    EXPECT_EQ(entity->GetWeakRefTarget().GetProxy().GetHolderCount(), 1);
    EXPECT_EQ(resolver->lookups, 0);
    Kill(entity);
}
