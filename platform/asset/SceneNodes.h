#pragma once

#include "platform/asset/AssetFile.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace amv::asset {

// The node records of a scene object in depth-first order: each parentless node in file
// order, followed by the nodes below it, children in file order.
std::vector<uint32_t> DepthFirstNodes(const std::vector<Record>& nodes);

// The first node of the name in depth-first order, or -1.
int32_t FindNodeByName(const std::vector<Record>& nodes, std::string_view name);

// The node's attribute group of the name, or null.
const Record* FindAttributeGroup(const Record& node, std::string_view group);

// The first number of the node's first attribute of the name (in any group) that holds a
// number; false, `out` untouched, when there is none.
bool FindNodeFloat(const Record& node, std::string_view name, float& out);

} // namespace amv::asset
