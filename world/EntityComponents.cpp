/*
 * Wraps an entity's physics, model and animation components as property values and finds them
 * again under their property keys. MakeHandle puts a component into a value that a property map
 * can hold, and the matching Find function gives it back when the stored value is of the expected
 * type. The behaviour component's bones are reached by a cast across interfaces instead.
 */
#include "world/EntityComponents.h"

#include "platform/behavior/anim/Pose.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"

#include <new>

const StringToken kKeyPhysicsComponent("PhysicsComponent");

namespace {

// The result type follows from V's Get, so one template serves three interfaces. The holder is
// used unchecked: the container must answer a missing key with a holder, not null.
template <class V>
auto FindComponent(const IKRPropertyContainer& properties, const StringToken& key)
    -> decltype(std::declval<V>().Get()) {
    auto* payload = PayloadAs<V>(properties.Get(key)->GetValue());
    return payload != nullptr ? payload->Get() : nullptr;
}

} // namespace

bool IAnimationComponent::AdoptPose(std::unique_ptr<amv::anim::Pose> /*pose*/) {
    return false;
}

// If the allocation fails, Make receives null; nothing is thrown here.
KRPropertyValueRef* PhysicsComponentValue::MakeHandle(IPhysicsComponent* component) {
    return KRPropertyValueRef::Make(new (std::nothrow) PhysicsComponentValue(component));
}

KRPropertyValueRef* ModelComponentValue::MakeHandle(IModelComponent* component) {
    return KRPropertyValueRef::Make(new (std::nothrow) ModelComponentValue(component));
}

KRPropertyValueRef* AnimationComponentValue::MakeHandle(IAnimationComponent* component) {
    return KRPropertyValueRef::Make(new (std::nothrow) AnimationComponentValue(component));
}

IPhysicsComponent* FindPhysicsComponent(const IKRPropertyContainer& properties) {
    return FindComponent<PhysicsComponentValue>(properties, kKeyPhysicsComponent);
}

IModelComponent* FindModelComponent(const IKRPropertyContainer& properties) {
    return FindComponent<ModelComponentValue>(properties, kWorldKeyModelComponent);
}

IAnimationComponent* FindAnimationComponent(const IKRPropertyContainer& properties) {
    return FindComponent<AnimationComponentValue>(properties, kWorldKeyAnimationComponent);
}

IBehaviorBones* FindBehaviorBones(const IKRPropertyContainer& properties) {
    // The behaviour component is the rules' object; its bones are the animation side's.
    return dynamic_cast<IBehaviorBones*>(FindBehaviorComponent(&properties));
}
