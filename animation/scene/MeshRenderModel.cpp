/*
 * Keeps a model's sections in one full list and the ones to draw in a second, derived list. A
 * section is drawn when none of its hide ids is in either id list and it was not hidden
 * individually; changing the ids derives the drawn list afresh. Submission and bounds walk only
 * the drawn sections, while picking, lookup, materials and geometry changes walk the full list, so
 * a hidden section is up to date when it comes back. Cloning copies this visibility state, and
 * morphing swaps the sections' geometry through a mapper.
 */
#include "animation/scene/MeshRenderModel.h"

#include "render/morph/MorphInstance.h"
#include "render/morph/MorphSpaceResource.h"
#include "render/morph/MorphWeightSet.h"
#include "render/morph/MorphedGeometryMapper.h"
#include "render/morph/MorphedMeshInstance.h"

#include <algorithm>

namespace {

// Morphs only the geometry the space holds targets for; the rest keeps the shared geometry
// and costs nothing per draw. A geometry morphed before is morphed again from its source.
class SpaceGeometryMapper final : public GeometryMapper {
public:
    // Both arguments are held by reference, so they must outlive the mapper; ApplyMorphData keeps
    // them alive until its ReplaceGeometry call returns.
    SpaceGeometryMapper(const MorphSpaceResource& space, MorphedGeometryMapper& morphed)
        : m_space(space), m_morphed(morphed) {}

    KRIntrusivePointer<MeshGeometry> Map(MeshGeometry* geometry) override {
        MeshGeometry* source = geometry;
        // Going back to the source keeps morphs from stacking: applying a second space replaces
        // the first one's result instead of deforming it further.
        if (auto* earlier = dynamic_cast<MorphedMeshInstance*>(geometry)) {
            source = earlier->GetSource();
        }
        // The morph key is read from the source, not from the morphed wrapper. Without targets the
        // geometry comes back exactly as passed in, so one morphed earlier keeps that morph, and
        // null stays null.
        if (source == nullptr || m_space.TargetCount(source->GetMorphKey()) == 0) {
            return KRIntrusivePointer<MeshGeometry>(geometry);
        }
        return m_morphed.Map(source);
    }

private:
    const MorphSpaceResource& m_space;
    MorphedGeometryMapper& m_morphed;
};

// Compares addresses, not contents, and takes lists of any pointer-like element, which lets a raw
// pointer be looked up among owning ones.
template <typename List, typename Item>
bool Holds(const List& list, const Item* item) {
    return std::any_of(list.begin(), list.end(), [&](const auto& held) { return &*held == item; });
}

} // namespace

MeshRenderModel::MeshRenderModel(const UnicodeStringToken& name,
                                 KRIntrusivePointer<MeshRenderModel> source)
    : RenderModel(name), m_source(std::move(source)) {}

MeshRenderModel::~MeshRenderModel() = default;

// One shared id is enough to hide: a mesh with ids 3 and 7 fails when either list holds 7. A mesh
// without ids passes.
bool MeshRenderModel::PassesHideIds(const MeshInstance& mesh) const {
    for (const int32_t id : mesh.GetHideIds()) {
        if (std::find(m_hideIds.begin(), m_hideIds.end(), id) != m_hideIds.end() ||
            std::find(m_ownHiddenTypes.begin(), m_ownHiddenTypes.end(), id) !=
                m_ownHiddenTypes.end()) {
            return false;
        }
    }
    return true;
}

// The hidden list holds raw pointers that own nothing, so each entry must name a mesh that
// m_meshes keeps alive.
bool MeshRenderModel::IsHidden(const MeshInstance& mesh) const {
    return std::find(m_hidden.begin(), m_hidden.end(), &mesh) != m_hidden.end();
}

bool MeshRenderModel::IsShown(const MeshInstance& mesh) const {
    return Holds(m_shown, &mesh);
}

// Visibility is decided here from the current id lists and hidden list, so those must be filled in
// before the mesh is added. Null is ignored.
void MeshRenderModel::AddMesh(KRIntrusivePointer<MeshInstance> mesh) {
    if (!mesh) {
        return;
    }
    if (PassesHideIds(*mesh) && !IsHidden(*mesh)) {
        m_shown.push_back(mesh);
    }
    // The move comes last because it empties the pointer the drawn list has just copied.
    m_meshes.push_back(std::move(mesh));
}

// Restores the drawn list to the order of m_meshes. A mesh that SetMeshShown had shown in spite of
// its hide ids drops out again here.
void MeshRenderModel::RebuildShown() {
    m_shown.clear();
    for (const auto& mesh : m_meshes) {
        if (PassesHideIds(*mesh) && !IsHidden(*mesh)) {
            m_shown.push_back(mesh);
        }
    }
}

void MeshRenderModel::SubmitToQueues(StageList& stages, const RenderCamera* camera,
                                     const Matrix44& parent, uint32_t frame,
                                     amv::anim::Pose* pose) {
    for (const auto& mesh : m_shown) {
        mesh->Submit(stages, camera, parent, frame, pose);
    }
}

KRIntrusivePointer<RenderModel> MeshRenderModel::Clone() {
    // A clone of a clone refers to the first model, not to the one in between, so source
    // references never form a chain.
    KRIntrusivePointer<MeshRenderModel> source(m_source ? m_source.Get() : this);
    KRIntrusivePointer<MeshRenderModel> clone(new MeshRenderModel(GetName(), std::move(source)));
    clone->m_hideIds = m_hideIds;
    clone->m_ownHiddenTypes = m_ownHiddenTypes;
    for (const auto& mesh : m_meshes) {
        KRIntrusivePointer<MeshInstance> copy = mesh->Clone();
        // The copy has to be in the hidden list before AddMesh runs, because AddMesh consults that
        // list; the other way round it would be drawn.
        if (IsHidden(*mesh)) {
            clone->m_hidden.push_back(copy.Get());
        }
        clone->AddMesh(std::move(copy));
    }
    return KRIntrusivePointer<RenderModel>(clone.Get());
}

// Does nothing unless there is morph data and the selection really is a MorphSelection.
void MeshRenderModel::ApplyMorphData(KRIntrusivePointer<MorphSpaceResource> morphData,
                                     KRIntrusivePointer<KRURefCounted> selection, bool bake) {
    KRIntrusivePointer<MorphSelection> chosen(dynamic_cast<MorphSelection*>(selection.Get()));
    if (morphData == nullptr || chosen == nullptr) {
        return;
    }
    // The weights stay the selection's: whoever holds it reshapes the model at the next draw.
    KRIntrusivePointer<MorphInstance> morphs(
        new MorphInstance(morphData.Get(), new SelectionWeights(std::move(chosen))));
    MorphedGeometryMapper morphed(morphs.Get(), bake);
    SpaceGeometryMapper mapper(*morphData, morphed);
    ReplaceGeometry(mapper);
}

void MeshRenderModel::ReplaceMeshes(MeshMapper& mapper) {
    for (auto& mesh : m_meshes) {
        KRIntrusivePointer<MeshInstance> answer = mapper.Map(*mesh);
        // Null or the same mesh means "keep this one".
        if (!answer || answer.Get() == mesh.Get()) {
            continue;
        }
        // The replacement takes over the old mesh's place in the drawn list, so draw order stays
        // the same and its own hide ids count only at the next rebuild.
        for (auto& shown : m_shown) {
            if (shown.Get() == mesh.Get()) {
                shown = answer;
            }
        }
        // A mesh hidden on its own stays hidden as its replacement; the list must not keep
        // naming a mesh the model lets go of here.
        std::replace(m_hidden.begin(), m_hidden.end(), mesh.Get(), answer.Get());
        mesh = std::move(answer);
    }
}

void MeshRenderModel::ReplaceGeometry(GeometryMapper& mapper) {
    for (const auto& mesh : m_meshes) {
        mesh->RemapGeometry(mapper);
    }
}

void MeshRenderModel::UpdateBounds(BoundsVisitor& visitor, const Matrix44& world) const {
    for (const auto& mesh : m_shown) {
        mesh->VisitBounds(visitor, world);
    }
}

void MeshRenderModel::SetHideIds(const std::vector<int32_t>& ids) {
    m_hideIds = ids;
    RebuildShown();
}

// These ids are kept apart from the list SetHideIds overwrites, so they go on hiding meshes after
// that list changes.
void MeshRenderModel::AddHiddenType(int32_t id) {
    if (std::find(m_ownHiddenTypes.begin(), m_ownHiddenTypes.end(), id) == m_ownHiddenTypes.end()) {
        m_ownHiddenTypes.push_back(id);
    }
    RebuildShown();
}

// Ignores a mesh this model does not hold. Showing bypasses the hide ids until the next rebuild,
// whereas hiding is remembered and survives it.
void MeshRenderModel::SetMeshShown(ModelMesh& mesh, bool shown) {
    auto* instance = dynamic_cast<MeshInstance*>(&mesh);
    if (instance == nullptr || !Holds(m_meshes, instance)) {
        return;
    }
    if (shown) {
        // A second entry would submit the mesh twice per frame.
        if (!IsShown(*instance)) {
            m_shown.emplace_back(instance);
        }
        m_hidden.erase(std::remove(m_hidden.begin(), m_hidden.end(), instance), m_hidden.end());
    } else {
        m_shown.erase(std::remove_if(m_shown.begin(), m_shown.end(),
                                     [&](const auto& held) { return held.Get() == instance; }),
                      m_shown.end());
        if (!IsHidden(*instance)) {
            m_hidden.push_back(instance);
        }
    }
}

void MeshRenderModel::SetMeshesShownByName(const StringToken& name, bool shown) {
    const std::vector<KRIntrusivePointer<MeshInstance>> meshes = m_meshes;
    for (const auto& mesh : meshes) {
        if (mesh->GetMeshName() == name) {
            SetMeshShown(*mesh, shown);
        }
    }
}

// Matches by name alone, so the mesh passed in may belong to another model.
bool MeshRenderModel::HasMeshNamedAs(const ModelMesh& mesh) const {
    return static_cast<bool>(FindMeshByName(mesh.GetMeshName()));
}

// With duplicate names the mesh added first wins, hidden or not.
KRIntrusivePointer<ModelMesh> MeshRenderModel::FindMeshByName(const StringToken& name) const {
    for (const auto& mesh : m_meshes) {
        if (mesh->GetMeshName() == name) {
            return KRIntrusivePointer<ModelMesh>(mesh.Get());
        }
    }
    return {};
}

KRIntrusivePointer<ModelMesh> MeshRenderModel::GetMesh(size_t index) const {
    if (index >= m_meshes.size()) {
        return {};
    }
    return KRIntrusivePointer<ModelMesh>(m_meshes[index].Get());
}

// The caller's distance is the limit to beat. Entering with 25 and meshing hits at 30, 9 and 9,
// the first is rejected, the second taken and the third loses the tie, leaving 9. A distance
// already set on entry also makes the result true, even when no mesh is hit.
bool MeshRenderModel::RayHit(const Matrix44& parent, amv::anim::Pose* pose, const Ray& ray,
                             ModelRayHit& hit) {
    for (const auto& mesh : m_meshes) {
        Vector3 point;
        Vector3 normal;
        float texCoord0[2] = {};
        float texCoord1[2] = {};
        // Each mesh writes to scratch values, so a farther hit cannot overwrite the outputs of a
        // nearer one. Only outputs the caller asked for are requested.
        ModelRayHit local;
        local.point = hit.point != nullptr ? &point : nullptr;
        local.normal = hit.normal != nullptr ? &normal : nullptr;
        local.texCoord0 = hit.texCoord0 != nullptr ? texCoord0 : nullptr;
        local.texCoord1 = hit.texCoord1 != nullptr ? texCoord1 : nullptr;
        // Written as a negated "less than" so that a NaN distance is rejected too.
        if (!mesh->RayHit(parent, pose, ray, local) ||
            !(local.distanceSquared < hit.distanceSquared)) {
            continue;
        }
        hit.distanceSquared = local.distanceSquared;
        if (hit.point != nullptr) {
            *hit.point = point;
        }
        if (hit.normal != nullptr) {
            *hit.normal = normal;
        }
        if (hit.texCoord0 != nullptr) {
            std::copy(texCoord0, texCoord0 + 2, hit.texCoord0);
        }
        if (hit.texCoord1 != nullptr) {
            std::copy(texCoord1, texCoord1 + 2, hit.texCoord1);
        }
    }
    return hit.distanceSquared != ModelRayHit::kNone;
}

void MeshRenderModel::CollectMaterials(std::vector<IRenderMaterial*>& out) const {
    for (const auto& mesh : m_meshes) {
        mesh->AppendMaterial(out);
    }
}

void MeshRenderModel::ReplaceMaterial(IRenderMaterial* from, IRenderMaterial* to) {
    for (const auto& mesh : m_meshes) {
        mesh->ReplaceMaterial(from, to);
    }
}

void MeshRenderModel::ApplyMaterialSet(
    const std::vector<std::pair<int32_t, IRenderMaterial*>>& entries) {
    for (const auto& mesh : m_meshes) {
        for (const auto& [id, material] : entries) {
            // The first entry with the mesh's index wins: given 2 to A, 2 to B and 3 to C, a mesh
            // with index 2 gets A, and one with index 4 keeps its material.
            if (id == mesh->GetSubMaterialIndex()) {
                mesh->SetMaterial(KRIntrusivePointer<IRenderMaterial>(material));
                break;
            }
        }
    }
}

void MeshRenderModel::MapMaterials(MaterialMapper& mapper) {
    for (const auto& mesh : m_meshes) {
        mesh->MapMaterial(mapper);
    }
}

// The empty check is needed because all_of is true for an empty range; a model without meshes
// accepts nothing.
bool MeshRenderModel::AllMeshesAccept(const Vector3& point, float radius) const {
    return !m_meshes.empty() &&
           std::all_of(m_meshes.begin(), m_meshes.end(),
                       [&](const auto& mesh) { return mesh->BoundsAccept(point, radius); });
}

void MeshRenderModel::CollectRollovers(std::vector<TransformModifier*>& out) const {
    // The first mesh only hints whether reserving is worthwhile; the loop still tests each mesh,
    // so a mixed model is collected correctly.
    if (!m_meshes.empty() && m_meshes.front()->GetRollover() != nullptr) {
        out.reserve(out.size() + m_meshes.size());
    }
    for (const auto& mesh : m_meshes) {
        if (TransformModifier* rollover = mesh->GetRollover()) {
            out.push_back(rollover);
        }
    }
}
