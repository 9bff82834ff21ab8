#pragma once

#include "core/strings/StringToken.h"
#include "properties/rules/IAction.h"
#include "properties/rules/IComparison.h"
#include "properties/rules/IPredicate.h"

#include <cstdint>
#include <map>
#include <memory>

// The three registries of data-built rule objects. Each owns its factories; kinds that live in
// higher layers (those that use the message bus) register their factories from there, so the
// registries know nothing but the interfaces. Filled once at start-up, main thread only.

// Predicates by the name under "PredicateType".
class PredicateRegistry {
public:
    PredicateRegistry() = default;
    PredicateRegistry(const PredicateRegistry&) = delete;
    PredicateRegistry& operator=(const PredicateRegistry&) = delete;
    virtual ~PredicateRegistry() = default;

    // out gets none for a missing or unknown "PredicateType".
    virtual void Create(KRIntrusivePointer<IPredicate>& out, IKRPropertyContainer& description);
    // A name registered again takes the new factory; the earlier one goes.
    void Register(const StringToken& name, std::unique_ptr<IPredicateFactory> factory);
    size_t GetFactoryCount() const { return m_factories.size(); }

private:
    std::map<StringToken, std::unique_ptr<IPredicateFactory>> m_factories;
};

// Comparisons by the id under "ComparisonType" (KRComparisonFactoryTypes).
class ComparisonFactoryRegistry {
public:
    ComparisonFactoryRegistry() = default;
    ComparisonFactoryRegistry(const ComparisonFactoryRegistry&) = delete;
    ComparisonFactoryRegistry& operator=(const ComparisonFactoryRegistry&) = delete;
    virtual ~ComparisonFactoryRegistry() = default;

    // Null, with a report, when "ComparisonType" is missing or has no factory.
    virtual std::unique_ptr<IComparison> Create(IKRPropertyContainer& description);
    // An id registered again deletes the earlier factory.
    void Register(int32_t id, std::unique_ptr<IComparisonFactory> factory);
    bool HasFactory(int32_t id) const { return m_factories.count(id) != 0; }
    size_t GetFactoryCount() const { return m_factories.size(); }

private:
    std::map<int32_t, std::unique_ptr<IComparisonFactory>> m_factories;
};

// Actions by the id under "ActionType" (KRActionFactoryTypes).
class ActionFactoryRegistry {
public:
    ActionFactoryRegistry() = default;
    ActionFactoryRegistry(const ActionFactoryRegistry&) = delete;
    ActionFactoryRegistry& operator=(const ActionFactoryRegistry&) = delete;
    virtual ~ActionFactoryRegistry() = default;

    // Null, with a report, when "ActionType" is missing or has no factory.
    virtual std::unique_ptr<IAction> Create(IKRPropertyContainer& description);
    void Register(int32_t id, std::unique_ptr<IActionFactory> factory);
    bool HasFactory(int32_t id) const { return m_factories.count(id) != 0; }
    size_t GetFactoryCount() const { return m_factories.size(); }

private:
    std::map<int32_t, std::unique_ptr<IActionFactory>> m_factories;
};
