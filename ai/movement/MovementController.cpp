/*
 * Moves an animal to its target by planning a route, steering along it and feeding the result to
 * the animation graph. Each Update runs the timers, replans if target or messages call for it,
 * then SteerAlongRoute sets m_moveTarget, which UpdateDockVariables bends round other animals and
 * writes to the graph. Where the route reaches a crossing, StartTransition hands control to a
 * jump, climb, dive or teleport until EndTransition takes it back. HandleMessage changes the same
 * state, mostly by ending transitions or setting m_replanRequested for a later Update.
 */
#include "ai/movement/MovementController.h"

#include "ai/movement/RouteTransitions.h"
#include "ai/touch/MovementInfo.h"
#include "animation/model/SteeringProbes.h"
#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "messages/EntityNameValueMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/SoundMessages.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavRoute.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// The constructor and destructor must address the animal by the same key, and Send uses it too.
int32_t AnimalKey(const EntityHandle& entity) {
    return static_cast<int32_t>(entity.GetId());
}

bool IsFinitePoint(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vector3 TranslationOf(const Matrix44& m) {
    Vector3 out;
    m.TransformPoint(out, Vector3(0.0f, 0.0f, 0.0f));
    return out;
}

// RotateVector leaves out the translation, so this is the matrix's z axis; its length is not
// normalised here.
Vector3 ForwardAxisOf(const Matrix44& m) {
    Vector3 out;
    m.RotateVector(Vector3(0.0f, 0.0f, 1.0f), out);
    return out;
}

// Horizontal and of unit length; false (and out zero) when too short to have a direction.
bool LevelUnit(const Vector3& v, Vector3& out) {
    // For example (3, 5, 4) becomes (3, 0, 4) with length 5 and then (0.6, 0, 0.8).
    out = Vector3(v.x, 0.0f, v.z);
    const float length = std::sqrt(out.LengthSquared());
    // Written as a negated comparison so that a NaN length also ends here instead of being divided
    // by.
    if (!(length > 0.0001f)) {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return false;
    }
    out = out * (1.0f / length);
    return true;
}

// Height is left out and no root is taken, so the result must be compared with squared distances.
float GroundDistanceSquared(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// Messages taken only when addressed to this animal. The table holds addresses, so the ids are
// read at the time of subscribing and not when the table is initialised.
int32_t* const kAnimalTypes[] = {
    &MsgType::PathNeedsReevaulation,
    &MsgType::TransitionOutOfRange,
    &MsgType::TransitionStand,
    &MsgType::TransitionSwim,
    &MsgType::ExitClimbingMode,
    &MsgType::PathComplete,
    &MsgType::EntityBuiltOn,
    &MsgType::MarkInAlign,
    &MsgType::GoBackLocomotionTriggered,
    &MsgType::TriggerFallFromClimb,
};

// Messages taken whoever they are addressed to.
int32_t* const kAnyTypes[] = {&MsgType::PointerDeactivated, &MsgType::RebuildRoutes};

} // namespace

// Returns null, with a property error, if there is no table or one of the two variables is absent
// from it. The constructor moves the owned parts out of setup, so setup is used up after a
// successful call.
std::unique_ptr<MovementController> MovementController::Create(Setup setup) {
    Entity* animal = setup.animal.Get();
    const char* name = animal != nullptr ? animal->GetName().CStr() : "";
    for (const char* key : {"InTransition", "HasPartialRoute"}) {
        if (setup.table == nullptr ||
            KRPropertyMap::FindValue<bool>(*setup.table, StringToken(key)) == nullptr) {
            ReportPropertyError("An animal [%s] has no \"%s\" variable; it cannot move", name, key);
            return nullptr;
        }
    }
    return std::unique_ptr<MovementController>(new MovementController(setup));
}

MovementController::MovementController(Setup& setup)
    : KRController(setup.messages, setup.ownerValue), m_animal(setup.animal), m_info(setup.info),
      m_clock(setup.clock), m_ownedGraph(std::move(setup.ownedGraph)),
      m_graph(m_ownedGraph ? m_ownedGraph.get() : setup.graph), m_table(setup.table),
      m_planner(setup.planner), m_ownedSplines(std::move(setup.ownedSplines)),
      m_ownedSampler(std::move(setup.ownedSampler)), m_surfaceAbove(std::move(setup.surfaceAbove)),
      m_headOf(std::move(setup.headOf)), m_transitionOf(std::move(setup.transition)),
      m_log(setup.log) {
    // These values are read once, here, so a later change in the data does not reach them, unlike
    // the values fetched through the helpers at each use.
    m_applyBuoyancy = EntityBool("ApplyBuoyancy");
    m_transitionDocking = EntityBool("UseTransitionDocking");
    m_biped = TableBool("isBipedForLocomotion");
    m_emergencyGoTo = TableBool("hasEmergencyGoToLocomotion");
    m_targetedJumping = EntityBool("UseTargetedJumping");
    m_turnThreshold = TurnThresholdFrom(m_table);
    // The dock distance grows with the animal: the default of 1 at scale 2 gives 2.
    m_dockDistance = TableFloat("unitAnimalDockDistance", 1.0f) * EntityScale();
    if (Entity* animal = Animal()) {
        KRPropertyMap::GetOrAddBool(*animal, StringToken("ForcingTurnOrAlign"), false);
    }

    // Splines and sampler handed over in the setup win over borrowed ones. This controller owns
    // them and the adapter gets plain pointers, so they have to live as long as the adapter uses
    // them.
    RouteAdapter::Setup route;
    route.planner = m_planner;
    route.splines = m_ownedSplines ? m_ownedSplines.get() : setup.splines;
    route.sampler = m_ownedSampler ? m_ownedSampler.get() : setup.sampler;
    route.aiProperties = m_table;
    route.messages = setup.messages;
    route.owner = m_animal;
    route.standRadius = Animal() != nullptr
                            ? KRPropertyMap::GetFloatPtr(*Animal(), StringToken("StandRadius"))
                            : nullptr;
    route.targetedJumping = m_targetedJumping;
    route.route = std::move(setup.route);
    m_adapter = std::make_unique<RouteAdapter>(std::move(route));

    // Built once and sent again with each transition that has a graph event, so nothing may alter
    // it between sends.
    m_attentionEvent = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    KRPropertyMap::SetInt(*m_attentionEvent, StringToken("AttentionEventType"), 2);
    KRPropertyMap::SetEntityHandle(*m_attentionEvent, StringToken("Initiator"), m_animal);

    if (m_graph != nullptr) {
        m_graph->SetBool("EnergyModifierEnable", true);
    }
    if (KRMessageManager* messages = Messages()) {
        for (int32_t* type : kAnyTypes) {
            messages->Subscribe(*type, Listener());
        }
        for (int32_t* type : kAnimalTypes) {
            messages->SubscribeTarget(AnimalKey(m_animal), *type, Listener());
        }
    }
}

// Undoes both subscription loops of the constructor; since both sides walk the same tables, a type
// added to a table is covered here too.
MovementController::~MovementController() {
    if (KRMessageManager* messages = Messages()) {
        for (int32_t* type : kAnyTypes) {
            messages->Unsubscribe(*type, Listener());
        }
        for (int32_t* type : kAnimalTypes) {
            messages->UnsubscribeTarget(AnimalKey(m_animal), *type, Listener());
        }
    }
}

// Values: the table and the entity are read at each use, so data changes show at once.

float MovementController::DeltaTime() const {
    // Without a clock no time passes, so none of the timers run out.
    return m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
}

// An absent table, an absent variable and a stored false all read as false.
bool MovementController::TableBool(const char* key) const {
    if (m_table == nullptr) {
        return false;
    }
    const bool* value = KRPropertyMap::FindValue<bool>(*m_table, StringToken(key));
    return value != nullptr && *value;
}

// The value starts as the fallback, which stands if there is no table or the lookup writes
// nothing.
float MovementController::TableFloat(const char* key, float fallback) const {
    float value = fallback;
    if (m_table != nullptr) {
        KRPropertyMap::GetFloat(*m_table, StringToken(key), value);
    }
    return value;
}

int32_t MovementController::TableInt(const char* key, int32_t fallback) const {
    int32_t value = fallback;
    if (m_table != nullptr) {
        KRPropertyMap::GetInt(*m_table, StringToken(key), value);
    }
    return value;
}

void MovementController::SetTableBool(const char* key, bool value) {
    if (m_table != nullptr) {
        KRPropertyMap::SetBool(*m_table, StringToken(key), value);
    }
}

void MovementController::SetTableFloat(const char* key, float value) {
    if (m_table != nullptr) {
        KRPropertyMap::SetFloat(*m_table, StringToken(key), value);
    }
}

bool MovementController::EntityBool(const char* key) const {
    Entity* animal = Animal();
    if (animal == nullptr) {
        return false;
    }
    // These settings come with the animal's description, under its own entries.
    const bool* value = animal->GetValueOrDefault<bool>(StringToken(key), nullptr);
    return value != nullptr && *value;
}

float MovementController::EntityFloat(const char* key, float fallback) const {
    Entity* animal = Animal();
    return animal != nullptr ? *animal->GetValueOrDefault<float>(StringToken(key), &fallback)
                             : fallback;
}

float MovementController::EntityScale() {
    const float scale = EntityFloat("EntityScale", 1.0f);
    if (std::isfinite(scale) && scale > 0.0f) {
        return scale;
    }
    // Distances are divided by the scale; a broken one would send the animal nowhere.
    if (!m_scaleReported) {
        m_scaleReported = true;
        Entity* animal = Animal();
        ReportPropertyError("An animal [%s] has \"EntityScale\" %g; its movement uses 1",
                            animal != nullptr ? animal->GetName().CStr() : "", scale);
    }
    return 1.0f;
}

// The flag lives on the animal itself and not in the table. UpdateDockVariables reads it back and
// leaves out Avoid while it is set, so that a forced turn or align keeps its target.
void MovementController::SetForcing(bool forcing) {
    if (Entity* animal = Animal()) {
        KRPropertyMap::SetBool(*animal, StringToken("ForcingTurnOrAlign"), forcing);
    }
}

void MovementController::Send(int32_t type) {
    if (KRMessageManager* messages = Messages()) {
        KRMessage message(type);
        messages->SendToTarget(AnimalKey(m_animal), &message);
    }
}

void MovementController::ResetRoute() {
    m_adapter->ResetRoute();
}

void MovementController::GraphEvent(const char* name) {
    if (m_graph != nullptr) {
        m_graph->SendEvent(name);
    }
}

void MovementController::Log(const char* text) {
    if (m_log != nullptr) {
        m_log->Line(text);
    }
}

void MovementController::HandleMessage(KRMessage* message) {
    const int32_t type = message->GetTypeId();
    if (type == MsgType::PathNeedsReevaulation || type == MsgType::RebuildRoutes) {
        // The route is dropped at once, but the new plan waits for an Update that has a target and
        // is not in a transition.
        ResetRoute();
        m_replanRequested = true;
        GraphEvent("Squawk");
    } else if (type == MsgType::TransitionOutOfRange || type == MsgType::EntityBuiltOn) {
        EndTransition(false);
    } else if (type == MsgType::TransitionStand || type == MsgType::TransitionSwim ||
               type == MsgType::ExitClimbingMode) {
        EndTransition(true);
    } else if (type == MsgType::PathComplete) {
        // During a quick reaction the message is ignored altogether: neither the docking state nor
        // the table changes.
        if (TableBool("InQuickReaction")) {
            return;
        }
        // With more than one waypoint left, only a part of the way is done, so the table's
        // PathComplete is not set.
        if (m_adapter->GetRoute().WaypointCount() <= 1) {
            SetTableBool("PathComplete", true);
        }
        SetDockingInProgress(false);
        if (m_graph != nullptr) {
            m_graph->SetBool("DynamicDockingBlendEnable", true);
        }
        // If the finished stretch ends at a crossing, the transition starts right here. The early
        // return leaves a slowed animal slowed; EndTransition lifts that later.
        TransitionRecord record;
        if (!m_inTransition && RouteTransition(record)) {
            StartTransition();
            return;
        }
        RestoreEnergyModifier();
    } else if (type == MsgType::MarkInAlign) {
        m_markedInAlign = true;
    } else if (type == MsgType::GoBackLocomotionTriggered) {
        m_markedInAlign = false;
    } else if (type == MsgType::TriggerFallFromClimb) {
        if (!m_climbing) {
            return;
        }
        // EndTransition sends this as well, but only while m_inTransition is set.
        Send(MsgType::EnableAllBehaviorEvents);
        EndTransition(false);
        ResetRoute();
        m_replanRequested = true;
        GraphEvent("SAT_TransitionFall");
    }
}

// Fills out with the crossing the route is at and tells whether there is one. A transition
// function from the setup, if given, answers in place of the route.
bool MovementController::RouteTransition(TransitionRecord& out) const {
    if (m_transitionOf) {
        return m_transitionOf(out) && out.kind != NavRoute::kSegmentNone;
    }
    const NavRoute& route = m_adapter->GetRoute();
    const RouteSegment* segment = route.GetCurrentSegment();
    if (route.GetActiveSegmentKind() == NavRoute::kSegmentNone || segment == nullptr) {
        return false;
    }
    out.kind = route.GetActiveSegmentKind();
    out.takeOff = segment->from;
    out.landing = segment->to;
    out.direction = segment->direction;
    out.climbTarget = segment->climbPoint;
    if (out.kind == kTransitionTeleport) {
        // A teleport's direction slot holds where it arrives.
        out.landing = segment->direction;
    }
    return true;
}

void MovementController::Update() {
    const float dt = DeltaTime();
    // Cleared first so that the early return for an absent target leaves it false; the route's
    // real state is written at the end.
    SetTableBool("HasPartialRoute", false);

    // EndTransition starts this delay after a jump. The value -1 marks it as idle, so CollisionOn
    // is sent once per jump, and the countdown goes on even without a target.
    if (m_collisionTimer > 0.0f) {
        m_collisionTimer -= dt;
        if (m_collisionTimer <= 0.0f) {
            m_collisionTimer = -1.0f;
            if (KRMessageManager* messages = Messages()) {
                EntityNameValueMessage on(m_animal, StringToken("CollisionOn"));
                messages->SendToTarget(AnimalKey(m_animal), &on);
            }
        }
    }
    if (m_graph != nullptr) {
        m_graph->SetFloat("Swim", TableBool("InWater") ? 1.0f : 0.0f);
    }
    // A transition whose end is not reported is cut off at its time limit. The route is dropped
    // with it, since it would otherwise still point at the same crossing.
    if (m_inTransition) {
        m_transitionTimer += dt;
        if (m_transitionTimer >= m_transitionLimit) {
            EndTransition(false);
            ResetRoute();
            m_replanRequested = true;
        }
    }

    const bool hasTarget = m_info != nullptr && m_info->HasTarget();
    if (!hasTarget) {
        // The clean-up runs once, on the first frame without a target. A dive or emergence is left
        // to finish by message or time limit.
        if (m_hadTarget) {
            m_hadTarget = false;
            ResetRoute();
            SetDockingInProgress(false);
            SetTableBool("ReadyToDock", false);
            if (!m_diving) {
                EndTransition(false);
            }
        }
        return;
    }

    Entity* animal = Animal();
    const Vector3 target = TranslationOf(m_info->GetTargetTransform());
    Vector3 position;
    if (animal != nullptr) {
        animal->GetPosition(position.x, position.y, position.z);
    }
    // Broken places would reach the planner and the graph; the animal waits for sound ones.
    if (animal != nullptr && IsFinitePoint(target) && IsFinitePoint(position)) {
        // m_hadTarget still describes the previous frame here; UpdateDockVariables sets it further
        // down.
        m_tracker.EndFrame(m_hadTarget);
        m_tracker.Step(true, target, dt);
        const bool changed = m_info->HasTargetChanged();
        const bool moved = m_tracker.Moved();
        // The first frame with a target is not quiet, because m_hadTarget is still false then.
        const bool quiet = m_hadTarget && !changed && !moved && !m_replanRequested;
        if (!quiet) {
            // Planning in the middle of a crossing is put off: the request is remembered and taken
            // up once the transition is over.
            if (m_inTransition) {
                m_replanRequested = true;
            } else {
                ReplanInputs in;
                in.hadTarget = m_hadTarget;
                in.changed = changed;
                in.moved = moved;
                in.requested = m_replanRequested;
                in.nodesLeft = m_adapter->GetRoute().WaypointCount();
                // The request is cleared only when a plan is made. If ShouldReplan declines, it
                // stands for the next frame.
                if (ShouldReplan(in)) {
                    Replan();
                    m_replanRequested = false;
                }
            }
        }
        // While climbing, nothing steers the animal and the target is not acknowledged, so a
        // change of target stays visible until the climb is over. Mode 3 skips the route as well,
        // and UpdateDockVariables sends the animal straight to the align target.
        if (!m_climbing) {
            if (m_info->GetMoveMode() != 3) {
                SteerAlongRoute();
            }
            UpdateDockVariables();
            UpdatePercentDistToTarget();
            m_info->AcknowledgeTarget();
        }
        // Comes after the block above so that a climb begun there is set up in the same frame. One
        // begun by a PathComplete message is set up in the next Update, which has the position at
        // hand.
        if (m_climbing && m_climbSetupPending && m_graph != nullptr) {
            static constexpr float kClimbFrameRadius = 7.5f;
            m_graph->SetClimbOrigin("BaseFrame", kClimbFrameRadius);
            m_graph->SetClimbTarget(position, m_climbTarget);
            m_climbSetupPending = false;
        }
    }

    // Lets TryDynamicDocking start a docking again. Until this point, a write of the docking flag,
    // such as the one in Replan, bars a new docking.
    m_dockingWritten = false;
    SetTableBool("HasPartialRoute", m_adapter->GetRoute().IsPartial());
}

// Clears what the old route left behind, namely docking, the finished mark and the slowing, before
// it asks the adapter for a new route from the current pose.
void MovementController::Replan() {
    m_alignStarted = false;
    if (m_info == nullptr || !m_info->HasTarget()) {
        return;
    }
    SetDockingInProgress(false);
    SetTableBool("PathComplete", false);
    if (m_graph != nullptr) {
        m_graph->SetBool("DynamicDockingBlendEnable", true);
    }
    RestoreEnergyModifier();
    m_moveTarget = TargetWithinArea();
    Vector3 position;
    Vector3 facing;
    RoutePose(position, facing);
    RouteRequest request;
    request.goal = m_moveTarget;
    request.terrainBiasAmount = TableFloat("TerrainBiasAmount", 1.0f);
    request.sizeClass = TableInt("AnimalSize", 0);
    m_adapter->PlanRoute(request, TableInt("TerrainBias", 0), position, facing);
    LogPlan(request.goal);
}

// The target itself is the answer without a planner. The margin to the area's edge grows with the
// animal, so scale 2 doubles it.
Vector3 MovementController::TargetWithinArea() {
    const Vector3 target = TranslationOf(m_info->GetTargetTransform());
    Vector3 within = target;
    if (m_planner != nullptr) {
        m_planner->KeepWithinArea(target, kAreaMargin * EntityScale(), within);
    }
    return within;
}

// Called after planning as well as after following, so the adapter's plan count decides whether
// there is anything new to report. The count is kept even without a log.
void MovementController::LogPlan(const Vector3& goal) {
    if (m_adapter->GetPlanCount() == m_loggedPlans) {
        return;
    }
    m_loggedPlans = m_adapter->GetPlanCount();
    if (m_log != nullptr) {
        Entity* animal = Animal();
        char line[160];
        // snprintf cuts the line at the buffer's size, so a very long animal name shortens the
        // text and cannot overrun it.
        std::snprintf(line, sizeof line, "route %s -> %.1f %.1f: %d waypoints, status %d",
                      animal != nullptr ? animal->GetName().CStr() : "", goal.x, goal.z,
                      m_adapter->GetRoute().WaypointCount(), m_adapter->GetPlanStatus());
        m_log->Line(line);
    }
}

// If the animal is gone, the pose is the origin facing along z.
void MovementController::OwnPose(Vector3& position, Vector3& facing) const {
    position = Vector3(0.0f, 0.0f, 0.0f);
    facing = Vector3(0.0f, 0.0f, 1.0f);
    if (Entity* animal = Animal()) {
        position = TranslationOf(animal->GetWorldMatrix());
        facing = ForwardAxisOf(animal->GetWorldMatrix());
    }
}

// Starts from the animal's own pose and, except for a biped on land, moves it to the chest bone.
// With the animal at (0, 0, 0) and the chest at (0.3, 0.8, 0.4), the position becomes (0.3, 0,
// 0.4) and the facing (0.6, 0, 0.8). The height remains the animal's own.
void MovementController::RoutePose(Vector3& position, Vector3& facing) {
    OwnPose(position, facing);
    if (m_biped && !TableBool("InWater")) {
        return;
    }
    Matrix44 chest;
    if (m_graph == nullptr || !m_graph->GetChestTransform(chest)) {
        return;
    }
    const Vector3 bone = TranslationOf(chest);
    Vector3 toChest;
    // An animal without a chest bone faces along its own axis.
    if (LevelUnit(bone - position, toChest)) {
        facing = toChest;
    }
    position = Vector3(bone.x, position.y, bone.z);
}

void MovementController::SteerAlongRoute() {
    // Set afresh each frame, since FollowRoute and Avoid work on the same member and last frame's
    // detour must not build up.
    m_moveTarget = TargetWithinArea();
    const bool water = m_applyBuoyancy && TableBool("InWater");
    Vector3 position;
    Vector3 facing;
    // In a transition the animal's own pose is used, unless the table asks for precise bridge
    // transitions and the crossing is not a teleport.
    if (!m_inTransition ||
        (m_current.kind != kTransitionTeleport && TableBool("TempPreciseBridgeTransitions"))) {
        RoutePose(position, facing);
    } else {
        OwnPose(position, facing);
    }
    // A stuck animal gives up its forced turn, aligns to its target and drops the route. The new
    // plan follows in a later Update, so the rest of this method is skipped.
    if (m_stuck.Step(position, DeltaTime(), m_inTransition || m_markedInAlign)) {
        if (m_turnState != kNoForcedTurn && m_graph != nullptr) {
            m_graph->SetFloat("ForceTurn", 0.0f);
        }
        m_turnState = kNoForcedTurn;
        StartAlign();
        SetForcing(true);
        ResetRoute();
        m_replanRequested = true;
        return;
    }
    Vector3 level;
    if (LevelUnit(facing, level)) {
        facing = level;
    }
    // This also refreshes m_speed, from which TryDynamicDocking works out its reach, so it has to
    // come first.
    const float speed = GetSpeedValue();
    RouteRequest request;
    request.goal = m_moveTarget;
    request.terrainBiasAmount = TableFloat("TerrainBiasAmount", 1.0f);
    request.sizeClass = TableInt("AnimalSize", 0);
    m_adapter->FollowRoute(request, TableInt("TerrainBias", 0), position, speed, facing, water,
                           m_moveTarget);
    // The request has its own copy of the goal, which is logged because m_moveTarget was passed to
    // FollowRoute as well.
    LogPlan(request.goal);
    // The route is followed even during a transition, because UpdateDockVariables ends the
    // transition once the route has left the crossing. Docking and turning are not for that time.
    if (m_inTransition) {
        return;
    }
    const int32_t layer = water ? 1 : 0;
    if (TableBool("TempDynamicDockingEnabled") && TryDynamicDocking(position, facing, layer)) {
        return;
    }
    // An animal well below the surface is not forced to turn; it can be steered on without one.
    if (TableBool("InWater") && m_surfaceAbove) {
        Vector3 surface;
        if (m_surfaceAbove(position, surface) && surface.y - position.y > kSurfaceAbove) {
            return;
        }
    }
    if (TableBool("IsDocking")) {
        return;
    }
    // The dot product is the cosine of the angle to the target: 1 straight ahead, 0 to the side,
    // -1 behind. At the target itself the direction is zero and so is the result.
    Vector3 toTarget;
    LevelUnit(m_moveTarget - position, toTarget);
    const float d = Vector3::Dot(facing, toTarget);
    int32_t side = kNoForcedTurn;
    // ProbeAround is asked only when the target lies too far to the side, and it then fills in
    // side for the choice below.
    if (d >= m_turnThreshold || m_adapter->ProbeAround(speed, facing, position, layer, side)) {
        ResetForcedTurn(false);
        return;
    }
    // Side 2 means an align in place of a turn. Any other side starts a forced turn if it differs
    // from the present one and the angle is wide enough; otherwise the present turn goes on.
    if (side == 2) {
        ResetForcedTurn(true);
    } else if (side != m_turnState && d < kForceTurnBelow) {
        if (m_graph != nullptr) {
            m_graph->SetFloat("ForceTurn", ForceTurnFor(side));
        }
        m_turnState = side;
    }
    SetForcing(true);
}

// Returns true while a docking runs or has just been started, and the caller then leaves out its
// own turning. False means that normal steering continues this frame.
bool MovementController::TryDynamicDocking(const Vector3& position, const Vector3& facing,
                                           int32_t layer) {
    bool docking = false;
    // A docking under way is left alone; only the slowing is renewed, in case something lifted it.
    if (m_graph != nullptr && m_graph->GetBool("DynamicDockingInProgress", docking) && docking) {
        m_graph->SetBool("EnergyModifierEnable", false);
        m_slowed = true;
        return true;
    }
    // The start of the route's next crossing first, else the align target's direction.
    Vector3 dock;
    Vector3 direction;
    int32_t crossing = 0;
    const bool fromRoute = m_adapter->GetDockPoint(dock, direction, crossing);
    if (!fromRoute && !GetAlignDirection(dock, direction)) {
        return false;
    }
    // The reach grows with speed, so an animal that stands still has a reach of 0 and does not
    // begin a docking from a distance.
    const float reach = kDockSearchSpeeds * m_speed;
    if (m_dockingWritten || (dock - position).LengthSquared() > reach * reach) {
        return false;
    }
    float scale = EntityScale();
    float bias = 0.0f;
    const float radius = kDockClearance;
    if (!m_adapter->CheckDockingSpline(position, facing, dock, direction, &scale, bias, &radius,
                                       &layer)) {
        return false;
    }
    if (m_graph == nullptr) {
        return false;
    }
    // The spline's values are written before the event, so that they are in place when the graph
    // acts on it.
    m_graph->SetFloat("DockSplineTargetX", dock.x);
    m_graph->SetFloat("DockSplineTargetZ", dock.z);
    m_graph->SetFloat("DockSplineDirectionX", direction.x);
    m_graph->SetFloat("DockSplineDirectionZ", direction.z);
    m_graph->SetFloat("DockTurnBias", bias);
    // An animal in an align leaves it at once if its kind has the event for that. On the other
    // path m_markedInAlign stays set until GoBackLocomotionTriggered arrives.
    if (m_markedInAlign && m_emergencyGoTo) {
        m_markedInAlign = false;
        GraphEvent("InstantGoToLocomotion");
    } else {
        GraphEvent("GoBackLocomotion");
    }
    // The graph is not in locomotion yet. The docking flag is left unset, so the next frame tries
    // again.
    if (!m_graph->IsLocomotionModifierActive()) {
        return false;
    }
    SetDockingInProgress(true);
    if (fromRoute && crossing != NavRoute::kSegmentNone) {
        // The crossing's own transition takes over at the dock: no blend out of the docking.
        m_graph->SetBool("DynamicDockingBlendEnable", false);
    }
    // The variable and m_slowed have to change together, because RestoreEnergyModifier does
    // nothing unless m_slowed is set.
    m_graph->SetBool("EnergyModifierEnable", false);
    m_slowed = true;
    return true;
}

// With align set, ForcingTurnOrAlign is left to the caller, which sets it afterwards; without it,
// the flag is cleared here.
void MovementController::ResetForcedTurn(bool align) {
    if (m_turnState != kNoForcedTurn) {
        if (m_graph != nullptr) {
            m_graph->SetFloat("ForceTurn", 0.0f);
        }
        m_turnState = kNoForcedTurn;
    }
    if (align) {
        StartAlign();
    } else {
        SetForcing(false);
    }
}

// Bends m_moveTarget round the other animals in view. The direction to it is turned into the
// animal's own space, steered there and turned back, while the distance stays the same.
void MovementController::Avoid() {
    Entity* animal = Animal();
    if (animal == nullptr || m_info == nullptr) {
        return;
    }
    const float scale = EntityScale();
    const float standRadius = EntityFloat("StandRadius", 0.1f);
    const float ahead = standRadius / scale;
    // Rebuilt each frame: an animal no longer perceived must not be steered round.
    m_neighbours.clear();
    for (PerceptionInfo* record : m_info->GetAnimals()) {
        Entity* other = record != nullptr ? record->entity.Get() : nullptr;
        Vector3 point;
        if (other != nullptr) {
            other->GetWorldMatrix().TransformPoint(point, Vector3(0.0f, 0.0f, ahead));
        }
        m_neighbours.push_back(point);
    }
    Vector3 position;
    Vector3 facing;
    RoutePose(position, facing);
    const Vector3 offset(m_moveTarget.x - position.x, 0.0f, m_moveTarget.z - position.z);
    const float distance = std::sqrt(offset.LengthSquared());
    // The negated comparison also stops a NaN distance. Below this distance there is no useful
    // direction to bend.
    if (!(distance >= RouteAdapter::kSameGoal)) {
        return;
    }
    const Matrix44& world = animal->GetWorldMatrix();
    Matrix44 inverse = world;
    if (!inverse.Invert()) {
        return;
    }
    Vector3 local;
    inverse.RotateVector(offset * (1.0f / distance), local);
    Vector3 steer;
    AvoidObstacles(world, local, steer, scale, m_neighbours, standRadius, 3.0f * standRadius, 3.0f,
                   0.2f, 0.2f);
    Vector3 turned;
    world.RotateVector(steer, turned);
    if (!IsFinitePoint(turned)) {
        return;
    }
    // From (0, 0, 0) with a distance of 10, a steered direction of (0.6, 0, 0.8) puts the target
    // at x 6 and z 8. Its height is not touched.
    m_moveTarget.x = position.x + turned.x * distance;
    m_moveTarget.z = position.z + turned.z * distance;
}

// Runs after steering, on the m_moveTarget of this frame. The order inside matters too: a
// transition is ended or started first, and the dock variables are written only if none is running
// afterwards.
void MovementController::UpdateDockVariables() {
    if (!m_inTransition && !EntityBool("ForcingTurnOrAlign")) {
        Avoid();
    }
    TransitionRecord record;
    const bool routeTransition = RouteTransition(record);
    // The route no longer names a crossing, so the transition is over. A dive may have dropped its
    // route on purpose and is therefore left out.
    if (!m_diving && !routeTransition) {
        EndTransition(false);
    }
    bool dd = false;
    if (m_graph != nullptr) {
        m_graph->GetBool("DynamicDockingInProgress", dd);
    }
    if (!m_inTransition && m_graph != nullptr) {
        if (!routeTransition) {
            m_graph->SetFloat("TargetX", m_moveTarget.x);
            m_graph->SetFloat("TargetY", 0.0f);
            m_graph->SetFloat("TargetZ", m_moveTarget.z);
        } else if (!dd) {
            StartTransition();
        }
    }
    // Asked again because StartTransition above may just have set m_inTransition, and its landing
    // point must not be overwritten.
    if (!m_inTransition && m_graph != nullptr) {
        const Vector3 align = TranslationOf(m_info->GetAlignTargetTransform());
        const auto set3 = [this](const char* x, const char* y, const char* z, const Vector3& v) {
            m_graph->SetFloat(x, v.x);
            m_graph->SetFloat(y, v.y);
            m_graph->SetFloat(z, v.z);
        };
        // Places go to the graph at height 0; only the direction in mode 6 keeps its vertical
        // part.
        const Vector3 alignLevel(align.x, 0.0f, align.z);
        const Vector3 moveLevel(m_moveTarget.x, 0.0f, m_moveTarget.z);
        switch (m_info->GetMoveMode()) {
        case 3:
            set3("DockTargetX", "DockTargetY", "DockTargetZ", alignLevel);
            set3("TargetX", "TargetY", "TargetZ", alignLevel);
            break;
        case 4:
        case 5:
            set3("DockTargetX", "DockTargetY", "DockTargetZ", alignLevel);
            break;
        case 6: {
            const Vector3 forward = ForwardAxisOf(m_info->GetAlignTargetTransform());
            const Vector3 levelForward(forward.x, 0.0f, forward.z);
            set3("DockTargetX", "DockTargetY", "DockTargetZ", moveLevel);
            // The align point lies 5 units beyond the dock point along the align target's forward
            // axis: from (2, 0, 3) with forward (0, 0, 1) it is (2, 0, 8).
            set3("DockAlignX", "DockAlignY", "DockAlignZ", moveLevel + 5.0f * levelForward);
            set3("DockDirectionX", "DockDirectionY", "DockDirectionZ", forward);
            break;
        }
        case 7:
            set3("DockAlignX", "DockAlignY", "DockAlignZ", moveLevel);
            DockApproach(dd);
            break;
        case 8:
            set3("DockAlignX", "DockAlignY", "DockAlignZ", moveLevel);
            break;
        default:
            break;
        }
    }
    // The arrival happens once, when the wait runs out; the transition itself ends when the
    // route moves on or its time runs out.
    if (m_inTransition && m_current.kind == kTransitionTeleport && m_teleportTimer > 0.0f) {
        m_teleportTimer -= DeltaTime();
        if (m_teleportTimer <= 0.0f) {
            FinishTeleport();
        }
    }
    // Update needs this to notice the loss of a target and to tell its first frame from later
    // ones.
    m_hadTarget = true;
}

// Slows the animal near an object and reports when it may dock. It uses m_graph unchecked, so
// callers must have made sure there is one.
void MovementController::DockApproach(bool dd) {
    Vector3 position;
    Vector3 facing;
    RoutePose(position, facing);
    const float s2 = GroundDistanceSquared(position, m_moveTarget);
    const float objectDocking = TableFloat("ObjectDockingDistance", 0.0f);
    const ::DockApproach approach = DockApproachFor(objectDocking, m_dockDistance, s2);
    // Slowing starts and stops with the distance, except that a running dynamic docking keeps the
    // slowing it set itself.
    if (!m_transitionDocking) {
        if (approach.slow && !m_slowed) {
            m_graph->SetBool("EnergyModifierEnable", false);
            m_slowed = true;
            GraphEvent("GoSlow");
        } else if (!approach.slow && !dd) {
            RestoreEnergyModifier();
        }
    }
    if (!approach.ready) {
        SetTableBool("ReadyToDock", false);
        return;
    }
    // Stored as a square, so a radius of 1.5 is written as 2.25 and belongs beside squared
    // distances.
    SetTableFloat("CurrentObjectDockDistance", approach.radius * approach.radius);
    SetTableBool("ReadyToDock", true);
    if (!m_slowed) {
        m_graph->SetBool("EnergyModifierEnable", false);
        m_slowed = true;
    }
    if (m_dockEffectPlaced) {
        return;
    }
    Vector3 away;
    Vector3 toward;
    LevelUnit(position - m_moveTarget, away);
    LevelUnit(m_moveTarget - position, toward);
    // The effect sits on the near side of the target and points at it. With the animal at the
    // origin, the target at (0, 0, 10) and both distances 1, it is at (0, 0, 8) facing (0, 0, 1).
    const Vector3 effect = m_moveTarget + away * (objectDocking + m_dockDistance);
    m_graph->SetFloat("TransitionEffectPositionX", effect.x);
    m_graph->SetFloat("TransitionEffectPositionY", effect.y);
    m_graph->SetFloat("TransitionEffectPositionZ", effect.z);
    m_graph->SetFloat("TransitionEffectDirectionX", toward.x);
    m_graph->SetFloat("TransitionEffectDirectionY", toward.y);
    m_graph->SetFloat("TransitionEffectDirectionZ", toward.z);
    m_dockEffectPlaced = true;
}

// Writes the part of the way still left as a fraction, not as a percentage: 4 left of 10 gives
// 0.4. It exceeds 1 if the animal is farther away than where it started.
void MovementController::UpdatePercentDistToTarget() {
    Entity* animal = Animal();
    if (animal == nullptr || m_info == nullptr || !m_info->HasLocomotionStartPoint() ||
        !m_info->HasTarget()) {
        return;
    }
    const Vector3 target = TranslationOf(m_info->GetTargetTransform());
    Vector3 start;
    m_info->GetLocomotionStartPosition(start);
    Vector3 head = TranslationOf(animal->GetWorldMatrix());
    if (m_headOf) {
        m_headOf(*animal, head);
    }
    const float whole = std::sqrt((target - start).LengthSquared());
    const float left = std::sqrt((target - head).LengthSquared());
    SetTableFloat("PercentDistToTarget",
                  whole == 0.0f ? std::numeric_limits<float>::infinity() : left / whole);
}

void MovementController::StartTransition() {
    // The old record is wiped before the route is asked, so an early return leaves no stale
    // crossing behind.
    m_diving = false;
    m_current = TransitionRecord();
    SetDockingInProgress(false);
    TransitionRecord record;
    if (!RouteTransition(record)) {
        return;
    }
    const float diveDepth = TableFloat("diveDepth", 1.0f);
    // The point under water is lowered by the dive depth: a surface point at height 0 with depth 1
    // becomes -1. For an emergence that is the take-off, for a dive the landing.
    if (record.kind == kTransitionEmerge) {
        record.takeOff.y -= diveDepth;
        m_diving = true;
    } else if (record.kind == kTransitionDive) {
        record.landing.y -= diveDepth;
        // An animal already in the water has no more use for the route to the crossing. m_diving
        // keeps UpdateDockVariables from ending the transition when that route is gone.
        if (TableBool("InWater")) {
            ResetRoute();
            m_replanRequested = true;
        }
        m_diving = true;
    }
    const TransitionStart start =
        TransitionStartFor(record.kind, record.takeOff, record.landing, m_targetedJumping);
    // For a kind without a known start, the previous time limit stays in force.
    if (start.known) {
        m_transitionLimit = start.limitSeconds;
    }
    Entity* animal = Animal();
    const char* name = animal != nullptr ? animal->GetName().CStr() : "";
    char line[160];
    // A teleport has its own wait and arrival, so it takes none of the graph variables and
    // messages below. m_current must hold the record, because UpdateDockVariables checks its kind
    // before counting down.
    if (record.kind == kTransitionTeleport) {
        StartTeleport(record);
        m_inTransition = true;
        SetTableBool("InTransition", true);
        m_current = record;
        std::snprintf(line, sizeof line, "transition %s Teleport", name);
        Log(line);
        return;
    }
    // EndTransition looks at this mark to bring the graph back to locomotion and to start the
    // collision delay.
    if (record.kind == kTransitionJump) {
        m_jump = true;
    } else if (record.kind == kTransitionClimb) {
        m_climbTarget = record.climbTarget;
        m_climbing = true;
        SetTableBool("InTransition", true);
        m_climbSetupPending = true;
    }
    if (m_graph != nullptr) {
        // Builds nine names, from TargetX to TransitionTargetZ, and gives each group the same
        // landing point.
        for (const char* prefix : {"Target", "DockTarget", "TransitionTarget"}) {
            for (const char axis : {'X', 'Y', 'Z'}) {
                char key[48];
                std::snprintf(key, sizeof key, "%s%c", prefix, axis);
                m_graph->SetFloat(key, axis == 'X'   ? record.landing.x
                                       : axis == 'Y' ? record.landing.y
                                                     : record.landing.z);
            }
        }
        m_graph->SetFloat("TransitionEffectPositionX", record.takeOff.x);
        m_graph->SetFloat("TransitionEffectPositionY", record.takeOff.y);
        m_graph->SetFloat("TransitionEffectPositionZ", record.takeOff.z);
        m_graph->SetFloat("TransitionEffectDirectionX", record.direction.x);
        m_graph->SetFloat("TransitionEffectDirectionY", 0.0f);
        m_graph->SetFloat("TransitionEffectDirectionZ", record.direction.z);
    }
    // Without an event there is nothing for the graph to play, so m_inTransition stays false and
    // no messages go out.
    if (start.event == nullptr) {
        return;
    }
    // Shoving and behaviour events are turned off for the crossing, and EndTransition turns both
    // on again; a new way out of a transition has to go through it.
    Send(MsgType::DisableAnimalShove);
    GraphEvent(start.event);
    m_inTransition = true;
    m_transitionTimer = 0.0f;
    m_current = record;
    // Sent before behaviour events are disabled, so that this one still goes out while they are
    // on.
    if (KRMessageManager* messages = Messages()) {
        KRPropertyMapMessage attention(MsgType::AttentionEventGenerated, m_attentionEvent.Get());
        messages->SendToTarget(AnimalKey(m_animal), &attention);
    }
    Send(MsgType::DisableAllBehaviorEvents);
    std::snprintf(line, sizeof line, "transition %s %s", name, start.event);
    Log(line);
}

// Does nothing outside a transition, which lets UpdateDockVariables call it each frame. The
// success flag only chooses between reporting the reaction as complete and clearing that report.
void MovementController::EndTransition(bool success) {
    if (!m_inTransition) {
        return;
    }
    Send(MsgType::EnableAllBehaviorEvents);
    m_inTransition = false;
    m_climbing = false;
    SetTableBool("InTransition", false);
    m_diving = false;
    m_transitionTimer = 0.0f;
    Send(success ? MsgType::ReactionComplete : MsgType::ClearReactionCompleteEvent);
    if (m_jump) {
        GraphEvent("GoBackLocomotion");
        // Update sends CollisionOn when this delay has passed.
        m_collisionTimer = kCollisionDelay;
        m_jump = false;
    }
    RestoreEnergyModifier();
    Send(MsgType::EnableAnimalShove);
}

void MovementController::StartTeleport(const TransitionRecord& record) {
    // A teleport already waiting keeps its landing point and its timer.
    if (m_teleportTimer > 0.0f) {
        return;
    }
    m_teleportPosition = record.landing;
    // The arrival keeps the animal's heading.
    Vector3 position;
    Vector3 forward;
    OwnPose(position, forward);
    if (!LevelUnit(forward, m_teleportDirection)) {
        m_teleportDirection = Vector3(0.0f, 0.0f, 1.0f);
    }
    // UpdateDockVariables counts this down and calls FinishTeleport at the end; the Wait event
    // holds the graph until then.
    m_teleportTimer = kTeleportSeconds;
    GraphEvent("Wait");
    if (KRMessageManager* messages = Messages()) {
        PlaySoundFromEntityMessage sound(StringToken("Play_Teleport_Start"), AnimalKey(m_animal));
        sound.SendTo(*messages);
    }
}

void MovementController::FinishTeleport() {
    // A crossing whose landing is no point would leave the animal nowhere, unable to plan again:
    // it stays where it waited.
    const bool lands = IsFinitePoint(m_teleportPosition);
    Entity* animal = Animal();
    if (animal != nullptr && lands) {
        KRPropertyMap::SetBool(*animal, StringToken("JustTeleported"), true);
        // Entity and graph are both moved, since each has its own idea of where the animal is.
        animal->SetPosition(m_teleportPosition.x, m_teleportPosition.y, m_teleportPosition.z);
    }
    m_teleportTimer = 0.0f;
    if (m_graph != nullptr && lands) {
        m_graph->SnapTo(m_teleportPosition, m_teleportDirection);
    }
    // Sent even if the landing was refused, because the graph is still in the wait that
    // StartTeleport began.
    GraphEvent("GoBackLocomotion");
    if (KRMessageManager* messages = Messages()) {
        PlaySoundFromEntityMessage sound(StringToken("Play_Teleport_End"), AnimalKey(m_animal));
        sound.SendTo(*messages);
    }
}

// Asks the graph to turn the animal in place toward m_moveTarget, which the caller must have set
// for this frame. A running transition is not disturbed.
void MovementController::StartAlign() {
    if (m_inTransition) {
        return;
    }
    Vector3 position;
    Vector3 facing;
    RoutePose(position, facing);
    Vector3 direction;
    LevelUnit(m_moveTarget - position, direction);
    if (m_graph != nullptr) {
        m_graph->SetFloat("AlignMovePositionX", position.x);
        m_graph->SetFloat("AlignMovePositionY", position.y);
        m_graph->SetFloat("AlignMovePositionZ", position.z);
        m_graph->SetFloat("AlignMoveDirectionX", direction.x);
        m_graph->SetFloat("AlignMoveDirectionY", direction.y);
        m_graph->SetFloat("AlignMoveDirectionZ", direction.z);
        m_graph->SetFloat("AlignX", m_moveTarget.x);
        m_graph->SetFloat("AlignZ", m_moveTarget.z);
    }
    GraphEvent("AlignMove");
    SetDockingInProgress(false);
    m_alignStarted = true;
    // Unless the table says to wait for the MarkInAlign message, the animal counts as aligning
    // from now on. The mark is passed to the stuck check and lets TryDynamicDocking use the
    // instant event.
    if (!TableBool("TempWaitForGraphEventToMarkAlign")) {
        m_markedInAlign = true;
    }
}

void MovementController::SetDockingInProgress(bool inProgress) {
    if (m_graph != nullptr) {
        m_graph->SetBool("DynamicDockingInProgress", inProgress);
    }
    // Set for true and false alike: any write keeps TryDynamicDocking from starting a docking
    // before the end of the next full Update.
    m_dockingWritten = true;
}

// DockApproach calls this on each frame the animal is not near, so the check of m_slowed keeps
// CancelGoSlow from being sent over and over.
void MovementController::RestoreEnergyModifier() {
    if (!m_slowed) {
        return;
    }
    if (m_graph != nullptr) {
        m_graph->SetBool("EnergyModifierEnable", true);
    }
    GraphEvent("CancelGoSlow");
    m_slowed = false;
}

// If the graph has no finite speed to give, the last good one is returned.
float MovementController::GetSpeedValue() {
    float speed = 0.0f;
    if (m_graph != nullptr && m_graph->GetSpeedOutput(speed) && std::isfinite(speed)) {
        m_speed = speed;
    }
    return m_speed;
}

// Gives a dock point and level direction for modes 5 and 6, and false for the others. In mode 5
// the direction runs from the target to the align target: from (0, 0, 0) to (0, 0, 3) gives (0, 0,
// 1).
bool MovementController::GetAlignDirection(Vector3& position, Vector3& direction) const {
    if (m_info == nullptr) {
        return false;
    }
    const int32_t mode = m_info->GetMoveMode();
    Vector3 raw;
    if (mode == 5) {
        position = TranslationOf(m_info->GetTargetTransform());
        raw = TranslationOf(m_info->GetAlignTargetTransform()) - position;
    } else if (mode == 6) {
        raw = ForwardAxisOf(m_info->GetAlignTargetTransform());
        // The dock point is the move target itself.
        position = TranslationOf(m_info->GetTargetTransform());
    } else {
        return false;
    }
    // Also false when the two places lie on top of each other, as no direction can be had from
    // them.
    return LevelUnit(raw, direction);
}
