#pragma once

#include "animation/nodes/NodeMath.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace amv::physics {
class World;
}

// A tree of names in which every node knows its full path name: the names from the root
// down joined by "_" (a separator only after a non-empty part).
class NamedNodeTree {
public:
    NamedNodeTree(NamedNodeTree* parent, const StringToken& name);
    NamedNodeTree(const NamedNodeTree&) = delete;
    NamedNodeTree& operator=(const NamedNodeTree&) = delete;

    // The child of that very token, else a new one appended.
    NamedNodeTree* GetOrAddChild(const StringToken& name);
    // The first child whose name text equals the text exactly; a nameless child matches a
    // null or empty text.
    NamedNodeTree* FindChild(const char* text) const;
    void DeleteChildren();
    // Nodes from this one up to the root, this one included.
    int32_t Depth() const;

    const StringToken& GetName() const { return m_name; }
    const StringToken& GetFullName() const { return m_fullName; }
    NamedNodeTree* GetParent() const { return m_parent; }
    const std::vector<std::unique_ptr<NamedNodeTree>>& GetChildren() const { return m_children; }

    void* userData = nullptr;
    uint8_t active = 0;
    uint8_t wasActive = 0;

private:
    StringToken m_name;
    NamedNodeTree* m_parent;
    std::vector<std::unique_ptr<NamedNodeTree>> m_children;
    StringToken m_fullName;
};

// The nodes with user data, parents before their children.
void CollectUserNodes(NamedNodeTree& node, std::vector<NamedNodeTree*>& out);
// The same, children before their parents.
void CollectUserNodesPostOrder(NamedNodeTree& node, std::vector<NamedNodeTree*>& out);

// Collision layer of the water surfaces ("WaterSurface").
inline constexpr uint32_t kWaterSurfaceLayer = 23;

// Finds the water surface above a point with a ray up through the physics world.
class WaterSurfaceProbe {
public:
    // Asked for the world at each use: the setting's world comes and goes while its user
    // lives. Without one nothing is found.
    using WorldSource = std::function<amv::physics::World*()>;
    explicit WaterSurfaceProbe(WorldSource source) : m_source(std::move(source)) {}
    explicit WaterSurfaceProbe(amv::physics::World* world) : m_world(world) {}

    // The surface up to 10 units above the start: its point and the depth of the start below
    // it; without water within reach, the start and a depth of 10. False without a hit.
    bool FindWaterSurface(AnimVec3& surface, const AnimVec3& start, float& depth) const;

private:
    WorldSource m_source;
    amv::physics::World* m_world = nullptr;
};
