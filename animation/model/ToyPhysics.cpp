/*
 * Gives an entity its own clone of its model's ragdoll or body system, then carries the simulated
 * result back to the entity frame by frame. PlaceBodies makes the clone and picks a follower to
 * match it: bone poses for a ragdoll, the entity's world matrix for a plain system. PerFrameHook
 * runs that follower, but first checks at intervals whether a body has sunk into the terrain,
 * which ends the toy instead. The box query and the footprint operator stand apart from the
 * component and read an entity's model bodies through ModelBodies.
 */
#include "animation/model/ToyPhysics.h"

#include "animation/model/EntityModelAsset.h"
#include "messages/KRMessageManager.h"
#include "messages/ParticleEventMessages.h"
#include "physics/PhysicsBodies.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "physics/scene/PhysicsUtilities.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/construction/ModelComponent.h"

#include <cmath>

namespace {

const StringToken kToyKeyCollisionGroup("CollisionGroupPtr");
const StringToken kToyKeyOnCursor("OnCursor");
const StringToken kToyKeyPortable("PortableForNewConstruction");
const char16_t* const kToyBreakEffect = u"particles/AnimalInteraction_Toy_Break_Generic.psys";
// A box counts as having no size only when all three half extents are within this limit, so a thin
// plate is still queried.
constexpr float kFlatBox = 0.0055f;

// Null stands both for an entity without a physics component and for a component without a
// container; callers treat the two alike.
IPhysicsBodyContainer* ModelBodies(const Entity& entity) {
    IPhysicsComponent* physics = FindPhysicsComponent(entity);
    return physics != nullptr ? physics->GetBodyContainer() : nullptr;
}

} // namespace

// What PerFrameHook runs, whichever kind of clone was placed. The component owns it through a base
// pointer, hence the virtual destructor.
class ToyPhysicsComponent::Follower {
public:
    virtual ~Follower() = default;
    virtual void Run() = 0;
};

// The entity stands where the body is, at its own scale.
class ToyPhysicsComponent::EntityFollowsBody final : public Follower {
public:
    EntityFollowsBody(PhysicsBody* body, const EntityHandle& entity)
        : m_body(body), m_entity(entity) {}
    void Run() override {
        Entity* entity = m_entity.Get();
        if (entity == nullptr || !m_body) {
            return;
        }
        // Rows 0 to 2 of the matrix are the axes and row 3 is the position. The body's transform
        // brings no entity scale, so each axis length is measured from the old matrix before its
        // row is overwritten: a row (0, 2, 0) has length 2, and the body's unit axis is written
        // back twice as long.
        Matrix44 world = entity->GetWorldMatrix();
        const Matrix44 place = MatrixFromTransform(m_body->GetTransform());
        for (int row = 0; row < 3; ++row) {
            const float scale = std::sqrt(world.At(row, 0) * world.At(row, 0) +
                                          world.At(row, 1) * world.At(row, 1) +
                                          world.At(row, 2) * world.At(row, 2));
            for (int column = 0; column < 3; ++column) {
                world.At(row, column) = place.At(row, column) * scale;
            }
        }
        for (int column = 0; column < 3; ++column) {
            world.At(3, column) = place.At(3, column);
        }
        entity->SetWorldMatrix(world, false);
    }

private:
    amv::physics::PhysRef<PhysicsBody> m_body;
    EntityHandle m_entity;
};

// The entity's own pose takes the ragdoll's bones. They come in the world's frame and go into
// the entity's, which follows the root body; the model's poses are shared by all its entities.
class ToyPhysicsComponent::PoseFollowsRagdoll final : public Follower {
public:
    PoseFollowsRagdoll(ToyPhysicsComponent& owner, const EntityHandle& entity)
        : m_owner(owner), m_entity(entity) {}
    void Run() override {
        Entity* entity = m_entity.Get();
        auto* model = entity != nullptr ? dynamic_cast<ModelComponent*>(FindModelComponent(*entity))
                                        : nullptr;
        if (model == nullptr) {
            return;
        }
        // A world matrix that cannot be inverted, such as one with a zero scale, leaves the pose
        // as it was.
        Matrix44 toEntity = entity->GetWorldMatrix();
        if (!toEntity.Invert()) {
            return;
        }
        const std::vector<RagdollBoneTransform>& bones = m_owner.GetBoneTransforms();
        for (size_t i = 0; i < bones.size(); ++i) {
            const RagdollBoneTransform& bone = bones[i];
            Matrix44 world;
            world.RotationQuaternion(bone.rotation[0], bone.rotation[1], bone.rotation[2],
                                     bone.rotation[3]);
            for (int row = 0; row < 3; ++row) {
                for (int column = 0; column < 3; ++column) {
                    world.At(row, column) *= bone.scale[row];
                }
                // The loop index names a row for the scaling above but a column here, where it
                // fills the translation.
                world.At(3, row) = bone.translation[row];
            }
            Matrix44 local;
            // The bone's matrix stands on the left, so it is applied first and the step into the
            // entity's frame second. With an unturned, unscaled entity at x = 10, a bone at world
            // x = 12 gets x = 2.
            world.Multiply(toEntity, local);
            // Bone i of the ragdoll goes to index i of the model. The first refusal ends the run,
            // and the bones already written keep their new transforms.
            if (!model->SetBoneModelTransform(BoneAddress{0, static_cast<int32_t>(i)}, local)) {
                return;
            }
        }
    }

private:
    // The component owns this follower, so the reference holds as long as the follower exists.
    ToyPhysicsComponent& m_owner;
    EntityHandle m_entity;
};

ToyPhysicsComponent::ToyPhysicsComponent(KRMessageManager* messages, IEntityManager* entities,
                                         IEntityResolver* registry, IEntityGraveyard* graveyard)
    : PhysicsSystemComponent(messages, entities), m_registry(registry), m_graveyard(graveyard) {}

// Defined here because destroying m_follower needs the complete Follower type, which the header
// only declares.
ToyPhysicsComponent::~ToyPhysicsComponent() = default;

// The order matters: the clone must be in use before its bodies are prepared, and the bodies must
// be there before they are stamped with the owner and a follower is chosen. A failed clone returns
// early and leaves the follower unchanged. Without the collision group property, the group passed
// on is null.
void ToyPhysicsComponent::PlaceBodies() {
    Entity* entity = GetEntity().Get();
    IPhysicsSystemGroupSource* group = nullptr;
    if (entity != nullptr) {
        if (auto* payload =
                PayloadAs<CollisionGroupValue>(entity->Get(kToyKeyCollisionGroup)->GetValue())) {
            group = payload->Get();
        }
    }
    const bool ragdoll = GetRagdoll() != nullptr;
    if (ragdoll) {
        KRIntrusivePointer<IPhysicsRagdoll> clone = GetRagdoll()->Clone();
        if (clone == nullptr) {
            return;
        }
        UseRagdoll(clone);
        PrepareBodies(group, GetBodyListId());
    } else if (GetSystem() != nullptr) {
        amv::physics::PhysRef<amv::physics::PhysicsSystem> clone = GetSystem()->Clone();
        if (!clone) {
            return;
        }
        UseSystem(clone);
        PrepareBodies(group, 0);
    }
    // A clone may carry its template's owner: the entity's id replaces it.
    for (const auto& body : GetBodies()) {
        body->SetPropertyInt(BodyKey::kOwnerGuid, static_cast<int32_t>(GetEntity().GetId()));
    }
    if (ragdoll) {
        m_follower = std::make_unique<PoseFollowsRagdoll>(*this, GetEntity());
    } else if (!GetBodies().empty()) {
        // An entity with several bodies follows the last one.
        m_follower = std::make_unique<EntityFollowsBody>(GetBodies().back().Get(), GetEntity());
    }
}

bool ToyPhysicsComponent::PerFrameHook() {
    const Entity* entity = GetEntity().Get();
    const bool* onCursor =
        entity != nullptr ? KRPropertyMap::FindValue<bool>(*entity, kToyKeyOnCursor) : nullptr;
    // A missing OnCursor counts as not held. While the toy is held the test stops at its first
    // half, so there is neither a break check nor a reset of the count. Counts of 0, 10 and 20
    // pass the interval test, 7 does not.
    if ((onCursor == nullptr || !*onCursor) && GetUpdateCount() % kBreakCheckInterval == 0) {
        const bool broken = CheckTerrainBreak();
        SetUpdateCount(0);
        if (broken) {
            // Returning here skips the follower, so a toy that has just broken is not moved again.
            return true;
        }
    }
    if (m_follower != nullptr) {
        m_follower->Run();
    }
    return false;
}

bool ToyPhysicsComponent::CheckTerrainBreak() {
    if (IsPenetrationKillDisabled()) {
        return false;
    }
    for (const auto& body : GetBodies()) {
        if (!BodyPenetratesLayer(body.Get(), kLayerTerrain)) {
            continue;
        }
        // One sunken body is enough: its owner is killed and the loop ends, so a toy of many
        // bodies gives a single effect. A body at height 1.0 starts it at 1.2. Without a message
        // manager the toy still breaks, only without the effect.
        KillBodyOwner(body.Get(), m_registry, m_graveyard);
        Matrix44 place = MatrixFromTransform(body->GetTransform());
        place.At(3, 1) += kBreakEffectRaise;
        if (KRMessageManager* messages = GetMessages()) {
            KRIntrusivePointer<KRMessage> effect(new ParticleTriggerAtTransformEventMessage(
                UnicodeStringToken(kToyBreakEffect), place, false));
            messages->Send(effect.Get());
        }
        return true;
    }
    return false;
}

void EntityBoxOverlapQuery::Run(const EntityHandle& entity, std::vector<Entity*>& out,
                                uint32_t filterInfo) const {
    const Entity* owner = entity.Get();
    IPhysicsBodyContainer* bodies = owner != nullptr ? ModelBodies(*owner) : nullptr;
    // The cast yields null for a null container as well as for one that is no EntityModelAsset, so
    // this one test covers every missing piece.
    auto* asset = dynamic_cast<EntityModelAsset*>(bodies);
    if (asset == nullptr) {
        return;
    }
    const float* half = asset->GetPhysics().GetHalfExtents();
    if (std::fabs(half[0]) <= kFlatBox && std::fabs(half[1]) <= kFlatBox &&
        std::fabs(half[2]) <= kFlatBox) {
        return;
    }
    const Matrix44& world = owner->GetWorldMatrix();
    // Only the entity's position is passed on; its rotation and scale do not shape the box.
    QueryBox(Vector3(world.At(3, 0), world.At(3, 1), world.At(3, 2)),
             Vector3(half[0], half[1], half[2]), out, filterInfo);
}

void EntityBoxOverlapQuery::QueryBox(const Vector3& centre, const Vector3& halfExtents,
                                     std::vector<Entity*>& out, uint32_t filterInfo) const {
    PhysicsWorld* world = m_physics.GetWorld();
    const amv::physics::PhysRef<amv::physics::Shape> box =
        amv::physics::Shape::MakeBox(ToVec3(halfExtents));
    if (world == nullptr || !box) {
        return;
    }
    OverlapQuery(world->GetHavokWorld(), m_registry)
        .CollectOverlappingEntities(*box, amv::physics::TranslationOf(ToVec3(centre)), filterInfo,
                                    out);
}

bool GetEntityBounds(const Entity& entity, Vector3& lower, Vector3& upper) {
    return GetModelBounds(ModelBodies(entity), &entity, lower, upper);
}

PortableFootprintOperator::PortableFootprintOperator(IEntityCollection& out, Entity* reference,
                                                     uint32_t resolverValue)
    : m_out(out), m_reference(reference), m_resolverValue(resolverValue) {
    // The reference's bounds are taken once, so later movement of the reference is not seen. When
    // they cannot be had, m_found stays false and Visit collects nothing.
    m_found = reference != nullptr && GetEntityBounds(*reference, m_lower, m_upper);
}

bool PortableFootprintOperator::Visit(Entity* entity) {
    // The portable property only has to hold a value; the value itself is not read.
    if (!m_found || entity == nullptr || !entity->Get(kToyKeyPortable)->HasValue()) {
        return true;
    }
    Vector3 lower;
    Vector3 upper;
    // Height is left out, so an entity far above the footprint still counts. For a reference
    // spanning x from 0 to 4, one spanning 4 to 5 meets it and one spanning 4.1 to 5 does not.
    if (GetEntityBounds(*entity, lower, upper) && upper.x >= m_lower.x && upper.z >= m_lower.z &&
        lower.x <= m_upper.x && lower.z <= m_upper.z) {
        m_out.Add(entity);
    }
    return true;
}
