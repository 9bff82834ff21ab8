/*
 * Condenses a behaviour graph into a tree of joined names. BuildNameTree and AddStructuralChildren
 * call each other down the graph, passing the prefix along, and AddNameChild merges each result
 * into its parent. Modifier generators, blenders and references add no name of their own. The
 * walking list holds the graphs on the current path and is shared by the whole recursion.
 */
#include "animation/component/StateMachineNameTree.h"

#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Nodes.h"

#include <algorithm>

namespace {

using amv::behavior::BehaviorGraph;
using amv::behavior::Blender;
using amv::behavior::ModifierGenerator;
using amv::behavior::Node;
using amv::behavior::ReferenceGenerator;
using amv::behavior::StateMachine;

void AddStructuralChildren(const Node& node, const std::string& prefix, StateMachineNameNode& out,
                           std::vector<const BehaviorGraph*>& walking) {
    std::vector<Node*> children;
    node.Children(children);
    for (const Node* child : children) {
        if (child == nullptr || !IsStructuralNode(*child)) {
            continue;
        }
        // Built apart from the parent because the child may come back without a name; AddNameChild
        // then decides what to keep.
        StateMachineNameNode fresh;
        BuildNameTree(child, prefix, fresh, walking);
        AddNameChild(out, std::move(fresh));
    }
}

} // namespace

// Also the gate of the walk: a child of any other type is skipped with everything below it.
bool IsStructuralNode(const Node& node) {
    return dynamic_cast<const StateMachine*>(&node) != nullptr ||
           dynamic_cast<const ModifierGenerator*>(&node) != nullptr ||
           dynamic_cast<const Blender*>(&node) != nullptr ||
           dynamic_cast<const ReferenceGenerator*>(&node) != nullptr;
}

// A nameless child is dropped and its children move up in order: a blender holding machines A and
// B under machine R gives R the children "R_A" and "R_B".
void AddNameChild(StateMachineNameNode& parent, StateMachineNameNode&& child) {
    if (!child.name.IsEmpty()) {
        parent.children.push_back(std::move(child));
        return;
    }
    for (StateMachineNameNode& grandchild : child.children) {
        parent.children.push_back(std::move(grandchild));
    }
}

void BuildNameTree(const Node* node, const std::string& prefix, StateMachineNameNode& out,
                   std::vector<const BehaviorGraph*>& walking) {
    if (node == nullptr) {
        return;
    }
    if (dynamic_cast<const ModifierGenerator*>(node) != nullptr ||
        dynamic_cast<const Blender*>(node) != nullptr) {
        // Same prefix and same output node, so what lies below appears as if this node were not
        // there.
        AddStructuralChildren(*node, prefix, out, walking);
        return;
    }
    const auto* reference = dynamic_cast<const ReferenceGenerator*>(node);
    if (reference == nullptr) {
        // With the prefix "Move_", a node "Idle" is named "Move_Idle" and passes "Move_Idle_" on
        // to its children.
        const std::string name = prefix + node->name;
        out.name = StringToken(name.c_str());
        AddStructuralChildren(*node, name + "_", out, walking);
        return;
    }
    const BehaviorGraph* graph = reference->GetBehavior();
    // Graph files may reference each other: a graph already on the walk adds nothing.
    if (graph == nullptr || std::find(walking.begin(), walking.end(), graph) != walking.end()) {
        return;
    }
    // Taken off again after the recursion, so only loops are cut: a graph referenced from two
    // separate branches is listed under both.
    walking.push_back(graph);
    const Node* root = graph->GetRoot();
    // The referenced graph's root machine is stepped over: its name does not appear, and only the
    // generator of one of its states is followed.
    if (const auto* machine = dynamic_cast<const StateMachine*>(root)) {
        const amv::behavior::State* state = machine->GetCurrentState();
        if (state == nullptr) {
            // Not started yet: the state it would start in.
            for (const amv::behavior::State* candidate : machine->states) {
                if (candidate != nullptr && candidate->stateId == machine->startStateId) {
                    state = candidate;
                    break;
                }
            }
        }
        // With no current state and no state matching the start id, the reference adds nothing.
        node = state != nullptr ? state->generator : nullptr;
    } else {
        node = root;
    }
    BuildNameTree(node, prefix, out, walking);
    walking.pop_back();
}

StateMachineNameTree::StateMachineNameTree(BehaviorGraph& graph) : m_graph(graph) {
    // The graph itself is on the list from the start, so a reference back to it ends there.
    std::vector<const BehaviorGraph*> walking{&graph};
    BuildNameTree(graph.GetRoot(), std::string(), m_root, walking);
}
