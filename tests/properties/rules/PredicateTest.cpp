/*
 * Tests the predicates that rules make from descriptions and evaluate against property maps. The
 * fixture registers the kinds with scripted services, Describe starts a description, and Make asks
 * the registry for a predicate, which is null when the description is refused. Tests then vary the
 * map, the entities or the contacts and check the answers, including those for absent keys.
 * Several tests change a description after use to show that a finished predicate does not follow
 * it. The last two cover predicates nested in another predicate, up to descriptions that contain
 * themselves.
 */
#include "RuleDoubles.h"

#include "properties/KRPropertyMap.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/EntityPredicates.h"
#include "properties/rules/PropertyPredicates.h"
#include "properties/rules/RuleFactoryRegistries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace rule_test;

namespace {

class PredicateTest : public ::testing::Test {
protected:
    // The services receive the addresses of the two pointer members, both still null at this
    // moment. A predicate can therefore reach the physics that is filled in after registration,
    // and settingPlace stays null throughout.
    PredicateTest() {
        PredicateServices services;
        services.ids = &ids;
        services.random = &random;
        services.physicsPlace = &physicsPlace;
        services.settingPlace = &settingPlace;
        services.entities = &entities;
        EntityPredicates::Register(registry, services);
        // Filled after the registry, as start-up does.
        physicsPlace = &physics;
    }

    // The pointer stays empty when the registry makes nothing, so callers test the result itself
    // for a refusal.
    KRIntrusivePointer<IPredicate> Make(KRPropertyMap& description) {
        KRIntrusivePointer<IPredicate> out;
        registry.Create(out, description);
        return out;
    }

    // Sets the kind and nothing else. Used alone it serves as a description whose required keys
    // are missing.
    static KRPropertyMapPointer Describe(const char* kind) {
        KRPropertyMapPointer d(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*d, "PredicateType", kind);
        return d;
    }

    CountingIds ids;
    ScriptedRandom random;
    TestEntities entities;
    TestPhysics physics;
    IRulePhysics* physicsPlace = nullptr;
    ISettingAccess* settingPlace = nullptr;
    PredicateRegistry registry;
    ReportLog log;
};

TEST_F(PredicateTest, RegistryHoldsNineKindsAndRefusesUnknownNames) {
    // A kind added to or removed from the registration changes this number, and the list in the
    // next test should then be checked too.
    EXPECT_EQ(registry.GetFactoryCount(), 9u);
    KRPropertyMap noType;
    EXPECT_FALSE(Make(noType));
    EXPECT_FALSE(Make(*Describe("NoSuchPredicate")));
    // No report for an unknown kind.
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(PredicateTest, EveryKindRefusesADescriptionMissingARequiredKey) {
    for (const char* kind :
         {"FloatRange", "BoolTest", "PropertyMatch", "MatchTwoProperties", "Countdown",
          "HasProperty", "Random", "EntityMatchesBuildTag", "CollidingEntityMatchesPredicate"}) {
        SCOPED_TRACE(kind);
        // Cleared for each kind so that a report left by the previous one cannot satisfy the check
        // below. A known kind with missing keys must report, unlike an unknown kind.
        log.texts.clear();
        EXPECT_FALSE(Make(*Describe(kind)));
        EXPECT_FALSE(log.texts.empty());
    }
    // PropertyMatch needs the value under the key it names, too.
    KRPropertyMapPointer d = Describe("PropertyMatch");
    KRPropertyMap::SetStringTokenValue(*d, "PropertyKey", "a");
    EXPECT_FALSE(Make(*d));
}

TEST_F(PredicateTest, FloatRangeDefaultsToTheWidestFiniteBoundsAndReadsBoundKeys) {
    KRPropertyMapPointer d = Describe("FloatRange");
    KRPropertyMap::SetStringTokenValue(*d, "PropertyKey", "x");
    KRIntrusivePointer<IPredicate> wide = Make(*d);
    ASSERT_TRUE(wide);
    KRPropertyMap m;
    // This is the largest finite float. It and its negative both pass, so the default range
    // includes its ends.
    KRPropertyMap::SetFloat(m, "x", 3.4028235e38f);
    EXPECT_TRUE(wide->Evaluate(m));
    KRPropertyMap::SetFloat(m, "x", -3.4028235e38f);
    EXPECT_TRUE(wide->Evaluate(m));
    // NaN compares false with both bounds, so it lies in no range, not even the widest.
    KRPropertyMap::SetFloat(m, "x", std::nanf(""));
    EXPECT_FALSE(wide->Evaluate(m));
    KRPropertyMap absent;
    EXPECT_FALSE(wide->Evaluate(absent));

    KRPropertyMap::SetFloat(*d, "MinValue", 2.0f);
    // The upper bound is not a number here but the name of a key in the tested map, so it can
    // differ from one evaluated map to the next.
    KRPropertyMap::SetStringTokenValue(*d, "MaxValueKey", "limit");
    KRIntrusivePointer<IPredicate> ranged = Make(*d);
    const struct {
        float x;
        bool withLimit;
        bool expected;
    } cases[] = {{2.0f, false, true},
                 {1e30f, false, true},
                 {1.999f, false, false},
                 {5.0f, true, true},
                 {5.5f, true, false}};
    for (const auto& c : cases) {
        KRPropertyMap map;
        KRPropertyMap::SetFloat(map, "x", c.x);
        if (c.withLimit) {
            KRPropertyMap::SetFloat(map, "limit", 5.0f);
        }
        EXPECT_EQ(ranged->Evaluate(map), c.expected) << c.x;
    }
}

TEST_F(PredicateTest, BoolHasMatchAndMatchTwo) {
    KRPropertyMapPointer boolFalse = Describe("BoolTest");
    KRPropertyMap::SetStringTokenValue(*boolFalse, "PropertyKey", "flag");
    KRPropertyMap::SetBool(*boolFalse, "BoolValue", false);
    KRIntrusivePointer<IPredicate> notSet = Make(*boolFalse);
    KRPropertyMap empty;
    // A missing flag is read as false, which is the value asked for. HasProperty below tells
    // absence apart and answers false for the same map.
    EXPECT_TRUE(notSet->Evaluate(empty));

    KRPropertyMapPointer has = Describe("HasProperty");
    KRPropertyMap::SetStringTokenValue(*has, "PropertyKey", "flag");
    KRIntrusivePointer<IPredicate> hasFlag = Make(*has);
    EXPECT_FALSE(hasFlag->Evaluate(empty));

    KRPropertyMapPointer match = Describe("PropertyMatch");
    KRPropertyMap::SetStringTokenValue(*match, "PropertyKey", "n");
    // PropertyKey names "n", and the value to match is taken from the description's own entry of
    // that name.
    KRPropertyMap::SetInt(*match, "n", 7);
    KRIntrusivePointer<IPredicate> isSeven = Make(*match);
    // The reference value is copied: changing the description changes nothing.
    KRPropertyMap::SetInt(*match, "n", 8);
    KRPropertyMap m;
    KRPropertyMap::SetInt(m, "n", 7);
    KRPropertyMap::SetBool(m, "flag", true);
    EXPECT_TRUE(isSeven->Evaluate(m));
    EXPECT_FALSE(notSet->Evaluate(m));
    EXPECT_TRUE(hasFlag->Evaluate(m));
    // An absent value does not match the 7, whereas two absent values do match each other in the
    // two-key test below.
    EXPECT_FALSE(isSeven->Evaluate(empty));

    KRPropertyMapPointer two = Describe("MatchTwoProperties");
    KRPropertyMap::SetStringTokenValue(*two, "FirstPropertyKey", "a");
    KRPropertyMap::SetStringTokenValue(*two, "SecondPropertyKey", "b");
    KRIntrusivePointer<IPredicate> same = Make(*two);
    EXPECT_TRUE(same->Evaluate(empty));
    KRPropertyMap oneSide;
    KRPropertyMap::SetInt(oneSide, "a", 1);
    // A value on one side only is a difference. Once both sides hold 1 the answer turns true.
    EXPECT_FALSE(same->Evaluate(oneSide));
    KRPropertyMap::SetInt(oneSide, "b", 1);
    EXPECT_TRUE(same->Evaluate(oneSide));
}

TEST_F(PredicateTest, CountdownFiresEveryNthTestOfTheSameMap) {
    KRPropertyMapPointer d = Describe("Countdown");
    KRPropertyMap::SetInt(*d, "IntValue", 3);
    KRIntrusivePointer<IPredicate> countdown = Make(*d);
    KRIntrusivePointer<IPredicate> other = Make(*d);
    KRPropertyMap first;
    KRPropertyMap second;
    std::vector<bool> answers;
    for (int i = 0; i < 6; ++i) {
        answers.push_back(countdown->Evaluate(first));
    }
    // With an IntValue of 3 the third and sixth tests answer true, so the count starts over after
    // it fires.
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true, false, false, true}));
    // Each map and each predicate counts on its own.
    EXPECT_FALSE(countdown->Evaluate(second));
    EXPECT_FALSE(other->Evaluate(first));
    // This is the seventh test of this map by this predicate, the first of a new round of three.
    EXPECT_TRUE(countdown->Evaluate(first) == false);

    KRPropertyMap::SetInt(*d, "IntValue", 1);
    // A count of 1 is used up by each test. The map was counted down by other predicates before,
    // and that has no effect here.
    KRIntrusivePointer<IPredicate> always = Make(*d);
    EXPECT_TRUE(always->Evaluate(first));
    EXPECT_TRUE(always->Evaluate(first));

    // The lowest count data can give is no count either: every test answers.
    KRPropertyMap::SetInt(*d, "IntValue", INT32_MIN);
    KRIntrusivePointer<IPredicate> lowest = Make(*d);
    EXPECT_TRUE(lowest->Evaluate(second));
    EXPECT_TRUE(lowest->Evaluate(second));
}

TEST_F(PredicateTest, RandomPassesAtOrBelowTheChance) {
    KRPropertyMapPointer d = Describe("Random");
    KRPropertyMap::SetFloat(*d, "ChanceToHit", 0.0f);
    KRIntrusivePointer<IPredicate> never = Make(*d);
    KRPropertyMap m;
    random.unit = 0.0f;
    // The comparison includes equality: a roll of exactly 0 passes even a chance of 0, while 0.01
    // is already above it.
    EXPECT_TRUE(never->Evaluate(m));
    random.unit = 0.01f;
    EXPECT_FALSE(never->Evaluate(m));
}

TEST_F(PredicateTest, ValueMatchIsContainment) {
    KRPropertyMapPointer small(new KRPropertyMap());
    KRPropertyMap::SetInt(*small, "a", 1);
    KRPropertyMapPointer large(new KRPropertyMap());
    KRPropertyMap::SetInt(*large, "a", 1);
    KRPropertyMap::SetInt(*large, "b", 2);
    // The first argument is the pattern. Every entry of the small map is in the large one, but
    // turned round, "b" has no counterpart.
    EXPECT_TRUE(MatchContainer(*small, *large));
    EXPECT_FALSE(MatchContainer(*large, *small));

    // Nested maps and vectors: each pattern element must be in some element of the other.
    KRPropertyMap pattern;
    SetMap(pattern, "inner", small.Get());
    KRPropertyMap::SetObject(pattern, "list", VectorOf({small}).Get());
    KRPropertyMap target;
    SetMap(target, "inner", large.Get());
    KRPropertyMapPointer unrelated(new KRPropertyMap());
    KRPropertyMap::SetInt(*unrelated, "c", 3);
    // Position does not matter in a list. The pattern's one element is not matched by the first
    // target element but is contained in the second.
    KRPropertyMap::SetObject(target, "list", VectorOf({unrelated, large}).Get());
    PropertyMapMatchVisitor visitor(target);
    // The pattern's entries drive the pass and the visitor looks each one up in the target, so
    // extra entries in the target go unnoticed.
    pattern.VisitEntries(visitor);
    EXPECT_TRUE(visitor.Matches());

    // The nested map still matches, so the key reported as the mismatch has to be "list".
    KRPropertyMap::SetObject(target, "list", VectorOf({unrelated}).Get());
    PropertyMapMatchVisitor failing(target);
    pattern.VisitEntries(failing);
    EXPECT_FALSE(failing.Matches());
    EXPECT_EQ(failing.GetMismatchKey(), StringToken("list"));
}

TEST_F(PredicateTest, BuildTagLooksAtTheEntityUnderTheKey) {
    EntityHandle tagged = entities.Add(5);
    KRIntrusivePointer<KRPropertyVector> tags(new KRPropertyVector());
    tags->AppendValue(5, KRPropertyValueRef::Make(new StringTokenValue(StringToken("Fence"))));
    // The tags belong to the entity, not to the map being tested. That map holds just a handle
    // under the key named by PropertyKey.
    KRPropertyMap::SetObject(entities.Of(5), "BuildingTags", tags.Get());

    KRPropertyMapPointer d = Describe("EntityMatchesBuildTag");
    KRPropertyMap::SetStringTokenValue(*d, "PropertyKey", "Target");
    KRPropertyMap::SetStringToken(*d, "MatchingTag", "Fence");
    KRIntrusivePointer<IPredicate> isFence = Make(*d);
    ASSERT_TRUE(isFence);
    KRPropertyMap m;
    // No handle under "Target" means no entity to look at, which answers false.
    EXPECT_FALSE(isFence->Evaluate(m));
    KRPropertyMap::SetEntityHandle(m, "Target", tagged);
    EXPECT_TRUE(isFence->Evaluate(m));
}

TEST_F(PredicateTest, CollidingEntityTestsTheContactsWithTheNestedPredicate) {
    EntityHandle subject = entities.Add(2);
    entities.Add(3);
    entities.Add(4);
    KRPropertyMap::SetBool(entities.Of(4), "Edible", true);
    KRPropertyMapPointer nested = Describe("BoolTest");
    // The nested test gives no BoolValue. Entity 4 has "Edible" set and entity 3 does not, so of
    // the two contacts used below just entity 4 can match.
    KRPropertyMap::SetStringTokenValue(*nested, "PropertyKey", "Edible");
    KRPropertyMapPointer d = Describe("CollidingEntityMatchesPredicate");
    SetMap(*d, "Predicate", nested.Get());
    KRPropertyMap::SetInt(*d, "CollisionLayer", 6);
    KRIntrusivePointer<IPredicate> touching = Make(*d);
    // The same description is changed after the first predicate was made. That one keeps its
    // original expectation, as its answers below show.
    KRPropertyMap::SetBool(*d, "BoolValue", false);
    KRIntrusivePointer<IPredicate> notTouching = Make(*d);
    ASSERT_TRUE(touching && notTouching);

    KRPropertyMap m;
    KRPropertyMap::SetEntityHandle(m, "EntityHandle", subject);
    EXPECT_FALSE(touching->Evaluate(m));
    EXPECT_TRUE(notTouching->Evaluate(m));
    // One matching contact is enough: 3 fails the nested test and 4 passes it.
    physics.query.contacts = {3, 4};
    EXPECT_TRUE(touching->Evaluate(m));
    EXPECT_EQ(physics.query.lastLayer, 6);
    EXPECT_FALSE(notTouching->Evaluate(m));
    // Each contact query that was opened must have been closed again, whatever the answer was.
    EXPECT_EQ(physics.opened, physics.closed);
    // The collected contacts must not stay in the predicate after an evaluation, or they would mix
    // with those of the next one.
    EXPECT_EQ(static_cast<CollidingEntityMatchesPredicate*>(touching.Get())->GetContactListSize(),
              0u);

    // A missing or gone entity gives the negated expectation.
    KRPropertyMap gone;
    EXPECT_FALSE(touching->Evaluate(gone));
    EXPECT_TRUE(notTouching->Evaluate(gone));

    // A nested description of no known kind never matches.
    SetMap(*d, "Predicate", Describe("Nothing").Get());
    KRPropertyMap::SetBool(*d, "BoolValue", true);
    KRIntrusivePointer<IPredicate> blind = Make(*d);
    // An unknown nested kind does not stop the outer predicate from being made. The contacts are
    // still 3 and 4, so the false answer comes from the nested part.
    ASSERT_TRUE(blind);
    EXPECT_FALSE(blind->Evaluate(m));
}

TEST_F(PredicateTest, CollidingEntityNestedInItselfMakesNoPredicateWhereItComesRoundAgain) {
    EntityHandle subject = entities.Add(2);
    entities.Add(3);
    // A contact is present, so a false answer below cannot be explained by nothing touching the
    // subject.
    physics.query.contacts = {3};
    KRPropertyMap m;
    KRPropertyMap::SetEntityHandle(m, "EntityHandle", subject);

    // Directly, and through a second description.
    KRPropertyMapPointer self = Describe("CollidingEntityMatchesPredicate");
    KRPropertyMap::SetInt(*self, "CollisionLayer", 6);
    // The description holds itself, so a build that simply followed the nested entries would never
    // end.
    SetMap(*self, "Predicate", self.Get());
    KRPropertyMapPointer first = Describe("CollidingEntityMatchesPredicate");
    KRPropertyMapPointer second = Describe("CollidingEntityMatchesPredicate");
    KRPropertyMap::SetInt(*first, "CollisionLayer", 6);
    KRPropertyMap::SetInt(*second, "CollisionLayer", 6);
    // This ring takes two steps: first leads to second, and second leads back to first.
    SetMap(*first, "Predicate", second.Get());
    SetMap(*second, "Predicate", first.Get());

    for (KRPropertyMap* d : {self.Get(), first.Get()}) {
        // The log keeps growing over both rounds, so the size is noted just before each build. One
        // report is expected for the place where the ring closes, and none for the levels around
        // it.
        const size_t before = log.texts.size();
        KRIntrusivePointer<IPredicate> made = Make(*d);
        ASSERT_TRUE(made);
        EXPECT_EQ(before + 1, log.texts.size());
        // The ring's far end never matches, so neither does anything built on it.
        EXPECT_FALSE(made->Evaluate(m));
        // Built again, the same description comes out the same way.
        EXPECT_TRUE(Make(*d));
    }
    EXPECT_EQ(physics.opened, physics.closed);

    // The descriptions keep each other alive through counted references. Emptying one link in each
    // ring lets them be freed when the local pointers go away.
    self->Set(StringToken("Predicate"), nullptr);
    second->Set(StringToken("Predicate"), nullptr);
}

} // namespace
