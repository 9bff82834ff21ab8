#pragma once

#include "core/strings/StringToken.h"

#include <memory>
#include <vector>

class ComparisonActionList;

// One comparison-action list of a behaviour state.
class StateListItem {
public:
    explicit StateListItem(std::unique_ptr<ComparisonActionList> list);
    StateListItem(const StateListItem&) = delete;
    StateListItem& operator=(const StateListItem&) = delete;
    virtual ~StateListItem();

    virtual void Evaluate();
    virtual void Reset();
    virtual void Idle() {}

    ComparisonActionList* GetList() const { return m_list.get(); }

private:
    std::unique_ptr<ComparisonActionList> m_list;
};

using StateListItems = std::vector<std::unique_ptr<StateListItem>>;

// The lists that run while one state of the animal's behaviour graph is entered, stays
// active and is left; a shared parent description's lists run before its own.
class BehaviorStateNode {
public:
    BehaviorStateNode(const StringToken& name, std::unique_ptr<BehaviorStateNode> parent,
                      StateListItems enter, StateListItems update, StateListItems exit);
    BehaviorStateNode(const BehaviorStateNode&) = delete;
    BehaviorStateNode& operator=(const BehaviorStateNode&) = delete;
    virtual ~BehaviorStateNode();

    // The parent's first; then every list of all three restarts before the enter lists run,
    // so a state entered again counts down afresh.
    virtual void OnEnter();
    virtual void OnUpdate();
    virtual void OnExit();
    virtual const StringToken& GetName() const { return m_name; }

    BehaviorStateNode* GetParent() const { return m_parent.get(); }
    const StateListItems& GetEnterLists() const { return m_enter; }
    const StateListItems& GetUpdateLists() const { return m_update; }
    const StateListItems& GetExitLists() const { return m_exit; }

private:
    StringToken m_name;
    std::unique_ptr<BehaviorStateNode> m_parent;
    StateListItems m_enter;
    StateListItems m_update;
    StateListItems m_exit;
};
