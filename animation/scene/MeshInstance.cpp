/*
 * Draws and ray-tests single mesh sections, rigid or deformed by a skeleton. Submit hands the
 * stages items that point back into the instance, and DrawOn later fills a DeviceMesh and draws
 * it. RigidMeshInstance works bone, rollover and camera turn into the world matrix;
 * SkinnedMeshInstance notes frame and pose in Submit and blends the vertices on the CPU in Deform.
 * RayHit reads vertices through LockVertices, so a skinned mesh is tested in its last deformed
 * shape. As items hold the addresses of m_world and the renderable, an instance must outlive the
 * drawing of what it submitted.
 */
#include "animation/scene/MeshInstance.h"

#include "core/math/Ray.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/scene/SceneBounds.h"
#include "platform/behavior/anim/Pose.h"
#include "properties/rules/TransformModifiers.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALVertexDescription.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/ral/RALMeshBuffers.h"
#include "render/scene/QueueStage.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "render/util/VertexStreamLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// GetMeshName returns a reference, so an instance without geometry needs an empty name that lives
// on after the call.
const StringToken& EmptyMeshName() {
    static const StringToken empty;
    return empty;
}

// Reads through memcpy because a byte stream promises no float alignment. The product is widened
// to size_t first, so a large vertex index cannot wrap in 32 bits. Vertex 5 at stride 24 is read
// from byte 120.
Vector3 ReadVector(const uint8_t* base, uint32_t stride, uint32_t vertex) {
    float values[3];
    std::memcpy(values, base + static_cast<size_t>(vertex) * stride, sizeof(values));
    return {values[0], values[1], values[2]};
}

// `offset` picks the pair within the vertex: vertex 2 at stride 16 with offset 8 is read from byte
// 40.
void ReadPair(const uint8_t* base, uint32_t stride, uint32_t vertex, uint32_t offset,
              float (&out)[2]) {
    std::memcpy(out, base + static_cast<size_t>(vertex) * stride + offset, sizeof(out));
}

// Row vectors: the point times the upper 3 x 4 of the matrix.
Vector3 TransformByPalette(const float* m, const Vector3& p, float w) {
    // With w = 1 the translation in m[12] to m[14] is added, as positions need; with w = 0 it
    // drops out, so normals are only turned and scaled.
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + w * m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + w * m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + w * m[14]};
}

} // namespace

DeviceMesh::DeviceMesh() = default;

DeviceMesh::~DeviceMesh() {
    // The buffers name the description: they go first.
    buffers.reset();
    description.reset();
}

// Creates description and buffers but no contents: Fill has to follow before drawing. Returns null
// for a missing device, for no vertices or indices, and when any step fails; what was created
// until then is released by the DeviceMesh destructor.
std::unique_ptr<DeviceMesh> DeviceMesh::Make(IRALDevice* device, const VertexStreamLayout& layout,
                                             uint32_t vertexCount, uint32_t indexCount,
                                             bool isStatic) {
    if (device == nullptr || vertexCount == 0 || indexCount == 0) {
        return nullptr;
    }
    auto mesh = std::make_unique<DeviceMesh>();
    mesh->description.reset(device->CreateVertexDescription());
    if (!mesh->description || !layout.BuildDescription(device, mesh->description.get())) {
        return nullptr;
    }
    // The stride is kept because RigidMeshInstance::DrawOn works out the byte count for Fill from
    // it.
    mesh->stride = layout.PerVertexSize();
    mesh->buffers.reset(device->CreateMeshBuffers(vertexCount, indexCount, mesh->description.get(),
                                                  mesh->stride, isStatic));
    if (!mesh->buffers) {
        return nullptr;
    }
    return mesh;
}

// Copies without a bounds check, so the byte and index counts must fit those given to Make. False
// means that the lock or the unlock failed and the contents cannot be relied on.
bool DeviceMesh::Fill(const void* vertices, size_t vertexBytes, const uint16_t* indices,
                      size_t indexCount) {
    void* vertexTarget = nullptr;
    void* indexTarget = nullptr;
    if (!buffers->Lock(&vertexTarget, &indexTarget)) {
        return false;
    }
    std::memcpy(vertexTarget, vertices, vertexBytes);
    std::memcpy(indexTarget, indices, indexCount * sizeof(uint16_t));
    return buffers->Unlock();
}

// The renderable is bound to this very object, so an instance has to stay at its address. Geometry
// may be null: the methods here that read it test for that.
MeshInstance::MeshInstance(KRIntrusivePointer<KRURefCounted> container,
                           KRIntrusivePointer<MeshGeometry> geometry,
                           std::unique_ptr<BoundingVolumeSet> bounds)
    : m_container(std::move(container)), m_geometry(std::move(geometry)),
      m_bounds(std::move(bounds)), m_renderable(*this) {}

MeshInstance::~MeshInstance() = default;

void MeshInstance::GetWorldMatrix(const Matrix44& parent, amv::anim::Pose* /*pose*/,
                                  Matrix44& out) {
    out.Copy(parent);
}

// Offers the instance to the four drawing queues, each of which can refuse it through its stage,
// its enabled state, the instance's queue flag or its camera's frustum.
void MeshInstance::Submit(StageList& stages, const RenderCamera* camera, const Matrix44& parent,
                          uint32_t /*frame*/, amv::anim::Pose* pose) {
    bool worldMade = false;
    for (int queue = 0; queue < 4; ++queue) {
        QueueStage* stage = stages.Get(queue);
        if (stage == nullptr || !stages.IsEnabled(queue) || !m_queueFlags[queue]) {
            continue;
        }
        // The world matrix is made at the first queue that wants the instance and shared by the
        // rest, so an instance no queue wants costs no matrix work.
        if (!worldMade) {
            (void)camera;
            GetWorldMatrix(parent, pose, m_world);
            worldMade = true;
        }
        const RenderCamera* stageCamera = stage->GetCamera();
        // The test uses the stage's own camera, not the one passed in, so a mesh outside one
        // queue's view can still be drawn in another. Without bounds or a stage camera nothing is
        // culled.
        if (m_bounds && stageCamera != nullptr &&
            m_bounds->IsOutside(stageCamera->GetFrustum(), m_world)) {
            continue;
        }
        m_world.TransformPoint(m_worldCentre, m_boundsCentre);
        QueueSubmission item;
        // The item stores addresses, not copies: m_world must keep its value until the stages have
        // drawn it.
        item.renderable = &m_renderable;
        item.material = m_material.Get();
        item.world = &m_world;
        item.position = m_worldCentre;
        stages.Submit(queue, item);
    }
}

// Fills a view of the geometry's own vertices; no copy is made. Only the position stream is
// required. Normals and texture coordinates are set just when the layout has them, so users test
// those pointers for null.
bool MeshInstance::LockVertices(VertexView& view) {
    if (!m_geometry) {
        return false;
    }
    const MeshStreamView streams = m_geometry->GetStreamLayout();
    if (streams.layout == nullptr || streams.addresses == nullptr ||
        streams.addresses->slots[VertexSlot::Position] == nullptr) {
        return false;
    }
    const VertexStreamLayout& layout = *streams.layout;
    view.vertexCount = layout.vertexCount;
    view.position = streams.addresses->slots[VertexSlot::Position];
    view.positionStride = layout.slots[VertexSlot::Position].stride;
    if (layout.IsPresent(VertexSlot::Normal)) {
        view.normal = streams.addresses->slots[VertexSlot::Normal];
        view.normalStride = layout.slots[VertexSlot::Normal].stride;
    }
    if (layout.IsPresent(VertexSlot::TexCoord)) {
        view.texCoord = streams.addresses->slots[VertexSlot::TexCoord];
        view.texCoordStride = layout.slots[VertexSlot::TexCoord].stride;
        view.texCoordSets = layout.slots[VertexSlot::TexCoord].sets;
    }
    return true;
}

// Finds the nearest triangle hit by the segment from the ray's origin to origin + direction, and
// fills the fields of `hit` that the caller asked for. `hit` is untouched when the result is
// false.
bool MeshInstance::RayHit(const Matrix44& parent, amv::anim::Pose* pose, const Ray& ray,
                          ModelRayHit& hit) {
    Matrix44 world;
    GetWorldMatrix(parent, pose, world);
    // The ray is taken into model space once, which is cheaper than taking every vertex into the
    // world.
    Ray local;
    ray.TransformToLocal(world, local);
    VertexView view;
    if (!LockVertices(view) || !m_geometry) {
        return false;
    }
    const uint16_t* indices = m_geometry->GetIndexData();
    // Integer division drops an incomplete last triangle: 8 indices give 2 triangles.
    const int32_t triangles = m_geometry->GetIndexCount() / 3;
    float best = ModelRayHit::kNone;
    int32_t bestTriangle = -1;
    Vector3 bestWeights;
    // The segment's box, a little larger for rounding: a triangle wholly beyond one of its
    // faces cannot be hit, and most triangles of a mesh are, so they skip the exact test.
    const Vector3 end = local.origin + local.direction;
    const float reach[3][2] = {{std::min(local.origin.x, end.x), std::max(local.origin.x, end.x)},
                               {std::min(local.origin.y, end.y), std::max(local.origin.y, end.y)},
                               {std::min(local.origin.z, end.z), std::max(local.origin.z, end.z)}};
    float lo[3];
    float hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        // The margin grows with the coordinates, as float rounding does. A segment reaching from
        // -2 to 10 on an axis gets 1e-4 * (1 + 10) = 0.0011 on both sides.
        const float margin =
            1e-4f * (1.0f + std::max(std::fabs(reach[axis][0]), std::fabs(reach[axis][1])));
        lo[axis] = reach[axis][0] - margin;
        hi[axis] = reach[axis][1] + margin;
    }
    auto beyond = [&](const Vector3& p, const Vector3& q, const Vector3& r) {
        const float ps[3] = {p.x, p.y, p.z};
        const float qs[3] = {q.x, q.y, q.z};
        const float rs[3] = {r.x, r.y, r.z};
        for (int axis = 0; axis < 3; ++axis) {
            // All three corners must lie beyond the same face. Corners beyond different faces
            // prove nothing, since the triangle may still cross the box.
            if ((ps[axis] < lo[axis] && qs[axis] < lo[axis] && rs[axis] < lo[axis]) ||
                (ps[axis] > hi[axis] && qs[axis] > hi[axis] && rs[axis] > hi[axis])) {
                return true;
            }
        }
        return false;
    };
    for (int32_t t = 0; t < triangles; ++t) {
        const uint16_t a = indices[3 * t];
        const uint16_t b = indices[3 * t + 1];
        const uint16_t c = indices[3 * t + 2];
        // The indices are checked against the view and not the geometry, because a derived
        // LockVertices may supply its own vertex array. A triangle with a bad index is skipped and
        // the search goes on.
        if (a >= view.vertexCount || b >= view.vertexCount || c >= view.vertexCount) {
            continue;
        }
        const Vector3 pa = ReadVector(view.position, view.positionStride, a);
        const Vector3 pb = ReadVector(view.position, view.positionStride, b);
        const Vector3 pc = ReadVector(view.position, view.positionStride, c);
        if (beyond(pa, pb, pc)) {
            continue;
        }
        float distance = 0.0f;
        Vector3 weights;
        // The strict comparison keeps the first of two triangles hit at the same distance, and a
        // hit must also be nearer than kNone.
        if (local.IntersectTriangle(pa, pb, pc, &distance, &weights) && distance < best) {
            best = distance;
            bestTriangle = t;
            bestWeights = weights;
        }
    }
    if (bestTriangle < 0) {
        return false;
    }
    // The corners are fetched again for the winner alone; the weights say how much each corner
    // contributes at the hit point.
    const uint16_t corner[3] = {indices[3 * bestTriangle], indices[3 * bestTriangle + 1],
                                indices[3 * bestTriangle + 2]};
    const float weight[3] = {bestWeights.x, bestWeights.y, bestWeights.z};
    // The search measured along the ray in model units; a scaled instance's hits are compared
    // with other models' in the world's. Along one line the map is linear, so one ratio does.
    const float localLength = Vector3Length(local.direction);
    // If the ray is 4 long in the world and 2 long in the model, a local distance of 1.5 becomes
    // 1.5 * (4 / 2) = 3, and 9 is stored as its square. A ray of no length skips the division by
    // zero.
    const float worldBest =
        localLength > 0.0f ? best * (Vector3Length(ray.direction) / localLength) : best;
    hit.distanceSquared = worldBest * worldBest;
    // The weighted corners give the point in model space, and the world matrix then moves it out.
    if (hit.point != nullptr) {
        Vector3 point;
        for (int i = 0; i < 3; ++i) {
            point += ReadVector(view.position, view.positionStride, corner[i]) * weight[i];
        }
        world.TransformPoint(*hit.point, point);
    }
    // Without a normal stream the caller's normal keeps its old value.
    if (hit.normal != nullptr && view.normal != nullptr) {
        Vector3 normal;
        for (int i = 0; i < 3; ++i) {
            normal += ReadVector(view.normal, view.normalStride, corner[i]) * weight[i];
        }
        *hit.normal = normal;
    }
    for (uint32_t set = 0; set < 2; ++set) {
        float* out = set == 0 ? hit.texCoord0 : hit.texCoord1;
        // A coordinate set the mesh lacks leaves the caller's array alone; it is not zeroed.
        if (out == nullptr || view.texCoord == nullptr || view.texCoordSets <= set) {
            continue;
        }
        out[0] = out[1] = 0.0f;
        for (int i = 0; i < 3; ++i) {
            float pair[2];
            // One pair is two floats, so set 1 starts 8 bytes into the vertex's coordinates.
            ReadPair(view.texCoord, view.texCoordStride, corner[i], set * 8, pair);
            out[0] += pair[0] * weight[i];
            out[1] += pair[1] * weight[i];
        }
    }
    return true;
}

void MeshInstance::SetMaterial(KRIntrusivePointer<IRenderMaterial> material) {
    m_material = std::move(material);
}

// Whatever the mapper returns takes the old geometry's place.
void MeshInstance::RemapGeometry(GeometryMapper& mapper) {
    m_geometry = mapper.Map(m_geometry.Get());
}

void MeshInstance::AppendMaterial(std::vector<IRenderMaterial*>& out) const {
    if (m_material) {
        out.push_back(m_material.Get());
    }
}

// Compares by address. A null `from` matches an instance without a material, which then receives
// `to`.
void MeshInstance::ReplaceMaterial(IRenderMaterial* from, IRenderMaterial* to) {
    if (m_material.Get() == from && from != to) {
        SetMaterial(KRIntrusivePointer<IRenderMaterial>(to));
    }
}

// The mapper is also called for an instance without a material, so it must accept null.
// SetMaterial runs only on a real change, which spares the rigid instance a new look at the
// material's flag.
void MeshInstance::MapMaterial(MaterialMapper& mapper) {
    IRenderMaterial* mapped = mapper.Map(m_material.Get());
    if (mapped != m_material.Get()) {
        SetMaterial(KRIntrusivePointer<IRenderMaterial>(mapped));
    }
}

void MeshInstance::DrawBounds(DebugDraw& draw) const {
    if (m_bounds) {
        // Uses the world matrix left by the last Submit that made one, so the bounds appear where
        // the mesh was last submitted.
        m_bounds->Draw(draw, m_world);
    }
}

// Without bounds there is nothing to visit or accept, and this method and BoundsAccept both answer
// false.
bool MeshInstance::VisitBounds(BoundsVisitor& visitor, const Matrix44& world) const {
    return m_bounds && m_bounds->VisitTransformed(visitor, world);
}

bool MeshInstance::BoundsAccept(const Vector3& point, float radius) const {
    return m_bounds && m_bounds->Accepts(point, radius);
}

const StringToken& MeshInstance::GetMeshName() const {
    return m_geometry ? m_geometry->GetMorphKey() : EmptyMeshName();
}

int32_t MeshInstance::GetVertexCount() const {
    return m_geometry ? m_geometry->GetVertexCount() : 0;
}

// Reads from the geometry's streams, whichever slot is asked for. The slot is compared with the
// count before it indexes the address table; the order of the conditions matters.
bool MeshInstance::GetVertexPosition(int32_t vertex, uint32_t slot, Vector3& out) {
    if (!m_geometry) {
        return false;
    }
    const MeshStreamView streams = m_geometry->GetStreamLayout();
    if (streams.layout == nullptr || streams.addresses == nullptr || slot >= VertexSlot::Count ||
        vertex < 0 || vertex >= streams.layout->vertexCount ||
        streams.addresses->slots[slot] == nullptr) {
        return false;
    }
    // Three floats are read: a slot with less to a vertex (colours, weights) has no position.
    // Positions and normals are checked for three floats when the block is loaded.
    if (slot > VertexSlot::Normal &&
        streams.layout->SlotVertexSize(slot) < static_cast<uint32_t>(3 * sizeof(float))) {
        return false;
    }
    out = ReadVector(streams.addresses->slots[slot], streams.layout->slots[slot].stride,
                     static_cast<uint32_t>(vertex));
    return true;
}

// Copies what the constructors do not take. The flag reader goes first because a rigid clone's
// SetMaterial consults it; the other way round the clone would lose its turn to the camera.
void MeshInstance::CopyStateTo(MeshInstance& clone) const {
    clone.m_flagReader = m_flagReader;
    clone.SetMaterial(m_material);
    clone.m_boundsCentre = m_boundsCentre;
    clone.m_hideIds = m_hideIds;
    clone.m_queueFlags = m_queueFlags;
    clone.m_subMaterial = m_subMaterial;
}

RigidMeshInstance::RigidMeshInstance(KRIntrusivePointer<KRURefCounted> container,
                                     KRIntrusivePointer<MeshGeometry> geometry,
                                     std::shared_ptr<const Attachment> attachment,
                                     std::unique_ptr<BoundingVolumeSet> bounds,
                                     std::unique_ptr<TransformModifier> rollover)
    : MeshInstance(std::move(container), std::move(geometry), std::move(bounds)),
      m_attachment(std::move(attachment)), m_rollover(std::move(rollover)) {}

RigidMeshInstance::~RigidMeshInstance() = default;

// Builds the matrix in a fixed order: attachment, bone, parent, then the rollover, and the camera
// turn last so that it replaces any rotation made before. Without a pose, an attachment or a
// readable bone the parent matrix is the start.
void RigidMeshInstance::GetWorldMatrix(const Matrix44& parent, amv::anim::Pose* pose,
                                       Matrix44& out) {
    Matrix44 chosen(parent);
    if (m_attachment && pose != nullptr) {
        float bone[16];
        if (pose->ModelMatrix(static_cast<size_t>(m_attachment->bone), bone)) {
            Matrix44 boneMatrix(bone);
            if (m_attachment->composed) {
                // Vectors are rows, so the leftmost matrix acts first: the mesh goes from
                // attachment space to the bone, then through the bone into the model, then through
                // the parent.
                boneMatrix = m_attachment->boneFromAttachment * boneMatrix;
            }
            chosen = boneMatrix * parent;
        }
    }
    if (m_rollover) {
        Matrix44 changed;
        // When Apply returns false its output is ignored and the matrix stays as it was.
        if (m_rollover->Apply(chosen, changed)) {
            chosen = changed;
        }
    }
    // m_camera is set only while Submit runs, so a ray test outside Submit sees the mesh without
    // the turn to the camera.
    if (m_billboard && m_camera != nullptr) {
        const Vector3 axes[3] = {m_camera->GetRight(), m_camera->GetUp(),
                                 m_camera->GetDirection() * -1.0f};
        // The camera gives the turn only: a scaled model's sprite keeps its size.
        for (int row = 0; row < 3; ++row) {
            // The length of a row is the scale on that axis. A row (0, 2, 0) has length 2, so the
            // camera's axis is written back times 2. Row 3 is not touched, which keeps the
            // position.
            const float size =
                Vector3Length({chosen.At(row, 0), chosen.At(row, 1), chosen.At(row, 2)});
            chosen.At(row, 0) = axes[row].x * size;
            chosen.At(row, 1) = axes[row].y * size;
            chosen.At(row, 2) = axes[row].z * size;
        }
    }
    out.Copy(chosen);
}

void RigidMeshInstance::DrawOn(IRALDevice* device) {
    // Live morphed geometry changes under its weights: its device copy is refilled each draw.
    if (m_geometry && (!m_device || !m_geometry->IsBaked())) {
        const MeshStreamView streams = m_geometry->GetStreamLayout();
        if (streams.layout == nullptr || streams.addresses == nullptr ||
            streams.addresses->data == nullptr) {
            // Without vertex data an old device copy would show outdated vertices, so it is
            // dropped and nothing is drawn.
            m_device.reset();
            return;
        }
        const auto vertexCount = static_cast<uint32_t>(std::max(0, streams.layout->vertexCount));
        const auto indexCount = static_cast<uint32_t>(std::max(0, m_geometry->GetIndexCount()));
        if (!m_device) {
            // Baked geometry gets static buffers, as it is not written again; geometry that is
            // refilled gets the other kind. A null result is tried again at the next draw.
            m_device = DeviceMesh::Make(device, *streams.layout, vertexCount, indexCount,
                                        m_geometry->IsBaked());
        }
        if (m_device && !m_device->Fill(streams.addresses->data,
                                        static_cast<size_t>(vertexCount) * m_device->stride,
                                        m_geometry->GetIndexData(), indexCount)) {
            // A copy that could not be filled must not be drawn. Dropping it also makes the next
            // draw start afresh, even for baked geometry.
            m_device.reset();
        }
    }
    if (m_device) {
        // The device draws from whatever buffers were bound last: bind this section's first.
        m_device->buffers->Bind(device);
        m_device->buffers->Draw(device);
    }
}

void RigidMeshInstance::Submit(StageList& stages, const RenderCamera* camera,
                               const Matrix44& parent, uint32_t frame, amv::anim::Pose* pose) {
    // GetWorldMatrix has no camera parameter, so the camera is lent to it through this member and
    // taken back right after, leaving no pointer to a camera that may be gone later.
    m_camera = camera;
    MeshInstance::Submit(stages, camera, parent, frame, pose);
    m_camera = nullptr;
}

// Container, geometry and attachment are shared with the clone; bounds and rollover are copied, as
// each instance owns its own. The device copy is not passed on, so the clone uploads at its first
// draw.
KRIntrusivePointer<MeshInstance> RigidMeshInstance::Clone() const {
    std::unique_ptr<TransformModifier> rollover(m_rollover ? m_rollover->Clone() : nullptr);
    KRIntrusivePointer<RigidMeshInstance> clone(
        new RigidMeshInstance(m_container, m_geometry, m_attachment,
                              m_bounds ? m_bounds->Clone() : nullptr, std::move(rollover)));
    CopyStateTo(*clone);
    return KRIntrusivePointer<MeshInstance>(clone.Get());
}

// Looks up the billboard flag once per material, not once per frame. Without a material, a reader
// or the property the mesh does not turn.
void RigidMeshInstance::SetMaterial(KRIntrusivePointer<IRenderMaterial> material) {
    MeshInstance::SetMaterial(std::move(material));
    bool billboard = false;
    if (m_material && m_flagReader != nullptr &&
        !m_flagReader->ReadFlag(*m_material, StringToken("IsBillboarding"), billboard)) {
        billboard = false;
    }
    m_billboard = billboard;
}

SkinnedMeshInstance::SkinnedMeshInstance(KRIntrusivePointer<KRURefCounted> container,
                                         KRIntrusivePointer<MeshGeometry> geometry,
                                         std::shared_ptr<const SkinBinding> skin,
                                         std::unique_ptr<BoundingVolumeSet> bounds)
    : MeshInstance(std::move(container), std::move(geometry), std::move(bounds)),
      m_skin(std::move(skin)) {}

SkinnedMeshInstance::~SkinnedMeshInstance() = default;

void SkinnedMeshInstance::Submit(StageList& stages, const RenderCamera* camera,
                                 const Matrix44& parent, uint32_t frame, amv::anim::Pose* pose) {
    // Deform runs only when the item is drawn, so frame and pose are kept until then. The pose is
    // held by bare pointer and must live that long.
    m_submittedFrame = frame;
    m_pose = pose;
    bool added = false;
    // Asks whether any queue takes the instance at all, without the frustum test: the deforming
    // item is submitted even when the cameras cull the mesh.
    for (int queue = 0; queue < 4 && !added; ++queue) {
        added = stages.Get(queue) != nullptr && stages.IsEnabled(queue) && GetQueueFlag(queue);
    }
    // Runs before the extra item is made, because it computes the world matrix that the item
    // points at.
    MeshInstance::Submit(stages, camera, parent, frame, pose);
    if (added) {
        // Drawing this item deforms the vertices before the other queues draw them.
        QueueSubmission item;
        item.renderable = &GetRenderable();
        item.world = &m_world;
        item.position = GetWorldCentre();
        stages.Submit(4, item);
    }
}

// The manager is used at once and must not be null; ListenForDeviceLoss tests for that.
SkinnedMeshInstance::DeviceListener::DeviceListener(KRMessageManager* manager,
                                                    SkinnedMeshInstance& owner)
    : KRUListener(manager), m_owner(owner) {
    manager->Subscribe(MsgType::DeviceLostOrReset, this);
}

void SkinnedMeshInstance::DeviceListener::OnMessage(KRMessage* message) {
    auto* change = dynamic_cast<RALDeviceLostOrResetMessage*>(message);
    // The same message type reports both loss and reset. Only the loss is passed on; messages of
    // another class give a null cast and are ignored.
    if (change != nullptr && !change->reset) {
        m_owner.OnDeviceLost();
    }
}

void SkinnedMeshInstance::ListenForDeviceLoss(KRMessageManager* manager) {
    // The old listener goes first, so an instance never has two, and a null manager simply ends
    // the listening.
    m_listener.reset();
    if (manager != nullptr) {
        m_listener = std::make_unique<DeviceListener>(manager, *this);
    }
}

// The clone shares geometry and skin but gets its own listener at the same manager, since a
// listener is tied to one instance. Deformed vertices are not handed over; the clone blends its
// own.
KRIntrusivePointer<MeshInstance> SkinnedMeshInstance::Clone() const {
    KRIntrusivePointer<SkinnedMeshInstance> clone(new SkinnedMeshInstance(
        m_container, m_geometry, m_skin, m_bounds ? m_bounds->Clone() : nullptr));
    CopyStateTo(*clone);
    clone->ListenForDeviceLoss(m_listener ? m_listener->GetManager() : nullptr);
    return KRIntrusivePointer<MeshInstance>(clone.Get());
}

void SkinnedMeshInstance::DrawOn(IRALDevice* device) {
    // Does nothing if the vertices were already blended for this frame, so drawing the instance in
    // several queues costs one deformation.
    Deform(m_submittedFrame, m_pose);
    if (!WasDeformed() || !m_geometry) {
        return;
    }
    const auto vertexCount = static_cast<uint32_t>(m_deformed.size() / kDeformedFloats);
    const auto indexCount = static_cast<uint32_t>(std::max(0, m_geometry->GetIndexCount()));
    if (!m_device) {
        // The deformed vertex as the device reads it: position, normal, two coordinate pairs.
        VertexStreamLayout layout;
        layout.Reset();
        layout.SetSlot(VertexSlot::Position, 4, 3, 1);
        layout.SetSlot(VertexSlot::Normal, 4, 3, 1);
        layout.SetSlot(VertexSlot::TexCoord, 4, 2, 2);
        // The layout must match what Deform writes: 3 floats of position, 3 of normal and 2 x 2 of
        // coordinates, 12 + 12 + 16 = 40 bytes a vertex.
        layout.Arrange(VertexArrangement::Interleaved, static_cast<int32_t>(vertexCount));
        m_device = DeviceMesh::Make(device, layout, vertexCount, indexCount, false);
    }
    // The buffers are not static and are filled at each draw. When filling fails this draw is
    // skipped, but the buffers are kept for the next.
    if (m_device && m_device->Fill(m_deformed.data(), m_deformed.size() * sizeof(float),
                                   m_geometry->GetIndexData(), indexCount)) {
        m_device->buffers->Bind(device);
        m_device->buffers->Draw(device);
    }
}

// Blends the vertices into m_deformed in two stages: one palette matrix per skin bone, then up to
// four weighted bones per vertex.
void SkinnedMeshInstance::Deform(uint32_t frame, amv::anim::Pose* pose) {
    // The stored frame is a signed 64-bit number, so the negative value that stands for "not
    // deformed" cannot equal any 32-bit frame, not even the highest.
    if (m_deformedFrame == static_cast<int64_t>(frame) || !m_geometry || !m_skin ||
        !m_skin->skeleton) {
        return;
    }
    if (pose == nullptr) {
        pose = &ReferencePose();
    }
    const std::vector<int32_t>& poseBones = PoseBones(*pose);
    const size_t bones = m_skin->bones.size();
    m_palette.assign(bones * 16, 0.0f);
    for (size_t b = 0; b < bones; ++b) {
        float model[16];
        // A bone the pose's skeleton does not have takes its place from the reference pose, so its
        // vertices stay at rest relative to the model.
        if (poseBones[b] >= 0) {
            pose->ModelMatrix(static_cast<size_t>(poseBones[b]), model);
        } else {
            ReferencePose().ModelMatrix(static_cast<size_t>(m_skin->bones[b]), model);
        }
        const Matrix44 fromMesh =
            b < m_skin->boneFromSkinMesh.size() ? m_skin->boneFromSkinMesh[b] : Matrix44();
        // The left matrix acts first: it takes a vertex from the skin mesh into the bone's space,
        // and the bone's model matrix then carries it to its posed place.
        const Matrix44 palette = fromMesh * Matrix44(model);
        for (int i = 0; i < 16; ++i) {
            // Stored row by row. For bone 2, i = 13 writes entry 45, which is row 3, column 1: the
            // y translation that TransformByPalette reads as m[13].
            m_palette[b * 16 + static_cast<size_t>(i)] = palette.At(i / 4, i % 4);
        }
    }

    VertexView view;
    const MeshStreamView streams = m_geometry->GetStreamLayout();
    // The base version is named on purpose. The override returns m_deformed, which would make the
    // output of the last frame the input of this one.
    if (!MeshInstance::LockVertices(view) || streams.addresses->slots[kWeightSlot] == nullptr ||
        streams.addresses->slots[kIndexSlot] == nullptr) {
        // Returns without noting the frame, so a later call tries again.
        return;
    }
    const uint8_t* weights = streams.addresses->slots[kWeightSlot];
    const uint32_t weightStride = streams.layout->slots[kWeightSlot].stride;
    const uint8_t* boneIndices = streams.addresses->slots[kIndexSlot];
    const uint32_t indexStride = streams.layout->slots[kIndexSlot].stride;
    const uint32_t count = static_cast<uint32_t>(view.vertexCount);
    // The scratch grows with the mesh, so no vertex count is too large.
    m_deformed.assign(static_cast<size_t>(count) * kDeformedFloats, 0.0f);
    for (uint32_t v = 0; v < count; ++v) {
        const Vector3 position = ReadVector(view.position, view.positionStride, v);
        const Vector3 normal =
            view.normal != nullptr ? ReadVector(view.normal, view.normalStride, v) : Vector3{};
        uint8_t weight[4];
        uint32_t index[4];
        std::memcpy(weight, weights + static_cast<size_t>(v) * weightStride, sizeof(weight));
        std::memcpy(index, boneIndices + static_cast<size_t>(v) * indexStride, sizeof(index));
        Vector3 blendedPosition;
        Vector3 blendedNormal;
        for (int k = 0; k < 4; ++k) {
            // The first unused or out-of-range index ends the vertex's list, so the bones in use
            // must come first. The range test also keeps the read inside the palette.
            if (index[k] == 0xFFFFFFFFu || index[k] >= bones) {
                break;
            }
            // Weights are bytes with 255 for 1: the pair 191 and 64 gives about 0.749 and 0.251.
            // They are not normalised here, so they should add up to 255.
            const float w = static_cast<float>(weight[k]) / 255.0f;
            const float* m = &m_palette[static_cast<size_t>(index[k]) * 16];
            blendedPosition += TransformByPalette(m, position, 1.0f) * w;
            blendedNormal += TransformByPalette(m, normal, 0.0f) * w;
        }
        float* out = &m_deformed[static_cast<size_t>(v) * kDeformedFloats];
        out[0] = blendedPosition.x;
        out[1] = blendedPosition.y;
        out[2] = blendedPosition.z;
        out[3] = blendedNormal.x;
        out[4] = blendedNormal.y;
        out[5] = blendedNormal.z;
        // Set 0 goes to floats 6 and 7, set 1 to 8 and 9. Sets the mesh lacks keep the zeros from
        // the assign above.
        for (uint32_t set = 0; set < 2 && view.texCoord != nullptr && set < view.texCoordSets;
             ++set) {
            float pair[2];
            ReadPair(view.texCoord, view.texCoordStride, v, set * 8, pair);
            out[6 + 2 * set] = pair[0];
            out[7 + 2 * set] = pair[1];
        }
    }
    // Noted last, once all vertices are written, because LockVertices takes a frame of 0 or more
    // as proof that m_deformed is filled.
    m_deformedFrame = frame;
}

// Made on first need and kept, as many instances never ask for it. m_skin and its skeleton must be
// present, which Deform checks beforehand.
amv::anim::Pose& SkinnedMeshInstance::ReferencePose() {
    if (!m_referencePose) {
        m_referencePose = std::make_unique<amv::anim::Pose>(m_skin->skeleton);
    }
    return *m_referencePose;
}

// Translates the skin's bones to indexes in the pose's skeleton, by name when the skeletons
// differ. The result runs parallel to m_skin->bones, with a negative entry where no bone matches.
const std::vector<int32_t>& SkinnedMeshInstance::PoseBones(const amv::anim::Pose& pose) {
    const amv::anim::Skeleton& skeleton = pose.GetSkeleton();
    // The name search is repeated only when the skeleton's address, its bone count or the length
    // of the map has changed, so an instance that keeps its skeleton does not search each frame.
    if (&skeleton == m_mappedSkeleton && skeleton.bones.size() == m_mappedBoneCount &&
        m_poseBones.size() == m_skin->bones.size()) {
        return m_poseBones;
    }
    m_mappedSkeleton = &skeleton;
    m_mappedBoneCount = skeleton.bones.size();
    const amv::anim::Skeleton& skin = *m_skin->skeleton;
    m_poseBones.clear();
    for (const int32_t bone : m_skin->bones) {
        // With the very same skeleton object the indexes already agree and need no search.
        if (&skeleton == &skin) {
            m_poseBones.push_back(bone);
        } else {
            const bool known = bone >= 0 && static_cast<size_t>(bone) < skin.bones.size();
            m_poseBones.push_back(
                known ? skeleton.FindBone(skin.bones[static_cast<size_t>(bone)].name) : -1);
        }
    }
    return m_poseBones;
}

// Points the view at the deformed vertices, so that the ray test of the base class works on them
// unchanged. The pointers hold until the next Deform, which may move the array.
bool SkinnedMeshInstance::LockVertices(VertexView& view) {
    if (m_deformedFrame < 0 || !m_geometry) {
        return false;
    }
    const MeshStreamView streams = m_geometry->GetStreamLayout();
    const auto* base = reinterpret_cast<const uint8_t*>(m_deformed.data());
    const uint32_t stride = kDeformedFloats * sizeof(float);
    view.vertexCount = static_cast<int32_t>(m_deformed.size() / kDeformedFloats);
    view.position = base;
    view.positionStride = stride;
    // Byte offsets inside the deformed vertex: the normal starts at 12 and the coordinates at 24,
    // as Deform writes them.
    view.normal = base + 3 * sizeof(float);
    view.normalStride = stride;
    view.texCoord = base + 6 * sizeof(float);
    view.texCoordStride = stride;
    // A deformed vertex has room for two sets in any case, so the true number comes from the
    // source layout; 0 keeps users from reading the zero filling as coordinates.
    view.texCoordSets = streams.layout != nullptr && streams.layout->IsPresent(VertexSlot::TexCoord)
                            ? streams.layout->slots[VertexSlot::TexCoord].sets
                            : 0;
    return true;
}

bool SkinnedMeshInstance::RayHit(const Matrix44& parent, amv::anim::Pose* pose, const Ray& ray,
                                 ModelRayHit& hit) {
    // Before the first deformation there are no vertices to test, and the ray misses. Afterwards
    // it meets the shape of the last deformation; `pose` does not cause a new one.
    return WasDeformed() && MeshInstance::RayHit(parent, pose, ray, hit);
}
