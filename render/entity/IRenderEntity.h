#pragma once

class IKRPropertyContainer;
class Matrix44;
class ParticleAttachment;
class StringToken;

namespace amv::anim {
class Pose;
}

// Named points of an entity or of its model, answered by the world.
class IAttachPointProvider {
public:
    virtual ~IAttachPointProvider() = default;
    // The point's world transform; false (transform untouched) when there is no such point.
    virtual bool GetAttachPoint(const StringToken& name, Matrix44& transform) = 0;
};

// An entity as its render helpers see it; the world implements it.
class IRenderEntity {
public:
    virtual ~IRenderEntity() = default;

    virtual IKRPropertyContainer* GetPropertyMap() = 0;
    // Row 2 is the forward axis, row 3 the position.
    virtual const Matrix44& GetWorldMatrix() const = 0;
    // The entity's own attach points; null when it has none.
    virtual IAttachPointProvider* GetAttachPoints() = 0;
    // The points of its model component, asked when the entity's own do not know a name;
    // null without a model.
    virtual IAttachPointProvider* GetModelComponent() = 0;
    // The current pose of its animation, with which its skinned meshes are drawn, ray-tested
    // and copied for selection; null for an entity that is not animated.
    virtual amv::anim::Pose* GetPose() = 0;
};

// The entity component that keeps an entity's particle attachments: it places them each frame
// and outlives them.
class IParticleAttachmentOwner {
public:
    virtual ~IParticleAttachmentOwner() = default;

    virtual IRenderEntity* GetEntity() = 0;
    virtual void RegisterAttachment(ParticleAttachment* attachment) = 0;
    virtual void UnregisterAttachment(ParticleAttachment* attachment) = 0;
};

// The transform of a named point: the entity's own points first, then its model's. False,
// and the transform untouched, when neither knows the name.
bool FindAttachTransform(IRenderEntity& entity, const StringToken& name, Matrix44& transform);
