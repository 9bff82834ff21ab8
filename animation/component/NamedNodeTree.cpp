/*
 * Keeps a tree of names whose joined path is fixed when a node is made, and looks for water above
 * a point with a ray. Each parent owns its children while a child only points back, so a node must
 * not outlive its parent. The two collectors walk that tree and append to the caller's list
 * without clearing it. The water probe shares nothing with the tree.
 */
#include "animation/component/NamedNodeTree.h"

#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/World.h"

#include <cstring>
#include <string>

namespace {

// Stands in for a null text, which neither std::string nor strcmp accepts.
const char* TextOrEmpty(const StringToken& token) {
    return token.CStr() != nullptr ? token.CStr() : "";
}

} // namespace

NamedNodeTree::NamedNodeTree(NamedNodeTree* parent, const StringToken& name)
    : m_name(name), m_parent(parent) {
    // The parent's path is already joined, so one step is enough: "a_b" and "c" give "a_b_c",
    // while an empty own name leaves "a_b" without a trailing separator.
    std::string full = parent != nullptr ? TextOrEmpty(parent->m_fullName) : "";
    const char* own = TextOrEmpty(name);
    if (!full.empty() && own[0] != '\0') {
        full += '_';
    }
    full += own;
    m_fullName = StringToken(full.c_str());
}

NamedNodeTree* NamedNodeTree::GetOrAddChild(const StringToken& name) {
    for (const auto& child : m_children) {
        if (child->m_name == name) {
            return child.get();
        }
    }
    // Children are held by pointer, so nodes handed out earlier keep their address when the vector
    // grows.
    m_children.push_back(std::make_unique<NamedNodeTree>(this, name));
    return m_children.back().get();
}

NamedNodeTree* NamedNodeTree::FindChild(const char* text) const {
    const char* wanted = text != nullptr ? text : "";
    for (const auto& child : m_children) {
        if (std::strcmp(TextOrEmpty(child->m_name), wanted) == 0) {
            return child.get();
        }
    }
    return nullptr;
}

void NamedNodeTree::DeleteChildren() {
    // Destroys the whole subtrees, so node pointers into them dangle afterwards; userData is a
    // plain pointer and is not freed.
    m_children.clear();
}

int32_t NamedNodeTree::Depth() const {
    int32_t depth = 0;
    for (const NamedNodeTree* node = this; node != nullptr; node = node->m_parent) {
        ++depth;
    }
    return depth;
}

void CollectUserNodes(NamedNodeTree& node, std::vector<NamedNodeTree*>& out) {
    if (node.userData != nullptr) {
        out.push_back(&node);
    }
    for (const auto& child : node.GetChildren()) {
        CollectUserNodes(*child, out);
    }
}

void CollectUserNodesPostOrder(NamedNodeTree& node, std::vector<NamedNodeTree*>& out) {
    for (const auto& child : node.GetChildren()) {
        CollectUserNodesPostOrder(*child, out);
    }
    if (node.userData != nullptr) {
        out.push_back(&node);
    }
}

bool WaterSurfaceProbe::FindWaterSurface(AnimVec3& surface, const AnimVec3& start,
                                         float& depth) const {
    // The outputs are set before the first early return, so they are valid on failure too.
    surface = start;
    depth = 10.0f;
    // A source that returns null does not fall back to m_world.
    amv::physics::World* world = m_source ? m_source() : m_world;
    if (world == nullptr) {
        return false;
    }
    amv::physics::RayInput ray;
    ray.from = {start.x, start.y, start.z};
    ray.to = {start.x, start.y + 10.0f, start.z};
    ray.filterInfo = amv::physics::LayerOf(kWaterSurfaceLayer);
    amv::physics::RayHit hit;
    if (!world->CastRay(ray, hit)) {
        return false;
    }
    // The ray is 10 units long, so a hit at fraction 0.25 means a depth of 2.5.
    depth = hit.fraction * 10.0f;
    surface = {hit.position.x, hit.position.y, hit.position.z};
    return true;
}
