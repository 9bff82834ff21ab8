/*
 * Gives an entity a character proxy: a phantom body in the physics world that a mover pushes
 * about, plus an optional bump phantom that travels with it. Construction reads the entity's
 * properties, copies the node shapes at the entity's scale and builds the phantom first, since the
 * mover is created on it. SyncPhysicsFromEntity then carries the entity's place to the mover, Step
 * turns a requested position and velocity into a resulting place, and SyncEntityFromPhysics writes
 * the phantom's place back. Messages aimed at the entity set flags that those three read, above
 * all the one that freezes movement. FixedProxyBody is the plain alternative, one fixed body
 * placed once and left there.
 */
#include "physics/CharacterProxyBody.h"

#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsWorld.h"
#include "physics/scene/PhysicsUtilities.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

#include <algorithm>
#include <cmath>

using amv::physics::BodyDesc;
using amv::physics::ChildWrap;
using amv::physics::ClosestPoint;
using amv::physics::ListChild;
using amv::physics::PhysRef;
using amv::physics::Quat;
using amv::physics::Shape;
using amv::physics::ShapeKind;
using amv::physics::Transform;
using amv::physics::Vec3;

namespace {

const StringToken kProxyKeyActorCollisionScale("ActorCollisionScaleFactor");
const StringToken kProxyKeyFallingThreshold("FallingDistanceThreshold");
const StringToken kProxyKeyApplyBuoyancy("ApplyBuoyancy");
const StringToken kProxyKeySwimRadius("SwimRadius");
const StringToken kProxyKeyStandRadius("StandRadius");
const StringToken kProxyKeyJustTeleported("JustTeleported");
const StringToken kProxyBoneHead("Head");
const StringToken kProxyBonePelvis("Pelvis");

// Scales this close to 1 count as 1: at 1.005 the shape is handed back as it is, at 1.01 a scaled
// one is made.
constexpr float kProxyUnscaled = 0.0055f;
constexpr float kProxyMinimumHullRadius = 0.01f;
// Contact distances are negative when shapes overlap, so this means an overlap deeper than 0.1.
constexpr float kProxyPenetration = -0.1f;
constexpr uint32_t kProxyKillPlaneInfo = 12;
// The number of syncs at the start during which contacts neither undo a turn nor ask for a
// teleport, unless buoyancy applies.
constexpr uint32_t kProxyStartupSyncs = 5;

// The value starts out as the fallback, so a key that GetFloat does not fill leaves the fallback
// in place.
float ProxyReadFloat(const IKRPropertyContainer& map, const StringToken& key, float fallback) {
    float value = fallback;
    KRPropertyMap::GetFloat(map, key, value);
    return value;
}

// A missing key reads as false, the same as a stored false.
bool ProxyReadBool(const IKRPropertyContainer& map, const StringToken& key) {
    const bool* value = KRPropertyMap::FindValue<bool>(map, key);
    return value != nullptr && *value;
}

// A sphere, box or capsule at the scale; other kinds come back as they are.
PhysRef<Shape> ProxyScaled(const PhysRef<Shape>& shape, float scale) {
    // A null shape goes straight back as null, so callers can pass on the result of a Make call
    // without testing it first.
    if (!shape || std::fabs(scale - 1.0f) <= kProxyUnscaled) {
        return shape;
    }
    return shape->Scaled(scale);
}

// Scales the points and the radius separately and rebuilds the hull from them. The radius never
// drops below the minimum: 0.004 at scale 2 gives 0.008, which is raised to 0.01.
PhysRef<Shape> ProxyScaledHull(const Shape& shape, float scale) {
    std::vector<Vec3> points = shape.GetPoints();
    for (Vec3& p : points) {
        p = p * scale;
    }
    return Shape::MakeConvexHull(points.data(), points.size(),
                                 std::max(shape.GetRadius() * scale, kProxyMinimumHullRadius));
}

// The single-shape rule: a fresh copy at the scale, or null for a kind a proxy cannot be.
PhysRef<Shape> ProxyCopySingle(const Shape& shape, float scale) {
    switch (shape.GetKind()) {
    case ShapeKind::Sphere:
        return ProxyScaled(Shape::MakeSphere(shape.GetRadius()), scale);
    case ShapeKind::Box:
        return ProxyScaled(Shape::MakeBox(shape.GetHalfExtents()), scale);
    case ShapeKind::Capsule:
        return ProxyScaled(
            Shape::MakeCapsule(shape.GetPoints()[0], shape.GetPoints()[1], shape.GetRadius()),
            scale);
    case ShapeKind::ConvexHull:
        return ProxyScaledHull(shape, scale);
    // Meshes and lists give null here; a list is taken apart by MakeBaseProxyShape before this
    // rule is reached.
    case ShapeKind::TriangleMesh:
    case ShapeKind::List:
        break;
    }
    return PhysRef<Shape>();
}

// The child rule of a list: placed at (child translation + node translation) x scale.
bool ProxyCopyChild(const ListChild& child, const Vec3& nodeTranslation, float scale,
                    ListChild& out) {
    const Shape& shape = *child.shape;
    // Without a wrapper the child's own transform is ignored and only the node's translation
    // counts.
    const bool wrapped = child.wrap != ChildWrap::None;
    // Both translations are added before scaling: a child at (0, 1, 0) under a node at (0, 0.5, 0)
    // at scale 2 lands at (0, 3, 0). The sphere uses this place, and so does a capsule without a
    // full transform.
    const Vec3 t = ((wrapped ? child.transform.position : Vec3{}) + nodeTranslation) * scale;
    out = ListChild{};
    switch (shape.GetKind()) {
    case ShapeKind::Sphere:
        // A sphere under a full transform is refused; a bare or translated one is accepted and
        // always leaves with a translate wrapper, which carries the place worked out above.
        if (child.wrap == ChildWrap::Transform) {
            return false;
        }
        out.shape = Shape::MakeSphere(shape.GetRadius() * scale);
        out.transform = amv::physics::TranslationOf(t);
        out.wrap = ChildWrap::Translate;
        break;
    case ShapeKind::Box:
        // Only a bare box is taken; either kind of wrapper makes the whole child drop out of the
        // list.
        if (wrapped) {
            return false;
        }
        out.shape = Shape::MakeBox(shape.GetHalfExtents() * scale);
        break;
    case ShapeKind::Capsule:
        out.shape = Shape::MakeCapsule(shape.GetPoints()[0] * scale, shape.GetPoints()[1] * scale,
                                       shape.GetRadius() * scale);
        if (child.wrap == ChildWrap::Transform) {
            // The wrapper's turn alone: its translation is not carried over.
            out.transform = Transform{child.transform.rotation, Vec3{}};
            out.wrap = ChildWrap::Transform;
        } else {
            out.transform = amv::physics::TranslationOf(t);
            out.wrap = ChildWrap::Translate;
        }
        break;
    case ShapeKind::ConvexHull:
        out.shape = ProxyScaledHull(shape, scale);
        break;
    case ShapeKind::TriangleMesh:
    case ShapeKind::List:
        return false;
    }
    // A factory that returned null also counts as a refused child, so the caller never stores an
    // empty entry.
    return static_cast<bool>(out.shape);
}

} // namespace

CharacterProxyBody::CharacterProxyBody(const CharacterProxySetup& setup)
    : PhysicsObject(setup.entity, nullptr, 3), KRUListener(setup.messages),
      m_keepBehavior(setup.keepBehavior), m_messages(setup.messages), m_registry(setup.registry),
      m_physicsWorld(setup.world), m_behavior(setup.behavior), m_water(setup.water),
      m_listener(setup.entity, setup.messages, setup.registry), m_triggerReporter(setup.messages),
      m_proxyNode(setup.proxyNode), m_bumpNode(setup.bumpNode) {
    // The entity may be gone or may have no property map; the fields then keep the defaults from
    // their declarations, such as a scale of 1.
    Entity* entity = GetEntityObject();
    IKRPropertyContainer* map = entity != nullptr ? entity->GetPropertyMap() : nullptr;
    if (map != nullptr) {
        // Must be read before CreateProxy and CreateBumpPhantom run below, because both build
        // their shapes at this scale.
        m_entityScale = ProxyReadFloat(*map, kWorldKeyEntityScale, 1.0f);
        m_actorCollisionScaleFactor = ProxyReadFloat(*map, kProxyKeyActorCollisionScale, 1.0f);
        m_fallingDistanceThreshold = ProxyReadFloat(*map, kProxyKeyFallingThreshold, 1.75f);
        m_applyBuoyancy = ProxyReadBool(*map, kProxyKeyApplyBuoyancy);
    }
    const uint32_t guid = entity != nullptr ? entity->GetGUID() : 0;
    // Shoves before the first step measure from where the entity stands, not from the origin.
    if (entity != nullptr) {
        // Row 3 of the world matrix holds the translation.
        const Matrix44& at = entity->GetWorldMatrix();
        m_storedPosition = Vec3{at.At(3, 0), at.At(3, 1), at.At(3, 2)};
    }
    if (m_messages != nullptr && entity != nullptr) {
        // The entity's GUID is the message target, so this proxy hears only what is sent to its
        // own entity under these types.
        const auto target = static_cast<int32_t>(guid);
        m_messages->SubscribeTarget(target, MsgType::GamePhysics, this);
        m_messages->SubscribeTarget(target, MsgType::EnableAnimalShove, this);
        m_messages->SubscribeTarget(target, MsgType::DisableAnimalShove, this);
        m_messages->SubscribeTarget(target, MsgType::DisableProxyMovement, this);
        m_messages->SubscribeTarget(target, MsgType::EnableProxyMovement, this);
    }
    // The size keys come from the pose's box; without a behaviour there is no pose to ask.
    if (m_behavior != nullptr && map != nullptr && m_behavior->GetPoseBoneCount() > 0) {
        Vec3 low;
        Vec3 high;
        for (int32_t bone = 0; bone < m_behavior->GetPoseBoneCount(); ++bone) {
            Transform t;
            if (!m_behavior->GetPoseBone(bone, t)) {
                continue;
            }
            const Vec3& p = t.position;
            low = bone == 0
                      ? p
                      : Vec3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = bone == 0
                       ? p
                       : Vec3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        // The box is measured in pose space, so the entity's scale is applied here. A scaled box
        // 1.2 high gives a swim radius of 0.6, and a footprint of 0.6 by 0.8 has a diagonal of 1.0
        // and gives a stand radius of 0.5.
        const Vec3 size = (high - low) * m_entityScale;
        KRPropertyMap::SetFloat(*map, kProxyKeySwimRadius, std::fabs(size.y) * 0.5f);
        KRPropertyMap::SetFloat(*map, kProxyKeyStandRadius,
                                std::sqrt(size.x * size.x + size.z * size.z) * 0.5f);
    }
    // CreateProxy copies this into the body description, so it has to be set first.
    m_phantomFilterInfo = kProxyPhantomFilter;
    // Construction builds with this class's own shape rule, whatever derives from it.
    CharacterProxyBody::CreateProxy(m_proxyNode);
    // Without a mover there is no proxy for the bump shape to follow, so none is made.
    if (m_bumpNode.shape && m_mover) {
        CharacterProxyBody::CreateBumpPhantom(guid);
    }
}

CharacterProxyBody::~CharacterProxyBody() {
    // The water holds a pointer to the probe, which is a member of this object, so it must be told
    // to drop it before the members go.
    SetWaterProbe(false);
    if (m_mover) {
        // The order matters: the listener is unhooked while the mover still exists, and the
        // phantom leaves the world before the mover that drives it is destroyed.
        m_mover->RemoveListener(&m_listener);
        RemovePhantom(*m_phantom);
        m_mover.reset();
        m_standShape.Reset();
    }
    if (m_bumpPhantom) {
        RemovePhantom(*m_bumpPhantom);
    }
    if (m_messages != nullptr) {
        const Entity* entity = GetEntityObject();
        const auto target = static_cast<int32_t>(entity != nullptr ? entity->GetGUID() : 0);
        m_messages->UnsubscribeTarget(target, MsgType::EnableAnimalShove, this);
        m_messages->UnsubscribeTarget(target, MsgType::DisableAnimalShove, this);
        m_messages->UnsubscribeTarget(target, MsgType::DisableProxyMovement, this);
        m_messages->UnsubscribeTarget(target, MsgType::EnableProxyMovement, this);
    }
}

amv::physics::World* CharacterProxyBody::GetHavokWorld() const {
    return m_physicsWorld != nullptr ? m_physicsWorld->GetHavokWorld() : nullptr;
}

bool CharacterProxyBody::AddPhantom(PhysicsBody& phantom) {
    amv::physics::World* world = GetHavokWorld();
    // A phantom that already stands in a world is not added twice; the call then returns false and
    // leaves the water probe as it was.
    const bool added = world != nullptr && phantom.GetWorld() == nullptr && world->AddBody(phantom);
    // Only the character's own phantom is measured by the water, not the bump phantom. The test
    // compares with m_phantom, so a new phantom must be stored there before it is added.
    if (added && &phantom == m_phantom.Get()) {
        SetWaterProbe(true);
    }
    return added;
}

void CharacterProxyBody::RemovePhantom(PhysicsBody& phantom) {
    // The probe is withdrawn before the body leaves, so the water no longer measures a phantom
    // that is out of the world.
    if (&phantom == m_phantom.Get()) {
        SetWaterProbe(false);
    }
    // The body's own world is asked rather than the current one; a phantom in no world is left
    // alone.
    if (amv::physics::World* world = phantom.GetWorld()) {
        world->RemoveBody(phantom);
    }
}

// The water's world queries may not see the proxy's layer: the proxy hands its phantom over.
void CharacterProxyBody::SetWaterProbe(bool measured) {
    // The flag keeps AddProbe and RemoveProbe in pairs, so repeated calls with the same value do
    // nothing.
    if (m_water == nullptr || measured == m_waterProbeAdded) {
        return;
    }
    m_waterProbeAdded = measured;
    if (measured) {
        m_water->AddProbe(&m_waterProbe);
    } else {
        m_water->RemoveProbe(&m_waterProbe);
    }
}

// The probe refers to the owner's m_phantom member itself, so it follows when CreateProxy swaps
// the phantom. With no phantom the box shrinks to a point at the origin.
void CharacterProxyBody::PhantomWaterProbe::GetWorldBox(Vec3& lower, Vec3& upper) const {
    if (m_phantom) {
        BodyWorldBox(*m_phantom, lower, upper);
    } else {
        lower = upper = Vec3{};
    }
}

bool CharacterProxyBody::PhantomWaterProbe::HasProperty(int32_t key) const {
    return m_phantom && m_phantom->HasProperty(key);
}

int32_t CharacterProxyBody::PhantomWaterProbe::GetPropertyInt(int32_t key) const {
    return m_phantom ? m_phantom->GetPropertyInt(key) : 0;
}

float CharacterProxyBody::PhantomWaterProbe::GetPropertyFloat(int32_t key) const {
    return m_phantom ? m_phantom->GetPropertyFloat(key) : 0.0f;
}

void CharacterProxyBody::PhantomWaterProbe::SetPropertyInt(int32_t key, int32_t value) {
    if (m_phantom) {
        m_phantom->SetPropertyInt(key, value);
    }
}

void CharacterProxyBody::PhantomWaterProbe::SetPropertyFloat(int32_t key, float value) {
    if (m_phantom) {
        m_phantom->SetPropertyFloat(key, value);
    }
}

bool CharacterProxyBody::MakeProxyShape(const PhysicsBodyRecord& node, PhysRef<Shape>& out) {
    return MakeBaseProxyShape(node, out);
}

bool CharacterProxyBody::MakeBaseProxyShape(const PhysicsBodyRecord& node, PhysRef<Shape>& out) {
    // The output is cleared first, so a false result always comes with a null shape.
    out.Reset();
    if (!node.shape) {
        return false;
    }
    if (node.shape->GetKind() == ShapeKind::List) {
        std::vector<ListChild> children;
        for (const ListChild& child : node.shape->GetChildren()) {
            ListChild copy;
            // A child that cannot be copied is dropped and the rest are kept: a capsule, a mesh
            // and a sphere under a full transform become a list of one capsule. If none survives,
            // the result is null.
            if (ProxyCopyChild(child, node.transform.position, m_entityScale, copy)) {
                children.push_back(std::move(copy));
            }
        }
        if (!children.empty()) {
            out = Shape::MakeList(children.data(), children.size());
        }
    } else {
        out = ProxyCopySingle(*node.shape, m_entityScale);
    }
    return static_cast<bool>(out);
}

// Builds everything in local variables first and replaces the members only once both phantom and
// mover exist. Whenever this ends with a mover, m_phantom is set as well; the sync and step code
// relies on that and tests only m_mover before using the phantom.
void CharacterProxyBody::CreateProxy(const PhysicsBodyRecord& node) {
    PhysRef<Shape> shape;
    // The class name in the call bypasses the virtual, so an override of MakeProxyShape is not
    // reached from here. The base rule returns true whenever it made a shape.
    m_shapeSwappable = CharacterProxyBody::MakeProxyShape(node, shape);
    if (!shape) {
        // A proxy without a shape would be a proxy that meets nothing: none is made.
        ReportPropertyError("CharacterProxyBody: the proxy node's shape is of no kind a proxy "
                            "can take; the entity has no proxy");
        return;
    }
    if (m_shapeSwappable) {
        m_standShape = shape;
        m_currentShape = shape;
    }
    BodyDesc desc;
    desc.shape = shape;
    desc.phantom = true;
    desc.filterInfo = m_phantomFilterInfo;
    PhysRef<PhysicsBody> phantom = PhysicsBody::Create(desc);
    if (!phantom) {
        return;
    }
    const Entity* entity = GetEntityObject();
    // Stamps the entity's GUID on the body, or 0 without an entity, so that code which meets the
    // phantom can find its owner.
    phantom->SetPropertyInt(BodyKey::kOwnerGuid,
                            static_cast<int32_t>(entity != nullptr ? entity->GetGUID() : 0));
    amv::physics::CharacterMoverDesc info;
    info.dynamicFriction = 1.0f;
    info.staticFriction = 0.0f;
    info.keepDistance = 0.0f;
    float gravity[3] = {0.0f, -9.8f, 0.0f};
    if (m_physicsWorld != nullptr) {
        m_physicsWorld->GetGravity(gravity);
    }
    const Vec3 down{gravity[0], gravity[1], gravity[2]};
    // Up is the opposite of gravity at unit length: (0, -9.8, 0) gives (0, 1, 0). With zero
    // gravity the division would fail, so the Y axis is used instead.
    info.up = down.Length() > 0.0f ? down * (-1.0f / down.Length()) : Vec3{0.0f, 1.0f, 0.0f};
    info.characterStrength = 5000.0f;
    info.characterMass = 1.0f;
    info.maxSlope = 0.87266463f;
    m_mover = amv::physics::CharacterMover::Create(phantom, info);
    if (!m_mover) {
        return;
    }
    // On a rebuild the earlier phantom must leave the world, or two bodies would stand there for
    // one entity.
    if (m_phantom && m_phantom.Get() != phantom.Get()) {
        RemovePhantom(*m_phantom);
    }
    // Stored before AddPhantom, which compares against m_phantom to decide whether to start the
    // water probe.
    m_phantom = phantom;
    m_body = phantom;
    AddPhantom(*m_phantom);
    AttachMover();
    m_phantom->SetPropertyInt(ProxyKey::kInWater, 0);
    m_phantom->SetPropertyFloat(ProxyKey::kSubmergedFraction, -1.0f);
    m_phantom->SetPropertyFloat(ProxyKey::kSubmersionDepth, 0.0f);
    // Without the ApplyBuoyancy property these keys are not set at all, so the water can tell by
    // the request key whether this phantom wants buoyancy.
    if (m_applyBuoyancy) {
        m_phantom->SetPropertyInt(ProxyKey::kBuoyancyRequested, 1);
        m_phantom->SetPropertyFloat(ProxyKey::kFloatingFraction, 0.7f);
        m_phantom->SetPropertyFloat(ProxyKey::kBuoyantAcceleration, 0.0f);
    }
}

void CharacterProxyBody::CreateBumpPhantom(uint32_t entityId) {
    if (!m_bumpNode.shape) {
        return;
    }
    BodyDesc desc;
    // Uses the single-shape rule, so a list or a mesh yields null and the entity gets no bump
    // phantom.
    desc.shape = ProxyCopySingle(*m_bumpNode.shape, m_entityScale);
    if (!desc.shape) {
        return;
    }
    desc.phantom = true;
    desc.filterInfo = kBumpPhantomFilter;
    // Only a starting place: the next full SyncPhysicsFromEntity moves the phantom to the proxy or
    // to the ragdoll root.
    desc.transform = amv::physics::TranslationOf(m_bumpNode.transform.position);
    m_bumpPhantom = PhysicsBody::Create(desc);
    if (m_bumpPhantom) {
        m_bumpPhantom->SetPropertyInt(BodyKey::kOwnerGuid, static_cast<int32_t>(entityId));
        AddPhantom(*m_bumpPhantom);
        // In the constructor CreateProxy attached its mover before this phantom existed, so the
        // mover has to be told now to ignore it.
        AttachMover();
    }
}

void CharacterProxyBody::AttachMover() {
    if (!m_mover) {
        return;
    }
    m_mover->AddListener(&m_listener);
    // The bump shape lies inside the proxy and moves with it: were the proxy to meet it, it
    // would recover from that overlap every step and climb into the air.
    if (m_bumpPhantom) {
        m_mover->IgnoreBody(m_bumpPhantom);
    }
}

// Rebuilds the proxy from a new record. An existing bump phantom is kept, and the new mover learns
// to ignore it through AttachMover.
PhysicsBody* CharacterProxyBody::CreateBody(const PhysicsBodyRecord& record, bool) {
    m_phantomFilterInfo = kProxyPhantomFilter;
    m_proxyNode = record;
    CreateProxy(record);
    if (m_bumpNode.shape && !m_bumpPhantom) {
        const Entity* entity = GetEntityObject();
        CreateBumpPhantom(entity != nullptr ? entity->GetGUID() : 0);
    }
    return m_phantom.Get();
}

// The matrix is not used: the phantom comes back wherever its own transform last put it.
void CharacterProxyBody::AddToWorld(const Matrix44&) {
    if (m_phantom) {
        AddPhantom(*m_phantom);
    }
}

void CharacterProxyBody::ReturnToWorld() {
    AddToWorld(Matrix44::Identity());
}

// The mover and the shapes are kept, so AddToWorld can bring the same phantom back.
void CharacterProxyBody::RemoveFromWorld() {
    if (m_phantom) {
        RemovePhantom(*m_phantom);
    }
}

Vector3 CharacterProxyBody::GetLinearVelocity() const {
    return m_mover ? ToVector3(m_mover->GetLinearVelocity()) : Vector3();
}

void CharacterProxyBody::SetPosition(const Vector3& position) {
    // While movement is disabled a request to move is dropped, not remembered for later.
    if (m_mover && !m_movementDisabled) {
        m_mover->SetPosition(ToVec3(position));
    }
}

bool CharacterProxyBody::GetRagdollRootPosition(Vec3&) {
    return false;
}

void CharacterProxyBody::SendToEntity(int32_t typeId) {
    const Entity* entity = GetEntityObject();
    if (m_messages == nullptr || entity == nullptr) {
        return;
    }
    KRMessage message(typeId);
    m_messages->SendToTarget(static_cast<int32_t>(entity->GetGUID()), &message);
}

// Returns the contact with the smallest distance: of 0.05, -0.02 and -0.3 it picks -0.3. The
// output is written only when something was found, and its other body is then never null.
bool CharacterProxyBody::DeepestContact(ClosestPoint& out) const {
    amv::physics::World* world = m_phantom ? m_phantom->GetWorld() : nullptr;
    if (world == nullptr) {
        return false;
    }
    std::vector<ClosestPoint> points;
    world->GetClosestPoints(*m_phantom, 0.1f, points);
    bool found = false;
    for (const ClosestPoint& point : points) {
        if (point.other == nullptr || point.other->HasProperty(BodyKey::kTrigger) ||
            point.other == m_bumpPhantom.Get()) {
            continue;
        }
        if (!found || point.distance < out.distance) {
            out = point;
            found = true;
        }
    }
    return found;
}

bool CharacterProxyBody::Penetrates(float depth) const {
    ClosestPoint deepest;
    // The depth is given as a negative distance: against -0.1, a contact at -0.15 counts and one
    // at -0.05 does not.
    return DeepestContact(deepest) && deepest.distance < depth;
}

void CharacterProxyBody::SyncPhysicsFromEntity() {
    if (!m_mover) {
        return;
    }
    // Kept from before the entity's transform is applied, because its rotation is what a refused
    // turn falls back to.
    m_phantomAtSyncStart = m_phantom->GetTransform();
    Entity* entity = GetEntityObject();
    IKRPropertyContainer* map = entity != nullptr ? entity->GetPropertyMap() : nullptr;
    const bool justTeleported = map != nullptr && ProxyReadBool(*map, kProxyKeyJustTeleported);
    // Recorded before the movement test below, so a teleport is noticed even while movement is
    // disabled.
    if (justTeleported) {
        m_teleportWindow = true;
        m_teleportSnap = true;
    }
    if (m_movementDisabled || entity == nullptr) {
        return;
    }
    const Matrix44& world = entity->GetWorldMatrix();
    Transform target = TransformFromMatrix(world);
    // The heading is left alone right after a teleport and until SyncEntityFromPhysics has written
    // its first full matrix; in those cases the proxy takes the entity's rotation as it is.
    if (!justTeleported && !m_firstSync && m_behavior != nullptr) {
        // Turned to the spine's heading: from the pelvis to the head, seen from above.
        Matrix44 head;
        Matrix44 pelvis;
        const int32_t headBone = m_behavior->GetBoneIndex(kProxyBoneHead);
        const int32_t pelvisBone = m_behavior->GetBoneIndex(kProxyBonePelvis);
        // If either bone has no world transform, the target keeps the entity's own rotation.
        if (m_behavior->GetBoneWorldTransform(headBone, head) &&
            m_behavior->GetBoneWorldTransform(pelvisBone, pelvis)) {
            const Vec3 forward{world.At(2, 0), 0.0f, world.At(2, 2)};
            const Vec3 spine{head.At(3, 0) - pelvis.At(3, 0), 0.0f,
                             head.At(3, 2) - pelvis.At(3, 2)};
            // The signed angle about Y from forward to spine, with height left out. Forward (0, 0,
            // 1) and spine (1, 0, 0) give 90 degrees; h becomes 270, and turning by -270 degrees
            // is the same turn as +90.
            float theta = std::atan2(forward.z * spine.x - forward.x * spine.z, forward.Dot(spine));
            if (theta < 0.0f) {
                theta += 6.2831853f;
            }
            const float h = 360.0f - theta * 57.29578f;
            target.rotation = ProxyMath::Normalised(
                ProxyMath::Multiply(ProxyMath::AboutY(-h * 0.0174533f), target.rotation));
        }
    }
    m_mover->SetTransform(target);
    // Takes the new position with the old rotation, so a turn into a wall is undone while the
    // movement still stands.
    const Transform reverted{m_phantomAtSyncStart.rotation, target.position};
    ClosestPoint deepest;
    const bool touching = DeepestContact(deepest);
    const bool penetrating = touching && deepest.distance < kProxyPenetration;
    // The branches exclude one another, and their order sets the priority. A buoyant proxy loses a
    // bad turn even during startup, and such a sync does not count towards the startup total.
    if (m_applyBuoyancy && penetrating) {
        m_mover->SetTransform(reverted);
    } else if (m_startupFrames < kProxyStartupSyncs) {
        ++m_startupFrames;
    } else if (justTeleported) {
        KRPropertyMap::SetBool(*map, kProxyKeyJustTeleported, false);
    } else if (!m_collisionOff && touching) {
        // Either side may carry the kill-plane filter, the body touched or the phantom itself;
        // both lead to a TeleportAgent message with the entity's GUID.
        if (deepest.other->GetCollisionFilterInfo() == kProxyKillPlaneInfo ||
            m_phantom->GetCollisionFilterInfo() == kProxyKillPlaneInfo) {
            GuidMessage teleport(MsgType::TeleportAgent, static_cast<int32_t>(entity->GetGUID()));
            if (m_messages != nullptr) {
                m_messages->Send(&teleport);
            }
        }
        if (penetrating) {
            m_mover->SetTransform(reverted);
        }
    }
    // Shifted before the new value is read, so the pair holds the last two settled places, after
    // any undone turn.
    m_transformBefore = m_transformNow;
    m_transformNow = m_phantom->GetTransform();
    if (m_bumpPhantom) {
        Vec3 root;
        // A tracked ragdoll that has no root position falls through to the proxy's place. At the
        // root only the position is taken, not a rotation.
        if (m_trackingRagdoll && GetRagdollRootPosition(root)) {
            m_bumpPhantom->SetTransform(amv::physics::TranslationOf(root));
        } else {
            m_bumpPhantom->SetTransform(m_transformNow);
        }
    }
}

const Vector3& CharacterProxyBody::Step(const Vector3& requested, Vector3& velocity,
                                        float seconds) {
    // Stored before any early return, so it holds the latest request even when the proxy does not
    // move.
    m_requestedPosition = ToVec3(requested);
    if (!m_mover) {
        // No proxy: the entity goes where it asked.
        m_result = requested;
        return m_result;
    }
    // A frozen proxy answers with its last stored position and leaves the caller's velocity
    // untouched.
    if (m_movementDisabled) {
        m_result = ToVector3(m_storedPosition);
        return m_result;
    }
    // Zero, negative, infinite or NaN time, or a phantom outside any world, skips the simulation
    // and puts the proxy straight at the requested place.
    if (m_phantom->GetWorld() != nullptr && std::isfinite(seconds) && seconds > 0.0f) {
        AdjustVelocity(velocity, seconds);
        Integrate(velocity, seconds);
        AfterIntegrate();
    } else {
        m_mover->SetPosition(ToVec3(requested));
        m_storedPosition = ToVec3(requested);
        m_newPosition = m_storedPosition;
    }
    // The result lives in a member because a reference to it is returned; the next Step overwrites
    // it, so callers that need it longer must copy it.
    m_result = ToVector3(m_newPosition);
    return m_result;
}

void CharacterProxyBody::SyncEntityFromPhysics() {
    if (m_collisionOff || !m_mover) {
        return;
    }
    // The transfer runs the other way here: the mover is put back to the last place written, and
    // the entity is not touched.
    if (m_movementDisabled) {
        m_mover->SetTransform(TransformFromMatrix(m_lastEntityMatrix));
        return;
    }
    Entity* entity = GetEntityObject();
    if (entity == nullptr) {
        return;
    }
    const Transform placed = m_phantom->GetTransform();
    // The first sync gives the entity the phantom's whole transform. Later ones change only the
    // translation row, so the rotation already on the entity survives.
    if (m_firstSync) {
        const Matrix44 whole = MatrixFromTransform(placed);
        entity->SetWorldMatrix(whole, false);
        m_lastEntityMatrix = whole;
        m_firstSync = false;
        return;
    }
    Matrix44 kept = entity->GetWorldMatrix();
    kept.At(3, 0) = placed.position.x;
    kept.At(3, 1) = placed.position.y;
    kept.At(3, 2) = placed.position.z;
    entity->SetWorldMatrix(kept, false);
    // Remembers the phantom's full transform, rotation included, rather than the mixed matrix just
    // written; this is what a frozen proxy is reset to.
    m_lastEntityMatrix = MatrixFromTransform(placed);
}

void CharacterProxyBody::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // The messages only flip flags, so their effect shows at the next Step, sync or SetPosition
    // call.
    if (type == MsgType::DisableProxyMovement) {
        m_movementDisabled = true;
    } else if (type == MsgType::EnableProxyMovement) {
        m_movementDisabled = false;
    } else if (type == MsgType::EnableAnimalShove) {
        m_shoveEnabled = true;
    } else if (type == MsgType::DisableAnimalShove) {
        m_shoveEnabled = false;
    }
}

// -------------------------------------------------------------------------------------------

FixedProxyBody::FixedProxyBody(const CharacterProxySetup& setup)
    : PhysicsObject(setup.entity, nullptr, 5), KRUListener(setup.messages),
      m_keepBehavior(setup.keepBehavior), m_physicsWorld(setup.world), m_behavior(setup.behavior) {
    // Without a shape no body is made, and GetBody and CreateBody then return null.
    if (!setup.proxyNode.shape) {
        return;
    }
    const Entity* entity = setup.entity.Get();
    Vec3 position;
    if (entity != nullptr) {
        const Matrix44& world = entity->GetWorldMatrix();
        position = Vec3{world.At(3, 0), world.At(3, 1), world.At(3, 2)};
    }
    BodyDesc desc;
    // The node's shape is used directly, with no copy and no scaling, so the entity's scale has no
    // effect here.
    desc.shape = setup.proxyNode.shape;
    desc.motion = amv::physics::MotionType::Fixed;
    desc.filterInfo = kProxyPhantomFilter;
    // The node's own turn: the entity's is not applied.
    desc.transform = Transform{setup.proxyNode.transform.rotation,
                               setup.proxyNode.transform.position + position};
    // The place is the sum of both positions: a node at (0, 0.5, 0) on an entity at (10, 2, 4)
    // stands at (10, 2.5, 4). Without an entity the node's position is used alone.
    m_fixed = PhysicsBody::Create(desc);
    if (m_fixed && entity != nullptr) {
        m_fixed->SetPropertyInt(BodyKey::kOwnerGuid, static_cast<int32_t>(entity->GetGUID()));
    }
    m_body = m_fixed;
    if (m_fixed && m_physicsWorld != nullptr) {
        m_physicsWorld->AddEntity(m_fixed.Get());
    }
}

FixedProxyBody::~FixedProxyBody() {
    // The body may have left the world already, so it is removed only if it still stands in one.
    // The world is held as a plain pointer and must outlive this object.
    if (m_fixed && m_physicsWorld != nullptr && m_fixed->GetWorld() != nullptr) {
        m_physicsWorld->RemoveEntity(m_fixed.Get());
    }
}
