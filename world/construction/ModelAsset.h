#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"

#include <cstdint>

struct Vector3;
class KRURefCounted;
class Matrix44;
class StringToken;
struct NodeReference;

// The parts of an entity's model asset that its model component and its navigation reach:
// skeleton instances and their poses, named values, node lookups and navigation curves. Their
// owner makes them from the model; until then every model answers with none.

// A skeleton's pose: local and model-space bone transforms.
class ISkeletonPose {
public:
    virtual ~ISkeletonPose() = default;
    virtual int32_t GetBoneCount() const = 0;
    // -1 for a root.
    virtual int32_t GetParent(int32_t bone) const = 0;
    virtual Matrix44& GetLocalTransform(int32_t bone) = 0;
    virtual const Matrix44& GetModelTransform(int32_t bone) const = 0;
    virtual void RebuildModelTransforms() = 0;
};

class ISkeletonInstance {
public:
    virtual ~ISkeletonInstance() = default;
    // Several instances may share one pose.
    virtual ISkeletonPose* GetPose() = 0;
    virtual bool SetBoneModelTransform(int32_t bone, const Matrix44& transform) = 0;
};

class ISkeletonInstanceSet {
public:
    virtual ~ISkeletonInstanceSet() = default;
    virtual int32_t GetCount() const = 0;
    // Null out of range.
    virtual ISkeletonInstance* GetInstance(int32_t index) = 0;
    virtual bool Query(int32_t first, int32_t second) = 0;
};

class INamedValueSet {
public:
    virtual ~INamedValueSet() = default;
    // -1 when the name is unknown.
    virtual int32_t FindIndex(const StringToken& name) const = 0;
    virtual void SetValue(int32_t index, float value) = 0;
};

// The curves a model marks for navigation.
class INavigationCurveSet {
public:
    // What a curve's data is: consecutive points, or pairs of points.
    static constexpr int32_t kPolyline = 1;
    static constexpr int32_t kLineList = 2;

    virtual ~INavigationCurveSet() = default;
    virtual int32_t GetCount() const = 0;
    virtual int32_t GetPointCount(int32_t curve) const = 0;
    virtual const Vector3* GetPoints(int32_t curve) const = 0;
    // False when the curve has no radius of its own.
    virtual bool GetRadius(int32_t curve, float& radius) const = 0;
    // kPolyline, kLineList or 0 for any other kind.
    virtual int32_t GetKind(int32_t curve) const = 0;
};

class IEntityModelAsset : public KRURefCounted {
public:
    ~IEntityModelAsset() override = default;
    // Each may be null: the model has none.
    virtual ISkeletonInstanceSet* GetSkeletonInstances() = 0;
    virtual INamedValueSet* GetNamedValues() = 0;
    virtual ISkeletonPose* GetMainPose() = 0;
    virtual INavigationCurveSet* GetNavigationCurves() = 0;
    virtual bool ResolveNode(const StringToken& name, NodeReference& out) = 0;
    // In the model's frame.
    virtual bool GetNodeTransform(const NodeReference& node, Matrix44& out) = 0;
};

// Turns a loaded model resource into its asset view.
class IEntityModelAssetSource {
public:
    virtual ~IEntityModelAssetSource() = default;
    // Null when the model offers nothing.
    virtual KRIntrusivePointer<IEntityModelAsset> Open(KRURefCounted* model) = 0;
};

// Models have no skeletons, values, nodes or curves of their own yet.
class NullEntityModelAssetSource final : public IEntityModelAssetSource {
public:
    KRIntrusivePointer<IEntityModelAsset> Open(KRURefCounted*) override { return nullptr; }
};
