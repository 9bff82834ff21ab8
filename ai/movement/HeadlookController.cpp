/*
 * Turns what an animal looks at into head movement, one step per frame. Update takes the first
 * target or, failing that, the second, brings its point closer for a large animal, smooths it in
 * Filter and ends in Output, which either writes the point to the graph or has the solver turn pan
 * and tilt. HandleMessage works on the same state: it switches the head-look on and off and clears
 * targets that go away. Smoothed point and angles carry over between frames, so Filter has to run
 * before Output.
 */
#include "ai/movement/HeadlookController.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/HeadlookInfo.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Subscribing and unsubscribing for one animal must use the same key, so both take it from here.
int32_t HeadlookKey(const EntityHandle& entity) {
    return static_cast<int32_t>(entity.GetId());
}

Vector3 PositionOf(const Matrix44& m) {
    Vector3 out;
    m.TransformPoint(out, Vector3(0.0f, 0.0f, 0.0f));
    return out;
}

bool Named(Entity* entity, const char* name) {
    return entity != nullptr && std::strcmp(entity->GetName().CStr(), name) == 0;
}

// Update divides by the result, so a zero, negative or non-finite scale becomes 1, as does an
// absent one.
float ScaleOf(Entity& entity) {
    // Read through every layer: the scale may be the description's.
    const float* stored = entity.GetValueOrDefault<float>(StringToken("EntityScale"), nullptr);
    const float scale = stored != nullptr ? *stored : 1.0f;
    if (!std::isfinite(scale) || scale <= 0.0f) {
        return 1.0f;
    }
    return scale;
}

} // namespace

// m_graph may point into m_ownedGraph, so m_ownedGraph has to be initialised first; the
// declaration order in the class sees to that. The removal messages are taken from any sender, the
// enable and disable messages for this animal alone.
HeadlookController::HeadlookController(Setup setup)
    : KRController(setup.messages, setup.ownerValue), m_owner(setup.owner), m_info(setup.info),
      m_ownedGraph(std::move(setup.ownedGraph)),
      m_graph(m_ownedGraph ? m_ownedGraph.get() : setup.graph), m_clock(setup.clock),
      m_solver(std::move(setup.solver)), m_headOf(std::move(setup.headOf)) {
    if (KRMessageManager* messages = Messages()) {
        for (int32_t type : {MsgType::EntityRemovedFromWorld, MsgType::PointerDeactivated,
                             MsgType::BrushLeavingWorld}) {
            messages->Subscribe(type, Listener());
        }
        for (int32_t type : {MsgType::HeadlookDisable, MsgType::HeadlookEnable}) {
            messages->SubscribeTarget(HeadlookKey(m_owner), type, Listener());
        }
    }
}

// Mirrors the constructor's subscriptions. A type added there must also be removed here, or the
// manager keeps a listener to a destroyed object.
HeadlookController::~HeadlookController() {
    if (KRMessageManager* messages = Messages()) {
        for (int32_t type : {MsgType::EntityRemovedFromWorld, MsgType::PointerDeactivated,
                             MsgType::BrushLeavingWorld}) {
            messages->Unsubscribe(type, Listener());
        }
        for (int32_t type : {MsgType::HeadlookDisable, MsgType::HeadlookEnable}) {
            messages->UnsubscribeTarget(HeadlookKey(m_owner), type, Listener());
        }
    }
}

void HeadlookController::HandleMessage(KRMessage* message) {
    const int32_t type = message->GetTypeId();
    // The switch comes before the check of m_info, so it is kept up to date even without one.
    if (type == MsgType::HeadlookEnable) {
        m_enabled = true;
        return;
    }
    if (type == MsgType::HeadlookDisable) {
        m_enabled = false;
        return;
    }
    if (m_info == nullptr) {
        return;
    }
    // The message is not asked which entity it concerns; the targets are matched by name instead.
    if (type == MsgType::PointerDeactivated) {
        if (Named(m_info->GetTarget(), "LaserPointer")) {
            m_info->SetTarget(EntityHandle());
        }
        if (Named(m_info->GetSecondTarget(), "LaserPointer")) {
            m_info->SetSecondTarget(nullptr);
        }
    } else if (type == MsgType::BrushLeavingWorld) {
        if (Named(m_info->GetTarget(), "Brush")) {
            m_info->SetTarget(EntityHandle());
        }
    } else if (type == MsgType::EntityRemovedFromWorld) {
        // A message of another class, or a handle that no longer resolves, leaves both targets as
        // they are.
        auto* removed = dynamic_cast<EntityHandleMessage*>(message);
        Entity* entity = removed != nullptr ? removed->GetEntityHandle().Get() : nullptr;
        if (entity == nullptr) {
            return;
        }
        if (m_info->GetTarget() == entity) {
            m_info->SetTarget(EntityHandle());
        }
        if (m_info->GetSecondTarget() == entity) {
            m_info->SetSecondTarget(nullptr);
        }
    }
}

void HeadlookController::Update() {
    if (m_info == nullptr || m_graph == nullptr) {
        return;
    }
    Entity* target = m_info->GetTarget();
    if (target == nullptr) {
        target = m_info->GetSecondTarget();
    }
    // EarPanBlend is written only if the graph offers EarPanBlendOutput. It gets 0.5 while the
    // head-look is off or has no target.
    float earPan = 0.0f;
    const bool hasEarPan = m_graph->GetFloat("EarPanBlendOutput", earPan);
    if (!m_enabled) {
        m_graph->SetBool("HeadlookSwitch", false);
        if (hasEarPan) {
            m_graph->SetFloat("EarPanBlend", 0.5f);
        }
        // Leaving here keeps m_previousTarget and the info's changed flag, so a target switched
        // while disabled still counts as changed on the first enabled update.
        return;
    }
    m_graph->SetBool("HeadlookSwitch", true);
    if (hasEarPan) {
        m_graph->SetFloat("EarPanBlend", target != nullptr ? earPan : 0.5f);
    }
    m_targetChanged = target != m_previousTarget;

    Entity* owner = m_owner.Get();
    if (target != nullptr && owner != nullptr) {
        const Matrix44& world = owner->GetWorldMatrix();
        Vector3 point;
        target->GetPosition(point.x, point.y, point.z);
        if (m_headOf) {
            m_headOf(*target, point);
        }
        // A larger animal looks as if the target stood closer, in proportion to its size.
        Matrix44 inverse = world;
        // Scaling happens in the animal's own space: at scale 2 a point 4 ahead becomes one 2
        // ahead. If the matrix cannot be inverted, the point stays where it is.
        if (inverse.Invert()) {
            Vector3 local;
            inverse.TransformPoint(local, point);
            world.TransformPoint(point, local * (1.0f / ScaleOf(*owner)));
        }
        const float distance = std::sqrt((point - PositionOf(world)).LengthSquared());
        // A non-finite point must not reach Filter, where it would stay in m_level and m_trend
        // until the target changes.
        if (std::isfinite(distance)) {
            // The first distance has nothing to be compared with and counts as no change.
            const float change =
                m_previousDistance == kNoDistance ? 0.0f : distance - m_previousDistance;
            m_previousDistance = distance;
            Filter(point);
            m_mode = std::fabs(change) > kStill || m_info->HasChanged() ? kMoving : kStillTarget;
        }
    } else {
        m_raw = m_smoothed;
        m_mode = kNoTarget;
    }
    if (owner != nullptr) {
        Output(*owner);
    }
    m_previousTarget = target;
    m_info->ClearChanged();
}

// Level and trend each move a sixth of the way per call, whatever the frame time. From level 0 and
// trend 0, a point at 6 gives level 1, trend 5/6 and a smoothed value of about 1.83.
void HeadlookController::Filter(const Vector3& point) {
    // Starting at the new point without a trend makes the gaze goal switch at once rather than
    // slide over from the old target.
    if (m_targetChanged) {
        m_level = point;
        m_trend = Vector3();
        m_raw = point;
    }
    const Vector3 level = m_level * (1.0f - kFilter) + point * kFilter;
    m_trend = m_trend * (1.0f - kFilter) + (point - level) * kFilter;
    m_level = level;
    m_raw = point;
    m_smoothed = m_level + m_trend;
}

void HeadlookController::Output(Entity& owner) {
    // The animal's description may say so; absent means delegate.
    const bool* delegate =
        owner.GetValueOrDefault<bool>(StringToken("DelegateHeadlookToHavok"), nullptr);
    if (delegate == nullptr || *delegate) {
        m_graph->SetFloat("TargetHeadlookX", m_smoothed.x);
        m_graph->SetFloat("TargetHeadlookY", m_smoothed.y);
        m_graph->SetFloat("TargetHeadlookZ", m_smoothed.z);
        return;
    }
    // Animals without a solver keep their angles.
    if (!m_solver) {
        return;
    }
    // The step is full for a moving target, 0.9 on the way back to rest and 0.8 for a still
    // target. Without a clock the amount is 0.
    const float factor = m_mode == kMoving ? 1.0f : (m_mode == kNoTarget ? 0.9f : 0.8f);
    const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    const float amount = m_info->GetLookRate() * dt * factor;
    // Turn expects the previous frame's angles on entry and replaces them with the new ones.
    m_angles[0] = m_previousAngles[0];
    m_angles[1] = m_previousAngles[1];
    m_solver->Turn(owner.GetWorldMatrix(), m_smoothed, m_angles, amount, m_mode == kNoTarget);
    const float pan = m_angles[0];
    // The bounds differ: exactly -30 already gives -1, while exactly 30 still gives 0.
    m_graph->SetInt("CurrentHeadlookDirection", pan <= -30.0f ? -1 : (pan > 30.0f ? 1 : 0));
    m_graph->SetFloat("HeadPan", m_angles[0]);
    m_graph->SetFloat("HeadTilt", m_angles[1]);
    m_previousAngles[0] = m_angles[0];
    m_previousAngles[1] = m_angles[1];
}
