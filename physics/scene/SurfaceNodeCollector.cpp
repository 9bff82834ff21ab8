/*
 * Takes the meshes of water-surface nodes out of models as they import, and later draws them where
 * the entity showing the model stands. Claim stores each match as an entry and offers it to the
 * receiver; Submit then finds the entity and places the mesh anew at every submission.
 */
#include "physics/scene/SurfaceNodeCollector.h"

#include "physics/scene/PhysicsUtilities.h"
#include "platform/asset/AssetFile.h"
#include "world/Entity.h"

void SurfaceNodeEntry::Submit(StageList& stages, const RenderCamera* camera,
                              ISurfaceOwnerLookup& owners, ISurfaceMeshSubmitter& submitter) {
    if (!mesh) {
        return;
    }
    if (!owner.IsValid()) {
        // A failed lookup is not final: the next submission asks again.
        Entity* found = owners.FindEntityForMesh(*mesh);
        owner.AssignFrom(found != nullptr ? &found->GetWeakRefTarget() : nullptr);
    }
    const auto* entity = owner.Get<Entity>();
    if (entity == nullptr) {
        return;
    }
    // The mesh stays in node space: a point goes through its node, then through the entity.
    nodeTransform.Multiply(entity->GetWorldMatrix(), placedTransform);
    submitter.SubmitMesh(*mesh, stages, camera, placedTransform);
}

bool SurfaceNodeCollector::Claim(const std::vector<amv::asset::Record>& nodes,
                                 uint32_t /*rootNode*/, uint32_t node, ModelMesh& instance) {
    if (node >= nodes.size()) {
        return false;
    }
    int32_t surfaceType = 0;
    if (!GetHkxIntAttribute(&nodes[node], "hkSurfaceType", surfaceType) ||
        surfaceType != kWaterSurfaceType) {
        return false;
    }
    SurfaceNodeEntry entry;
    entry.mesh = KRIntrusivePointer<ModelMesh>(&instance);
    GetNodeWorldTransform(nodes, node, entry.nodeTransform);
    m_entries.push_back(std::move(entry));
    if (m_receiver != nullptr) {
        // The reference points into m_entries and dies when the vector next grows, so a receiver
        // must copy the entry to keep it.
        m_receiver->ReceiveSurfaceNode(m_entries.back());
    }
    return true;
}
