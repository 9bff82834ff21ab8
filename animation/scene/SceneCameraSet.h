#pragma once

#include "core/strings/StringToken.h"
#include "platform/asset/AssetFile.h"

#include <cstdint>
#include <vector>

// The cameras a model carries on its bones: every attachment of the animation object that
// holds a camera, with the scene node of the same name, whose float attributes give the
// camera's cut-offs and pan limits. The file must outlive the set.
class SceneCameraSet {
public:
    // Either object may be null (no cameras, or no nodes).
    SceneCameraSet(const amv::asset::AssetFile& file, const amv::asset::Object* animation,
                   const amv::asset::Object* scene);

    size_t Count() const { return m_names.size(); }
    // The first camera of the name, or -1.
    int32_t IndexOf(const StringToken& name) const;
    // The camera object of the name (its index in `index`), or null.
    const amv::asset::Object* GetCamera(const StringToken& name, int32_t& index) const;
    const amv::asset::Object* GetCamera(const StringToken& name) const;
    // Near, far and field of view of the camera; the cut-offs are 0 unless its node has
    // "topCutOff" and "bottomCutOff". False for an index out of range.
    bool GetClipAndCutOff(int32_t index, float& nearDistance, float& farDistance, float& fov,
                          float& topCutOff, float& bottomCutOff) const;
    // True only when the camera's node has all of "leftPan", "rightPan", "upPan" and
    // "downPan"; read in that order up to the first missing.
    bool GetPanLimits(int32_t index, float& left, float& right, float& up, float& down) const;

private:
    const amv::asset::AssetFile& m_file;
    std::vector<StringToken> m_names;
    std::vector<const amv::asset::Object*> m_cameras;
    std::vector<const amv::asset::Record*> m_nodes; // null where no node has the name
};
