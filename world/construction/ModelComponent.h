#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "world/EntityComponents.h"
#include "world/EntityInstanceBuilder.h"
#include "world/construction/ModelAsset.h"

#include <cstdint>
#include <memory>
#include <vector>

class KRMessageManager;
class Matrix44;

// Where "DrawSkeleton" draws bone lines; the debug renderer supplies it.
class ISkeletonDebugLines {
public:
    virtual ~ISkeletonDebugLines() = default;
    virtual void Line(const Vector3& from, const Vector3& to, const float* color) = 0;
    virtual void Flush() = 0;
};

// The bone a request addresses: which skeleton (or animation instance) and which bone.
struct BoneAddress {
    int32_t owner = 0;
    int32_t bone = 0;
};

// An entity's model under "ModelComponent": its asset's skeleton instances, named values and
// nodes, and a drawing of its skeletons on "DrawSkeleton".
class ModelComponent final : public IModelComponent, public KRUListener {
public:
    static constexpr float kMainPoseColor[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    static constexpr float kInstanceColor[4] = {0.0f, 0.0f, 1.0f, 1.0f};

    // The asset may be null (a model with none of it); the message manager and the drawer
    // are borrowed and may be null.
    ModelComponent(KRMessageManager* messages, KRIntrusivePointer<IEntityModelAsset> asset,
                   ISkeletonDebugLines* lines);
    ~ModelComponent() override;

    bool SetBoneModelTransform(const BoneAddress& address, const Matrix44& transform);
    bool QuerySkeleton(int32_t first, int32_t second);
    bool SetNamedValue(const StringToken& name, float value);
    // Scales the translation of every bone of every pose once, also when instances share one.
    void ScaleSkeleton(float factor);
    void DrawSkeletons();

    bool ResolveNode(const StringToken& name, NodeReference& out) override;
    bool GetNodeTransform(const NodeReference& node, Matrix44& out) override;
    bool GetAttachPoint(const StringToken& name, Matrix44& transform) override;
    void OnMessage(KRMessage* message) override;

    IEntityModelAsset* GetAsset() const { return m_asset.Get(); }

private:
    KRIntrusivePointer<IEntityModelAsset> m_asset;
    ISkeletonInstanceSet* m_skeletons = nullptr;
    INamedValueSet* m_values = nullptr;
    ISkeletonDebugLines* m_lines;
};

// What an animation component dispatches bone transforms to.
class IAnimationInstance {
public:
    virtual ~IAnimationInstance() = default;
    virtual bool SetBoneTransform(int32_t bone, const Matrix44& transform) = 0;
};

// An entity's animation under "AnimationComponent": its list of animation instances (entries
// may be empty).
class AnimationComponent final : public IAnimationComponent {
public:
    AnimationComponent();
    ~AnimationComponent() override;
    std::vector<IAnimationInstance*>& GetInstances() { return m_instances; }
    // False without instances, for an index out of range or an empty entry.
    bool SetBoneTransform(const BoneAddress& address, const Matrix44& transform);
    bool GetBoneLocalMatrix(const NodeReference&, Matrix44&) override { return false; }
    amv::anim::Pose* GetCurrentPose() override { return m_pose.get(); }
    bool AdoptPose(std::unique_ptr<amv::anim::Pose> pose) override;

private:
    std::vector<IAnimationInstance*> m_instances;
    std::unique_ptr<amv::anim::Pose> m_pose;
};

// The model and animation components of new entities, over their models' assets.
class ConstructionComponentMaker final : public IEntityComponentMaker {
public:
    // All borrowed; null sources give models without assets.
    ConstructionComponentMaker(KRMessageManager* messages, IEntityModelAssetSource* assets,
                               ISkeletonDebugLines* lines)
        : m_messages(messages), m_assets(assets), m_lines(lines) {}
    KRIntrusivePointer<IModelComponent> CreateModelComponent(KRURefCounted* model) override;
    KRIntrusivePointer<IAnimationComponent> CreateAnimationComponent(KRURefCounted*) override;
    void AttachAnimationOutput(IPhysicsComponent&, IAnimationComponent&) override {}

private:
    KRMessageManager* m_messages;
    IEntityModelAssetSource* m_assets;
    ISkeletonDebugLines* m_lines;
};
