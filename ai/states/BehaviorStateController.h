#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <map>
#include <memory>
#include <vector>

class BehaviorStateNode;
class IBehaviorComponent;
class NamedNodeTree;

// The behaviour states' names arranged as a tree ("A_B_C": C under B under the root A), with
// the nodes that carry a state in the two orders the controller visits them.
class StateTree {
public:
    StateTree();
    StateTree(const StateTree&) = delete;
    StateTree& operator=(const StateTree&) = delete;
    ~StateTree();

    // Splits the name at each "_". The first name inserted names the root; the first part of
    // every name is dropped whatever it is, the rest walks down, adding children at the end.
    void Insert(const StringToken& name);
    // Attaches each state to the node whose full name is its name, then orders the nodes that
    // carry one: parents first for entering, children first for leaving.
    void Attach(const std::map<StringToken, std::unique_ptr<BehaviorStateNode>>& states);

    NamedNodeTree* GetRoot() const { return m_root.get(); }
    const std::vector<NamedNodeTree*>& GetEnterOrder() const { return m_enterOrder; }
    const std::vector<NamedNodeTree*>& GetExitOrder() const { return m_exitOrder; }

private:
    std::unique_ptr<NamedNodeTree> m_root;
    std::vector<NamedNodeTree*> m_enterOrder;
    std::vector<NamedNodeTree*> m_exitOrder;
    std::vector<StringToken> m_parts;
};

// Runs the lists of the states of an animal's behaviour graph: asks the graph each frame which
// states are active and runs the exit lists of those left (children first), the enter lists
// of those entered (parents first), then the update lists of those that stay.
class BehaviorStateController {
public:
    // The behaviour component (may be null) is held; the states are owned.
    BehaviorStateController(std::map<StringToken, std::unique_ptr<BehaviorStateNode>> states,
                            std::unique_ptr<StateTree> tree, IBehaviorComponent* behavior);
    BehaviorStateController(const BehaviorStateController&) = delete;
    BehaviorStateController& operator=(const BehaviorStateController&) = delete;
    virtual ~BehaviorStateController();

    // Once per frame.
    virtual void Execute();

    const StateTree& GetTree() const { return *m_tree; }
    BehaviorStateNode* FindState(const StringToken& name) const;
    size_t GetStateCount() const { return m_states.size(); }

private:
    void MarkActiveStates(NamedNodeTree& root);

    std::map<StringToken, std::unique_ptr<BehaviorStateNode>> m_states;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    std::unique_ptr<StateTree> m_tree;
};
