/*
 * Runs the comparison-action lists of one state, passing each call to the parent state first, so
 * that a chain of parents runs from the outermost inwards. Lists are restarted only on entering;
 * updating and leaving just evaluate them.
 */
#include "ai/states/BehaviorStateNode.h"

#include "ai/rules/ComparisonActionList.h"

namespace {

void EvaluateAll(const StateListItems& items) {
    for (const auto& item : items) {
        item->Evaluate();
    }
}

void ResetAll(const StateListItems& items) {
    for (const auto& item : items) {
        item->Reset();
    }
}

} // namespace

StateListItem::StateListItem(std::unique_ptr<ComparisonActionList> list)
    : m_list(std::move(list)) {}

StateListItem::~StateListItem() = default;

void StateListItem::Evaluate() {
    if (m_list) {
        m_list->Evaluate();
    }
}

void StateListItem::Reset() {
    if (m_list) {
        m_list->Reset();
    }
}

BehaviorStateNode::BehaviorStateNode(const StringToken& name,
                                     std::unique_ptr<BehaviorStateNode> parent,
                                     StateListItems enter, StateListItems update,
                                     StateListItems exit)
    : m_name(name), m_parent(std::move(parent)), m_enter(std::move(enter)),
      m_update(std::move(update)), m_exit(std::move(exit)) {}

BehaviorStateNode::~BehaviorStateNode() = default;

void BehaviorStateNode::OnEnter() {
    if (m_parent) {
        m_parent->OnEnter();
    }
    ResetAll(m_enter);
    ResetAll(m_update);
    ResetAll(m_exit);
    EvaluateAll(m_enter);
}

void BehaviorStateNode::OnUpdate() {
    if (m_parent) {
        m_parent->OnUpdate();
    }
    EvaluateAll(m_update);
}

// The parent's lists run first here too, although the controller exits tree children before tree
// parents. The two are different relations: m_parent comes from the description's
// "ParentController", the tree from the "_" in the names.
void BehaviorStateNode::OnExit() {
    if (m_parent) {
        m_parent->OnExit();
    }
    EvaluateAll(m_exit);
}
