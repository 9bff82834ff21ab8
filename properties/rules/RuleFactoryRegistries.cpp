/*
 * Turns property descriptions into rule objects: each Create reads the kind from the description,
 * looks it up in the registry's own map and hands the same description on to the factory found.
 * Predicates are keyed by name, and an unknown one ends silently with an empty out; comparisons
 * and actions are keyed by number and report a kind without a factory before giving null. Register
 * has to run before the matching Create, as a lookup adds nothing.
 */
#include "properties/rules/RuleFactoryRegistries.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"

void PredicateRegistry::Create(KRIntrusivePointer<IPredicate>& out,
                               IKRPropertyContainer& description) {
    static const StringToken typeKey("PredicateType");
    // Cleared before the lookup, so a caller that reuses a pointer doesn't keep its earlier
    // predicate when the name is unknown.
    out.Reset();
    const StringToken name = rule_description::ReadToken(description, typeKey, StringToken());
    auto found = m_factories.find(name);
    if (found == m_factories.end()) {
        return;
    }
    found->second->Create(out, description);
}

void PredicateRegistry::Register(const StringToken& name,
                                 std::unique_ptr<IPredicateFactory> factory) {
    m_factories[name] = std::move(factory);
}

std::unique_ptr<IComparison> ComparisonFactoryRegistry::Create(IKRPropertyContainer& description) {
    static const StringToken typeKey("ComparisonType");
    if (!rule_description::Require(description, typeKey, "Comparison")) {
        return nullptr;
    }
    // The key has passed Require by now; -1 is only the fallback handed to ReadInt, and with no
    // factory under -1 it ends in the report below.
    const int32_t id = rule_description::ReadInt(description, typeKey, -1);
    auto found = m_factories.find(id);
    if (found == m_factories.end()) {
        ReportPropertyError("Comparison type %d has no factory", id);
        return nullptr;
    }
    return found->second->Create(description);
}

void ComparisonFactoryRegistry::Register(int32_t id, std::unique_ptr<IComparisonFactory> factory) {
    m_factories[id] = std::move(factory);
}

std::unique_ptr<IAction> ActionFactoryRegistry::Create(IKRPropertyContainer& description) {
    static const StringToken typeKey("ActionType");
    if (!rule_description::Require(description, typeKey, "Action")) {
        return nullptr;
    }
    const int32_t id = rule_description::ReadInt(description, typeKey, -1);
    auto found = m_factories.find(id);
    if (found == m_factories.end()) {
        ReportPropertyError("Action type %d has no factory", id);
        return nullptr;
    }
    return found->second->Create(description);
}

void ActionFactoryRegistry::Register(int32_t id, std::unique_ptr<IActionFactory> factory) {
    // Assignment destroys an earlier factory held under the same id.
    m_factories[id] = std::move(factory);
}
