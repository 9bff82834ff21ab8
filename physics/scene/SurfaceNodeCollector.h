#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/WeakRef.h"
#include "physics/scene/SceneBounds.h"
#include "render/morph/RenderModel.h"
#include "resources/database/PhysicsAssetServices.h"

#include <cstdint>
#include <vector>

class Entity;
class RenderCamera;
class StageList;

// The entity that shows a mesh (the entity view answers it); null when none does.
class ISurfaceOwnerLookup {
public:
    virtual ~ISurfaceOwnerLookup() = default;
    virtual Entity* FindEntityForMesh(ModelMesh& mesh) = 0;
};

// Draws a claimed mesh at a placement, frame 0; the model layer implements it.
class ISurfaceMeshSubmitter {
public:
    virtual ~ISurfaceMeshSubmitter() = default;
    virtual void SubmitMesh(ModelMesh& mesh, StageList& stages, const RenderCamera* camera,
                            const Matrix44& placed) = 0;
};

// No entity view yet: no mesh has a known owner, so no surface is drawn.
class NullSurfaceOwnerLookup final : public ISurfaceOwnerLookup {
public:
    Entity* FindEntityForMesh(ModelMesh& /*mesh*/) override { return nullptr; }
};

// A water-surface mesh taken out of its model, drawn at the entity that shows the model.
struct SurfaceNodeEntry {
    KRIntrusivePointer<ModelMesh> mesh;
    // Relative to the scene's root.
    Matrix44 nodeTransform;
    // The node transform x the entity's matrix (row vectors), at the last submission.
    Matrix44 placedTransform;
    WeakRef owner;

    // Finds the owner again when it is unknown or gone; submits nothing without one.
    void Submit(StageList& stages, const RenderCamera* camera, ISurfaceOwnerLookup& owners,
                ISurfaceMeshSubmitter& submitter);
};

// Takes the surface meshes claimed after it copied the collected ones.
class ISurfaceNodeReceiver {
public:
    virtual ~ISurfaceNodeReceiver() = default;
    virtual void ReceiveSurfaceNode(const SurfaceNodeEntry& entry) = 0;
};

// Claims the meshes of scene nodes whose "hkSurfaceType" is 4 (water) while models import,
// for the water of the setting being loaded; the setting loader clears them once it loaded.
// Models may load after the setting's water was made (as entities are created): each claim
// also goes to the receiver, the current setting's water.
class SurfaceNodeCollector final : public SceneNodeHandler, public ISurfaceNodeCollector {
public:
    static constexpr int32_t kWaterSurfaceType = 4;

    bool Claim(const std::vector<amv::asset::Record>& nodes, uint32_t rootNode, uint32_t node,
               ModelMesh& instance) override;
    void Clear() override { m_entries.clear(); }

    const std::vector<SurfaceNodeEntry>& GetEntries() const { return m_entries; }
    // Not owned; null for none.
    void SetReceiver(ISurfaceNodeReceiver* receiver) { m_receiver = receiver; }
    ISurfaceNodeReceiver* GetReceiver() const { return m_receiver; }

private:
    std::vector<SurfaceNodeEntry> m_entries;
    ISurfaceNodeReceiver* m_receiver = nullptr;
};
