/*
 * Collects a model's cameras once, at construction, and answers lookups from then on. Names,
 * cameras and scene nodes stand in three parallel vectors, so one index serves all of them. A
 * caller turns a name into an index and passes it to the getters for clip distances and pan
 * limits. The cameras and nodes are pointers to data owned elsewhere, not copies.
 */
#include "animation/scene/SceneCameraSet.h"

#include "platform/asset/SceneNodes.h"

SceneCameraSet::SceneCameraSet(const amv::asset::AssetFile& file,
                               const amv::asset::Object* animation, const amv::asset::Object* scene)
    : m_file(file) {
    if (!animation) {
        return;
    }
    // m_nodes keeps addresses of elements, so the list must be the scene's own vector and not a
    // temporary copy. The named empty vector gives the reference something lasting to bind to when
    // there is no scene.
    static const std::vector<amv::asset::Record> kNoNodes;
    const std::vector<amv::asset::Record>& nodes =
        scene ? scene->payload.Records("nodes") : kNoNodes;
    for (const uint32_t ref : animation->payload.U32s("attachments")) {
        const amv::asset::Object* attachment = m_file.Resolve(ref, amv::asset::kAttachmentKind);
        if (!attachment) {
            continue;
        }
        const amv::asset::Object* camera =
            m_file.Resolve(attachment->payload.U32("object"), amv::asset::kCameraKind);
        // Skipped attachments take no index: a mesh followed by two cameras gives the cameras 0
        // and 1.
        if (!camera) {
            continue;
        }
        const std::string& name = attachment->payload.String("name");
        m_names.emplace_back(name.c_str());
        m_cameras.push_back(camera);
        const int32_t node = amv::asset::FindNodeByName(nodes, name);
        // A null is stored for a missing node so that the three vectors keep the same length.
        m_nodes.push_back(node < 0 ? nullptr : &nodes[static_cast<size_t>(node)]);
    }
}

int32_t SceneCameraSet::IndexOf(const StringToken& name) const {
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The index is written on failure too, as -1.
const amv::asset::Object* SceneCameraSet::GetCamera(const StringToken& name, int32_t& index) const {
    index = IndexOf(name);
    return index < 0 ? nullptr : m_cameras[static_cast<size_t>(index)];
}

const amv::asset::Object* SceneCameraSet::GetCamera(const StringToken& name) const {
    int32_t index = -1;
    return GetCamera(name, index);
}

bool SceneCameraSet::GetClipAndCutOff(int32_t index, float& nearDistance, float& farDistance,
                                      float& fov, float& topCutOff, float& bottomCutOff) const {
    if (index < 0 || static_cast<size_t>(index) >= m_cameras.size()) {
        return false;
    }
    const amv::asset::Record& camera = m_cameras[static_cast<size_t>(index)]->payload;
    nearDistance = camera.F32("near");
    farDistance = camera.F32("far");
    fov = camera.F32("fov");
    // Zeroed first, because the node may be missing or lack either attribute, and the results of
    // the two lookups are not checked.
    topCutOff = 0.0f;
    bottomCutOff = 0.0f;
    if (const amv::asset::Record* node = m_nodes[static_cast<size_t>(index)]) {
        amv::asset::FindNodeFloat(*node, "topCutOff", topCutOff);
        amv::asset::FindNodeFloat(*node, "bottomCutOff", bottomCutOff);
    }
    return true;
}

bool SceneCameraSet::GetPanLimits(int32_t index, float& left, float& right, float& up,
                                  float& down) const {
    if (index < 0 || static_cast<size_t>(index) >= m_nodes.size() ||
        !m_nodes[static_cast<size_t>(index)]) {
        return false;
    }
    const amv::asset::Record& node = *m_nodes[static_cast<size_t>(index)];
    // The chain stops at the first missing attribute, so false can leave some outputs written:
    // without "upPan", left and right are already set while down is not looked up.
    return amv::asset::FindNodeFloat(node, "leftPan", left) &&
           amv::asset::FindNodeFloat(node, "rightPan", right) &&
           amv::asset::FindNodeFloat(node, "upPan", up) &&
           amv::asset::FindNodeFloat(node, "downPan", down);
}
