/*
 * Builds a ComparisonActionList from a property description. Build hands the builder to a
 * ConditionListWalker along with the description's pairs; the callbacks taking untyped pointers
 * unpack their arguments and pass them to the typed methods, which create comparisons and actions
 * through the registries and add them to the current rule. Finish gives the list up as an integer,
 * which Build turns back into an owned pointer. ForEachDescriptionMap stands apart and visits the
 * maps held in a description's list.
 */
#include "ai/rules/ComparisonActionListBuilder.h"

#include "ai/rules/ComparisonActionList.h"
#include "core/refs/EntityHandle.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"

#include <new>

namespace {

const StringToken kBuilderComparisonType("ComparisonType");
const StringToken kBuilderPairs("ComparisonActionPairs");
const StringToken kBuilderExclusive("Exclusive");
// The kinds that count down or time something and start over on Reset.
constexpr int32_t kRandomCountDownComparison = 22;
constexpr int32_t kTimeSinceReachableComparison = 61;

} // namespace

ComparisonActionListBuilder::ComparisonActionListBuilder(ActionFactoryRegistry* actions,
                                                         ComparisonFactoryRegistry* comparisons)
    : m_actions(actions), m_comparisons(comparisons) {}

ComparisonActionListBuilder::~ComparisonActionListBuilder() = default;

ComparisonActionList& ComparisonActionListBuilder::List() {
    // The list is made on first use, with one rule already in it, so comparisons and actions can
    // be added before any NewRule call.
    if (!m_list) {
        m_list = std::make_unique<ComparisonActionList>();
        m_list->AppendRule();
        // A builder used before starts its next list at the first rule too.
        m_current = 0;
    }
    return *m_list;
}

void ComparisonActionListBuilder::AddComparison(const EntityHandle& animal,
                                                IKRPropertyContainer& description,
                                                IKRPropertyContainer* variableTable) {
    // Written before Create, so that the factory already finds it in the description it is given.
    rule_description::WriteOwner(description, animal, variableTable);
    // With no registry this stays null and is still added: Evaluate lets a null comparison pass.
    std::unique_ptr<IComparison> comparison =
        m_comparisons != nullptr ? m_comparisons->Create(description) : nullptr;
    ComparisonActionList& list = List();
    const int32_t kind = rule_description::ReadInt(description, kBuilderComparisonType, 0);
    // Decided from the description's type number; kinds other than 22 and 61 are left alone by
    // Reset.
    const bool stateful =
        kind == kRandomCountDownComparison || kind == kTimeSinceReachableComparison;
    list.AddComparison(static_cast<size_t>(m_current), std::move(comparison), stateful);
}

void ComparisonActionListBuilder::AddAction(const EntityHandle& animal,
                                            IKRPropertyContainer& description,
                                            IKRPropertyContainer* variableTable) {
    ComparisonActionList& list = List();
    rule_description::WriteOwner(description, animal, variableTable);
    std::unique_ptr<IAction> action =
        m_actions != nullptr ? m_actions->Create(description) : nullptr;
    // A null action is added too. Evaluate skips it, but it keeps the rule from counting as one
    // without actions.
    list.AddAction(static_cast<size_t>(m_current), std::move(action));
}

void ComparisonActionListBuilder::NewRule(int32_t capacity) {
    ComparisonActionList& list = List();
    list.ReserveRules(capacity);
    list.AppendRule();
    // On a fresh builder List has already made rule 0, so the first call appends rule 1 and makes
    // it current. Rule 0 then stays empty, the case Evaluate passes over.
    m_current = static_cast<int32_t>(list.GetRuleCount()) - 1;
}

// Leaves the builder without a list, so the next addition starts a new one at rule 0. Null when
// nothing was added since the last take.
std::unique_ptr<ComparisonActionList> ComparisonActionListBuilder::TakeList() {
    return std::move(m_list);
}

void ComparisonActionListBuilder::AddComparison(
    void* animal, KRIntrusivePointer<IKRPropertyContainer> description, void* variableTable) {
    if (description) {
        const EntityHandle none;
        // The untyped pointers must really be an EntityHandle and an IKRPropertyContainer, as
        // nothing here can check them. A null animal becomes an empty handle.
        AddComparison(animal != nullptr ? *static_cast<const EntityHandle*>(animal) : none,
                      *description, static_cast<IKRPropertyContainer*>(variableTable));
    }
}

// The action counterpart of the untyped AddComparison, under the same demands on its pointers.
void ComparisonActionListBuilder::AddDescription(
    void* animal, KRIntrusivePointer<IKRPropertyContainer> description, void* variableTable) {
    if (description) {
        const EntityHandle none;
        AddAction(animal != nullptr ? *static_cast<const EntityHandle*>(animal) : none,
                  *description, static_cast<IKRPropertyContainer*>(variableTable));
    }
}

intptr_t ComparisonActionListBuilder::Finish() {
    // Ownership leaves with the integer: whoever receives it must wrap it in an owner again or the
    // list leaks. It is zero when there is no list.
    return reinterpret_cast<intptr_t>(TakeList().release());
}

std::unique_ptr<ComparisonActionList>
ComparisonActionListBuilder::Build(ComparisonActionListBuilder& builder, const EntityHandle& animal,
                                   const IKRPropertyContainer& description,
                                   IKRPropertyContainer* variableTable) {
    // A list left over from direct use is not this walk's.
    builder.TakeList();
    // A local copy, because the walk takes a pointer to a non-const handle; it stays alive until
    // the walk returns.
    EntityHandle owner = animal;
    const intptr_t built = ConditionListWalker().Walk(
        builder, &owner, rule_description::ReadVector(description, kBuilderPairs), variableTable);
    // Takes back the ownership that Finish released.
    std::unique_ptr<ComparisonActionList> list(reinterpret_cast<ComparisonActionList*>(built));
    // A walk that yields no list gives an empty one instead, so callers see null only if this
    // allocation fails.
    if (!list) {
        list.reset(new (std::nothrow) ComparisonActionList());
    }
    if (list) {
        // Set once the rules are in place, which is soon enough because only Evaluate acts on it.
        list->SetExclusive(rule_description::ReadBool(description, kBuilderExclusive, false));
    }
    return list;
}

void ForEachDescriptionMap(const IKRPropertyContainer& description, const StringToken& key,
                           const std::function<void(IKRPropertyContainer&)>& use) {
    // This reference keeps the vector alive through the loop, even if a callback changes the
    // description it came from.
    KRIntrusivePointer<KRPropertyVector> list = rule_description::ReadVector(description, key);
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        IKRPropertyContainer* map = rule_description::HeldMap(list->HolderAt(i));
        if (map == nullptr) {
            ReportPropertyError("An element of \"%s\" is not a description map; it is skipped",
                                key.CStr());
            // One bad element is reported and passed over, and the maps after it are still
            // visited.
            continue;
        }
        // Held while used: the use may write into it.
        const KRIntrusivePointer<IKRPropertyContainer> held(map);
        use(*map);
    }
}
