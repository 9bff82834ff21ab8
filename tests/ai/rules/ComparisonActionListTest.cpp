#include "RuleTestSupport.h"

#include "ai/rules/ComparisonActionList.h"
#include "ai/rules/ComparisonActionListBuilder.h"
#include "ai/rules/CylinderVolume.h"
#include "core/refs/EntityHandle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a list straight from the rule descriptions, as a walk of data does.
class ListTest : public ::testing::Test {
protected:
    std::unique_ptr<ComparisonActionList> Build(const std::vector<std::vector<MapPtr>>& described,
                                                bool exclusive) {
        MapPtr description = ListDescription(described, exclusive);
        return ComparisonActionListBuilder::Build(builder, EntityHandle(), *description, &table);
    }

    LoggedRegistries rules;
    KRPropertyMap table;
    ComparisonActionListBuilder builder{&rules.actions, &rules.comparisons};
};

TEST_F(ListTest, RulesRunInOrderExclusiveOrNot) {
    // A fails; B passes without actions; C passes with actions.
    const auto abc = [] {
        return std::vector<std::vector<MapPtr>>{
            {Cmp("A", false), Act("a")}, {Cmp("B")}, {Cmp("C"), Act("c1"), Act("c2")}};
    };
    const struct {
        bool exclusive;
        RuleLog ran;
    } cases[] = {
        // B passes and ends the evaluation: C is never asked.
        {true, {"?A", "?B"}},
        // B has nothing to do and is skipped unasked.
        {false, {"?A", "?C", "!c1", "!c2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exclusive);
        std::unique_ptr<ComparisonActionList> list = Build(abc(), c.exclusive);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->IsExclusive(), c.exclusive);
        rules.log.clear();
        list->Evaluate();
        EXPECT_EQ(rules.log, c.ran);
    }
}

TEST_F(ListTest, AnExclusiveListFromDataRunsItsFirstPassingRule) {
    // Every walk opens with an empty rule before its first group; it must not end the list.
    std::unique_ptr<ComparisonActionList> list =
        Build({{Cmp("X", false), Act("x")}, {Cmp("Y"), Act("y")}, {Act("z")}}, true);
    ASSERT_EQ(list->GetRuleCount(), 4u);
    EXPECT_TRUE(list->GetRule(0).comparisons.empty());
    EXPECT_TRUE(list->GetRule(0).actions.empty());
    list->Evaluate();
    EXPECT_EQ(rules.log, (RuleLog{"?X", "?Y", "!y"}));
    // A rule without comparisons passes.
    rules.log.clear();
    Build({{Act("always")}, {Act("never")}}, true)->Evaluate();
    EXPECT_EQ(rules.log, RuleLog{"!always"});
}

TEST_F(ListTest, ComparisonsStopAtTheFirstFalse) {
    Build({{Cmp("first", false), Cmp("second"), Act("a")}, {Cmp("p"), Cmp("q"), Act("b")}}, false)
        ->Evaluate();
    EXPECT_EQ(rules.log, (RuleLog{"?first", "?p", "?q", "!b"}));
}

TEST_F(ListTest, NullEntriesPassAndAreSkippedWithAReport) {
    RuleReports reports;
    // Kinds nobody registered: the comparison passes, the action is skipped.
    std::unique_ptr<ComparisonActionList> list =
        Build({{Cmp("unknown", true, 4242), Act("a"), Act("lost", 4242), Act("b")}}, false);
    ASSERT_EQ(list->GetRule(1).comparisons.size(), 1u);
    EXPECT_EQ(list->GetRule(1).comparisons[0], nullptr);
    list->Evaluate();
    EXPECT_EQ(rules.log, (RuleLog{"!a", "!b"}));
    EXPECT_EQ(reports.texts.size(), 2u);
}

TEST_F(ListTest, AnEmptyListDoesNothing) {
    for (const bool exclusive : {false, true}) {
        std::unique_ptr<ComparisonActionList> list = Build({}, exclusive);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetRuleCount(), 0u);
        list->Evaluate();
        list->Reset();
    }
    ComparisonActionList bare;
    bare.Evaluate();
    EXPECT_TRUE(rules.log.empty());
}

TEST_F(ListTest, ResetRestartsOnlyTheCountdownsInTheirOrder) {
    std::unique_ptr<ComparisonActionList> list = Build(
        {{CountDown("one", 2), Cmp("plain"), Act("a")}, {CountDown("two", 1), Act("b")}}, false);
    ASSERT_EQ(list->GetStatefulComparisons().size(), 2u);
    list->Evaluate();
    EXPECT_EQ(rules.log, (RuleLog{"?one", "?two", "!b"}));
    rules.log.clear();
    list->Evaluate();
    EXPECT_EQ(rules.log, (RuleLog{"?one", "?plain", "!a", "?two", "!b"}));
    rules.log.clear();
    list->Reset();
    EXPECT_EQ(rules.log, (RuleLog{"~one", "~two"}));
}

TEST(ComparisonActionListBuilder, BuildsRuleByRule) {
    LoggedRegistries rules;
    KRPropertyMap table;
    EntityHandle animal;
    {
        ComparisonActionListBuilder builder(&rules.actions, &rules.comparisons);
        builder.AddComparison(animal, *Cmp("first"), &table);
        builder.NewRule(0);
        builder.NewRule(0);
        EXPECT_EQ(builder.GetCurrentRule(), 2);
        builder.AddAction(animal, *Act("last"), &table);
        std::unique_ptr<ComparisonActionList> list = builder.TakeList();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetRuleCount(), 3u);
        EXPECT_EQ(list->GetRule(0).comparisons.size(), 1u);
        EXPECT_EQ(list->GetRule(2).actions.size(), 1u);
        EXPECT_EQ(builder.TakeList(), nullptr);
        // The owner and the table reach the comparison through its description.
        EXPECT_EQ(rules.comparisonMaker->table, &table);

        // A fresh list after a taken one starts at its first rule.
        builder.AddAction(animal, *Act("again"), &table);
        EXPECT_EQ(builder.GetCurrentRule(), 0);
        // Not taken: the builder deletes it (the sanitizers check).
        builder.NewRule(4);
    }
    ComparisonActionListBuilder fresh(&rules.actions, &rules.comparisons);
    fresh.NewRule(0);
    fresh.NewRule(0);
    EXPECT_EQ(fresh.GetCurrentRule(), 2);
    EXPECT_EQ(fresh.TakeList()->GetRuleCount(), 3u);
}

TEST(ComparisonActionListBuilder, AWalkOfTwoGroupsMakesTheRulesAndCountdowns) {
    LoggedRegistries rules;
    KRPropertyMap table;
    ComparisonActionListBuilder builder(&rules.actions, &rules.comparisons);
    MapPtr countdown = CountDown("tick", 1);
    VectorPtr pairs = Pairs({{Cmp("a"), countdown, Act("x")}, {Act("y"), Cmp("b")}});
    EntityHandle animal;
    const intptr_t built = ConditionListWalker().Walk(builder, &animal, pairs, &table);
    std::unique_ptr<ComparisonActionList> list(reinterpret_cast<ComparisonActionList*>(built));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetRuleCount(), 3u);
    EXPECT_EQ(list->GetRule(1).comparisons.size(), 2u);
    EXPECT_EQ(list->GetRule(1).actions.size(), 1u);
    EXPECT_EQ(list->GetRule(2).comparisons.size(), 1u);
    EXPECT_EQ(list->GetRule(2).actions.size(), 1u);
    // The countdown is in its rule and among the stateful comparisons.
    ASSERT_EQ(list->GetStatefulComparisons().size(), 1u);
    EXPECT_EQ(list->GetStatefulComparisons()[0], list->GetRule(1).comparisons[1].get());
    // Written into the description before it was made.
    EXPECT_EQ(rule_description::ReadVariableTable(*countdown), &table);
    EXPECT_EQ(builder.TakeList(), nullptr);
}

TEST(CylinderVolume, ContainsWhatIsWithinTheRadiusOfItsLine) {
    const struct {
        Vector3 axis;
        Vector3 point;
        bool inside;
    } cases[] = {
        {{0, 1, 0}, {3, 100, 0}, true},
        {{0, 1, 0}, {4, 0, 0}, false}, // on the surface is outside
        {{0, 1, 0}, {0, -50, 3.9f}, true},
        {{1, 0, 0}, {100, 3, 0}, true},
        {{1, 0, 0}, {0, 0, 4.5f}, false},
        // A zero axis is a sphere.
        {{0, 0, 0}, {3, 0, 0}, true},
        {{0, 0, 0}, {0, 100, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z);
        EXPECT_EQ(CylinderVolume({0, 0, 0}, c.axis, 4.0f).Contains(c.point), c.inside);
        // Moved with its origin.
        EXPECT_EQ(
            CylinderVolume({10, 10, 10}, c.axis, 4.0f).Contains(c.point + Vector3(10, 10, 10)),
            c.inside);
    }
}

TEST(CylinderVolume, TheSidesAreAcrossTheAxisAndTheRadiusLong) {
    const Vector3 axes[] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}};
    for (const Vector3& axis : axes) {
        const CylinderVolume cylinder({1, 2, 3}, axis, 2.5f);
        const Vector3& first = cylinder.GetFirstSide();
        const Vector3& second = cylinder.GetSecondSide();
        // The game's normalisation is a fast estimate.
        EXPECT_NEAR(std::sqrt(first.LengthSquared()), 2.5f, 1e-3f);
        EXPECT_NEAR(std::sqrt(second.LengthSquared()), 2.5f, 1e-3f);
        EXPECT_NEAR(Vector3::Dot(first, axis), 0.0f, 1e-4f);
        EXPECT_NEAR(Vector3::Dot(second, axis), 0.0f, 1e-4f);
        EXPECT_NEAR(Vector3::Dot(first, second), 0.0f, 1e-3f);
    }
    // The vertical axis crosses with x instead: its first side lies along z.
    const Vector3 vertical = CylinderVolume({0, 0, 0}, {0, 1, 0}, 1.0f).GetFirstSide();
    EXPECT_EQ(vertical.x, 0.0f);
    EXPECT_EQ(vertical.y, 0.0f);
    EXPECT_NEAR(vertical.z, -1.0f, 1e-3f);
    const CylinderVolume zero({0, 0, 0}, {0, 0, 0}, 3.0f);
    EXPECT_EQ(zero.GetFirstSide(), Vector3(0, 0, 0));
    EXPECT_EQ(zero.GetSecondSide(), Vector3(0, 0, 0));
}

} // namespace
