#pragma once

#include "animation/component/BehaviorComponentServices.h"
#include "core/strings/StringToken.h"

#include <string>
#include <vector>

namespace amv::behavior {
class BehaviorGraph;
class Node;
} // namespace amv::behavior

// One state machine of a graph: its name is the names of the state machines from the graph's
// root down to it, joined by "_".
struct StateMachineNameNode {
    StringToken name;
    std::vector<StateMachineNameNode> children;
};

// The graph's state machines by their joined names, built once from the graph as it stands
// (a referenced graph is read through its current state) and kept.
class StateMachineNameTree final : public IStatePathList {
public:
    explicit StateMachineNameTree(amv::behavior::BehaviorGraph& graph);

    const StateMachineNameNode* GetRoot() const override { return &m_root; }
    amv::behavior::BehaviorGraph& GetGraph() const { return m_graph; }

private:
    amv::behavior::BehaviorGraph& m_graph;
    StateMachineNameNode m_root;
};

// The nodes that shape the name tree: state machines, modifier generators, blenders and
// references to other graphs.
bool IsStructuralNode(const amv::behavior::Node& node);
// Fills out from the node. Graphs already being walked (references that lead back) add
// nothing; walking is the list of them.
void BuildNameTree(const amv::behavior::Node* node, const std::string& prefix,
                   StateMachineNameNode& out,
                   std::vector<const amv::behavior::BehaviorGraph*>& walking);
// A named child is appended; a nameless one hands its own children up in its place.
void AddNameChild(StateMachineNameNode& parent, StateMachineNameNode&& child);
