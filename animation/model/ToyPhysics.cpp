#include "animation/model/ToyPhysics.h"

#include "animation/model/EntityModelAsset.h"
#include "messages/KRMessageManager.h"
#include "messages/ParticleEventMessages.h"
#include "physics/PhysicsBodies.h"
#include "physics/PhysicsWorld.h"
#include "physics/scene/PhysicsUtilities.h"
#include "platform/behavior/anim/Pose.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "world/Entity.h"

#include <cmath>

namespace {

const StringToken kToyKeyCollisionGroup("CollisionGroupPtr");
const StringToken kToyKeyOnCursor("OnCursor");
const StringToken kToyKeyPortable("PortableForNewConstruction");
const char16_t* const kToyBreakEffect = u"particles/AnimalInteraction_Toy_Break_Generic.psys";
constexpr float kFlatBox = 0.0055f;

Matrix44 BodyMatrix(const PhysicsBody& body) {
    const amv::physics::Transform place = body.GetTransform();
    Matrix44 m;
    m.RotationQuaternion(place.rotation.x, place.rotation.y, place.rotation.z, place.rotation.w);
    m.At(3, 0) = place.position.x;
    m.At(3, 1) = place.position.y;
    m.At(3, 2) = place.position.z;
    return m;
}

IPhysicsBodyContainer* ModelBodies(const Entity& entity) {
    IPhysicsComponent* physics = FindPhysicsComponent(entity);
    return physics != nullptr ? physics->GetBodyContainer() : nullptr;
}

} // namespace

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
        Matrix44 world = entity->GetWorldMatrix();
        const Matrix44 place = BodyMatrix(*m_body);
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

// The model's pose takes the ragdoll's bone transforms.
class ToyPhysicsComponent::PoseFollowsRagdoll final : public Follower {
public:
    PoseFollowsRagdoll(ToyPhysicsComponent& owner, amv::anim::Pose* pose)
        : m_owner(owner), m_pose(pose) {}
    void Run() override {
        if (m_pose == nullptr) {
            return;
        }
        const std::vector<RagdollBoneTransform>& bones = m_owner.GetBoneTransforms();
        for (size_t i = 0; i < bones.size() && i < m_pose->BoneCount(); ++i) {
            amv::anim::QsTransform model;
            model.translation = {bones[i].translation[0], bones[i].translation[1],
                                 bones[i].translation[2]};
            model.rotation = {bones[i].rotation[0], bones[i].rotation[1], bones[i].rotation[2],
                              bones[i].rotation[3]};
            model.scale = {bones[i].scale[0], bones[i].scale[1], bones[i].scale[2]};
            m_pose->SetModel(i, model, false);
        }
    }

private:
    ToyPhysicsComponent& m_owner;
    amv::anim::Pose* m_pose;
};

ToyPhysicsComponent::ToyPhysicsComponent(KRMessageManager* messages, IEntityManager* entities,
                                         IEntityResolver* registry, IEntityGraveyard* graveyard)
    : PhysicsSystemComponent(messages, entities), m_registry(registry), m_graveyard(graveyard) {}

ToyPhysicsComponent::~ToyPhysicsComponent() = default;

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
        auto* asset = dynamic_cast<EntityModelAsset*>(GetBodyContainer());
        m_follower = std::make_unique<PoseFollowsRagdoll>(
            *this, asset != nullptr ? asset->GetFirstPose() : nullptr);
    } else if (!GetBodies().empty()) {
        m_follower = std::make_unique<EntityFollowsBody>(GetBodies().back().Get(), GetEntity());
    }
}

bool ToyPhysicsComponent::PerFrameHook() {
    const Entity* entity = GetEntity().Get();
    const bool* onCursor =
        entity != nullptr ? KRPropertyMap::FindValue<bool>(*entity, kToyKeyOnCursor) : nullptr;
    if ((onCursor == nullptr || !*onCursor) && GetUpdateCount() % kBreakCheckInterval == 0) {
        const bool broken = CheckTerrainBreak();
        SetUpdateCount(0);
        if (broken) {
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
        KillBodyOwner(body.Get(), m_registry, m_graveyard);
        Matrix44 place = BodyMatrix(*body);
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
    IPhysicsBodyContainer* bodies = ModelBodies(entity);
    if (bodies == nullptr) {
        return false;
    }
    // The box starts at the origin, wherever the bodies lie.
    amv::physics::Vec3 low;
    amv::physics::Vec3 high;
    bool found = false;
    for (int32_t i = 0; i < bodies->GetBodyCount(); ++i) {
        const PhysicsBody* body = bodies->GetBody(i);
        if (body == nullptr) {
            continue;
        }
        amv::physics::Vec3 bodyLow;
        amv::physics::Vec3 bodyHigh;
        ShapeWorldBox(body->GetShape(), body->GetTransform(), bodyLow, bodyHigh);
        low = {std::min(low.x, bodyLow.x), std::min(low.y, bodyLow.y), std::min(low.z, bodyLow.z)};
        high = {std::max(high.x, bodyHigh.x), std::max(high.y, bodyHigh.y),
                std::max(high.z, bodyHigh.z)};
        found = true;
    }
    if (!found) {
        return false;
    }
    // Every corner into the world: a turned entity's two extreme corners need not stay its
    // lowest and highest, and a box whose lower corner lies above its upper one overlaps
    // nothing, not even itself.
    const Matrix44& world = entity.GetWorldMatrix();
    for (int32_t corner = 0; corner < 8; ++corner) {
        const Vector3 local((corner & 1) != 0 ? high.x : low.x, (corner & 2) != 0 ? high.y : low.y,
                            (corner & 4) != 0 ? high.z : low.z);
        Vector3 placed;
        world.TransformPoint(placed, local);
        if (corner == 0) {
            lower = placed;
            upper = placed;
            continue;
        }
        lower = Vector3(std::min(lower.x, placed.x), std::min(lower.y, placed.y),
                        std::min(lower.z, placed.z));
        upper = Vector3(std::max(upper.x, placed.x), std::max(upper.y, placed.y),
                        std::max(upper.z, placed.z));
    }
    return true;
}

PortableFootprintOperator::PortableFootprintOperator(IEntityCollection& out, Entity* reference,
                                                     uint32_t resolverValue)
    : m_out(out), m_reference(reference), m_resolverValue(resolverValue) {
    m_found = reference != nullptr && GetEntityBounds(*reference, m_lower, m_upper);
}

bool PortableFootprintOperator::Visit(Entity* entity) {
    if (!m_found || entity == nullptr || !entity->Get(kToyKeyPortable)->HasValue()) {
        return true;
    }
    Vector3 lower;
    Vector3 upper;
    if (GetEntityBounds(*entity, lower, upper) && upper.x >= m_lower.x && upper.z >= m_lower.z &&
        lower.x <= m_upper.x && lower.z <= m_upper.z) {
        m_out.Add(entity);
    }
    return true;
}
