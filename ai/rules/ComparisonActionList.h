#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class IAction;
class IComparison;

// An ordered list of rules, each a set of comparisons and a set of actions: the smallest unit
// of data-written behaviour. Contents are fixed once built; the comparisons keep their own
// state between evaluations.
class ComparisonActionList {
public:
    struct Rule {
        Rule();
        Rule(Rule&&) noexcept;
        Rule& operator=(Rule&&) noexcept;
        ~Rule();

        // Null entries are allowed: a null comparison passes, a null action is skipped.
        std::vector<std::unique_ptr<IComparison>> comparisons;
        std::vector<std::unique_ptr<IAction>> actions;
    };

    ComparisonActionList();
    ComparisonActionList(const ComparisonActionList&) = delete;
    ComparisonActionList& operator=(const ComparisonActionList&) = delete;
    virtual ~ComparisonActionList();

    // Runs the rules once, in order. A rule runs its actions when every comparison passes;
    // an exclusive list stops after its first passing rule.
    virtual void Evaluate();
    // Restarts the countdowns and timers of the stateful comparisons only.
    virtual void Reset();
    virtual void SetExclusive(bool exclusive) { m_exclusive = exclusive; }

    // Building.
    void ReserveRules(int32_t count);
    void AppendRule();
    // Into the rule at the index (ignored when there is none). A stateful comparison is also
    // restarted by Reset.
    void AddComparison(size_t rule, std::unique_ptr<IComparison> comparison, bool stateful);
    void AddAction(size_t rule, std::unique_ptr<IAction> action);

    bool IsExclusive() const { return m_exclusive; }
    size_t GetRuleCount() const { return m_rules.size(); }
    const Rule& GetRule(size_t index) const { return m_rules[index]; }
    const std::vector<IComparison*>& GetStatefulComparisons() const { return m_stateful; }

private:
    std::vector<Rule> m_rules;
    std::vector<IComparison*> m_stateful;
    bool m_exclusive = false;
};
