#pragma once

#include "app/flow/SettingWorld.h"
#include "physics/PhysicsComponentServices.h"
#include "physics/scene/PhysicsUtilities.h"
#include "physics/scene/SurfaceNodeCollector.h"
#include "render/particles/ParticleServices.h"
#include "render/scene/SceneObjects.h"

#include <cstdint>
#include <memory>
#include <vector>

class IWaterProbe;
class KRMessageManager;
struct Plane;

// The setting's water and air volumes: one holder per volume body the entities hand over,
// point and surface queries over them, and the water-surface meshes of the setting's models
// drawn where their entities stand. Volume indices count every holder in list order and
// change when volumes are removed: callers keep none across frames.
class WaterVolumeSet final : public IPhysicsWaterService,
                             public IPhysicsVolumeService,
                             public IWaterObject,
                             public WaterSurface,
                             public ISurfaceNodeReceiver {
public:
    static constexpr uint32_t kWaterFilterInfo = 22;
    static constexpr float kSurfaceBand = 1.0f;

    // Copies the entries; none of the others is owned. Without a submitter no surface is
    // drawn.
    WaterVolumeSet(amv::physics::World* world, KRMessageManager* messages,
                   const std::vector<SurfaceNodeEntry>& surfaceNodes, bool waterOcclusion,
                   ISurfaceOwnerLookup* owners, ISurfaceMeshSubmitter* submitter);
    ~WaterVolumeSet() override;
    WaterVolumeSet(const WaterVolumeSet&) = delete;
    WaterVolumeSet& operator=(const WaterVolumeSet&) = delete;

    // The owner value is the entity's id. A box without extent is refused with a report.
    void AddVolume(amv::physics::Body& body, int32_t layer, const Matrix44& matrix,
                   const EntityHandle& entity) override;
    void AddOwnedVolume(amv::physics::Body& body, uint32_t filterInfo, const Matrix44& matrix,
                        uintptr_t owner);
    bool IsPointInWater(const Vector3& point) const;
    void SubmitSurfaceNodes(StageList& stages, const RenderCamera* camera,
                            ISurfaceOwnerLookup& owners);
    bool IsWaterOcclusionEnabled() const { return m_waterOcclusion; }
    void SetWaterOcclusionEnabled(bool enabled) override { m_waterOcclusion = enabled; }
    // Releases the owner's volumes, then drops every released holder; the rest keep their
    // order. Volumes released while the world steps (a listener of the water's message removing
    // the owner) leave the world at once and are destroyed after the step.
    void RemoveVolumesOf(uintptr_t owner);

    // out[i] for i in [first, first + count): the surface volume of point i (three floats at
    // base + i x stride) or -1. Indices past the list are reported and not written.
    void FindSurfaceVolumes(std::vector<int32_t>& out, uint32_t first, uint32_t count,
                            const uint8_t* base, uint32_t stride) const;
    bool IsPointAtWaterSurface(const Vector3& point) const;
    // A bad index is reported and gives the identity.
    void GetVolumeMatrix(Matrix44& out, int32_t volume) const;
    bool ProjectToVolumeTop(const Vector3& point, Vector3& out, int32_t volume) const;
    bool ProjectToWaterTop(const Vector3& point, Vector3& out) const;
    // The first water volume whose top lies within band / 2 of the point (x and z inside).
    bool FindSurfaceVolume(const Vector3& point, float band, int32_t& index) const;

    // Receives the collector's later claims until the set goes; not owned.
    void FollowCollector(SurfaceNodeCollector* collector);
    void ReceiveSurfaceNode(const SurfaceNodeEntry& entry) override {
        m_surfaceNodes.push_back(entry);
    }

    // Probes are measured by every volume, present and future; not owned.
    void AddProbe(IWaterProbe* probe);
    void RemoveProbe(IWaterProbe* probe);

    int32_t GetVolumeCount() const { return static_cast<int32_t>(m_volumes.size()); }
    const WaterVolumeHolder* GetHolder(int32_t index) const;
    const std::vector<SurfaceNodeEntry>& GetSurfaceNodes() const { return m_surfaceNodes; }

    // The scene's water pass.
    void SubmitSurfaces(StageList& stages) override;

    // The particle wakes' view.
    void MarkSurfaceParticles(std::vector<int32_t>& volumes, uint32_t start, uint32_t count,
                              const ParticleAttribute& positions) override;
    bool IsOnSurface(const Vector3& point) override { return IsPointAtWaterSurface(point); }
    // The horizontal plane through the volume's top; a bad index leaves the plane.
    void SurfacePlane(Plane& out, int32_t volume) override;
    bool ProjectToVolumeSurface(const Vector3& point, Vector3& out, int32_t volume) override {
        return ProjectToVolumeTop(point, out, volume);
    }
    bool ProjectToSurface(const Vector3& point, Vector3& out) override {
        return ProjectToWaterTop(point, out);
    }

private:
    // The holder of the index, or null after a report.
    const WaterVolumeHolder* CheckedHolder(int32_t volume) const;
    void LetGo(std::unique_ptr<WaterVolume> volume);
    // Destroys the volumes let go during a step once the world is between steps.
    void DropParked();

    std::vector<std::unique_ptr<WaterVolumeHolder>> m_volumes;
    amv::physics::World* m_world;
    KRMessageManager* m_messages;
    std::vector<SurfaceNodeEntry> m_surfaceNodes;
    bool m_waterOcclusion;
    ISurfaceOwnerLookup* m_owners;
    ISurfaceMeshSubmitter* m_submitter;
    std::vector<IWaterProbe*> m_probes;
    std::vector<std::unique_ptr<WaterVolume>> m_parked;
    SurfaceNodeCollector* m_collector = nullptr;
};
