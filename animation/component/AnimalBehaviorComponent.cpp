/*
 * Runs a behaviour graph for an entity and turns its output into a bone pose and, for the animal
 * kind, a new world transform. Each component subscribes its listener on the message bus under its
 * entity's key; events and variable changes arrive there, and UpdatePose processes queued events
 * before it generates. UpdatePose goes from the world matrix through ragdoll pre-step, graph and
 * ragdoll post-step to the stored pose. The climbing, docking and locomotion calls work on node
 * pointers gathered from the graph, which have to be dropped when the character changes. A climb
 * begins with SetClimbOrigin, then SetClimbTarget, then repeated AdvanceClimb.
 */
#include "animation/component/AnimalBehaviorComponent.h"

#include "animation/character/BehaviorCharacter.h"
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/component/NamedNodeTree.h"
#include "animation/nodes/KRClimbSurfaceModifier.h"
#include "animation/nodes/KRDynamicDockingModifier.h"
#include "animation/nodes/KRLocomotionModifier.h"
#include "animation/nodes/KRSamplePositionGenerator.h"
#include "animation/nodes/NodeSupport.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/physics/Body.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The time step handed to the graph and the ragdoll in both components, whatever the frame's dt
// is. In the animal's UpdatePose, dt itself only decides whether to run and turns the frame's
// movement into a velocity.
constexpr float kPhysicsStepSize = 1.0f / 30.0f;
const AnimVec3 kWorldUp{0.0f, 1.0f, 0.0f};

// The cast yields null for a message that carries no string token, so a wrong payload comes back
// as a null text instead of being misread.
const char* TokenText(KRMessage* message) {
    const auto* named = dynamic_cast<const StringTokenMessage*>(message);
    return named != nullptr ? named->GetValue().CStr() : nullptr;
}

// The downcast holds because only AnimalBehaviorComponent's constructor pairs this handler with a
// listener, and it passes itself as the owner. OnMessage is not virtual in the base, hence one
// handler per class.
void HandleAnimalMessage(BehaviorComponent& owner, KRMessage* message) {
    static_cast<AnimalBehaviorComponent&>(owner).OnMessage(message);
}

void HandleSimpleMessage(BehaviorComponent& owner, KRMessage* message) {
    static_cast<SimpleBehaviorComponent&>(owner).OnMessage(message);
}

// The bus key is the entity's GUID cut to 32 bits. 0 stands for no entity, and the constructors
// and destructors take it as a sign not to touch the bus.
int32_t TargetKeyOf(const EntityHandle& entity) {
    const Entity* target = entity.Get();
    return target != nullptr ? static_cast<int32_t>(target->GetGUID()) : 0;
}

// Brings the root and bone rotations back to unit length after graph and ragdoll have written
// them. The loop stops at the smaller of the bone count and the pose size, so a short pose is
// never overrun.
void NormalizePose(amv::behavior::GeneratorOutput& output, size_t bones) {
    output.WorldFromModel().rotation = QuatNormalized(output.WorldFromModel().rotation);
    std::vector<AnimXf>& pose = output.Pose();
    for (size_t i = 0; i < bones && i < pose.size(); ++i) {
        pose[i].rotation = QuatNormalized(pose[i].rotation);
    }
}

bool HasRagdoll(SimpleCharacter& character) {
    return character.GetRagdollController().GetRagdoll() != nullptr;
}

} // namespace

AnimalBehaviorComponent::AnimalBehaviorComponent(const BehaviorComponentSetup& setup)
    : BehaviorComponent(setup), m_listener(setup.messages, *this, &HandleAnimalMessage) {
    // The key is kept in a member so that the destructor unsubscribes under the same value even if
    // the entity handle no longer resolves by then.
    m_targetKey = TargetKeyOf(m_entity);
    if (m_messages != nullptr && m_targetKey != 0) {
        for (int32_t type : {MsgType::SendBehaviorEvent, MsgType::SetBehaviorVar,
                             MsgType::DisableAllBehaviorEvents, MsgType::EnableAllBehaviorEvents}) {
            m_messages->SubscribeTarget(m_targetKey, type, &m_listener);
        }
    }
    const Entity* entity = m_entity.Get();
    Initialise(entity != nullptr ? entity->GetWorldMatrix() : Matrix44());
}

// The bus was given the address of m_listener, which dies with this object, so each subscription
// made in the constructor is taken back here. The list of types has to match the constructor's.
AnimalBehaviorComponent::~AnimalBehaviorComponent() {
    if (m_messages != nullptr && m_targetKey != 0) {
        for (int32_t type : {MsgType::SendBehaviorEvent, MsgType::SetBehaviorVar,
                             MsgType::DisableAllBehaviorEvents, MsgType::EnableAllBehaviorEvents}) {
            m_messages->UnsubscribeTarget(m_targetKey, type, &m_listener);
        }
    }
}

void AnimalBehaviorComponent::Initialise(const Matrix44& world) {
    // The qualified name is needed: this method hides the base one, and an unqualified call would
    // call itself.
    BehaviorComponent::Initialise(world);
    ApplyEntityScale(EntityScale());
    CollectGameNodes();
}

// The lists and m_climbSurface are bare pointers to graph nodes and must not be carried over to
// another graph. Clearing m_climbSurfaceLooked makes the next SetClimbOrigin search again.
void AnimalBehaviorComponent::OnCharacterChanged() {
    m_samplers.clear();
    m_locomotion.clear();
    m_docking.clear();
    m_climbSurface = nullptr;
    m_climbSurfaceLooked = false;
    CollectGameNodes();
}

// Adds to the lists without clearing them. The find checks keep a second run over the same graph
// from entering a node twice; a duplicate would count as two active nodes and make
// OneActiveLocomotionValue and FindActiveDockingModifier give up.
void AnimalBehaviorComponent::CollectGameNodes() {
    amv::behavior::BehaviorGraph* graph = GetGraph();
    if (graph == nullptr) {
        return;
    }
    std::vector<amv::behavior::Node*> nodes;
    graph->CollectNodes(nodes, true);
    for (amv::behavior::Node* node : nodes) {
        // Both locomotion kinds are stored as their shared Modifier base so that one list can hold
        // them; the readers cast back to tell them apart.
        auto* modifier = dynamic_cast<amv::behavior::Modifier*>(node);
        const bool locomotion = dynamic_cast<KRLocomotionModifier*>(node) != nullptr ||
                                dynamic_cast<KRLocomotionModifierTwo*>(node) != nullptr;
        if (locomotion &&
            std::find(m_locomotion.begin(), m_locomotion.end(), modifier) == m_locomotion.end()) {
            m_locomotion.push_back(modifier);
        }
        auto* docking = dynamic_cast<KRDynamicDockingModifier*>(node);
        if (docking != nullptr &&
            std::find(m_docking.begin(), m_docking.end(), docking) == m_docking.end()) {
            m_docking.push_back(docking);
        }
    }
}

void AnimalBehaviorComponent::ApplyEntityScale(float scale) {
    amv::behavior::BehaviorGraph* graph = GetGraph();
    if (graph == nullptr) {
        return;
    }
    amv::behavior::Context context = MakeContext(0.0f);
    std::vector<amv::behavior::Node*> nodes;
    graph->CollectNodes(nodes, true);
    for (amv::behavior::Node* node : nodes) {
        auto* sampler = dynamic_cast<KRSamplePositionGenerator*>(node);
        // The name is the key SampleTravelPoint looks up, so only the first sampler of each name
        // is prepared and kept; later ones with the same name are passed over.
        if (sampler == nullptr || std::any_of(m_samplers.begin(), m_samplers.end(),
                                              [&](const KRSamplePositionGenerator* known) {
                                                  return known->name == sampler->name;
                                              })) {
            continue;
        }
        sampler->PrepareSamples(context, scale);
        m_samplers.push_back(sampler);
    }
}

// Runs for the message types subscribed in the constructor; other types fall through without
// effect. The two switch messages only set a flag, so they change how later events are treated.
void AnimalBehaviorComponent::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SendBehaviorEvent) {
        const char* name = TokenText(message);
        if (name != nullptr) {
            SendEventByName(name);
        }
    } else if (type == MsgType::SetBehaviorVar) {
        SetVariableFromText(TokenText(message));
    } else if (type == MsgType::DisableAllBehaviorEvents) {
        m_eventsDisabled = true;
    } else if (type == MsgType::EnableAllBehaviorEvents) {
        m_eventsDisabled = false;
    }
}

StringToken AnimalBehaviorComponent::GetBehaviorStateName() const {
    return m_stateRecord != nullptr ? m_stateRecord->GetName() : StringToken();
}

// Reads the animal's transform from world and writes the new one back. On an early return world
// and the stored pose stay as they were. The lower bound on dt also protects the division by dt
// further down.
void AnimalBehaviorComponent::UpdatePose(float dt, Matrix44& world) {
    SimpleCharacter* character = GetCharacter();
    amv::behavior::BehaviorGraph* graph = GetGraph();
    if (std::fabs(dt) <= 0.0001f || character == nullptr || graph == nullptr) {
        return;
    }
    const float step = kPhysicsStepSize;
    AnimXf& wfm = character->GetWorldFromModel();
    wfm.rotation = QuatNormalized(wfm.rotation);
    amv::behavior::Context context = MakeContext(step);
    wfm = XfFromMatrix(world);

    // A pending snap is used up before the graph runs, so the graph generates from the snapped
    // place and heading. The position is taken over even when the turn has to be left out.
    if (IsSnapPending()) {
        AnimXf snapped = wfm;
        const AnimVec3 f =
            VNormalized(VHorizontal({world.At(2, 0), world.At(2, 1), world.At(2, 2)}));
        const AnimVec3 t = VNormalized(VHorizontal(m_snapDirection));
        // A facing or a direction without a horizontal part has no turn: keep the rotation.
        if (VLength(f) > 0.0f && VLength(t) > 0.0f) {
            // The arc cosine gives 0 to 180 degrees without a side; a negative y of the cross
            // product marks the other side and turns the angle into its complement to 360. The yaw
            // is then the angle minus a full turn, which is the same rotation. From +z to +x:
            // angle 90, degrees 270, yaw -270, equal to +90. From +z to -x: angle 270, degrees 90,
            // yaw -90.
            float angle = SafeAcos(VDot(f, t));
            if (VCross(f, t).y < 0.0f) {
                angle = 2.0f * 3.14159265f - angle;
            }
            const float degrees = 360.0f - angle * 57.29578f;
            const AnimQuat yaw = QuatAxisAngle(kWorldUp, -degrees * 0.0174533f);
            snapped.rotation = QuatNormalized(amv::anim::Multiply(yaw, wfm.rotation));
        }
        snapped.translation = m_snapPosition;
        wfm = snapped;
        SetSnapPending(false);
        world = MatrixFromXf(wfm);
    }

    ProcessEvents(context);
    // The output object is reused from frame to frame, so the last frame's content is invalidated
    // and the buffers are sized before anything writes to them.
    m_output.Invalidate();
    SizeOutput(m_output);
    RefreshScaleValues();
    if (HasRagdoll(*character)) {
        character->GetRagdollController().PreGenerate(context, m_output);
    }
    graph->Generate(context, m_output);
    if (HasRagdoll(*character)) {
        character->GetRagdollController().PostGenerate(step, context, m_output);
    }
    NormalizePose(m_output, m_boneCount);

    AnimXf& root = m_output.WorldFromModel();
    // Without a surface to align to, the root is turned by the shortest rotation that brings its
    // up axis onto the world's, which keeps the heading and removes the lean. Leans under about a
    // quarter of a degree (dot 0.99999) are left alone.
    if (!m_hasAlignSurface) {
        const AnimVec3 up = VNormalized(amv::anim::Rotate(root.rotation, kWorldUp));
        const float dot = VDot(up, kWorldUp);
        if (dot < 0.99999f) {
            const AnimVec3 axis = VNormalized(VCross(up, kWorldUp));
            root.rotation = QuatNormalized(
                amv::anim::Multiply(QuatAxisAngle(axis, SafeAcos(dot)), root.rotation));
        }
    }
    const float scale = EntityScale();
    // Scales the distance travelled this frame, not the position: from x = 10 to 10.5 at scale 2
    // the root ends at 11. Scales within 0.0055 of 1 count as 1.
    if (std::fabs(scale - 1.0f) > 0.0055f) {
        root.translation =
            VAdd(wfm.translation, VScale(VSub(root.translation, wfm.translation), scale));
    }
    // The snap handled above has been cleared, so a pending one here was requested during this
    // update; in that case, or when the root is driven, the graph's root is taken as it is,
    // without physics.
    if (!m_rootDriven && !IsSnapPending()) {
        const AnimXf current = wfm;
        // Takes the frame's movement out of the old rotation and puts it into the new one, so that
        // it follows the turn made in the same frame. Facing unturned, a movement of (0, 0, 1)
        // with a new yaw of 90 degrees becomes (1, 0, 0). Without a turn it stays the same.
        const AnimVec3 local =
            InverseRotate(current.rotation, VSub(root.translation, current.translation));
        const AnimVec3 moved = amv::anim::Rotate(root.rotation, local);
        const AnimVec3 desired = VAdd(current.translation, moved);
        wfm = root;
        // A physics component without bodies has no character to move: the animation alone
        // places the animal.
        if (m_physics != nullptr && m_physics->HasObjects()) {
            // Physics gets the target position and the matching velocity and answers with the
            // place actually reached. Only the translation is replaced; the rotation stays the
            // graph's.
            Vector3 velocity(moved.x / dt, moved.y / dt, moved.z / dt);
            const Vector3 requested(root.translation.x, root.translation.y, root.translation.z);
            const Vector3 reached = m_physics->StepCharacter(requested, velocity, dt);
            wfm.translation = {reached.x, reached.y, reached.z};
            CheckBlockedWhileDocking(desired, wfm.translation);
        }
    } else {
        wfm = root;
    }
    world = MatrixFromXf(wfm);
    StorePose(m_output);
    // Sent after the pose has been stored, so that receivers run when this update's pose is in
    // place.
    if (m_messages != nullptr) {
        KRMessage generated(MsgType::PostGenerate);
        m_messages->Send(&generated);
    }
}

// Compares where the animal wanted to be with where physics let it go, ignoring height, and breaks
// off a docking that is held up. It does nothing unless the graph's DynamicDockingInProgress
// variable exists and is true.
void AnimalBehaviorComponent::CheckBlockedWhileDocking(const AnimVec3& desired,
                                                       const AnimVec3& reached) {
    bool docking = false;
    if (!GetBoolVariable("DynamicDockingInProgress", docking) || !docking) {
        return;
    }
    const float dist = std::sqrt((reached.x - desired.x) * (reached.x - desired.x) +
                                 (reached.z - desired.z) * (reached.z - desired.z));
    // An early way out: the tolerance below is never under 0.1, so a smaller gap cannot pass it
    // and the bone need not be read.
    if (dist <= 0.1f) {
        return;
    }
    const float reach =
        m_ribcageBone >= 0 ? VHorizontalLength(BoneModel(m_ribcageBone).translation) : 0.0f;
    // The allowed gap grows with the animal: a quarter of the ribcage bone's horizontal distance
    // from the model origin, but at least 0.1. A reach of 1.2 allows 0.3; a reach of 0.2 would
    // give 0.05 and is raised to 0.1.
    const float tolerance = std::max(0.25f * reach, 0.1f);
    if (dist > tolerance && m_messages != nullptr) {
        // Goes over the bus to the entity's own key instead of straight to SendEventByName, so it
        // comes back through OnMessage and also reaches others subscribed to that key.
        StringTokenMessage idle(MsgType::SendBehaviorEvent, StringToken("Idle"));
        m_messages->SendToTarget(TargetKeyOf(m_entity), &idle);
    }
}

// Queries.

void AnimalBehaviorComponent::GetRagdollRootTransform(Matrix44& out) {
    // Bone 0 in the world is its body as the physics has it, turned as well as moved; the
    // controller's own root answer keeps the translation only.
    AnimXf root;
    SimpleCharacter* character = GetCharacter();
    const amv::anim::Ragdoll* ragdoll =
        character != nullptr ? character->GetRagdollController().GetRagdoll() : nullptr;
    // Without a ragdoll, or with one that has no bodies, out is still written, from the default
    // transform.
    if (ragdoll != nullptr && ragdoll->BodyCount() > 0) {
        const amv::physics::Transform body = ragdoll->GetBody(0)->GetTransform();
        root.rotation = {body.rotation.x, body.rotation.y, body.rotation.z, body.rotation.w};
        root.translation = {body.position.x, body.position.y, body.position.z};
    }
    out = MatrixFromXf(root);
}

bool AnimalBehaviorComponent::SampleTravelPoint(const char* name, const AnimVec3& position,
                                                const AnimVec3& direction, AnimVec3& out) {
    // A std::string must not be built from a null pointer, so a null name is searched as the empty
    // one.
    const std::string wanted = name != nullptr ? name : "";
    for (const KRSamplePositionGenerator* sampler : m_samplers) {
        if (sampler->name == wanted) {
            // Steps back from the position against the direction by the sampler's last z. With
            // position (10, 0, 0), direction (0, 0, 2) and z = 3 the result is (10, 0, -3); the
            // direction's length does not matter. When no name matches, out is left alone.
            out = VSub(position, VScale(VNormalized(direction), sampler->LastSampleZ()));
            return true;
        }
    }
    return false;
}

// Walks the list and keeps the value of the active node; a second active one makes the answer
// ambiguous and ends the search. Because the first kind offers 0 for speed, asking for its speed
// fails the final test and gives false. out is written only on success.
bool AnimalBehaviorComponent::OneActiveLocomotionValue(LocomotionValue value, float& out) const {
    bool held = false;
    float result = 0.0f;
    for (amv::behavior::Modifier* modifier : m_locomotion) {
        bool active = false;
        float candidate = 0.0f;
        if (auto* one = dynamic_cast<KRLocomotionModifier*>(modifier)) {
            active = one->IsLocomotionActive();
            // The first kind turns in place of walking: it has no speed of its own.
            candidate = value == LocomotionValue::TurnRadius ? one->MinTurnRadius() : 0.0f;
        } else if (auto* two = dynamic_cast<KRLocomotionModifierTwo*>(modifier)) {
            active = two->IsLocomotionActive();
            candidate =
                value == LocomotionValue::TurnRadius ? two->MinTurnRadius() : two->linearSpeed;
        }
        if (!active) {
            continue;
        }
        if (held) {
            return false;
        }
        held = true;
        result = candidate;
    }
    if (result > 0.0f) {
        out = result;
        return true;
    }
    return false;
}

bool AnimalBehaviorComponent::GetMinimumTurnRadius(float& out) {
    return OneActiveLocomotionValue(LocomotionValue::TurnRadius, out);
}

bool AnimalBehaviorComponent::GetSpeedOutput(float& out) {
    return OneActiveLocomotionValue(LocomotionValue::Speed, out);
}

// Asks for at least one active node, so it can be true while GetSpeedOutput and
// GetMinimumTurnRadius fail because several are active.
bool AnimalBehaviorComponent::IsLocomotionModifierActive() {
    const amv::behavior::BehaviorGraph* graph = GetGraph();
    if (graph == nullptr || !graph->IsActive()) {
        return false;
    }
    return std::any_of(m_locomotion.begin(), m_locomotion.end(), [](amv::behavior::Modifier* m) {
        auto* one = dynamic_cast<KRLocomotionModifier*>(m);
        auto* two = dynamic_cast<KRLocomotionModifierTwo*>(m);
        return (one != nullptr && one->IsLocomotionActive()) ||
               (two != nullptr && two->IsLocomotionActive());
    });
}

// Works in the animal's own space: picks the side on which the given point lies (straight ahead
// counts as +x) and places a point that far out on that side. The result tells whether that place
// is farther than distance from the given point. With distance 2, a point at (1, 0, 0.5) is about
// 1.12 away, so false; one at (-1, 0, 3) is about 3.16 away, so true. out is written in both
// cases.
bool AnimalBehaviorComponent::GetSideStepPoint(float x, float y, float z, float distance,
                                               AnimVec3& out) {
    SimpleCharacter* character = GetCharacter();
    if (character == nullptr) {
        return false;
    }
    const AnimXf& wfm = character->GetWorldFromModel();
    AnimVec3 p = InverseTransformPoint(wfm, {x, y, z});
    p.y = 0.0f;
    const float side = p.x < 0.0f ? -1.0f : 1.0f;
    const AnimVec3 step{distance * side, 0.0f, 0.0f};
    out = amv::anim::TransformPoint(wfm, step);
    return VHorizontalLength(VSub(step, p)) > distance;
}

// Has to come before SetClimbTarget if the graph's climb node is to follow, since only this method
// looks that node up. The path object and the lookup are set up even when the call then returns
// false for a missing name, character or frame.
bool AnimalBehaviorComponent::SetClimbOrigin(const char* frameName, float radius) {
    if (!m_climbPath) {
        m_climbPath = m_services->CreateClimbPath();
    }
    if (!m_climbSurfaceLooked) {
        // Set before the search, so that a graph without such a node is not walked again on every
        // call.
        m_climbSurfaceLooked = true;
        if (amv::behavior::BehaviorGraph* graph = GetGraph()) {
            std::vector<amv::behavior::Node*> nodes;
            graph->CollectNodes(nodes, true);
            for (amv::behavior::Node* node : nodes) {
                // Each failed cast stores null, so the member ends up as the first match or as
                // null.
                if ((m_climbSurface = dynamic_cast<KRClimbSurfaceModifier*>(node)) != nullptr) {
                    break;
                }
            }
        }
    }
    SimpleCharacter* character = GetCharacter();
    if (frameName == nullptr || frameName[0] == '\0' || character == nullptr) {
        return false;
    }
    AnimVec3 origin;
    ClimbFrames frames;
    if (!m_services->FindLocalFrame(*character, frameName,
                                    character->GetWorldFromModel().translation, radius, origin,
                                    frames)) {
        return false;
    }
    m_climbPath->SetOrigin(origin, frames);
    if (m_climbSurface != nullptr) {
        m_climbSurface->climbOrigin = NodeVec4::From(origin);
        SetFloatVariable("ClimbOriginX", origin.x);
        SetFloatVariable("ClimbOriginZ", origin.z);
    }
    return true;
}

// Plans the route first, because the waypoints given to the surface node are read from the
// finished plan. Without a surface node the route still exists and AdvanceClimb can follow it.
void AnimalBehaviorComponent::SetClimbTarget(const AnimVec3& start, const AnimVec3& target) {
    if (!m_climbPath) {
        m_climbPath = m_services->CreateClimbPath();
    }
    m_climbPath->Plan(start, target);
    if (m_climbSurface == nullptr) {
        return;
    }
    m_climbSurface->climbTarget = NodeVec4::From(target);
    SetFloatVariable("ClimbTargetX", target.x);
    SetFloatVariable("ClimbTargetY", target.y);
    SetFloatVariable("ClimbTargetZ", target.z);
    m_climbSurface->SetWaypoints(m_climbPath->GetWaypoints());
}

bool AnimalBehaviorComponent::AdvanceClimb(const AnimVec3& current, AnimVec3& next) {
    SimpleCharacter* character = GetCharacter();
    const AnimVec3 facing =
        character != nullptr
            ? amv::anim::Rotate(character->GetWorldFromModel().rotation, {0.0f, 0.0f, -1.0f})
            : AnimVec3{0.0f, 0.0f, -1.0f};
    // Starts as the current position, so without a climb path next is simply where the animal
    // already is.
    AnimVec3 ahead = current;
    const bool arrived = m_climbPath && m_climbPath->Advance(facing, current, ahead);
    if (arrived) {
        // The arrival reaches the graph even while the game holds its events back.
        const bool disabled = m_eventsDisabled;
        m_eventsDisabled = false;
        SendEventByName("ClimbArrived");
        m_eventsDisabled = disabled;
    }
    SetFloatVariable("PickBestTolerance", 0.0f);
    next = ahead;
    return arrived;
}

// The docking calls below all go through this search, so with no active node or with two of them
// they take their fallback: false, 0 or an untouched point.
KRDynamicDockingModifier* AnimalBehaviorComponent::FindActiveDockingModifier() const {
    KRDynamicDockingModifier* found = nullptr;
    for (KRDynamicDockingModifier* docking : m_docking) {
        if (docking->IsDockingActive()) {
            if (found != nullptr) {
                return nullptr;
            }
            found = docking;
        }
    }
    return found;
}

bool AnimalBehaviorComponent::PlanDockingPath(const AnimVec3& entry, const AnimVec3& entryDirection,
                                              const AnimVec3& exit, const AnimVec3& exitDirection,
                                              const float& bias, const float& scale) {
    KRDynamicDockingModifier* docking = FindActiveDockingModifier();
    SimpleCharacter* character = GetCharacter();
    if (docking == nullptr || character == nullptr) {
        return false;
    }
    AnimXf start;
    start.translation = entry;
    const AnimVec3 flat = VHorizontal(entryDirection);
    if (VLength(flat) > 0.0f) {
        // Yaw measured from +z towards +x: (0, 0, 1) gives 0 and (1, 0, 0) gives 90 degrees. An
        // entry direction that is purely vertical has no yaw, so the default rotation is kept.
        start.rotation = QuatAxisAngle(kWorldUp, std::atan2(flat.x, flat.z));
    }
    // scale and bias are passed on in the opposite order to this method's own parameters. Both are
    // floats, so the compiler would not notice a swap.
    docking->planPath(character->GetWorldFromModel(), start, entryDirection, exit, exitDirection,
                      scale, bias);
    return true;
}

int32_t AnimalBehaviorComponent::GetDockingPointCount() {
    const KRDynamicDockingModifier* docking = FindActiveDockingModifier();
    return docking != nullptr ? docking->GetPointCount() : 0;
}

// False also when there is no single active docking node, so false alone does not prove that a
// path exists.
bool AnimalBehaviorComponent::IsDockingPathEmpty() {
    const KRDynamicDockingModifier* docking = FindActiveDockingModifier();
    return docking != nullptr && docking->IsPathEmpty();
}

void AnimalBehaviorComponent::GetDockingPoint(int32_t index, AnimVec3& out) {
    if (const KRDynamicDockingModifier* docking = FindActiveDockingModifier()) {
        docking->GetPoint(index, out);
    }
}

// The plain component.

SimpleBehaviorComponent::SimpleBehaviorComponent(const BehaviorComponentSetup& setup)
    : BehaviorComponent(setup), m_listener(setup.messages, *this, &HandleSimpleMessage) {
    // The same key rule as for the animal, but with one subscription only: this component takes
    // events and does not listen for variable changes or the event switches.
    m_targetKey = TargetKeyOf(m_entity);
    if (m_messages != nullptr && m_targetKey != 0) {
        m_messages->SubscribeTarget(m_targetKey, MsgType::SendBehaviorEvent, &m_listener);
    }
    const Entity* entity = m_entity.Get();
    BehaviorComponent::Initialise(entity != nullptr ? entity->GetWorldMatrix() : Matrix44());
}

SimpleBehaviorComponent::~SimpleBehaviorComponent() {
    if (m_messages != nullptr && m_targetKey != 0) {
        m_messages->UnsubscribeTarget(m_targetKey, MsgType::SendBehaviorEvent, &m_listener);
    }
}

void SimpleBehaviorComponent::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::SendBehaviorEvent) {
        if (const char* name = TokenText(message)) {
            SendEventByName(name);
        }
    }
}

// The model's transform is taken from world on each update and world is never written, so movement
// in the graph's root does not carry the entity along. The order of events, ragdoll pre-step,
// graph and ragdoll post-step matches the animal's.
void SimpleBehaviorComponent::UpdatePose(float dt, Matrix44& world) {
    SimpleCharacter* character = GetCharacter();
    amv::behavior::BehaviorGraph* graph = GetGraph();
    if (std::fabs(dt) <= 0.0001f || character == nullptr || graph == nullptr) {
        return;
    }
    character->GetWorldFromModel() = XfFromMatrix(world);
    amv::behavior::Context context = MakeContext(kPhysicsStepSize);
    ProcessEvents(context);
    m_output.Invalidate();
    SizeOutput(m_output);
    if (HasRagdoll(*character)) {
        character->GetRagdollController().PreGenerate(context, m_output);
    }
    graph->Generate(context, m_output);
    if (HasRagdoll(*character)) {
        character->GetRagdollController().PostGenerate(1.0f / 30.0f, context, m_output);
    }
    StorePose(m_output);
}

// Gives an empty pointer when the setup has no character, so callers have to check the result. A
// type that is not the simple one, known or not, gets the animal component.
KRIntrusivePointer<BehaviorComponent> MakeBehaviorComponent(const BehaviorComponentSetup& setup) {
    if (setup.character == nullptr) {
        return KRIntrusivePointer<BehaviorComponent>();
    }
    if (setup.componentType == kSimpleBehaviorComponentType) {
        return KRIntrusivePointer<BehaviorComponent>(new SimpleBehaviorComponent(setup));
    }
    return KRIntrusivePointer<BehaviorComponent>(new AnimalBehaviorComponent(setup));
}
