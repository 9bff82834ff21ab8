#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class BehaviorStateController;
class BehaviorStateNode;
class ComparisonActionListBuilder;
class EntityHandle;
class IKRPropertyContainer;
class IResourceRequester;
class StateListItem;

// Finds the shared description a sub-controller's "ParentController" names.
class IParentDescriptionLookup {
public:
    virtual ~IParentDescriptionLookup() = default;
    // Null when there is none.
    virtual IKRPropertyContainer* Find(const UnicodeStringToken& name) = 0;
};

// Parent descriptions are files, loaded on first use and kept per name for the lookup's life;
// a missing one is reported once.
class ResourceParentDescriptionLookup final : public IParentDescriptionLookup {
public:
    // The requester (not owned) may be null: then there are no parents.
    explicit ResourceParentDescriptionLookup(IResourceRequester* resources);
    ~ResourceParentDescriptionLookup() override;
    IKRPropertyContainer* Find(const UnicodeStringToken& name) override;

private:
    IResourceRequester* m_resources;
    std::map<UnicodeStringToken, KRIntrusivePointer<IKRPropertyContainer>> m_loaded;
};

// Makes the list items of behaviour states from list descriptions.
class StateListFactory {
public:
    explicit StateListFactory(std::unique_ptr<ComparisonActionListBuilder> builder);
    StateListFactory(const StateListFactory&) = delete;
    StateListFactory& operator=(const StateListFactory&) = delete;
    virtual ~StateListFactory();

    // Builds "ComparisonActionPairs" for the "TransientEntityHandle" and "VariableTable"
    // written into the description, exclusive as "Exclusive" says. Never null but when memory
    // runs out.
    virtual std::unique_ptr<StateListItem> Create(IKRPropertyContainer& description);

private:
    std::unique_ptr<ComparisonActionListBuilder> m_builder;
};

// Makes one behaviour state from a sub-controller description, with its parent state.
class SubControllerFactory {
public:
    // Chains of parents longer than this are cut.
    static constexpr size_t kMaxParentDepth = 16;

    // Neither is owned; a null lookup gives no parents.
    SubControllerFactory(IParentDescriptionLookup* parents, StateListFactory* lists);
    SubControllerFactory(const SubControllerFactory&) = delete;
    SubControllerFactory& operator=(const SubControllerFactory&) = delete;
    virtual ~SubControllerFactory();

    virtual std::unique_ptr<BehaviorStateNode> Create(const EntityHandle& animal,
                                                      IKRPropertyContainer& description,
                                                      IKRPropertyContainer* variableTable);
    // The state of the description "ParentController" names, or null.
    virtual std::unique_ptr<BehaviorStateNode> CreateParent(const EntityHandle& animal,
                                                            IKRPropertyContainer& description,
                                                            IKRPropertyContainer* variableTable);

private:
    // A cut chain, or else a missing file.
    void ReportOnce(const UnicodeStringToken& name, bool cut);

    IParentDescriptionLookup* m_parents;
    StateListFactory* m_lists;
    // The parents being built, outermost first, for cutting cycles.
    std::vector<UnicodeStringToken> m_chain;
    std::set<UnicodeStringToken> m_reported;
};

// Makes an animal's behaviour-state controller from its description's "SubControllers".
class BehaviorStateControllerFactory {
public:
    // Not owned.
    explicit BehaviorStateControllerFactory(SubControllerFactory* states) : m_states(states) {}
    BehaviorStateControllerFactory(const BehaviorStateControllerFactory&) = delete;
    BehaviorStateControllerFactory& operator=(const BehaviorStateControllerFactory&) = delete;
    virtual ~BehaviorStateControllerFactory() = default;

    // Takes a reference to the animal's "BehaviorComponent". Null only when memory runs out.
    virtual std::unique_ptr<BehaviorStateController> Create(const EntityHandle& animal,
                                                            IKRPropertyContainer& description,
                                                            IKRPropertyContainer* variableTable);

private:
    SubControllerFactory* m_states;
};
