/*
 * Puts the flat, parent-indexed node list of a scene into tree order and looks up nodes and
 * attributes by name. Name lookup walks the order DepthFirstNodes returns, while the attribute
 * functions scan a single node. Returned indices and pointers refer to the caller's records and
 * hold only while those stay unchanged.
 */
#include "platform/asset/SceneNodes.h"

namespace amv::asset {

std::vector<uint32_t> DepthFirstNodes(const std::vector<Record>& nodes) {
    // Parents come before their children (the reader checks it), so one stack walk suffices.
    std::vector<std::vector<uint32_t>> children(nodes.size());
    std::vector<uint32_t> roots;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const int32_t parent = nodes[i].I32("parent");
        // Any parent that is not an earlier node makes this node a root, so no cycle can form and
        // each node is listed once.
        if (parent >= 0 && static_cast<size_t>(parent) < i) {
            children[static_cast<size_t>(parent)].push_back(static_cast<uint32_t>(i));
        } else {
            roots.push_back(static_cast<uint32_t>(i));
        }
    }
    std::vector<uint32_t> order;
    order.reserve(nodes.size());
    // Pushed in reverse because the stack pops from its end. Parents -1, 0, 0, 1 give the order 0,
    // 1, 3, 2.
    std::vector<uint32_t> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        order.push_back(node);
        stack.insert(stack.end(), children[node].rbegin(), children[node].rend());
    }
    return order;
}

int32_t FindNodeByName(const std::vector<Record>& nodes, std::string_view name) {
    for (const uint32_t node : DepthFirstNodes(nodes)) {
        if (nodes[node].String("name") == name) {
            return static_cast<int32_t>(node);
        }
    }
    return -1;
}

const Record* FindAttributeGroup(const Record& node, std::string_view group) {
    for (const Record& candidate : node.Records("attributes")) {
        if (candidate.String("group") == group) {
            return &candidate;
        }
    }
    return nullptr;
}

bool FindNodeFloat(const Record& node, std::string_view name, float& out) {
    for (const Record& group : node.Records("attributes")) {
        for (const Record& attribute : group.Records("values")) {
            // front() needs a non-empty array, so a match without numbers is passed over.
            if (attribute.String("name") == name && !attribute.F32s("numbers").empty()) {
                out = attribute.F32s("numbers").front();
                return true;
            }
        }
    }
    return false;
}

} // namespace amv::asset
