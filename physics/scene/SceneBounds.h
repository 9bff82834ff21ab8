#pragma once

#include "physics/scene/BoundingVolumeSet.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class ModelMesh;

namespace amv::asset {
struct AssetFile;
struct Record;
} // namespace amv::asset

// Makes the bounds of a section of a scene's mesh object from the attributes of the mesh's
// "KRBoundingVolumes" channel and group: "<section>,Sphere" (centre and radius) and
// "<section>,AABox" (two corners), float values. Null when no volume fits the section.
class SectionBoundsProvider {
public:
    virtual ~SectionBoundsProvider() = default;
    virtual std::unique_ptr<BoundingVolumeSet>
    GetSectionBounds(const amv::asset::AssetFile& file, uint32_t meshObject, int32_t section);

    // Between these, sections of `file` find their mesh's channel through an index made once:
    // a model of many meshes would otherwise scan every object of the file for each section.
    // Outside them (or for another file) each lookup scans, so no index outlives its file.
    virtual void BeginFile(const amv::asset::AssetFile& file);
    virtual void EndFile();

private:
    const amv::asset::AssetFile* m_indexed = nullptr;
    std::unordered_map<uint32_t, const amv::asset::Record*> m_channels;
};

// Lets the physics side take scene nodes: a claimed node's meshes stay in the model, hidden.
// Nodes are indices into the scene's node records.
class SceneNodeHandler {
public:
    virtual ~SceneNodeHandler() = default;
    virtual bool Claim(const std::vector<amv::asset::Record>& nodes, uint32_t rootNode,
                       uint32_t node, ModelMesh& instance) = 0;
};
