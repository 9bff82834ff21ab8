#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "properties/TypedPropertyValue.h"
#include "render/entity/IRenderEntity.h"

#include <cstdint>
#include <memory>

class IKRPropertyContainer;
class KRPropertyValueRef;
class Matrix44;
class StringToken;

namespace amv::anim {
class Pose;
}

// A point of a model's skeleton or node tree as the model component resolves it from a name:
// two words the model fills; the second is the bone index.
struct NodeReference {
    uint32_t node = 0;
    uint32_t bone = 0;
};

// An entity's model, held under its "ModelComponent" property. As a render helper's attach
// point provider it answers a named point's world transform.
class IModelComponent : public KRURefCounted, public IAttachPointProvider {
public:
    ~IModelComponent() override = default;
    // False when the model knows no node or bone of that name.
    virtual bool ResolveNode(const StringToken& name, NodeReference& out) = 0;
    // The node's transform in the model's frame; false for an unknown reference.
    virtual bool GetNodeTransform(const NodeReference& node, Matrix44& out) = 0;
};

// An entity's animation, held under its "AnimationComponent" property.
class IAnimationComponent : public KRURefCounted {
public:
    ~IAnimationComponent() override = default;
    // The bone's matrix in the model's frame; false for a bone it does not know.
    virtual bool GetBoneLocalMatrix(const NodeReference& bone, Matrix44& out) = 0;
    // The animation's current pose, with which the entity is drawn, ray-tested and selected;
    // null until its animation hands one over (the skin then stands in its reference pose).
    virtual amv::anim::Pose* GetCurrentPose() { return nullptr; }
    // Takes the animation's pose as the current one. A later pose moves into the first one's
    // place, so that the address the renderer was given holds for the component's life. False
    // (the pose dropped) from a component that keeps none.
    virtual bool AdoptPose(std::unique_ptr<amv::anim::Pose> pose);
};

// The bones of an animated entity's behaviour component (held under "BehaviorComponent"),
// whose pose already includes the entity's placement and scale.
class IBehaviorBones {
public:
    virtual ~IBehaviorBones() = default;
    virtual bool GetBoneWorldTransform(int32_t bone, Matrix44& out) = 0;
    virtual bool GetBoneWorldTransformByName(const StringToken& name, Matrix44& out) = 0;
};

class ModelComponentValue final
    : public TypedPropertyValue<ModelComponentValue, KRIntrusivePointer<IModelComponent>,
                                KRValueFamily::Distinct, true> {
public:
    explicit ModelComponentValue(IModelComponent* component = nullptr)
        : TypedPropertyValue(PayloadType(component)) {}
    IModelComponent* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(IModelComponent* component);
};

class AnimationComponentValue final
    : public TypedPropertyValue<AnimationComponentValue, KRIntrusivePointer<IAnimationComponent>,
                                KRValueFamily::Distinct, true> {
public:
    explicit AnimationComponentValue(IAnimationComponent* component = nullptr)
        : TypedPropertyValue(PayloadType(component)) {}
    IAnimationComponent* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(IAnimationComponent* component);
};

// The components under an entity's properties; null when the entry is missing or holds
// something else.
IModelComponent* FindModelComponent(const IKRPropertyContainer& properties);
IAnimationComponent* FindAnimationComponent(const IKRPropertyContainer& properties);
// The bones of the behaviour component under "BehaviorComponent", when it has them.
IBehaviorBones* FindBehaviorBones(const IKRPropertyContainer& properties);
