#pragma once

#include "properties/rules/ConditionListWalker.h"

#include <cstdint>
#include <functional>
#include <memory>

class ActionFactoryRegistry;
class ComparisonActionList;
class ComparisonFactoryRegistry;
class EntityHandle;
class IKRPropertyContainer;
class KRPropertyVector;
class StringToken;

// Builds one comparison-action list rule by rule from the maps that describe its comparisons
// and actions. As a condition builder it takes a walk of "ComparisonActionPairs": one group
// per rule, context A the animal's EntityHandle, context B its variable table; the walk's
// answer is the list, handed over (see BuildList).
class ComparisonActionListBuilder : public IConditionBuilder {
public:
    // Neither registry is owned; a missing one makes null entries.
    ComparisonActionListBuilder(ActionFactoryRegistry* actions,
                                ComparisonFactoryRegistry* comparisons);
    ComparisonActionListBuilder(const ComparisonActionListBuilder&) = delete;
    ComparisonActionListBuilder& operator=(const ComparisonActionListBuilder&) = delete;
    // Deletes a list that was not taken.
    ~ComparisonActionListBuilder() override;

    // Each writes "TransientEntityHandle" and "VariableTable" into the description before the
    // registry makes the object, and puts it into the current rule; one the registry cannot
    // make stays a null entry.
    virtual void AddComparison(const EntityHandle& animal, IKRPropertyContainer& description,
                               IKRPropertyContainer* variableTable);
    virtual void AddAction(const EntityHandle& animal, IKRPropertyContainer& description,
                           IKRPropertyContainer* variableTable);
    // Appends a rule and makes it the current one; the first rule exists without a call.
    virtual void NewRule(int32_t capacity);
    // The list (null when nothing was added); the builder forgets it.
    virtual std::unique_ptr<ComparisonActionList> TakeList();

    int32_t GetCurrentRule() const { return m_current; }

    void AddComparison(void* animal, KRIntrusivePointer<IKRPropertyContainer> description,
                       void* variableTable) override;
    void AddDescription(void* animal, KRIntrusivePointer<IKRPropertyContainer> description,
                        void* variableTable) override;
    void BeginGroup(int32_t groupCount) override { NewRule(groupCount); }
    void AddNamedCondition(const StringToken&) override {}
    // The list's address, handed over to the walk's caller.
    intptr_t Finish() override;

    // The list a description gives: one walk of its "ComparisonActionPairs", exclusive as its
    // "Exclusive" says; an empty list when it has none. Null only when memory runs out.
    static std::unique_ptr<ComparisonActionList> Build(ComparisonActionListBuilder& builder,
                                                       const EntityHandle& animal,
                                                       const IKRPropertyContainer& description,
                                                       IKRPropertyContainer* variableTable);

private:
    ComparisonActionList& List();

    int32_t m_current = 0;
    std::unique_ptr<ComparisonActionList> m_list;
    ActionFactoryRegistry* m_actions;
    ComparisonFactoryRegistry* m_comparisons;
};

// Calls use with each description map of the list under the key; other elements are reported
// and skipped.
void ForEachDescriptionMap(const IKRPropertyContainer& description, const StringToken& key,
                           const std::function<void(IKRPropertyContainer&)>& use);
