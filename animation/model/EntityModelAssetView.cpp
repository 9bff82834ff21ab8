/*
 * Gives one entity its own view of a model asset. Opening a model builds a view that holds a
 * reference to the asset, makes a pose for each skeleton the asset lists and copies its edge
 * vectors into curves, so later questions about poses and curves read the view's own data. Named
 * nodes are instead looked up in the asset at each call. Within a pose the local and model
 * matrices depend on each other: a rebuild derives model from local, and setting a model matrix
 * derives the local one.
 */
#include "animation/model/EntityModelAssetView.h"

#include "animation/scene/EdgeVectorSet.h"
#include "core/math/Vector3.h"
#include "platform/behavior/anim/Skeleton.h"
#include "world/EntityComponents.h"

// Puts a range check in front of writes to a bone's model transform, because
// ModelSkeletonPose::SetModelTransform indexes its arrays without one.
class EntityModelAssetView::Instance final : public ISkeletonInstance {
public:
    explicit Instance(std::shared_ptr<const amv::anim::Skeleton> skeleton)
        : m_pose(std::move(skeleton)) {}
    ISkeletonPose* GetPose() override { return &m_pose; }
    bool SetBoneModelTransform(int32_t bone, const Matrix44& transform) override {
        if (bone < 0 || bone >= m_pose.GetBoneCount()) {
            return false;
        }
        m_pose.SetModelTransform(bone, transform);
        return true;
    }

private:
    ModelSkeletonPose m_pose;
};

ModelSkeletonPose::ModelSkeletonPose(std::shared_ptr<const amv::anim::Skeleton> skeleton)
    : m_skeleton(std::move(skeleton)) {
    // A null skeleton gives a pose of zero bones; the range checks in the accessors then keep
    // m_skeleton from being dereferenced.
    const size_t count = m_skeleton != nullptr ? m_skeleton->bones.size() : 0;
    m_local.resize(count);
    m_model.resize(count);
    // The reference pose may list fewer bones than the skeleton; bones past its end keep a default
    // Matrix44 as their local transform.
    for (size_t bone = 0; bone < count && bone < m_skeleton->referencePose.size(); ++bone) {
        float matrix[16];
        amv::anim::ToMatrix(m_skeleton->referencePose[bone], matrix);
        m_local[bone] = Matrix44(matrix);
    }
    RebuildModelTransforms();
}

int32_t ModelSkeletonPose::GetParent(int32_t bone) const {
    return bone >= 0 && bone < GetBoneCount() ? m_skeleton->bones[static_cast<size_t>(bone)].parent
                                              : -1;
}

Matrix44& ModelSkeletonPose::GetLocalTransform(int32_t bone) {
    return bone >= 0 && bone < GetBoneCount() ? m_local[static_cast<size_t>(bone)] : m_none;
}

const Matrix44& ModelSkeletonPose::GetModelTransform(int32_t bone) const {
    return bone >= 0 && bone < GetBoneCount() ? m_model[static_cast<size_t>(bone)] : m_none;
}

void ModelSkeletonPose::RebuildModelTransforms() {
    for (int32_t bone = 0; bone < GetBoneCount(); ++bone) {
        const int32_t parent = GetParent(bone);
        const auto index = static_cast<size_t>(bone);
        // Only a parent with a lower index already has its new model matrix in this pass. A root,
        // or a bone whose parent comes later, takes its local matrix as its model matrix.
        if (parent >= 0 && parent < bone) {
            m_local[index].Multiply(m_model[static_cast<size_t>(parent)], m_model[index]);
        } else {
            m_model[index] = m_local[index];
        }
    }
}

// Finds the local matrix by multiplying the wanted model matrix with the inverse of the parent's.
// With plain translations, a parent at x = 2 and a transform at x = 5 leave a local x of 3. Bones
// below this one keep their old model matrices until RebuildModelTransforms runs. The bone must be
// in range.
void ModelSkeletonPose::SetModelTransform(int32_t bone, const Matrix44& transform) {
    const auto index = static_cast<size_t>(bone);
    m_model[index] = transform;
    const int32_t parent = GetParent(bone);
    Matrix44 toParent = parent >= 0 ? m_model[static_cast<size_t>(parent)] : Matrix44();
    toParent.Invert();
    transform.Multiply(toParent, m_local[index]);
}

EdgeNavigationCurves::EdgeNavigationCurves(const EdgeVectorSet& edges) {
    const auto count = static_cast<int32_t>(edges.Count());
    m_curves.resize(static_cast<size_t>(count));
    std::vector<amv::anim::Vec3> points;
    for (int32_t i = 0; i < count; ++i) {
        Curve& curve = m_curves[static_cast<size_t>(i)];
        points.clear();
        edges.GetEdgePoints(i, points);
        curve.points.reserve(points.size());
        for (const amv::anim::Vec3& point : points) {
            curve.points.emplace_back(point.x, point.y, point.z);
        }
        curve.kind = EdgeVectorKind(edges, i);
        curve.hasRadius = edges.GetFeelerDistance(i, curve.radius);
    }
}

const EdgeNavigationCurves::Curve* EdgeNavigationCurves::Find(int32_t curve) const {
    return curve >= 0 && static_cast<size_t>(curve) < m_curves.size()
               ? &m_curves[static_cast<size_t>(curve)]
               : nullptr;
}

int32_t EdgeNavigationCurves::GetPointCount(int32_t curve) const {
    const Curve* found = Find(curve);
    return found != nullptr ? static_cast<int32_t>(found->points.size()) : 0;
}

const Vector3* EdgeNavigationCurves::GetPoints(int32_t curve) const {
    const Curve* found = Find(curve);
    return found != nullptr && !found->points.empty() ? found->points.data() : nullptr;
}

bool EdgeNavigationCurves::GetRadius(int32_t curve, float& radius) const {
    const Curve* found = Find(curve);
    if (found == nullptr || !found->hasRadius) {
        return false;
    }
    radius = found->radius;
    return true;
}

int32_t EdgeNavigationCurves::GetKind(int32_t curve) const {
    const Curve* found = Find(curve);
    return found != nullptr ? found->kind : 0;
}

EntityModelAssetView::EntityModelAssetView(EntityModelAsset& asset) : m_asset(&asset) {
    const SkeletonPoseSetList& sets = asset.GetPoseSets();
    for (int32_t i = 0; i < sets.Count(); ++i) {
        m_instances.push_back(std::make_unique<Instance>(sets.GetSkeleton(i)));
    }
    if (const EdgeVectorSet* edges = asset.GetEdgeVectors()) {
        m_curves = std::make_unique<EdgeNavigationCurves>(*edges);
    }
}

EntityModelAssetView::~EntityModelAssetView() = default;

// The view itself is the set, through its private base, so the returned pointer is good only as
// long as the view lives.
ISkeletonInstanceSet* EntityModelAssetView::GetSkeletonInstances() {
    return m_instances.empty() ? nullptr : this;
}

ISkeletonPose* EntityModelAssetView::GetMainPose() {
    return m_instances.empty() ? nullptr : m_instances.front()->GetPose();
}

ISkeletonInstance* EntityModelAssetView::GetInstance(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < m_instances.size()
               ? m_instances[static_cast<size_t>(index)].get()
               : nullptr;
}

bool EntityModelAssetView::ResolveNode(const StringToken& name, NodeReference& out) {
    const int32_t index = m_asset->GetNamedNodes().IndexOf(name);
    if (index < 0) {
        return false;
    }
    // The node number is the index among the asset's named nodes, which GetNodeTransform casts
    // back for its own lookup.
    out.node = static_cast<uint32_t>(index);
    out.bone = 0;
    return true;
}

bool EntityModelAssetView::GetNodeTransform(const NodeReference& node, Matrix44& out) {
    return m_asset->GetNamedNodes().GetTransform(static_cast<int32_t>(node.node), out);
}

KRIntrusivePointer<IEntityModelAsset> EntityModelAssetViews::Open(KRURefCounted* model) {
    // A null model, or one of another type, casts to null and gives the caller an empty pointer.
    // Each successful call makes a new view with poses of its own.
    auto* asset = dynamic_cast<EntityModelAsset*>(model);
    return asset != nullptr
               ? KRIntrusivePointer<IEntityModelAsset>(new EntityModelAssetView(*asset))
               : nullptr;
}
