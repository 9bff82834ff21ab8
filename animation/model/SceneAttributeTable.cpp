/*
 * Turns a scene's node list into look-ups by node name. One walk over the nodes sorts those with
 * physics attributes into collectors, where a map gives each name's position in the collector's
 * record vector; query ids and climbing radii also go into value maps. A second, separate walk
 * composes parent transforms into world matrices and keeps those of the locators. Attribute
 * records point into the scene, while the matrices are copies. Everything is filled in the
 * constructors and only read afterwards.
 */
#include "animation/model/SceneAttributeTable.h"

#include "physics/scene/PhysicsUtilities.h"
#include "platform/asset/SceneNodes.h"

namespace {

const std::vector<amv::asset::Record>* SceneNodeList(const amv::asset::Object* scene) {
    if (scene == nullptr || scene->payload.Find("nodes") == nullptr) {
        return nullptr;
    }
    return &scene->payload.Records("nodes");
}

} // namespace

SceneAttributeTable::SceneAttributeTable(const amv::asset::Object* scene) {
    const std::vector<amv::asset::Record>* nodes = SceneNodeList(scene);
    if (nodes == nullptr) {
        return;
    }
    for (uint32_t index : amv::asset::DepthFirstNodes(*nodes)) {
        Visit((*nodes)[index]);
    }
}

void SceneAttributeTable::Visit(const amv::asset::Record& node) {
    const StringToken name(node.String("name").c_str());
    int32_t number = 0;
    // An id of 0 counts as no trigger, so a scene with only zero ids leaves HasTriggers false.
    if (GetHkxIntAttribute(&node, "hkTriggerId", number) && number != 0) {
        Add(kTrigger, name, node, number);
    }
    // Here 0 is a valid id and is kept. The record's value word is 0 whatever the id; the number
    // itself goes into m_queryIds.
    if (GetHkxIntAttribute(&node, "hkQueryId", number)) {
        Add(kQuery, name, node, 0);
        m_queryIds.Set(name, number);
    }
    if (GetHkxIntAttribute(&node, "hkSurfaceType", number) && number != 0) {
        Add(kSurfaceType, name, node, number);
    }
    if (GetHkxIntAttribute(&node, "hkSurfaceSound", number) && number != 0) {
        Add(kSurfaceSound, name, node, number);
    }
    float radius = 0.0f;
    if (GetHkxFloatAttribute(&node, "hkClimbingRadius", radius)) {
        Add(kClimbingRadius, name, node, 0);
        m_climbingRadii.Set(name, radius);
    }
    bool slide = false;
    if (GetHkxBoolAttribute(&node, "hkSlide", slide) && slide) {
        Add(kSlide, name, node, 1);
    }
}

void SceneAttributeTable::Add(Collector collector, const StringToken& name,
                              const amv::asset::Record& node, int32_t value) {
    Collected& collected = m_collectors[collector];
    // Taken before the push, the size is the new record's index. With records 0 and 1 present, a
    // second node of record 0's name gets position 2, and record 0 can no longer be found by name.
    collected.positions.Set(name, static_cast<int32_t>(collected.records.size()));
    collected.records.push_back(SceneAttributeRecord{&node, value});
}

const SceneAttributeRecord* SceneAttributeTable::Find(Collector collector,
                                                      const StringToken& name) const {
    const Collected& collected = m_collectors[collector];
    const int32_t* position = collected.positions.Find(name);
    return position != nullptr ? &collected.records[static_cast<size_t>(*position)] : nullptr;
}

bool SceneAttributeTable::FindQueryId(const StringToken& name, int32_t& out) const {
    const int32_t* value = m_queryIds.Find(name);
    if (value == nullptr) {
        return false;
    }
    out = *value;
    return true;
}

bool SceneAttributeTable::FindClimbingRadius(const StringToken& name, float& out) const {
    const float* value = m_climbingRadii.Find(name);
    if (value == nullptr) {
        return false;
    }
    out = *value;
    return true;
}

NamedNodeTransforms::NamedNodeTransforms(const amv::asset::Object* scene) {
    const std::vector<amv::asset::Record>* nodes = SceneNodeList(scene);
    if (nodes == nullptr) {
        return;
    }
    m_transforms.reserve(nodes->size());
    // Parents come before their children in the list, so each world matrix is ready when
    // its children need it.
    std::vector<Matrix44> worlds(nodes->size());
    for (uint32_t index : amv::asset::DepthFirstNodes(*nodes)) {
        const amv::asset::Record& node = (*nodes)[index];
        Matrix44 local;
        GetNodeLocalTransform(node, local);
        const int32_t parent = node.I32("parent");
        // A parent index outside the list makes the node a root, whose local transform is its
        // world transform.
        if (parent >= 0 && static_cast<size_t>(parent) < worlds.size()) {
            local.Multiply(worlds[static_cast<size_t>(parent)], worlds[index]);
        } else {
            worlds[index] = local;
        }
        const std::string& name = node.String("name");
        // The test comes after the matrix is stored, because a node that is no locator can still
        // be the parent of one.
        if (name.empty() || node.U32("object") != amv::asset::kNoRef ||
            node.Records("keys").empty()) {
            continue;
        }
        m_positions.Set(StringToken(name.c_str()), static_cast<int32_t>(m_transforms.size()));
        m_transforms.push_back(worlds[index]);
    }
}

int32_t NamedNodeTransforms::IndexOf(const StringToken& name) const {
    const int32_t* position = m_positions.Find(name);
    return position != nullptr ? *position : -1;
}

bool NamedNodeTransforms::GetTransform(int32_t index, Matrix44& out) const {
    if (index < 0 || static_cast<size_t>(index) >= m_transforms.size()) {
        return false;
    }
    out = m_transforms[static_cast<size_t>(index)];
    return true;
}

bool NamedNodeTransforms::GetTransformByName(const StringToken& name, Matrix44& out) const {
    // An unknown name becomes -1, which GetTransform refuses, so `out` stays untouched.
    return GetTransform(IndexOf(name), out);
}
