/*
 * Animates how an entity is drawn by writing a matrix to its "RenderTransform" property, and sets
 * a physics scale once. The dance controller blends between named dances and drives a rotation and
 * a scale by sine waves; the bounce controller plays a fading oscillation that ends at full size.
 * Both send ApplyRenderTransform to the owner by GUID, and the bounce sends DisableRenderTransform
 * at its end. Their factories claim the entity through a flag in its GUID map, so that an entity
 * is not given a second controller of the same kind.
 */
#include "world/controllers/RenderTransformControllers.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"
#include "world/controllers/DescriptionReads.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

const StringToken& DanceKeyRenderTransform() {
    static const StringToken key("RenderTransform");
    return key;
}
const StringToken& DanceKeyDefault() {
    static const StringToken key("DefaultDance");
    return key;
}
const StringToken& DanceKeyDescriptions() {
    static const StringToken key("DanceDescriptions");
    return key;
}
const StringToken& DanceKeyType() {
    static const StringToken key("type");
    return key;
}
const StringToken& DanceKeyRotation() {
    static const StringToken key("RotationConfig");
    return key;
}
const StringToken& DanceKeyScale() {
    static const StringToken key("ScaleConfig");
    return key;
}
const StringToken& DanceKeyAxis() {
    static const StringToken key("Axis");
    return key;
}
const StringToken& DanceKeyAmplitude() {
    static const StringToken key("WaveAmplitude");
    return key;
}
const StringToken& DanceKeySpeed() {
    static const StringToken key("Speed");
    return key;
}
const StringToken& DanceFactoryName() {
    static const StringToken key("BouncyDanceController");
    return key;
}
const StringToken& BounceFactoryName() {
    static const StringToken key("BounceController");
    return key;
}

constexpr float kDanceDefaultAmplitude = 0.5f;
constexpr float kDanceDefaultSpeed = 1.0f;
constexpr float kBounceTwoPi = 6.28318530717958647692f;

// A missing config or entry leaves the defaults, amplitude 0.5 and speed 1. Phase and value are
// not read from the description; they are running state that Update advances.
DanceWave DanceParseWave(const IKRPropertyContainer* config) {
    DanceWave wave;
    wave.amplitude = kDanceDefaultAmplitude;
    wave.speed = kDanceDefaultSpeed;
    if (config != nullptr) {
        wave.amplitude = owner_reads::Float(*config, DanceKeyAmplitude(), wave.amplitude);
        wave.speed = owner_reads::Float(*config, DanceKeySpeed(), wave.speed);
    }
    return wave;
}

bool DanceAxesDiffer(const Vector3& a, const Vector3& b) {
    const float limit = BouncyDanceController::kMinimumStep;
    return std::fabs(a.x - b.x) > limit || std::fabs(a.y - b.y) > limit ||
           std::fabs(a.z - b.z) > limit;
}

// from turned toward to by the fraction of the angle between them.
Vector3 DanceTurnToward(const Vector3& from, const Vector3& to, float fraction) {
    // Unit copies make the cross product's length the sine and the dot product the cosine of the
    // angle. The turn is applied to from itself, so the result keeps its length.
    Vector3 a = from;
    Vector3 b = to;
    a.NormalizeSafe();
    b.NormalizeSafe();
    Vector3 pivot = Vector3::Cross(a, b);
    const float sine = Vector3Length(pivot);
    const float cosine = Vector3::Dot(a, b);
    // A near-zero sine means the axes are parallel or opposite, and the cross product gives no
    // usable pivot. Parallel ones need no turn. For opposite ones the pivot is built from the x
    // axis unless a lies close to it: for a = (1, 0, 0) the y axis is used and gives (0, 0, 1).
    if (sine < 1e-6f) {
        if (cosine > 0.0f) {
            return from;
        }
        // Opposite axes: any perpendicular pivot turns one into the other.
        pivot = Vector3::Cross(a, std::fabs(a.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0));
    }
    Matrix44 turn;
    // With both sine and cosine, atan2 covers angles from 0 to a half turn. A sine of 1 and a
    // cosine of 0 make 90 degrees, and a fraction of 0.5 then turns by 45.
    turn.RotationAxis(std::atan2(sine, cosine) * fraction, pivot);
    Vector3 out;
    turn.RotateVector(from, out);
    return out;
}

// Factor 0 gives the source and 1 the target; with 0.25, a target of 2 and a source of 1 the
// result is 1.25.
float DanceBlend(float factor, float target, float source) {
    return factor * target + (1.0f - factor) * source;
}

void RenderSendToOwner(KRMessageManager* messages, uint32_t guid, int32_t type) {
    if (messages == nullptr) {
        return;
    }
    KRMessage message(type);
    messages->SendToTarget(static_cast<int32_t>(guid), &message);
}

void BounceWriteScale(Entity& entity, float scale) {
    Matrix44 transform;
    transform.Scaling(scale, scale, scale);
    WriteRenderTransform(entity, transform);
}

} // namespace

// Keeps the vector sorted by name, which the binary search in Find needs. A name that is already
// there has its dance replaced, so the last description of a name wins.
void DanceTable::Add(const StringToken& name, const Dance& dance) {
    auto at = std::lower_bound(m_dances.begin(), m_dances.end(), name,
                               [](const std::pair<StringToken, Dance>& entry,
                                  const StringToken& key) { return entry.first < key; });
    if (at != m_dances.end() && at->first == name) {
        at->second = dance;
        return;
    }
    m_dances.insert(at, {name, dance});
}

const Dance* DanceTable::Find(const StringToken& name) const {
    auto at = std::lower_bound(m_dances.begin(), m_dances.end(), name,
                               [](const std::pair<StringToken, Dance>& entry,
                                  const StringToken& key) { return entry.first < key; });
    return at != m_dances.end() && at->first == name ? &at->second : nullptr;
}

Dance DanceTable::ParseDance(const IKRPropertyContainer& map) {
    Dance dance;
    const IKRPropertyContainer* rotation = DescriptionMap(map, DanceKeyRotation());
    if (rotation != nullptr) {
        if (const Vector3* axis = KRPropertyMap::FindValue<Vector3>(*rotation, DanceKeyAxis())) {
            dance.axis = *axis;
        }
    }
    dance.rotation = DanceParseWave(rotation);
    dance.scale = DanceParseWave(DescriptionMap(map, DanceKeyScale()));
    return dance;
}

DanceTable DanceTable::FromDescription(const IKRPropertyContainer& description) {
    DanceTable table;
    KRIntrusivePointer<KRPropertyVector> list;
    if (!KRPropertyMap::GetObjectRef(description, DanceKeyDescriptions(), list) || !list) {
        return table;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        // Entries that are not maps are skipped, while a map without a type is stored under a
        // default-constructed token instead of being dropped.
        const IKRPropertyContainer* map = DescriptionMapIn(list->HolderAt(i));
        if (map == nullptr) {
            continue;
        }
        const StringToken* name = KRPropertyMap::FindValue<StringToken>(*map, DanceKeyType());
        table.Add(name != nullptr ? *name : StringToken(), ParseDance(*map));
    }
    return table;
}

void WriteRenderTransform(Entity& entity, const Matrix44& transform) {
    // Find reads the entity's own layer only: a matrix there is written in place (no
    // allocation per frame); otherwise an own one is made, shadowing the description's.
    if (Matrix44* own = KRPropertyMap::FindValue<Matrix44>(entity, DanceKeyRenderTransform())) {
        own->Copy(transform);
        return;
    }
    KRPropertyMap::SetTransform(entity, DanceKeyRenderTransform(), transform);
}

// Returns true for the first successful claim of an entity under a factory name and false after
// that. The flags sit in a map on the entity itself, made on demand, so the record lasts as long
// as the entity keeps that property.
bool ClaimEntityForFactory(Entity& entity, const StringToken& factoryName) {
    KRIntrusivePointer<IKRPropertyContainer> served;
    if (!KRPropertyMap::GetObjectRef(entity, kWorldKeyGUIDMap, served) || !served) {
        served = KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
        if (!served) {
            return false;
        }
        KRPropertyMap::SetMapValue(entity, kWorldKeyGUIDMap, served.Get());
    }
    bool* done = KRPropertyMap::GetOrAddBool(*served, factoryName, false);
    if (done == nullptr || *done) {
        return false;
    }
    *done = true;
    return true;
}

BouncyDanceController::BouncyDanceController(KRMessageManager* messages, uint32_t context,
                                             const EntityHandle& owner, const FrameClock* clock,
                                             DanceTable table)
    : KRController(messages, context), m_owner(owner), m_clock(clock), m_table(std::move(table)) {
    if (const Dance* start = m_table.Find(DanceKeyDefault())) {
        m_target = *start;
        m_current = *start;
        m_source = *start;
    }
    Entity* entity = m_owner.Get();
    if (entity == nullptr) {
        return;
    }
    m_guid = entity->GetGUID();
    // A matrix already on the entity is kept. Either way one is in place before
    // ApplyRenderTransform goes out.
    if (KRPropertyMap::FindValue<Matrix44>(*entity, DanceKeyRenderTransform()) == nullptr) {
        WriteRenderTransform(*entity, Matrix44::Identity());
    }
    RenderSendToOwner(messages, m_guid, MsgType::ApplyRenderTransform);
    if (messages != nullptr) {
        messages->SubscribeTarget(static_cast<int32_t>(m_guid), MsgType::SwitchDance, Listener());
    }
}

void BouncyDanceController::HandleMessage(KRMessage* message) {
    const auto* named = dynamic_cast<const StringTokenMessage*>(message);
    if (named == nullptr) {
        return;
    }
    // An unknown name would blend toward an all-zero dance, whose axis turns nowhere.
    const Dance* target = m_table.Find(named->GetValue());
    if (target == nullptr) {
        return;
    }
    m_target = *target;
    // The blend starts from the current dance, not from the old source, so a switch in the middle
    // of another blend does not jump. The wave phases live in m_current and simply carry on.
    m_source = m_current;
    m_factor = 0.0f;
}

void BouncyDanceController::Update() {
    const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    if (std::fabs(dt) <= kMinimumStep) {
        return;
    }
    Entity* entity = m_owner.Get();
    if (entity == nullptr) {
        return;
    }
    // The factor grows by the frame's step, so a blend lasts one second of clock time and then
    // stays at 1.
    if (m_factor < 1.0f) {
        m_factor = std::min(1.0f, m_factor + dt);
    }
    m_current.rotation.amplitude =
        DanceBlend(m_factor, m_target.rotation.amplitude, m_source.rotation.amplitude);
    m_current.rotation.speed =
        DanceBlend(m_factor, m_target.rotation.speed, m_source.rotation.speed);
    m_current.scale.amplitude =
        DanceBlend(m_factor, m_target.scale.amplitude, m_source.scale.amplitude);
    m_current.scale.speed = DanceBlend(m_factor, m_target.scale.speed, m_source.scale.speed);
    // Blending the components of two opposite axes would pass through zero, so the axis is turned
    // instead. At factor 1 the target is copied outright, which also takes on its length, since
    // the turn keeps the source's.
    if (DanceAxesDiffer(m_source.axis, m_target.axis)) {
        m_current.axis = m_factor >= 1.0f ? m_target.axis
                                          : DanceTurnToward(m_source.axis, m_target.axis, m_factor);
    }
    for (DanceWave* wave : {&m_current.rotation, &m_current.scale}) {
        // Summing up the phase keeps the wave continuous while the speed changes: from phase 3, a
        // speed of 2 and a step of 0.1 lead to 3.2, whereas speed times total time would leap.
        wave->phase += wave->speed * dt;
        wave->value = std::sin(wave->phase) * wave->amplitude;
    }
    Matrix44 scale;
    // An amplitude of 0.5 swings the size between 0.5 and 1.5; an amplitude above 1 would take the
    // scale below zero.
    const float s = 1.0f + m_current.scale.value;
    scale.Scaling(s, s, s);
    Matrix44 rotation;
    rotation.RotationAxis(m_current.rotation.value, m_current.axis);
    Matrix44 transform;
    // The scale is uniform, so its order with the rotation does not change the result.
    scale.Multiply(rotation, transform);
    WriteRenderTransform(*entity, transform);
}

BounceController::BounceController(KRMessageManager* messages, uint32_t context,
                                   const FrameClock* clock, bool startAtOnce,
                                   const EntityHandle& owner, float scaleTime, float oscillations,
                                   float bounciness)
    : KRController(messages, context), m_owner(owner), m_clock(clock), m_scaleTime(scaleTime),
      m_oscillations(oscillations), m_bounciness(bounciness) {
    Entity* entity = m_owner.Get();
    if (entity == nullptr) {
        return;
    }
    m_guid = entity->GetGUID();
    if (messages != nullptr) {
        messages->SubscribeTarget(static_cast<int32_t>(m_guid), MsgType::TriggerBouncyScale,
                                  Listener());
    }
    if (startAtOnce) {
        m_done = false;
        // The first matrix is written before Trigger sends ApplyRenderTransform, so the property
        // already holds one when the message goes out.
        BounceWriteScale(*entity, 0.1f);
        Trigger();
        Update();
    }
}

void BounceController::HandleMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::TriggerBouncyScale) {
        Trigger();
    }
}

// Also restarts a bounce that is still running, because its progress is measured from m_start
// alone.
void BounceController::Trigger() {
    RenderSendToOwner(Messages(), m_guid, MsgType::ApplyRenderTransform);
    m_done = false;
    m_start = m_clock != nullptr ? m_clock->GetTime() : 0.0f;
}

// The identity is written before the transform is disabled, so full size is what remains in the
// property. m_done then makes Update return early until the next Trigger.
void BounceController::Finish(Entity& entity) {
    WriteRenderTransform(entity, Matrix44::Identity());
    RenderSendToOwner(Messages(), m_guid, MsgType::DisableRenderTransform);
    m_done = true;
}

void BounceController::Update() {
    if (m_done) {
        return;
    }
    Entity* entity = m_owner.Get();
    if (entity == nullptr) {
        return;
    }
    const float t = (m_clock != nullptr ? m_clock->GetTime() : 0.0f) - m_start;
    // Without a positive time there is no bounce to play: it ends where it would end.
    if (!(m_scaleTime > 0.0f)) {
        Finish(*entity);
        return;
    }
    const float u = t / m_scaleTime;
    // Ending here keeps the base of the pow below positive; a negative base with a fractional
    // exponent would give NaN.
    if (u >= 1.0f) {
        Finish(*entity);
        return;
    }
    // The angle runs through m_oscillations full turns in m_scaleTime, while the pow factor fades
    // the swing. With a time of 1, 2 oscillations and a bounciness of 2, the scale is 0 at t = 0,
    // 1 + 0.5625 = 1.5625 at t = 0.25 and 1 - 0.25 = 0.75 at t = 0.5.
    const float angle = t * m_oscillations * kBounceTwoPi / m_scaleTime;
    const float s = 1.0f - std::pow(1.0f - u, m_bounciness) * std::cos(angle);
    BounceWriteScale(*entity, s);
}

ScaleController::ScaleController(KRMessageManager* messages, uint32_t context,
                                 const EntityHandle& owner, float scale)
    : KRController(messages, context), m_owner(owner), m_scale(scale) {}

// The flag drops after the first update that finds the entity, whether or not it has a physics
// component, so the scale is set at most once. While the entity cannot be reached the flag stays
// up and the next update tries again.
void ScaleController::Update() {
    if (!m_pending) {
        return;
    }
    Entity* entity = m_owner.Get();
    if (entity == nullptr) {
        return;
    }
    if (IPhysicsComponent* physics = entity->GetPhysicsComponent()) {
        physics->SetScale(m_scale);
    }
    m_pending = false;
}

KRController* BouncyDanceControllerFactory::Create(KRMessageManager* messages,
                                                   const EntityHandle& owner,
                                                   IKRPropertyContainer& description) {
    Entity* entity = owner.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    DanceTable table = DanceTable::FromDescription(description);
    // Checked before the claim, so a description that is turned down does not use up the entity's
    // one claim.
    if (table.Find(DanceKeyDefault()) == nullptr) {
        ReportPropertyError("BouncyDanceController of '%s': no dance is named \"DefaultDance\"; "
                            "the entity does not dance.",
                            entity->GetName().CStr());
        return nullptr;
    }
    if (!ClaimEntityForFactory(*entity, DanceFactoryName())) {
        return nullptr;
    }
    return new (std::nothrow) BouncyDanceController(messages, m_services.context, owner,
                                                    m_services.clock, std::move(table));
}

KRController* BounceControllerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                              IKRPropertyContainer& description) {
    Entity* entity = owner.Get();
    if (entity == nullptr || !ClaimEntityForFactory(*entity, BounceFactoryName())) {
        return nullptr;
    }
    const float scaleTime = owner_reads::Float(description, StringToken("ScaleTime"),
                                               BounceController::kDefaultScaleTime);
    const float oscillations = owner_reads::Float(description, StringToken("NumOscillations"),
                                                  BounceController::kDefaultOscillations);
    const float bounciness = owner_reads::Float(description, StringToken("BouncyFactor"),
                                                BounceController::kDefaultBounciness);
    // The start flag is read through its pointer at each creation, so a change affects later
    // controllers only; a null pointer counts as false.
    return new (std::nothrow) BounceController(messages, m_services.context, m_services.clock,
                                               m_startAtOnce != nullptr && *m_startAtOnce, owner,
                                               scaleTime, oscillations, bounciness);
}

KRController* ScaleControllerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                             IKRPropertyContainer&) {
    Entity* entity = owner.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    if (entity->GetPhysicsComponent() == nullptr) {
        ReportPropertyError("ScaleController of '%s': the entity has no PhysicsComponent; it "
                            "keeps its size.",
                            entity->GetName().CStr());
        return nullptr;
    }
    // The scale comes from a property of the entity, not from the description, and is 1 when that
    // property is absent.
    const float scale = owner_reads::Float(*entity, kWorldKeyEntityScale, 1.0f);
    return new (std::nothrow) ScaleController(messages, m_services.context, owner, scale);
}
