#pragma once

#include "animation/model/EntityModelAsset.h"
#include "world/construction/ModelAsset.h"

#include <memory>
#include <vector>

class EdgeVectorSet;

// One pose of a model's skeleton as the model component reads and writes it: local and model
// matrices per bone.
class ModelSkeletonPose final : public ISkeletonPose {
public:
    explicit ModelSkeletonPose(std::shared_ptr<const amv::anim::Skeleton> skeleton);

    int32_t GetBoneCount() const override { return static_cast<int32_t>(m_local.size()); }
    int32_t GetParent(int32_t bone) const override;
    Matrix44& GetLocalTransform(int32_t bone) override;
    const Matrix44& GetModelTransform(int32_t bone) const override;
    // Each bone's local transform after its parent's model transform (parents come first).
    void RebuildModelTransforms() override;
    // Sets the model transform and the local one that gives it.
    void SetModelTransform(int32_t bone, const Matrix44& transform);

private:
    std::shared_ptr<const amv::anim::Skeleton> m_skeleton;
    std::vector<Matrix44> m_local;
    std::vector<Matrix44> m_model;
    Matrix44 m_none;
};

// The model's climbing edges as navigation curves, in the model's own space: one curve per
// annotated node, its points read once; a node's feeler distance is the curve's radius.
class EdgeNavigationCurves final : public INavigationCurveSet {
public:
    explicit EdgeNavigationCurves(const EdgeVectorSet& edges);

    int32_t GetCount() const override { return static_cast<int32_t>(m_curves.size()); }
    int32_t GetPointCount(int32_t curve) const override;
    const Vector3* GetPoints(int32_t curve) const override;
    bool GetRadius(int32_t curve, float& radius) const override;
    int32_t GetKind(int32_t curve) const override;

private:
    struct Curve {
        std::vector<Vector3> points;
        int32_t kind = 0;
        bool hasRadius = false;
        float radius = 0.0f;
    };
    const Curve* Find(int32_t curve) const;

    std::vector<Curve> m_curves;
};

// An entity's view of its model asset: a pose of its own per skeleton of the model (the first
// is the main pose), the model's named locators as its nodes and its climbing edges as its
// navigation curves. The model file holds no named values: setting one finds none.
class EntityModelAssetView final : public IEntityModelAsset, private ISkeletonInstanceSet {
public:
    explicit EntityModelAssetView(EntityModelAsset& asset);
    ~EntityModelAssetView() override;

    ISkeletonInstanceSet* GetSkeletonInstances() override;
    INamedValueSet* GetNamedValues() override { return nullptr; }
    ISkeletonPose* GetMainPose() override;
    // Null when the model has no climbing edges.
    INavigationCurveSet* GetNavigationCurves() override { return m_curves.get(); }
    bool ResolveNode(const StringToken& name, NodeReference& out) override;
    bool GetNodeTransform(const NodeReference& node, Matrix44& out) override;

private:
    class Instance;

    int32_t GetCount() const override { return static_cast<int32_t>(m_instances.size()); }
    ISkeletonInstance* GetInstance(int32_t index) override;
    bool Query(int32_t, int32_t) override { return false; }

    KRIntrusivePointer<EntityModelAsset> m_asset;
    std::vector<std::unique_ptr<Instance>> m_instances;
    std::unique_ptr<EdgeNavigationCurves> m_curves;
};

// Opens entity model assets for the model components; other models offer nothing.
class EntityModelAssetViews final : public IEntityModelAssetSource {
public:
    KRIntrusivePointer<IEntityModelAsset> Open(KRURefCounted* model) override;
};
