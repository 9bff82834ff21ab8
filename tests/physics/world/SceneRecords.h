/*
 * Builds scene node and attribute records for tests from the shared registry's "scene" kind, so
 * the records carry the layout that kind declares. Nested layouts are reached by position: field 1
 * of the scene holds the nodes, field 4 of a node its attribute groups, field 1 of a group the
 * attributes.
 */
#pragma once

#include "physics/scene/PhysicsUtilities.h"
#include "platform/asset/AssetFile.h"
#include "platform/asset/AssetKinds.h"

#include <string>
#include <vector>

// Scene node and attribute records as the asset reader makes them.
namespace scene_records {

inline const std::vector<amv::asset::FieldSpec>& NodeFields() {
    return amv::asset::KindRegistry::Shared().Find("scene")->fields[1].fields;
}

inline amv::asset::Record Node(const std::string& name, int32_t parent = -1,
                               std::vector<float> transform = {}) {
    amv::asset::Record node = amv::asset::MakeRecord(NodeFields());
    node.Set("name", name);
    node.Set("parent", parent);
    if (!transform.empty()) {
        node.Set("transform", std::move(transform));
    }
    return node;
}

// The offset sits in elements 12 to 14, so Translation(2, 3, 4) ends in 2, 3, 4, 1.
inline std::vector<float> Translation(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

inline amv::asset::Record Attribute(const std::string& name, SceneAttributeKind kind,
                                    std::vector<float> numbers) {
    amv::asset::Record attribute = amv::asset::MakeRecord(NodeFields()[4].fields[1].fields);
    attribute.Set("name", name);
    attribute.Set("type", static_cast<uint32_t>(kind));
    attribute.Set("numbers", std::move(numbers));
    return attribute;
}

// Appends a group of the attributes to a node or a channel.
inline void AddGroup(amv::asset::Record& holder, const std::string& group,
                     std::vector<amv::asset::Record> attributes) {
    amv::asset::Record record = amv::asset::MakeRecord(NodeFields()[4].fields);
    record.Set("group", group);
    record.Set("values", std::move(attributes));
    // The list is taken out, extended and set back whole, so groups added earlier stay in front.
    std::vector<amv::asset::Record> groups = holder.Records("attributes");
    groups.push_back(std::move(record));
    holder.Set("attributes", std::move(groups));
}

} // namespace scene_records
