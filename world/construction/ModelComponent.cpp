/*
 * Serves a model component's requests for bones, named values and nodes from its asset, draws
 * skeletons as debug lines when the DrawSkeleton message arrives, and makes the model and
 * animation components of entities. ModelComponent fetches the asset's skeleton set and value
 * table once, in its constructor, and keeps them as raw pointers beside the counted reference to
 * the asset. Without an asset both stay null, and its requests answer false or do nothing. The
 * animation component shares no state with it: it has its own instance list and its own pose.
 */
#include "world/construction/ModelComponent.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/behavior/anim/Pose.h"

#include <algorithm>
#include <utility>

namespace {

// Row 3 of a bone matrix holds the translation; ScaleSkeleton multiplies the same three cells.
Vector3 BonePosition(const Matrix44& transform) {
    return Vector3(transform.At(3, 0), transform.At(3, 1), transform.At(3, 2));
}

void DrawPose(ISkeletonDebugLines& lines, const ISkeletonPose& pose, const float* color) {
    const int32_t count = pose.GetBoneCount();
    for (int32_t bone = 0; bone < count; ++bone) {
        const int32_t parent = pose.GetParent(bone);
        // A root has no parent to draw a line from, and the upper bound keeps a bad parent index
        // out of GetModelTransform. Three bones with parents -1, 0 and 1 give two lines: 0 to 1
        // and 1 to 2.
        if (parent < 0 || parent >= count) {
            continue;
        }
        lines.Line(BonePosition(pose.GetModelTransform(parent)),
                   BonePosition(pose.GetModelTransform(bone)), color);
    }
}

} // namespace

ModelComponent::ModelComponent(KRMessageManager* messages,
                               KRIntrusivePointer<IEntityModelAsset> asset,
                               ISkeletonDebugLines* lines)
    : KRUListener(messages), m_asset(std::move(asset)), m_lines(lines) {
    if (m_asset != nullptr) {
        m_skeletons = m_asset->GetSkeletonInstances();
        m_values = m_asset->GetNamedValues();
    }
    if (messages != nullptr) {
        messages->Subscribe(MsgType::DrawSkeleton, this);
    }
}

ModelComponent::~ModelComponent() {
    // Pairs with the Subscribe in the constructor, which registered this object's raw pointer.
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::DrawSkeleton, this);
    }
}

bool ModelComponent::SetBoneModelTransform(const BoneAddress& address, const Matrix44& transform) {
    ISkeletonInstance* instance =
        m_skeletons != nullptr ? m_skeletons->GetInstance(address.owner) : nullptr;
    if (instance == nullptr) {
        return false;
    }
    // True tells the caller that address.owner named an instance; the instance's own result is not
    // passed on.
    instance->SetBoneModelTransform(address.bone, transform);
    return true;
}

bool ModelComponent::QuerySkeleton(int32_t first, int32_t second) {
    return m_skeletons != nullptr && m_skeletons->Query(first, second);
}

bool ModelComponent::SetNamedValue(const StringToken& name, float value) {
    if (m_values == nullptr) {
        return false;
    }
    const int32_t index = m_values->FindIndex(name);
    if (index < 0) {
        return false;
    }
    m_values->SetValue(index, value);
    return true;
}

void ModelComponent::ScaleSkeleton(float factor) {
    if (m_skeletons == nullptr) {
        return;
    }
    // Poses already scaled. Without this list, a pose shared by two instances would be scaled by 4
    // for a factor of 2.
    std::vector<ISkeletonPose*> done;
    for (int32_t i = 0; i < m_skeletons->GetCount(); ++i) {
        ISkeletonInstance* instance = m_skeletons->GetInstance(i);
        ISkeletonPose* pose = instance != nullptr ? instance->GetPose() : nullptr;
        if (pose == nullptr || std::find(done.begin(), done.end(), pose) != done.end()) {
            continue;
        }
        done.push_back(pose);
        for (int32_t bone = 0; bone < pose->GetBoneCount(); ++bone) {
            // The translation row's w stays 1: scaling it would scale the whole bone.
            Matrix44& local = pose->GetLocalTransform(bone);
            for (int32_t column = 0; column < 3; ++column) {
                local.At(3, column) *= factor;
            }
        }
        // Done after the bone loop, because the model transforms depend on the local ones that it
        // changes.
        pose->RebuildModelTransforms();
    }
}

void ModelComponent::DrawSkeletons() {
    if (m_asset == nullptr || m_lines == nullptr) {
        return;
    }
    ISkeletonPose* main = m_asset->GetMainPose();
    if (main != nullptr) {
        DrawPose(*m_lines, *main, kMainPoseColor);
    }
    // Without a main pose, every instance that has a pose is drawn in the instance colour.
    const int32_t count = m_skeletons != nullptr ? m_skeletons->GetCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        ISkeletonInstance* instance = m_skeletons->GetInstance(i);
        ISkeletonPose* pose = instance != nullptr ? instance->GetPose() : nullptr;
        // The main skeleton's own instance is drawn in red already.
        if (pose != nullptr && pose != main) {
            DrawPose(*m_lines, *pose, kInstanceColor);
        }
    }
    m_lines->Flush();
}

bool ModelComponent::ResolveNode(const StringToken& name, NodeReference& out) {
    return m_asset != nullptr && m_asset->ResolveNode(name, out);
}

bool ModelComponent::GetNodeTransform(const NodeReference& node, Matrix44& out) {
    return m_asset != nullptr && m_asset->GetNodeTransform(node, out);
}

// The transform is asked for only once the name has resolved, so an unknown name leaves the output
// untouched. The result is in the model's frame.
bool ModelComponent::GetAttachPoint(const StringToken& name, Matrix44& transform) {
    NodeReference node;
    return ResolveNode(name, node) && GetNodeTransform(node, transform);
}

void ModelComponent::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::DrawSkeleton) {
        DrawSkeletons();
    }
}

// Constructor and destructor are defined here, where Pose.h is included, because the unique_ptr
// member needs the complete Pose type to delete it.
AnimationComponent::AnimationComponent() = default;

AnimationComponent::~AnimationComponent() = default;

// The first pose is taken over as an object; later ones are moved into that same object, so a
// pointer from GetCurrentPose keeps its address. A null pose leaves the current one in place.
bool AnimationComponent::AdoptPose(std::unique_ptr<amv::anim::Pose> pose) {
    if (pose == nullptr) {
        return false;
    }
    if (m_pose == nullptr) {
        m_pose = std::move(pose);
    } else {
        *m_pose = std::move(*pose);
    }
    return true;
}

bool AnimationComponent::SetBoneTransform(const BoneAddress& address, const Matrix44& transform) {
    if (m_instances.empty() || address.owner < 0 ||
        static_cast<size_t>(address.owner) >= m_instances.size()) {
        return false;
    }
    IAnimationInstance* instance = m_instances[static_cast<size_t>(address.owner)];
    return instance != nullptr && instance->SetBoneTransform(address.bone, transform);
}

KRIntrusivePointer<IModelComponent>
ConstructionComponentMaker::CreateModelComponent(KRURefCounted* model) {
    // A missing source or a model that offers nothing gives a null asset; the component is made
    // all the same.
    KRIntrusivePointer<IEntityModelAsset> asset =
        m_assets != nullptr ? m_assets->Open(model) : nullptr;
    return KRIntrusivePointer<IModelComponent>(
        new ModelComponent(m_messages, std::move(asset), m_lines));
}

KRIntrusivePointer<IAnimationComponent>
ConstructionComponentMaker::CreateAnimationComponent(KRURefCounted*) {
    return KRIntrusivePointer<IAnimationComponent>(new AnimationComponent());
}
