/*
 * Answers a character proxy's questions about bones, pose, placement and ragdoll from the live
 * state of one entity. A question goes from the stored handle to the entity, its property map and
 * the behaviour component, then on to the component's character for the skeleton, the placement or
 * the ragdoll. A link missing on the way gives a neutral answer such as -1, 0, false, null or a
 * default placement. Only the handle is kept between calls, so a count or an index holds just for
 * the moment it was asked. The source makes a proxy only for an entity that has such a component
 * at that time.
 */
#include "boot/physics/ProxyBehaviorBoot.h"

#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/component/BehaviorComponent.h"
#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/Character.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"

#include <vector>

namespace {

// Accepts a null component, so callers can pass the result of Component() unchecked. The skeleton
// hangs on the character's setup, and a character without one counts as having no skeleton.
const amv::anim::Skeleton* ProxyViewSkeleton(BehaviorComponent* component) {
    SimpleCharacter* character = component != nullptr ? component->GetCharacter() : nullptr;
    return character != nullptr && character->GetSetup() != nullptr
               ? character->GetSetup()->animationSkeleton
               : nullptr;
}

// Only rotation and translation are carried over, with the quaternion in x, y, z, w order on both
// sides.
amv::physics::Transform ProxyViewTransform(const AnimXf& xf) {
    return amv::physics::Transform{
        amv::physics::Quat{xf.rotation.x, xf.rotation.y, xf.rotation.z, xf.rotation.w},
        amv::physics::Vec3{xf.translation.x, xf.translation.y, xf.translation.z}};
}

// Null means either no character or a character whose controller has no ragdoll; the callers treat
// both alike.
amv::anim::Ragdoll* ProxyViewRagdoll(BehaviorComponent* component) {
    SimpleCharacter* character = component != nullptr ? component->GetCharacter() : nullptr;
    return character != nullptr ? character->GetRagdollController().GetRagdoll() : nullptr;
}

} // namespace

// The cast also turns a behaviour component of another class into null, so the other methods need
// just one check.
BehaviorComponent* BehaviorComponentProxy::Component() const {
    Entity* entity = m_entity.Get();
    return entity != nullptr
               ? dynamic_cast<BehaviorComponent*>(FindBehaviorComponent(entity->GetPropertyMap()))
               : nullptr;
}

// The component takes a plain C string, so a token without text is stopped here and answered like
// a missing component, with -1.
int32_t BehaviorComponentProxy::GetBoneIndex(const StringToken& name) {
    BehaviorComponent* component = Component();
    return component != nullptr && name.CStr() != nullptr ? component->GetBoneIndex(name.CStr())
                                                          : -1;
}

// Without a component the output is still written, as identity. With one, both the output and the
// result are the component's own.
bool BehaviorComponentProxy::GetBoneWorldTransform(int32_t bone, Matrix44& out) {
    BehaviorComponent* component = Component();
    if (component == nullptr) {
        out.SetIdentity();
        return false;
    }
    return component->GetBoneWorldTransform(bone, out);
}

// The component's call gives no result that is used here, so the ribcage bone is looked up
// beforehand to decide the answer. The output is set to identity first, and a false answer
// therefore leaves identity behind.
bool BehaviorComponentProxy::GetRibcageModelTransform(Matrix44& out) {
    BehaviorComponent* component = Component();
    out.SetIdentity();
    if (component == nullptr || findRibcageBone(ProxyViewSkeleton(component)) < 0) {
        return false;
    }
    component->GetRibcageModelTransform(out);
    return true;
}

// Counts the skeleton's bones, not the entries of the current pose, so the number is available
// before a first pose exists. It is the upper bound for the index in GetPoseBone.
int32_t BehaviorComponentProxy::GetPoseBoneCount() {
    const amv::anim::Skeleton* skeleton = ProxyViewSkeleton(Component());
    return skeleton != nullptr ? static_cast<int32_t>(skeleton->bones.size()) : 0;
}

bool BehaviorComponentProxy::GetPoseBone(int32_t bone, amv::physics::Transform& out) {
    BehaviorComponent* component = Component();
    const amv::anim::Skeleton* skeleton = ProxyViewSkeleton(component);
    // With 40 bones the indices 0 to 39 pass. The negative test comes before the cast to size_t,
    // and a refused index leaves the output untouched. A skeleton that is not null also proves
    // that the component is not null, which the pose lookup below relies on.
    if (skeleton == nullptr || bone < 0 || static_cast<size_t>(bone) >= skeleton->bones.size()) {
        return false;
    }
    // Before the first pose the skeleton stands in its reference pose.
    const std::vector<AnimXf>& pose = component->GetModelPose().size() == skeleton->bones.size()
                                          ? component->GetModelPose()
                                          : skeleton->referencePose;
    out = ProxyViewTransform(NodeModelTransform(*skeleton, pose, bone));
    return true;
}

bool BehaviorComponentProxy::GetReferenceBone(int32_t bone, amv::physics::Transform& out) {
    const amv::anim::Skeleton* skeleton = ProxyViewSkeleton(Component());
    // There is no other pose to fall back on here, so a reference pose whose size differs from the
    // bone count is refused instead of being indexed.
    if (skeleton == nullptr || bone < 0 || static_cast<size_t>(bone) >= skeleton->bones.size() ||
        skeleton->referencePose.size() != skeleton->bones.size()) {
        return false;
    }
    out = ProxyViewTransform(NodeModelTransform(*skeleton, skeleton->referencePose, bone));
    return true;
}

ProxyQsTransform BehaviorComponentProxy::GetWorldFromModel() {
    BehaviorComponent* component = Component();
    SimpleCharacter* character = component != nullptr ? component->GetCharacter() : nullptr;
    ProxyQsTransform placement;
    if (character == nullptr) {
        return placement;
    }
    // The proxy and the animation code use separate transform types, so the value is copied field
    // by field and later changes to the character do not reach the returned copy.
    const amv::anim::QsTransform& m = character->GetWorldFromModel();
    placement.translation = {m.translation.x, m.translation.y, m.translation.z};
    placement.rotation = {m.rotation.x, m.rotation.y, m.rotation.z, m.rotation.w};
    placement.scale = {m.scale.x, m.scale.y, m.scale.z};
    return placement;
}

void BehaviorComponentProxy::SetWorldFromModel(const ProxyQsTransform& placement) {
    BehaviorComponent* component = Component();
    SimpleCharacter* character = component != nullptr ? component->GetCharacter() : nullptr;
    if (character == nullptr) {
        return;
    }
    // This is a reference into the character, unlike the copy GetWorldFromModel returns, so the
    // assignments below move the character itself.
    amv::anim::QsTransform& m = character->GetWorldFromModel();
    m.translation = {placement.translation.x, placement.translation.y, placement.translation.z};
    m.rotation = {placement.rotation.x, placement.rotation.y, placement.rotation.z,
                  placement.rotation.w};
    m.scale = {placement.scale.x, placement.scale.y, placement.scale.z};
}

// The proxy is its own ragdoll interface, so the returned pointer lives no longer than the proxy.
// The ragdoll can go away after this call; the body and constraint methods look it up again for
// that reason.
IProxyRagdoll* BehaviorComponentProxy::GetRagdoll() {
    return ProxyViewRagdoll(Component()) != nullptr ? this : nullptr;
}

int32_t BehaviorComponentProxy::GetBodyCount() {
    const amv::anim::Ragdoll* ragdoll = ProxyViewRagdoll(Component());
    return ragdoll != nullptr ? static_cast<int32_t>(ragdoll->BodyCount()) : 0;
}

// Valid indices run from 0 to GetBodyCount() - 1; others give null, as does a missing ragdoll.
PhysicsBody* BehaviorComponentProxy::GetBody(int32_t index) {
    const amv::anim::Ragdoll* ragdoll = ProxyViewRagdoll(Component());
    return ragdoll != nullptr && index >= 0 && static_cast<size_t>(index) < ragdoll->BodyCount()
               ? ragdoll->GetBody(static_cast<size_t>(index))
               : nullptr;
}

int32_t BehaviorComponentProxy::GetConstraintCount() {
    const amv::anim::Ragdoll* ragdoll = ProxyViewRagdoll(Component());
    return ragdoll != nullptr ? static_cast<int32_t>(ragdoll->JointCount()) : 0;
}

// Constraints are the ragdoll's joints, with the same index rule as the bodies but bounded by the
// joint count.
amv::physics::Constraint* BehaviorComponentProxy::GetConstraint(int32_t index) {
    const amv::anim::Ragdoll* ragdoll = ProxyViewRagdoll(Component());
    return ragdoll != nullptr && index >= 0 && static_cast<size_t>(index) < ragdoll->JointCount()
               ? ragdoll->GetJoint(static_cast<size_t>(index))
               : nullptr;
}

std::shared_ptr<IProxyBehavior>
BehaviorComponentProxySource::MakeBehavior(const EntityHandle& entity) {
    Entity* owner = entity.Get();
    // The component found here is only a test and is not handed to the proxy, which gets the
    // handle and does its own lookup later.
    if (owner == nullptr || dynamic_cast<BehaviorComponent*>(
                                FindBehaviorComponent(owner->GetPropertyMap())) == nullptr) {
        return nullptr;
    }
    return std::make_shared<BehaviorComponentProxy>(entity);
}
