/*
 * Turns a flat set of named states into a tree and drives their enter, update and exit calls once
 * per frame. Insert grows the tree name by name; Attach then links nodes to states and fills both
 * visiting orders, so a name inserted later is not visited until Attach runs again. Execute has
 * the behaviour component mark active nodes and compares those marks with the ones kept from the
 * previous frame. Nodes hold bare pointers to states that the controller's map owns.
 */
#include "ai/states/BehaviorStateController.h"

#include "ai/states/BehaviorStateNode.h"
#include "animation/component/BehaviorComponent.h"
#include "animation/component/NamedNodeTree.h"

#include <cstring>
#include <string>

StateTree::StateTree() = default;
StateTree::~StateTree() = default;

void StateTree::Insert(const StringToken& name) {
    m_parts.clear();
    const char* text = name.CStr() != nullptr ? name.CStr() : "";
    // Text without "_" gives one part and null text one empty part, so m_parts is never empty and
    // front() below is valid. "A__B" gives "A", "" and "B".
    for (const char* start = text;;) {
        const char* end = std::strchr(start, '_');
        if (end == nullptr) {
            m_parts.emplace_back(std::string(start).c_str());
            break;
        }
        m_parts.emplace_back(std::string(start, end).c_str());
        start = end + 1;
    }
    if (!m_root) {
        m_root = std::make_unique<NamedNodeTree>(nullptr, m_parts.front());
    }
    NamedNodeTree* node = m_root.get();
    for (size_t i = 1; i < m_parts.size(); ++i) {
        node = node->GetOrAddChild(m_parts[i]);
    }
}

namespace {

void AttachStates(NamedNodeTree& node,
                  const std::map<StringToken, std::unique_ptr<BehaviorStateNode>>& states) {
    const auto it = states.find(node.GetFullName());
    // Nodes that are only steps on a path get null: with "A_B_C" as the sole name, A and B carry
    // no state.
    node.userData = it != states.end() ? it->second.get() : nullptr;
    for (const auto& child : node.GetChildren()) {
        AttachStates(*child, states);
    }
}

BehaviorStateNode* StateOf(const NamedNodeTree* node) {
    return static_cast<BehaviorStateNode*>(node->userData);
}

} // namespace

void StateTree::Attach(const std::map<StringToken, std::unique_ptr<BehaviorStateNode>>& states) {
    m_enterOrder.clear();
    m_exitOrder.clear();
    if (!m_root) {
        return;
    }
    AttachStates(*m_root, states);
    CollectUserNodes(*m_root, m_enterOrder);
    CollectUserNodesPostOrder(*m_root, m_exitOrder);
}

BehaviorStateController::BehaviorStateController(
    std::map<StringToken, std::unique_ptr<BehaviorStateNode>> states,
    std::unique_ptr<StateTree> tree, IBehaviorComponent* behavior)
    : m_states(std::move(states)), m_behavior(behavior),
      m_tree(tree ? std::move(tree) : std::make_unique<StateTree>()) {}

BehaviorStateController::~BehaviorStateController() = default;

BehaviorStateNode* BehaviorStateController::FindState(const StringToken& name) const {
    const auto it = m_states.find(name);
    return it != m_states.end() ? it->second.get() : nullptr;
}

void BehaviorStateController::MarkActiveStates(NamedNodeTree& root) {
    // Only the game's own component knows the graph's states; another marks nothing.
    if (auto* component = dynamic_cast<BehaviorComponent*>(m_behavior.Get())) {
        component->MarkActiveStates(root);
    }
}

void BehaviorStateController::Execute() {
    NamedNodeTree* root = m_tree->GetRoot();
    if (root == nullptr) {
        return;
    }
    MarkActiveStates(*root);
    for (NamedNodeTree* node : m_tree->GetExitOrder()) {
        if (node->wasActive != 0 && node->active == 0) {
            StateOf(node)->OnExit();
        }
    }
    for (NamedNodeTree* node : m_tree->GetEnterOrder()) {
        if (node->active != 0 && node->wasActive == 0) {
            StateOf(node)->OnEnter();
        }
    }
    // This loop comes last because it overwrites the marks the two loops above compare. A state
    // entered this frame (active set, wasActive 0) is not updated yet; next frame it is updated if
    // marked again, or exited if not.
    for (NamedNodeTree* node : m_tree->GetEnterOrder()) {
        if (node->active != 0 && node->wasActive != 0) {
            StateOf(node)->OnUpdate();
        }
        node->wasActive = node->active;
        node->active = 0;
    }
}
