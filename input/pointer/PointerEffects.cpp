/*
 * Drives particle effects and mesh wobble from what the pointer does. One handler takes the first
 * hit entity, reads a particle system's name from it and moves that effect along with the hit; one
 * disturbs the mesh of an entity swept at speed; one runs a fixed effect while a button is held.
 * The two particle handlers each own an effect set and steer its active effect from Update. Cursor
 * speed serves both as a gate and as a strength.
 */
#include "input/pointer/PointerEffects.h"

#include "input/IPlayerInputDevice.h"
#include "input/helpers/InputValueHelpers.h"
#include "input/helpers/OverrideMapTable.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/RuleWorldServices.h"
#include "render/particles/ParticleEffectSet.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Tolerance for one component, not for the length: a normal of (0.005, 0.005, 0.005) counts as
// zero although it is about 0.0087 long.
constexpr float kZero = 0.0055f;
constexpr float kFullRate = std::numeric_limits<float>::max();
// Names longer than this are no particle system of ours.
constexpr uint32_t kMaxNameLength = 255;

bool IsZero(const Vector3& v) {
    return std::fabs(v.x) <= kZero && std::fabs(v.y) <= kZero && std::fabs(v.z) <= kZero;
}

bool SameText(const KRUnicodeString& a, const KRUnicodeString& b) {
    if (a.GetLength() != b.GetLength()) {
        return false;
    }
    for (uint32_t i = 0; i < a.GetLength(); ++i) {
        if (a.CStr()[i] != b.CStr()[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

// SettingDeactivated is the single type subscribed to here, which is why OnMessage does not look
// at the message; a second subscription would need a test there.
HitEffectHandler::HitEffectHandler(KRMessageManager* messages, ResourceDatabase* resources,
                                   const FirstHitSelector* hits, HitFilterList filters,
                                   const StringToken& key, CursorMotionSource* motion,
                                   bool speedGate, IOverrideMapTable* overrides)
    : KRUListener(messages), m_hits(hits), m_overrides(overrides), m_filters(std::move(filters)),
      m_key(key), m_motion(motion), m_speedGate(speedGate),
      m_effects(std::make_unique<ParticleEffectSet>(messages, resources)) {
    if (messages != nullptr && MsgType::SettingDeactivated != 0) {
        messages->Subscribe(MsgType::SettingDeactivated, this);
    }
}

HitEffectHandler::~HitEffectHandler() = default;

// Tries three forms of the value in turn: a plain token, a wide token, then wide text. The last
// two are converted once and cached, since Update asks again on each run over the same entity.
// False means no usable name, though out may have been set to an empty token by then.
bool HitEffectHandler::ReadName(Entity& entity, StringToken& out) {
    // Through the entity's view, which holds its description's keys too; an override map
    // holding the key stands before it.
    const KRPropertyValueRef* held = FindOverriddenValue(entity, m_key, m_overrides);
    const KRPropertyValue* value = held != nullptr ? held->GetValue() : nullptr;
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        out = *token;
        return !out.IsEmpty();
    }
    // A resource name, the key's type in the schema, or a wide token.
    if (const UnicodeStringToken* wideToken = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        if (!(*wideToken == m_lastWideToken)) {
            m_lastWideToken = *wideToken;
            // Cleared before the conversion, so a token that yields no name is remembered as empty
            // and not answered with the previous token's name.
            m_lastTokenName = StringToken();
            ParticleSystemNameOf(held, m_lastTokenName);
        }
        out = m_lastTokenName;
        return !out.IsEmpty();
    }
    const KRUnicodeString* wide = PayloadAs<UnicodeStringValue>(value);
    // The length limit also guards the buffer below: 255 characters and the terminator fill its
    // 256 places.
    if (wide == nullptr || wide->IsEmpty() || wide->GetLength() > kMaxNameLength) {
        return false;
    }
    if (!SameText(*wide, m_lastWide)) {
        char narrow[kMaxNameLength + 1];
        const uint32_t length = wide->GetLength();
        for (uint32_t i = 0; i < length; ++i) {
            const char16_t c = wide->CStr()[i];
            narrow[i] = c > 0 && c < 128 ? static_cast<char>(c) : '?';
        }
        narrow[length] = '\0';
        m_lastWide = *wide;
        m_lastName = StringToken(narrow);
    }
    out = m_lastName;
    return true;
}

void HitEffectHandler::Update() {
    const float speed = m_motion != nullptr ? m_motion->Query().speed : 0.0f;
    // Without a motion source the speed is 0, so a gated handler stays off. A speed of exactly
    // 10000 still counts as too slow.
    if (m_speedGate && speed <= kSpeedGate) {
        m_effects->StopActive();
        return;
    }
    const HitRecord* hit = m_hits != nullptr ? m_hits->Select(m_filters) : nullptr;
    Entity* entity = hit != nullptr ? hit->entity.Get() : nullptr;
    if (entity == nullptr) {
        m_effects->StopActive();
        return;
    }
    StringToken name;
    if (!ReadName(*entity, name)) {
        return;
    }
    ParticleEffectControl* active = m_effects->GetActive();
    // Set only on a change of name, so an effect already active under this name is moved, not set
    // again.
    if (active == nullptr || active->GetName() != name) {
        m_effects->SetActive(name);
        active = m_effects->GetActive();
    }
    if (active == nullptr) {
        return;
    }
    if (IsZero(hit->normal)) {
        Matrix44 at;
        at.Translation(hit->point.x, hit->point.y, hit->point.z);
        active->SetTransform(at);
    } else {
        active->SetDirection(hit->point, hit->normal);
    }
    // At speed 20000 the rate is 20000 * 0.0001 = 2 and the top speed 20000 * 0.000025 = 0.5.
    // Without the gate, speed plays no part.
    if (m_speedGate) {
        // The effect caps both at what its file gives.
        active->SetSpawnRate(speed * kRatePerSpeed);
        active->SetMaxSpeed(speed * kSpeedPerSpeed);
    } else {
        active->SetSpawnRate(kFullRate);
    }
}

void HitEffectHandler::Deactivate() {
    m_effects->StopActive();
}

void HitEffectHandler::OnMessage(KRMessage* /*message*/) {
    // The setting's particle systems go with it.
    m_effects->Clear();
}

void RolloverMeshModifierHandler::Update() {
    if (m_motion == nullptr || m_meshes == nullptr || m_hits == nullptr) {
        return;
    }
    const CursorMotion& motion = m_motion->Query();
    if (!(motion.speed > HitEffectHandler::kSpeedGate)) {
        return;
    }
    const HitRecord* hit = m_hits->Select(m_filters);
    Entity* entity = hit != nullptr ? hit->entity.Get() : nullptr;
    // Only the key's presence counts; the value held under it is not read.
    if (entity == nullptr || entity->Get(StringToken("RolloverMeshTransformModified")) == nullptr) {
        return;
    }
    // The strength grows with speed: at 20000, a scale of 0.00001 gives 0.2.
    m_meshes->ApplyToEntity(hit->entity, motion.speed * m_scale, motion.direction);
}

ButtonParticleHandler::ButtonParticleHandler(KRMessageManager* messages,
                                             ResourceDatabase* resources,
                                             const StringToken& particles,
                                             ITransformSource* transforms,
                                             IPlayerInputDevice* device)
    : m_effects(std::make_unique<ParticleEffectSet>(messages, resources)), m_particles(particles),
      m_transforms(transforms), m_device(device) {
    m_buttons.AddKey(0, 256);
    m_buttons.AddKey(0, 277);
}

ButtonParticleHandler::~ButtonParticleHandler() = default;

void ButtonParticleHandler::SetRate(float rate) {
    if (ParticleEffectControl* active = m_effects->GetActive()) {
        active->SetSpawnRate(rate);
    }
}

// The effect is set at once but at rate 0, so it is ready before Update first finds the button
// held.
void ButtonParticleHandler::Activate() {
    if (!m_particles.IsEmpty()) {
        m_effects->SetActive(m_particles);
    }
    SetRate(0.0f);
    m_visible = false;
}

void ButtonParticleHandler::Update() {
    const bool visible =
        m_device != nullptr && m_device->GetFlag0() && m_buttons.IsHeld(0, *m_device, 0.0f);
    if (visible != m_visible) {
        m_visible = visible;
        SetRate(visible ? kFullRate : 0.0f);
    }
    if (!m_visible) {
        return;
    }
    Matrix44 at;
    ParticleEffectControl* active = m_effects->GetActive();
    if (m_transforms != nullptr && m_transforms->GetTransform(at)) {
        if (active != nullptr) {
            active->SetTransform(at);
        }
        return;
    }
    // With no transform the effect has no place, so its rate drops to 0. Clearing m_visible makes
    // the next Update with the button held count as a change, which restores the rate and tries
    // the transform again.
    SetRate(0.0f);
    m_visible = false;
}

void ButtonParticleHandler::Deactivate() {
    m_effects->Clear();
    m_visible = false;
}
