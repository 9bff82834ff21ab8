#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "physics/scene/SceneBounds.h"
#include "properties/rules/TransformModifiers.h"
#include "render/morph/GeometryMapper.h"
#include "render/morph/MeshGeometry.h"
#include "render/morph/RenderModel.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/Renderable.h"
#include "render/util/VertexStreamLayout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class IRALVertexDescription;
class RALMeshBuffers;
class RenderCamera;
class StageList;
struct Ray;

namespace amv::anim {
class Pose;
struct Skeleton;
} // namespace amv::anim

// Reads a material's 4-byte flag properties ("IsBillboarding", "ShadowCaster").
class MaterialFlagReader {
public:
    virtual ~MaterialFlagReader() = default;
    // False when the material has no such property.
    virtual bool ReadFlag(IRenderMaterial& material, const StringToken& name, bool& value) = 0;
};

// What a device draws a section with: the vertex description and the buffers made over it.
struct DeviceMesh {
    DeviceMesh();
    ~DeviceMesh();
    DeviceMesh(const DeviceMesh&) = delete;
    DeviceMesh& operator=(const DeviceMesh&) = delete;

    // Null when the device cannot describe the layout or make the buffers.
    static std::unique_ptr<DeviceMesh> Make(IRALDevice* device, const VertexStreamLayout& layout,
                                            uint32_t vertexCount, uint32_t indexCount,
                                            bool isStatic);
    // Copies the vertices and 16-bit indices in; false when the buffers cannot be locked.
    bool Fill(const void* vertices, size_t vertexBytes, const uint16_t* indices, size_t indexCount);

    std::unique_ptr<IRALVertexDescription> description;
    std::unique_ptr<RALMeshBuffers> buffers;
    uint32_t stride = 0;
};

// One drawable section of an imported model: geometry, material, hide ids, bounds and the five
// queue flags (1 is the shadow queue). Queues 0 to 3 take it when their camera sees its
// bounds; the fifth is the collecting stage.
class MeshInstance : public ModelMesh {
public:
    static constexpr int kQueueCount = 5;

    MeshInstance(KRIntrusivePointer<KRURefCounted> container,
                 KRIntrusivePointer<MeshGeometry> geometry,
                 std::unique_ptr<BoundingVolumeSet> bounds);
    ~MeshInstance() override;
    MeshInstance(const MeshInstance&) = delete;
    MeshInstance& operator=(const MeshInstance&) = delete;

    void GetWorldMatrix(const Matrix44& parent, amv::anim::Pose* pose, Matrix44& out) override;
    virtual void Submit(StageList& stages, const RenderCamera* camera, const Matrix44& parent,
                        uint32_t frame, amv::anim::Pose* pose);
    virtual KRIntrusivePointer<MeshInstance> Clone() const = 0;
    // Fills the record's wanted outputs and replaces its distance when the hit is the nearer.
    virtual bool RayHit(const Matrix44& parent, amv::anim::Pose* pose, const Ray& ray,
                        ModelRayHit& hit);
    virtual TransformModifier* GetRollover() const { return nullptr; }
    virtual void SetMaterial(KRIntrusivePointer<IRenderMaterial> material);

    void RemapGeometry(GeometryMapper& mapper);
    void AppendMaterial(std::vector<IRenderMaterial*>& out) const;
    void ReplaceMaterial(IRenderMaterial* from, IRenderMaterial* to);
    void MapMaterial(MaterialMapper& mapper);
    void DrawBounds(DebugDraw& draw) const;
    bool VisitBounds(BoundsVisitor& visitor, const Matrix44& world) const;
    bool BoundsAccept(const Vector3& point, float radius) const;

    const StringToken& GetMeshName() const override;
    int32_t GetVertexCount() const override;
    bool GetVertexPosition(int32_t vertex, uint32_t slot, Vector3& out) override;

    IRenderMaterial* GetMaterial() const { return m_material.Get(); }
    MeshGeometry* GetGeometry() const { return m_geometry.Get(); }
    BoundingVolumeSet* GetBounds() const { return m_bounds.get(); }
    const std::vector<int32_t>& GetHideIds() const { return m_hideIds; }
    void SetHideIds(std::vector<int32_t> ids) { m_hideIds = std::move(ids); }
    int32_t GetSubMaterialIndex() const { return m_subMaterial; }
    void SetSubMaterialIndex(int32_t index) { m_subMaterial = index; }
    void SetBoundsCentre(const Vector3& centre) { m_boundsCentre = centre; }
    const Vector3& GetWorldCentre() const { return m_worldCentre; }
    bool GetQueueFlag(int queue) const { return m_queueFlags[queue]; }
    void SetQueueFlag(int queue, bool on) { m_queueFlags[queue] = on; }
    void SetFlagReader(MaterialFlagReader* reader) { m_flagReader = reader; }
    Renderable& GetRenderable() { return m_renderable; }
    const Matrix44& GetSubmittedWorld() const { return m_world; }

protected:
    // Positions, normals and texture coordinates of the vertices as the hit test reads them.
    struct VertexView {
        const uint8_t* position = nullptr;
        uint32_t positionStride = 0;
        const uint8_t* normal = nullptr;
        uint32_t normalStride = 0;
        const uint8_t* texCoord = nullptr;
        uint32_t texCoordStride = 0;
        uint32_t texCoordSets = 0;
        int32_t vertexCount = 0;
    };
    // False when there is nothing to read.
    virtual bool LockVertices(VertexView& view);
    virtual void DrawOn(IRALDevice* device) = 0;
    // Copies the shared state a clone takes over.
    void CopyStateTo(MeshInstance& clone) const;

    KRIntrusivePointer<KRURefCounted> m_container;
    KRIntrusivePointer<MeshGeometry> m_geometry;
    KRIntrusivePointer<IRenderMaterial> m_material;
    std::unique_ptr<BoundingVolumeSet> m_bounds;
    MaterialFlagReader* m_flagReader = nullptr;
    Matrix44 m_world;

private:
    class Drawable final : public Renderable {
    public:
        explicit Drawable(MeshInstance& owner) : m_owner(owner) {}
        void Draw(IRALDevice* device) override { m_owner.DrawOn(device); }

    private:
        MeshInstance& m_owner;
    };

    std::vector<int32_t> m_hideIds;
    int32_t m_subMaterial = 1;
    Vector3 m_boundsCentre;
    Vector3 m_worldCentre;
    std::array<bool, kQueueCount> m_queueFlags{true, true, true, true, true};
    Drawable m_renderable;
};

// A section that follows the model, one bone of it, a rollover transform, or the camera.
class RigidMeshInstance final : public MeshInstance {
public:
    // The bone the section hangs from and the attachment's own transform.
    struct Attachment {
        int32_t bone = -1;
        Matrix44 boneFromAttachment;
        // Within 0.001 of the identity: the bone's transform is used alone.
        bool composed = true;
    };

    RigidMeshInstance(KRIntrusivePointer<KRURefCounted> container,
                      KRIntrusivePointer<MeshGeometry> geometry,
                      std::shared_ptr<const Attachment> attachment,
                      std::unique_ptr<BoundingVolumeSet> bounds,
                      std::unique_ptr<TransformModifier> rollover);
    ~RigidMeshInstance() override;

    void GetWorldMatrix(const Matrix44& parent, amv::anim::Pose* pose, Matrix44& out) override;
    void Submit(StageList& stages, const RenderCamera* camera, const Matrix44& parent,
                uint32_t frame, amv::anim::Pose* pose) override;
    KRIntrusivePointer<MeshInstance> Clone() const override;
    TransformModifier* GetRollover() const override { return m_rollover.get(); }
    void SetMaterial(KRIntrusivePointer<IRenderMaterial> material) override;
    bool IsBillboarding() const { return m_billboard; }

    bool HasDrawObject() const { return m_device != nullptr; }

private:
    // The first draw makes the device's copy of the section; later draws use it.
    void DrawOn(IRALDevice* device) override;

    std::shared_ptr<const Attachment> m_attachment;
    std::unique_ptr<DeviceMesh> m_device;
    std::unique_ptr<TransformModifier> m_rollover;
    const RenderCamera* m_camera = nullptr;
    bool m_billboard = false;
};

// What a skinned section is bound to: the skeleton and, per bone of the binding, the skeleton
// bone and the transform from the mesh's space to that bone.
struct SkinBinding {
    std::shared_ptr<const amv::anim::Skeleton> skeleton;
    std::vector<int32_t> bones;
    std::vector<Matrix44> boneFromSkinMesh;
};

// A section deformed on the CPU by a skeleton, once per frame number. Slot 4 of its vertices
// holds four weights in units of 1/255, slot 5 four 32-bit palette indices; an all-ones index
// ends the vertex's list, and so does an index past the palette.
class SkinnedMeshInstance final : public MeshInstance {
public:
    static constexpr uint32_t kWeightSlot = 4;
    static constexpr uint32_t kIndexSlot = 5;

    SkinnedMeshInstance(KRIntrusivePointer<KRURefCounted> container,
                        KRIntrusivePointer<MeshGeometry> geometry,
                        std::shared_ptr<const SkinBinding> skin,
                        std::unique_ptr<BoundingVolumeSet> bounds);
    ~SkinnedMeshInstance() override;

    void Submit(StageList& stages, const RenderCamera* camera, const Matrix44& parent,
                uint32_t frame, amv::anim::Pose* pose) override;
    KRIntrusivePointer<MeshInstance> Clone() const override;
    bool RayHit(const Matrix44& parent, amv::anim::Pose* pose, const Ray& ray,
                ModelRayHit& hit) override;

    // Blends the vertices by the pose (its skeleton's reference pose without one) unless this
    // frame number was deformed already. A pose over another skeleton than the skin's (an
    // animation rig's) moves the skin's bones of the same names; those it lacks stay at rest.
    void Deform(uint32_t frame, amv::anim::Pose* pose);
    bool WasDeformed() const { return m_deformedFrame >= 0; }
    // The deformed vertex: position, normal and up to two texture-coordinate pairs.
    static constexpr uint32_t kDeformedFloats = 10;
    const std::vector<float>& GetDeformed() const { return m_deformed; }
    // A lost device drops what was drawn with it; the next draw makes it again.
    void OnDeviceLost() { m_device.reset(); }
    // Hears "DeviceLostOrReset" through the manager (null: hears nothing); clones hear it too.
    void ListenForDeviceLoss(KRMessageManager* manager);
    bool HasDrawObject() const { return m_device != nullptr; }

protected:
    bool LockVertices(VertexView& view) override;

private:
    void DrawOn(IRALDevice* device) override;
    amv::anim::Pose& ReferencePose();
    // The pose's bone of each bone of the binding (-1: the pose has none of its name).
    const std::vector<int32_t>& PoseBones(const amv::anim::Pose& pose);

    class DeviceListener final : public KRUListener {
    public:
        DeviceListener(KRMessageManager* manager, SkinnedMeshInstance& owner);
        void OnMessage(KRMessage* message) override;

    private:
        SkinnedMeshInstance& m_owner;
    };

    std::shared_ptr<const SkinBinding> m_skin;
    std::unique_ptr<DeviceListener> m_listener;
    std::vector<float> m_deformed;
    std::vector<float> m_palette;
    amv::anim::Pose* m_pose = nullptr;
    // The skeleton at rest, for frames drawn without a pose: made once, not every frame.
    std::unique_ptr<amv::anim::Pose> m_referencePose;
    // The bones of the last pose's skeleton, matched once for that skeleton.
    const amv::anim::Skeleton* m_mappedSkeleton = nullptr;
    size_t m_mappedBoneCount = 0;
    std::vector<int32_t> m_poseBones;
    uint32_t m_submittedFrame = 0;
    int64_t m_deformedFrame = -1;
    std::unique_ptr<DeviceMesh> m_device;
};
