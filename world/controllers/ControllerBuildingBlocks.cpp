/*
 * Supplies parts that controllers are put together from: makers that turn a property description
 * into a light interpolation or an impulse direction, small message senders, effects that ride on
 * an entity, and a downward ray test. An effect is tied to its entity by Bind, placed by
 * UpdateTransform and fired by Trigger, while EntityEffectList owns the effects added to it and
 * tells its owner when one is removed for destruction. The message manager, clock, ray caster and
 * random source are held as plain pointers, so they have to outlive the objects that use them.
 */
#include "world/controllers/ControllerBuildingBlocks.h"

#include "core/math/Vector3.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/SoundMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleSystem.h"
#include "world/IPhysicsComponent.h"
#include "world/ImpulseDirections.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>

namespace {

// Built on the first call and kept, so the token does not depend on the order in which static
// objects of different files are initialised.
const StringToken& ImpactForceProperty() {
    static const StringToken name("Collision_ImpactForce");
    return name;
}

} // namespace

KRIntrusivePointer<IPropertyMapOperator>
LightInterpolationFactory::Create(const IKRPropertyContainer& description) {
    static const StringToken kStart("StartLightName");
    static const StringToken kEnd("EndLightName");
    static const StringToken kPeriod("InterpolationPeriod");
    if (m_maker == nullptr) {
        return {};
    }
    // GetValueOrDefault yields a pointer that is dereferenced at once, so the default has to be a
    // real object that lives until Make returns.
    const StringToken empty;
    return m_maker->Make(*description.GetValueOrDefault<StringToken>(kStart, &empty),
                         *description.GetValueOrDefault<StringToken>(kEnd, &empty),
                         owner_reads::Float(description, kPeriod, 0.0f));
}

// Types 0 and 1 share one class and differ only in the sign of the force: with the defaults, type
// 0 gets 3.5 and type 1 gets -3.5, while the upward share stays 0.33 in both. Only the random kind
// uses m_random.
std::unique_ptr<IImpulseDirection> ImpulseFactory::Create(const IKRPropertyContainer& description) {
    static const StringToken kUpward("UpwardPercentage");
    static const StringToken kForce("ForceMultiplier");
    static const StringToken kType("ImpulseType");
    const float upward = owner_reads::Float(description, kUpward, kDefaultUpwardShare);
    const float force = owner_reads::Float(description, kForce, kDefaultForce);
    switch (owner_reads::Int(description, kType, kDefaultType)) {
    case 0:
        return std::make_unique<UpwardImpulseDirection>(force, upward);
    case 1:
        return std::make_unique<UpwardImpulseDirection>(-force, upward);
    default:
        return std::make_unique<RandomImpulseDirection>(force, upward, m_random);
    }
}

LightInterpolationTrigger::LightInterpolationTrigger(KRMessageManager* messages,
                                                     KRPropertyMap* forward,
                                                     KRPropertyMap* backward)
    : m_messages(messages), m_forward(forward), m_backward(backward) {}

LightInterpolationTrigger::~LightInterpolationTrigger() = default;

void LightInterpolationTrigger::SendForward() {
    SendWith(m_forward.Get());
}

void LightInterpolationTrigger::SendBackward() {
    SendWith(m_backward.Get());
}

void LightInterpolationTrigger::SendWith(KRPropertyMap* map) {
    if (m_messages == nullptr || map == nullptr) {
        return;
    }
    // The counted pointer keeps the new message alive through Send and drops this reference
    // afterwards.
    KRIntrusivePointer<KRPropertyMapMessage> message(
        new KRPropertyMapMessage(MsgType::InteroplateLight, map));
    m_messages->Send(message.Get());
}

// The map is filled once here and handed to a new message on each Send, so an edit made through
// GetMap is in place for the next one.
EntitySoundMessage::EntitySoundMessage(KRMessageManager* messages, uint32_t guid,
                                       const StringToken& soundDataKey)
    : m_messages(messages), m_map(new KRPropertyMap()) {
    KRPropertyMap::SetStringToken(*m_map, StringToken("EntitySoundDataKey"), soundDataKey);
    KRPropertyMap::SetUnsignedIntValue(*m_map, StringToken("GUID"), guid);
}

EntitySoundMessage::~EntitySoundMessage() = default;

void EntitySoundMessage::Send() {
    if (m_messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMapMessage> message(
        new KRPropertyMapMessage(MsgType::PlaySoundFromEntityData, m_map.Get()));
    m_messages->Send(message.Get());
}

SetSoundPropertyMessage::SetSoundPropertyMessage(const StringToken& propertyName, float value)
    : KRMessage(MsgType::SetSoundPropertyForEntity), m_propertyName(propertyName), m_value(value) {}

// While disabled, the effect keeps the last transform it was given. The result is written through
// Multiply's second argument.
bool EntityEffect::UpdateTransform(const Matrix44& local, const Matrix44& parent) {
    if (m_disabled) {
        return false;
    }
    local.Multiply(parent, m_transform);
    return true;
}

// Replaces the GUID as well as the tag, and a map without "GUID" sets it to 0.
// CollisionSoundEffect addresses its messages by this GUID, so binding also changes where its
// sound goes.
void EntityEffect::Bind(const IKRPropertyContainer& entity, uint32_t tag) {
    static const StringToken kGuid("GUID");
    static const uint32_t kNoGuid = 0;
    m_guid = *entity.GetValueOrDefault<uint32_t>(kGuid, &kNoGuid);
    m_tag = tag;
}

ParticleEffect::ParticleEffect(KRMessageManager* messages, ParticleSystemInstance* instance)
    : m_messages(messages),
      m_control(std::make_unique<ParticleEffectControl>(instance, StringToken())) {
    if (m_messages != nullptr && instance != nullptr) {
        ObjectPointerMessage registering(MsgType::RegisterParticleSystem, instance);
        m_messages->Send(&registering);
    }
    // Nothing should spawn before the first Trigger, whatever rate the system was set up with.
    m_control->SetSpawnRate(0.0f);
}

// The body runs before m_control is destroyed, so GetInstance can still name the instance that the
// constructor registered.
ParticleEffect::~ParticleEffect() {
    if (m_messages != nullptr && GetInstance() != nullptr) {
        ObjectPointerMessage unregistering(MsgType::UnregisterParticleSystem, GetInstance());
        m_messages->Send(&unregistering);
    }
}

// Trigger(0.5) sets both the rate and the maximum speed to 50; Trigger(0) brings the rate back to
// the silent state set by the constructor.
void ParticleEffect::Trigger(float value) {
    m_control->SetSpawnRate(kTriggerScale * value);
    m_control->SetMaxSpeed(kTriggerScale * value);
}

// The local pointer holds the copy until the new effect has its own hold on it. The new effect
// registers itself in its constructor, but GUID, tag, transform and disabled flag are not carried
// over, so it needs its own Bind.
std::unique_ptr<EntityEffect> ParticleEffect::Clone() const {
    KRIntrusivePointer<ParticleSystemInstance> copy(ParticleSystemInstance::Clone(GetInstance()));
    if (copy == nullptr) {
        return nullptr;
    }
    return std::make_unique<ParticleEffect>(m_messages, copy.Get());
}

ParticleSystemInstance* ParticleEffect::GetInstance() const {
    return m_control->GetInstance();
}

CollisionSoundEffect::CollisionSoundEffect(KRMessageManager* messages, const FrameClock* clock,
                                           const StringToken& soundName, uint32_t guid,
                                           float minimumDelay, float minimumForce)
    : m_messages(messages), m_clock(clock), m_soundName(soundName),
      m_play(new PlaySoundFromEntityMessage()), m_force(ImpactForceProperty(), 0.0f),
      m_minimumDelay(minimumDelay), m_minimumForce(minimumForce) {
    m_guid = guid;
    m_play->SetSoundName(soundName);
}

CollisionSoundEffect::~CollisionSoundEffect() = default;

// Every positive force updates the sound property, but the sound plays only when both limits are
// strictly exceeded. With a minimum force of 2 and a delay of 0.5, a force of 3 at time 10 sends 6
// and plays; the same force at 10.3 sends 6 again without playing. Since m_lastPlay starts at
// -1000, a first hit at time 0 counts as 1000 elapsed.
void CollisionSoundEffect::Trigger(float force) {
    if (m_messages == nullptr) {
        return;
    }
    const float now = m_clock != nullptr ? m_clock->GetTime() : 0.0f;
    const float elapsed = now - m_lastPlay;
    const int32_t target = static_cast<int32_t>(m_guid);
    if (force > 0.0f) {
        m_force.SetValue(2.0f * force);
        m_messages->SendToTarget(target, &m_force);
    }
    if (force > m_minimumForce && elapsed > m_minimumDelay) {
        m_messages->SendToTarget(target, m_play.Get());
        m_lastPlay = m_clock != nullptr ? m_clock->GetTime() : 0.0f;
    }
}

// The copy keeps the GUID but starts with its own m_lastPlay of -1000, so a recent play of the
// original does not hold it back.
std::unique_ptr<EntityEffect> CollisionSoundEffect::Clone() const {
    return std::make_unique<CollisionSoundEffect>(m_messages, m_clock, m_soundName, m_guid,
                                                  m_minimumDelay, m_minimumForce);
}

// Clear calls the owner, so a non-null owner must still exist when the last reference to the list
// goes.
EntityEffectList::~EntityEffectList() {
    Clear();
}

// Tags need not be unique: the effect added first wins. Effects that were never bound have tag 0.
EntityEffect* EntityEffectList::FindByTag(uint32_t tag) const {
    for (const auto& effect : m_effects) {
        if (effect->GetTag() == tag) {
            return effect.get();
        }
    }
    return nullptr;
}

EntityEffect* EntityEffectList::FindByKey(const StringToken& key) const {
    for (const auto& effect : m_effects) {
        if (effect->GetKey() == key) {
            return effect.get();
        }
    }
    return nullptr;
}

// Dropping null here lets the searches and loops dereference each entry without a check.
void EntityEffectList::Add(std::unique_ptr<EntityEffect> effect) {
    if (effect != nullptr) {
        m_effects.push_back(std::move(effect));
    }
}

// The effect has left the list before the owner hears of it, so a search made from OnEffectRemoved
// no longer finds it. It is deleted when this method returns, so the owner must not keep the
// reference.
bool EntityEffectList::Remove(EntityEffect* effect, bool destroy) {
    std::unique_ptr<EntityEffect> taken = Detach(effect);
    if (taken == nullptr) {
        return false;
    }
    if (destroy) {
        if (m_owner != nullptr) {
            m_owner->OnEffectRemoved(*taken);
        }
    } else {
        // Not destroyed: whoever removed it keeps it.
        (void)taken.release();
    }
    return true;
}

std::unique_ptr<EntityEffect> EntityEffectList::Detach(EntityEffect* effect) {
    auto found = std::find_if(m_effects.begin(), m_effects.end(),
                              [effect](const auto& held) { return held.get() == effect; });
    if (found == m_effects.end()) {
        return nullptr;
    }
    // Ownership moves out before the erase, which would otherwise delete the effect along with its
    // slot.
    std::unique_ptr<EntityEffect> taken = std::move(*found);
    m_effects.erase(found);
    return taken;
}

void EntityEffectList::Clear() {
    // The effects move to a local vector first, so an owner that adds or removes effects during
    // the callbacks does not disturb this loop. They are deleted only after the loop, and an
    // effect added meanwhile stays in the list.
    std::vector<std::unique_ptr<EntityEffect>> effects = std::move(m_effects);
    m_effects.clear();
    for (auto& effect : effects) {
        if (m_owner != nullptr) {
            m_owner->OnEffectRemoved(*effect);
        }
    }
}

// Walks the live vector, so the visitor must not add or remove effects. GetState is virtual, so a
// subclass can count as inactive without being disabled.
void EntityEffectList::ForEachActive(const std::function<void(EntityEffect&)>& visitor) const {
    for (const auto& effect : m_effects) {
        if (effect->GetState() == 1) {
            visitor(*effect);
        }
    }
}

bool GroundProbe::Cast(const Vector3& point, float depth, float& fraction) {
    if (m_caster == nullptr) {
        return false;
    }
    const Vector3 below(point.x, point.y - depth, point.z);
    return m_caster->Cast(kCollisionLayerRayWorldOnly, point, below, fraction);
}
