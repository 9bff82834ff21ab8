/*
 * Implements a game object as a shell around a property map. Construction fills in missing
 * standard properties and then copies name, description name and GUID into members, which later
 * changes to the map do not reach. Container calls pass straight to the map. Placement lives in a
 * matrix that the setters copy into the map before they tell the physics component. Bone and node
 * queries take a component's local matrix into world space through that placement, except that a
 * behavior component, where present, answers bone queries alone.
 */
#include "world/Entity.h"

#include "core/math/Vector3.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleKeys.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"

#include <new>

namespace {

const StringToken kKeyCollisionLayer("CollisionLayer");
const StringToken kKeyEntity("Entity");
const StringToken kKeyName("Name");
const StringToken kKeyGUID("GUID");
const StringToken kKeyPosition("Position");
const StringToken kKeyRigidBodyName("RigidBodyName");
const StringToken kNameUnNamed("UnNamed");

constexpr int32_t kMotionTypeFixed = 1;
constexpr int32_t kCollisionLayerAll = 1;

// The source's value under key when it has one (a copy, unless the source is the map itself,
// whose value then stays), else the default the maker builds.
template <class MakeDefault>
void InitFrom(IKRPropertyContainer& map, const IKRPropertyContainer* source, const StringToken& key,
              MakeDefault makeDefault) {
    // Get is expected to return a holder even for an absent key; HasValue tells the two apart.
    // With no source the default replaces whatever the map held.
    if (source != nullptr) {
        KRPropertyValueRef* present = source->Get(key);
        if (present->HasValue()) {
            if (source != &map) {
                map.Set(key, KRPropertyValueRef::Clone(present));
            }
            return;
        }
    }
    map.Set(key, makeDefault());
}

template <class V>
KRPropertyValueRef* MakeScalar(typename V::PayloadType value) {
    return KRPropertyValueRef::Make(new (std::nothrow) V(value));
}

} // namespace

Entity::Entity(IKRPropertyContainer* properties)
    : m_properties(properties), m_resource(kWorldNameEntityResource, kPropertyMapResourceType) {
    // The map is its own source here, so values it already has stay and only the gaps get
    // defaults. The name is read after this step because it may have just been set to "UnNamed".
    InitStandardProperties(m_properties.Get());
    // The placement starts as the identity: no translation, no rotation, unit scale.
    m_world.FromTranslationRotationScale(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f),
                                         Vector3(1.0f, 1.0f, 1.0f));
    // A placement already in the map is not applied here; that is left to
    // ApplyTransformProperties.
    m_cached.Copy(m_world);
    if (const StringToken* name = KRPropertyMap::FindValue<StringToken>(*m_properties, kKeyName)) {
        m_name = *name;
    }
    if (const KRUnicodeString* description =
            KRPropertyMap::FindValue<KRUnicodeString>(*m_properties, kWorldKeyDescriptionName)) {
        m_descriptionName = *description;
    }
    // Without a GUID property the member stays 0, which then serves as the entity's id like any
    // other number.
    if (const uint32_t* guid = KRPropertyMap::FindValue<uint32_t>(*m_properties, kKeyGUID)) {
        m_guid = *guid;
    }
}

Entity::~Entity() {
    // The physics component may hold a reference back to the entity: let it go through the map
    // while the rest is still whole.
    if (m_properties != nullptr && m_properties->Get(kKeyPhysicsComponent)->HasValue()) {
        m_properties->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(nullptr));
    }
    // The map may outlive the entity (the animal editor keeps its pen animal's): the records
    // of its attachment component follow the entity every frame and answer its GUID's
    // messages, so they go with it.
    if (m_properties != nullptr && m_properties->Get(kWorldKeyAttachmentComponent)->HasValue()) {
        m_properties->Remove(kWorldKeyAttachmentComponent);
    }
}

// The "Entity" key is written whatever the source holds: a copied handle would name the source's
// entity, not this one.
void Entity::InitStandardProperties(const IKRPropertyContainer* source) {
    IKRPropertyContainer& map = *m_properties;
    InitFrom(map, source, kWorldKeyMotionType, [] {
        return MakeScalar<EnumPropertyValue<KRPropertyType::eMotionType>>(kMotionTypeFixed);
    });
    InitFrom(map, source, kKeyCollisionLayer, [] {
        return MakeScalar<EnumPropertyValue<KRPropertyType::eCollisionLayer>>(kCollisionLayerAll);
    });
    InitFrom(map, source, kWorldKeyAttached, [] { return MakeScalar<BoolPropertyValue>(false); });
    InitFrom(map, source, kWorldKeyPhysicsDisabled,
             [] { return MakeScalar<BoolPropertyValue>(false); });
    InitFrom(map, source, kWorldKeyTimeSinceLastAnimEdge,
             [] { return MakeScalar<FloatPropertyValue>(0.0f); });
    // Weak: a counted self-reference would keep every entity alive.
    map.Set(kKeyEntity, MakeEntityHandleValue(EntityHandle(this, nullptr)));
    // Unlike the keys above, a name already in the map wins over the source's.
    if (!map.Get(kKeyName)->HasValue()) {
        const StringToken* sourceName =
            source != nullptr ? KRPropertyMap::FindValue<StringToken>(*source, kKeyName) : nullptr;
        KRPropertyMap::SetStringToken(map, kKeyName,
                                      sourceName != nullptr ? *sourceName : kNameUnNamed);
    }
}

KRPropertyValueRef* Entity::Get(const StringToken& key) const {
    return m_properties->Get(key);
}

KRPropertyValueRef* Entity::Find(const StringToken& key) const {
    return m_properties->Find(key);
}

void Entity::Set(const StringToken& key, KRPropertyValueRef* holder) {
    m_properties->Set(key, holder);
}

void Entity::Remove(const StringToken& key) {
    m_properties->Remove(key);
}

bool Entity::IsEmpty() const {
    return m_properties->IsEmpty();
}

void Entity::Reserve(int32_t count) {
    m_properties->Reserve(count);
}

int32_t Entity::Count() const {
    return m_properties->Count();
}

void Entity::CollectIfPresent(const StringToken& key,
                              std::vector<KRPropertyValueRef*>& holders) const {
    m_properties->CollectIfPresent(key, holders);
}

// Replaces any "Transform" in the map with the current placement. The caller gets the live map, so
// what it writes there changes the entity.
void Entity::StoreTransform(KRIntrusivePointer<IKRPropertyContainer>& out) {
    KRPropertyMap::SetTransform(*m_properties, kWorldKeyTransform, m_world);
    out = m_properties;
}

// The translation is the fourth row of the matrix, elements (3,0) to (3,2), throughout this class.
void Entity::GetPosition(float& x, float& y, float& z) const {
    x = m_world.At(3, 0);
    y = m_world.At(3, 1);
    z = m_world.At(3, 2);
}

// Rotation and scale stay as they are. Physics is told last, when matrix and property already
// agree.
void Entity::SetPosition(float x, float y, float z) {
    m_world.At(3, 0) = x;
    m_world.At(3, 1) = y;
    m_world.At(3, 2) = z;
    KRPropertyMap::SetTransform(*m_properties, kWorldKeyTransform, m_world);
    if (IPhysicsComponent* physics = GetPhysicsComponent()) {
        physics->SyncPhysicsFromEntity();
    }
}

// Leaves the cached matrix alone: after construction that one changes only through SetCachedMatrix
// and RefreshCachedMatrix.
void Entity::SetWorldMatrix(const Matrix44& matrix, bool updatePhysics) {
    m_world.Copy(matrix);
    KRPropertyMap::SetTransform(*m_properties, kWorldKeyTransform, m_world);
    if (updatePhysics) {
        if (IPhysicsComponent* physics = GetPhysicsComponent()) {
            physics->SyncPhysicsFromEntity();
        }
    }
}

// A "Transform" wins over "Position" and yaw. Because SetWorldMatrix writes "Transform", a
// placement built from "Position" is used once: the next call finds the matrix and no longer looks
// at "Position" unless the key has been removed.
void Entity::ApplyTransformProperties() {
    if (const Matrix44* transform =
            KRPropertyMap::FindValue<Matrix44>(*m_properties, kWorldKeyTransform)) {
        // A copy: SetWorldMatrix writes the property it was read from.
        const Matrix44 placed(*transform);
        SetWorldMatrix(placed, true);
        return;
    }
    const Vector3* position = KRPropertyMap::FindValue<Vector3>(*m_properties, kKeyPosition);
    if (position == nullptr) {
        return;
    }
    float yaw = 0.0f;
    KRPropertyMap::GetFloat(*m_properties, kWorldKeyYaw, yaw);
    // Built afresh from yaw and position, so earlier pitch, roll or scale does not carry over.
    Matrix44 placed;
    placed.RotationYawPitchRoll(yaw, 0.0f, 0.0f);
    placed.At(3, 0) = position->x;
    placed.At(3, 1) = position->y;
    placed.At(3, 2) = position->z;
    SetWorldMatrix(placed, true);
}

void Entity::ApplyRigidBodyProperties(
    const std::vector<KRIntrusivePointer<IKRPropertyContainer>>& bodyProperties) {
    for (const KRIntrusivePointer<IKRPropertyContainer>& properties : bodyProperties) {
        if (properties == nullptr) {
            continue;
        }
        if (IPhysicsComponent* physics = GetPhysicsComponent()) {
            if (properties->Get(kKeyRigidBodyName)->HasValue()) {
                physics->ApplyPropertiesByName(properties);
            } else {
                physics->ApplyPropertiesToAll(properties);
            }
        }
        // Recorded even when there is no physics component or the set names a single body. With
        // several sets, the last one that has a motion type decides what the map keeps.
        KRPropertyValueRef* motion = properties->Get(kWorldKeyMotionType);
        if (motion->HasValue()) {
            m_properties->Set(kWorldKeyMotionType, KRPropertyValueRef::Clone(motion));
        }
    }
}

// Casts from the entity's position to target's. The end point goes in as the wanted place and
// comes back as the clamped one; target gets it only on success and keeps its rotation.
bool Entity::PhysicsCast(IPhysicsCaster& caster, Matrix44& target) {
    IPhysicsComponent* physics = GetPhysicsComponent();
    if (physics == nullptr) {
        return false;
    }
    const Vector3 from(m_world.At(3, 0), m_world.At(3, 1), m_world.At(3, 2));
    Vector3 to(target.At(3, 0), target.At(3, 1), target.At(3, 2));
    if (!physics->ClampMoveByCast(caster, from, to)) {
        return false;
    }
    target.At(3, 0) = to.x;
    target.At(3, 1) = to.y;
    target.At(3, 2) = to.z;
    return true;
}

IModelComponent* Entity::GetModelComponent() {
    if (!m_modelResolved) {
        // The flag rather than the pointer marks the search as done, so an entity without a model
        // is searched once. The first call must therefore come after the component is in the map.
        m_modelResolved = true;
        m_model = KRIntrusivePointer<IModelComponent>(FindModelComponent(*m_properties));
    }
    return m_model.Get();
}

IAnimationComponent* Entity::GetAnimationComponent() {
    if (!m_animationResolved) {
        m_animationResolved = true;
        m_animation =
            KRIntrusivePointer<IAnimationComponent>(FindAnimationComponent(*m_properties));
    }
    return m_animation.Get();
}

amv::anim::Pose* Entity::GetPose() {
    IAnimationComponent* animation = GetAnimationComponent();
    return animation != nullptr ? animation->GetCurrentPose() : nullptr;
}

IPhysicsComponent* Entity::GetPhysicsComponent() const {
    return FindPhysicsComponent(*m_properties);
}

bool Entity::GetBoneTransform(const NodeReference& bone, Matrix44& out) {
    // A behavior component has the last word on bones: when it cannot answer, the result is false
    // and the animation is not tried.
    if (m_properties->Get(kRuleKeyBehaviorComponent)->HasValue()) {
        IBehaviorBones* bones = FindBehaviorBones(*m_properties);
        return bones != nullptr &&
               bones->GetBoneWorldTransform(static_cast<int32_t>(bone.bone), out);
    }
    IAnimationComponent* animation = GetAnimationComponent();
    Matrix44 local;
    if (animation == nullptr || !animation->GetBoneLocalMatrix(bone, local)) {
        return false;
    }
    // Only the offset grows with the entity: the bone's rotation is its own.
    // The scale may be the description's, under the instance's own entries.
    static const float kUnitScale = 1.0f;
    const float scale = *m_properties->GetValueOrDefault<float>(kWorldKeyEntityScale, &kUnitScale);
    // With a scale of 2, an offset of (1, 0, 0.5) becomes (2, 0, 1) before the world matrix is
    // applied.
    local.At(3, 0) *= scale;
    local.At(3, 1) *= scale;
    local.At(3, 2) *= scale;
    local.Product(out, m_world);
    return true;
}

// Without a behavior component the model has to resolve the name, so an entity that has an
// animation but no model finds no bone this way.
bool Entity::GetBoneTransformByName(const StringToken& name, Matrix44& out) {
    if (m_properties->Get(kRuleKeyBehaviorComponent)->HasValue()) {
        IBehaviorBones* bones = FindBehaviorBones(*m_properties);
        return bones != nullptr && bones->GetBoneWorldTransformByName(name, out);
    }
    IModelComponent* model = GetModelComponent();
    NodeReference reference;
    if (model == nullptr || !model->ResolveNode(name, reference)) {
        return false;
    }
    return GetBoneTransform(reference, out);
}

bool Entity::GetNodePosition(const StringToken& name, Vector3& out) {
    Matrix44 transform;
    if (!GetNodeTransformByName(name, transform)) {
        return false;
    }
    out = Vector3(transform.At(3, 0), transform.At(3, 1), transform.At(3, 2));
    return true;
}

// Applies no entity scale of its own, unlike GetBoneTransform on the animation path; the model's
// matrix is taken as given.
bool Entity::GetNodeTransform(const NodeReference& node, Matrix44& out) {
    IModelComponent* model = GetModelComponent();
    Matrix44 local;
    if (model == nullptr || !model->GetNodeTransform(node, local)) {
        return false;
    }
    local.Product(out, m_world);
    return true;
}

bool Entity::GetNodeTransformByName(const StringToken& name, Matrix44& out) {
    IModelComponent* model = GetModelComponent();
    NodeReference reference;
    if (model == nullptr || !model->ResolveNode(name, reference)) {
        return false;
    }
    return GetNodeTransform(reference, out);
}

// A name that both a bone and a node carry gives the bone. Nodes are tried even when a behavior
// component failed to find the name.
bool Entity::GetAttachPoint(const StringToken& name, Matrix44& transform) {
    return GetBoneTransformByName(name, transform) || GetNodeTransformByName(name, transform);
}
