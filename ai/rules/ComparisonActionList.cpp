/*
 * Runs data-written rules: each rule's comparisons gate its actions, and an exclusive list ends at
 * its first passing rule. A builder appends rules, then fills them by index. The rules own their
 * comparisons and actions, while a second list of plain pointers lets Reset reach the stateful
 * comparisons directly.
 */
#include "ai/rules/ComparisonActionList.h"

#include "properties/rules/IAction.h"
#include "properties/rules/IComparison.h"

ComparisonActionList::Rule::Rule() = default;
ComparisonActionList::Rule::Rule(Rule&&) noexcept = default;
ComparisonActionList::Rule& ComparisonActionList::Rule::operator=(Rule&&) noexcept = default;
ComparisonActionList::Rule::~Rule() = default;

ComparisonActionList::ComparisonActionList() = default;
ComparisonActionList::~ComparisonActionList() = default;

void ComparisonActionList::Evaluate() {
    for (const Rule& rule : m_rules) {
        // A rule with nothing in it says nothing: every list read from data opens with one,
        // and letting it pass would end every exclusive list before its first real rule.
        if (rule.actions.empty() && (rule.comparisons.empty() || !m_exclusive)) {
            continue;
        }
        // Starting from true lets a rule with actions but no comparisons pass every time, so in an
        // exclusive list it serves as the final "else".
        bool passed = true;
        for (const auto& comparison : rule.comparisons) {
            if (comparison && !comparison->Evaluate()) {
                passed = false;
                break;
            }
        }
        if (!passed) {
            continue;
        }
        for (const auto& action : rule.actions) {
            if (action) {
                action->Execute();
            }
        }
        // Also reached by a passing rule without actions: in an exclusive list, comparisons alone
        // can block the rules after them.
        if (m_exclusive) {
            return;
        }
    }
}

void ComparisonActionList::Reset() {
    for (IComparison* comparison : m_stateful) {
        comparison->Reset();
    }
}

void ComparisonActionList::ReserveRules(int32_t count) {
    if (count > 0) {
        m_rules.reserve(static_cast<size_t>(count));
    }
}

void ComparisonActionList::AppendRule() {
    m_rules.emplace_back();
}

void ComparisonActionList::AddComparison(size_t rule, std::unique_ptr<IComparison> comparison,
                                         bool stateful) {
    // Leaving before the pointer is recorded matters: the refused comparison is destroyed on
    // return, and Reset would otherwise call through a dangling pointer.
    if (rule >= m_rules.size()) {
        return;
    }
    if (stateful && comparison) {
        // Must come before the move below, which empties the pointer.
        m_stateful.push_back(comparison.get());
    }
    m_rules[rule].comparisons.push_back(std::move(comparison));
}

void ComparisonActionList::AddAction(size_t rule, std::unique_ptr<IAction> action) {
    if (rule < m_rules.size()) {
        m_rules[rule].actions.push_back(std::move(action));
    }
}
