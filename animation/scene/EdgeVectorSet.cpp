/*
 * Collects the scene nodes that carry edge annotations and reads their points and feeler distances
 * on request. The constructor walks the scene once and fills two parallel lists, names and node
 * pointers, so one index serves both. Lookups by name become an index through IndexOf and then
 * take the same path as lookups by index. Numbers are not cached: each query reads them from the
 * scene's records.
 */
#include "animation/scene/EdgeVectorSet.h"

#include "platform/asset/SceneNodes.h"

namespace {

bool IsEdgeAnnotated(const amv::asset::Record& node) {
    return amv::asset::FindAttributeGroup(node, "EdgeVectorInfo") ||
           amv::asset::FindAttributeGroup(node, "EdgeVectorInfo2");
}

} // namespace

EdgeVectorSet::EdgeVectorSet(const amv::asset::Object* scene) {
    if (!scene) {
        return;
    }
    const std::vector<amv::asset::Record>& nodes = scene->payload.Records("nodes");
    for (const uint32_t node : amv::asset::DepthFirstNodes(nodes)) {
        if (IsEdgeAnnotated(nodes[node])) {
            // Both lists must grow together, or IndexOf would return positions that belong to
            // other nodes. The stored pointers lead into the scene's own records.
            m_names.emplace_back(nodes[node].String("name").c_str());
            m_nodes.push_back(&nodes[node]);
        }
    }
}

// The one bounds check for the set: the -1 of a failed IndexOf gives null here, which the queries
// report as false or 0.
const amv::asset::Record* EdgeVectorSet::Node(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_nodes.size()
               ? m_nodes[static_cast<size_t>(index)]
               : nullptr;
}

int32_t EdgeVectorSet::IndexOf(const StringToken& name) const {
    // When names repeat, the first node in depth-first order wins; later ones can be reached by
    // index only.
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool EdgeVectorSet::GetEdgePoints(int32_t index, std::vector<amv::anim::Vec3>& out) const {
    const amv::asset::Record* node = Node(index);
    if (!node) {
        return false;
    }
    const amv::asset::Record* group = amv::asset::FindAttributeGroup(*node, "EdgeVectorInfo");
    // The second group is tried only when the first is absent, not when the first is there but
    // empty.
    if (!group) {
        group = amv::asset::FindAttributeGroup(*node, "EdgeVectorInfo2");
    }
    if (!group || group->Records("values").empty()) {
        return false;
    }
    const std::vector<float>& numbers = group->Records("values").front().F32s("numbers");
    // Whole vectors only: 10 numbers give 2 points, and the last 2 numbers are dropped.
    const size_t points = numbers.size() / 4;
    // `out` is not cleared, so points from several nodes can be gathered in one vector.
    out.reserve(out.size() + points);
    for (size_t i = 0; i < points; ++i) {
        out.push_back({numbers[4 * i], numbers[4 * i + 1], numbers[4 * i + 2]});
    }
    return points > 0;
}

bool EdgeVectorSet::GetEdgePoints(const StringToken& name,
                                  std::vector<amv::anim::Vec3>& out) const {
    return GetEdgePoints(IndexOf(name), out);
}

bool EdgeVectorSet::GetFeelerDistance(int32_t index, float& out) const {
    const amv::asset::Record* node = Node(index);
    const amv::asset::Record* group =
        node ? amv::asset::FindAttributeGroup(*node, "FeelerDistance") : nullptr;
    if (!group || group->Records("values").empty()) {
        return false;
    }
    const std::vector<float>& numbers = group->Records("values").front().F32s("numbers");
    if (numbers.empty()) {
        return false;
    }
    out = numbers.front();
    return true;
}

bool EdgeVectorSet::GetFeelerDistance(const StringToken& name, float& out) const {
    return GetFeelerDistance(IndexOf(name), out);
}

int32_t EdgeVectorSet::Kind(int32_t index) const {
    const amv::asset::Record* node = Node(index);
    if (!node) {
        return 0;
    }
    // Tested first, so a node with both groups counts as 1, matching the group GetEdgePoints
    // reads.
    if (amv::asset::FindAttributeGroup(*node, "EdgeVectorInfo")) {
        return 1;
    }
    return amv::asset::FindAttributeGroup(*node, "EdgeVectorInfo2") ? 2 : 0;
}

int32_t EdgeVectorKind(const EdgeVectorSet& set, int32_t index) {
    return set.Kind(index);
}

bool HasEdgeVectors(const amv::asset::Object* scene) {
    if (!scene) {
        return false;
    }
    // Order does not matter for a yes or no, so the records are scanned as stored, stopping at the
    // first hit.
    for (const amv::asset::Record& node : scene->payload.Records("nodes")) {
        if (IsEdgeAnnotated(node)) {
            return true;
        }
    }
    return false;
}
