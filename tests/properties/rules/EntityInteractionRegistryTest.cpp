/*
 * Checks how a registry of entity interactions stores, finds and deletes them. A maker plugged
 * into the registry builds interactions whose destructors bump a counter, which lets the tests see
 * deletions from outside. A query names an initiator, a target, a wanted kind and an excluded
 * kind; several matches yield the one added first. Finding by query also deletes the interactions
 * whose entities no longer exist, so plain pointers from earlier additions can die in it.
 */
#include "properties/rules/EntityInteractionRegistry.h"
#include "core/refs/EntityHandle.h"
#include "tests/properties/rules/TestEntities.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using rule_test::Entities;

// Counts the interactions that are deleted.
class CountedInteraction final : public EntityInteraction {
public:
    CountedInteraction(const EntityHandle& initiator, const EntityHandle& target, int32_t kind,
                       std::vector<KRPropertyValueRef*>* scratch, int* deleted)
        : EntityInteraction(initiator, target, kind, scratch), m_deleted(deleted) {}
    ~CountedInteraction() override { ++*m_deleted; }

private:
    int* m_deleted;
};

class CountingMaker final : public IEntityInteractionMaker {
public:
    EntityInteraction* Make(const EntityHandle& initiator, const EntityHandle& target, int32_t kind,
                            std::vector<KRPropertyValueRef*>* scratch) override {
        return new CountedInteraction(initiator, target, kind, scratch, &deleted);
    }
    int deleted = 0;
};

// In a query None accepts interactions of different kinds, while -1 in the last field excludes
// nothing.
enum Kind : int32_t { Eat = 0, Use = 1, Play = 3, None = 6 };

class InteractionRegistryTest : public ::testing::Test {
protected:
    Entities entities;
    CountingMaker maker;
    // Declared after the maker, so it is destroyed before it: interactions deleted up to then
    // still have a counter to write to.
    EntityInteractionRegistry registry{&maker};
};

} // namespace

TEST_F(InteractionRegistryTest, FindPrunesInteractionsWhoseEntitiesAreGone) {
    EntityHandle animal = entities.Spawn(1);
    EntityHandle food = entities.Spawn(2);
    EntityHandle toy = entities.Spawn(3);
    EntityHandle ball = entities.Spawn(4);
    registry.Add(animal, food, Eat);
    registry.Add(animal, toy, Play);
    EntityInteraction* kept = registry.Add(animal, ball, Play);
    entities.Kill(2);
    entities.Kill(3);

    // Only Find looks the entities up: the others still see the dead ones.
    EXPECT_NE(nullptr, registry.FindByTarget(food, -1));
    // The empty query fits the one live interaction. The pair with food and the pair with toy are
    // deleted on the way, which gives the count of 2 below.
    EXPECT_EQ(kept, registry.Find(EntityInteractionRegistry::Query{}));
    EXPECT_EQ(2, maker.deleted);
    ASSERT_EQ(1, registry.Count());
    EXPECT_EQ(kept, registry.At(0));
}

TEST_F(InteractionRegistryTest, QueriesMatchByKindEntityAndExclusion) {
    EntityHandle animal = entities.Spawn(1);
    EntityHandle other = entities.Spawn(5);
    EntityHandle food = entities.Spawn(2);
    EntityHandle toy = entities.Spawn(3);
    EntityInteraction* eating = registry.Add(animal, food, Eat);
    EntityInteraction* playing = registry.Add(other, toy, Play);
    EntityInteraction* again = registry.Add(animal, food, Eat);
    EXPECT_NE(eating, again); // the same pair twice is two interactions

    using Query = EntityInteractionRegistry::Query;
    EXPECT_EQ(playing, registry.Find(Query{EntityHandle(), EntityHandle(), Play, -1}));
    EXPECT_EQ(playing, registry.Find(Query{other, EntityHandle(), None, -1}));
    EXPECT_EQ(playing, registry.Find(Query{EntityHandle(), EntityHandle(), None, Eat}));
    // Both ends must match in the same interaction: animal and toy each occur, but in different
    // ones.
    EXPECT_EQ(nullptr, registry.Find(Query{animal, toy, None, -1}));
    EXPECT_EQ(eating, registry.Find(Query{animal, food, Eat, -1}));
    // A handle that no longer resolves names no one in particular.
    EntityHandle gone = entities.Spawn(9);
    entities.Kill(9);
    EXPECT_EQ(eating, registry.Find(Query{gone, food, None, -1}));

    // The second argument is the kind to leave out, not the one to look for: animal has just Eat
    // interactions, so leaving out Play finds one and leaving out Eat finds none.
    EXPECT_EQ(eating, registry.FindByInitiator(animal, Play));
    EXPECT_EQ(nullptr, registry.FindByInitiator(animal, Eat));
    EXPECT_EQ(playing, registry.FindByTarget(toy, Eat));
    EXPECT_EQ(nullptr, registry.FindByTarget(toy, Play));
}

TEST_F(InteractionRegistryTest, RemoveDeletesOnlyListedInteractionsAndClearDeletesAll) {
    EntityHandle animal = entities.Spawn(1);
    EntityHandle food = entities.Spawn(2);
    EntityInteraction* first = registry.Add(animal, food, Eat);
    registry.Add(animal, food, Use);
    // Equal to the first interaction in entities and kind, yet not in the registry: removal goes
    // by address. Deleting this one would be an error, as it lives on the stack.
    CountedInteraction stranger(animal, food, Eat, nullptr, &maker.deleted);
    registry.Remove(&stranger);
    EXPECT_EQ(0, maker.deleted);
    registry.Remove(first);
    EXPECT_EQ(1, maker.deleted);
    EXPECT_EQ(1, registry.Count());
    registry.Clear();
    EXPECT_EQ(2, maker.deleted);
    EXPECT_EQ(0, registry.Count());
}

TEST(InteractionRegistry, WithoutAMakerPlainInteractionsAreKept) {
    Entities entities;
    EntityInteractionRegistry registry;
    EntityHandle animal = entities.Spawn(1);
    EntityHandle food = entities.Spawn(2);
    EntityInteraction* made = registry.Add(animal, food, Eat);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(2u, made->GetTarget().GetId());
    EXPECT_EQ(Eat, made->GetKind());
}
