/*
 * Follows the entity under the cursor and turns its arrival, stay and departure into effects. On
 * each Update the handler asks the picker for an entity that passes its tests, compares it with
 * the recorded target, and calls RollOver, Tick or RollOff. These pass the event on to the
 * operators, which send messages, push bodies, play sounds, move particles or rumble. Continuous
 * operators answer on every Tick, timed ones once the dwell count in the entity's own map passes
 * the limit. The entity tests at the end are the filters handed to the picker, and they look at
 * one entity at a time.
 */
#include "input/handlers/RolloverResponses.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "input/IPlayerInputDevice.h"
#include "input/helpers/InputValueHelpers.h"
#include "input/helpers/PickRayFrame.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleSystemDef.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/build/BuildChoosers.h"
#include "world/build/BuildFeedbackServices.h"

#include <cmath>

namespace {

using rule_description::HeldMap;
using rule_description::ReadMap;
using rule_description::ReadToken;
using rule_description::ReadVector;

// Built on the first call and then shared, since Tick looks the timer up every time it runs.
const StringToken& TimerKey() {
    static const StringToken key("RolloverResponseTimer");
    return key;
}

// The handle is resolved anew on each call, so an entity that has gone gives null here, just like
// one without a map. Callers must check for it.
IKRPropertyContainer* MapOf(const EntityHandle& handle) {
    Entity* entity = handle.Get();
    return entity != nullptr ? entity->GetPropertyMap() : nullptr;
}

} // namespace

RolloverResponseHandler::RolloverResponseHandler(IEntityPicker* picker, IPlayerInputDevice* device,
                                                 const FrameClock* clock,
                                                 IKRPropertyContainer* configuration,
                                                 bool ownsTests)
    : m_picker(picker), m_device(device), m_clock(clock), m_configuration(configuration),
      m_ownsTests(ownsTests) {
    // The qualified name makes plain that no override is dispatched during construction. No
    // operators exist yet, so this call only sets the dwell time.
    RolloverResponseHandler::Refresh();
}

RolloverResponseHandler::~RolloverResponseHandler() {
    // Each list entry is deleted once, so a handler that owns its tests needs every test to be
    // added only once and to have no other owner.
    if (m_ownsTests) {
        for (EntityTest* test : m_tests) {
            delete test;
        }
    }
}

void RolloverResponseHandler::AddTest(EntityTest* test) {
    if (test != nullptr) {
        m_tests.push_back(test);
    }
}

void RolloverResponseHandler::AddOperator(ResponseOperator* op, bool timed) {
    if (op == nullptr) {
        return;
    }
    // This list holds the counted reference that keeps the operator alive; the timed and
    // continuous lists borrow the pointer. An operator joins just one of those two, which decides
    // when its Respond is called, while the other events reach it through this list.
    m_operators.emplace_back(op);
    (timed ? m_timed : m_continuous).push_back(op);
}

void RolloverResponseHandler::Activate() {
    for (const auto& op : m_operators) {
        op->Begin();
    }
}

void RolloverResponseHandler::Deactivate() {
    // Comes before End, and runs even when nothing was under the cursor, so operators must accept
    // a RollOff that no RollOver preceded.
    RollOff();
    for (const auto& op : m_operators) {
        op->End();
    }
}

void RolloverResponseHandler::Refresh() {
    // Without a configuration, or without the key in it, the dwell time is 5.
    m_dwell = m_configuration != nullptr
                  ? rule_description::ReadFloat(
                        *m_configuration, StringToken("MinimumBlockingTime"), kDefaultDwellTime)
                  : kDefaultDwellTime;
    for (const auto& op : m_operators) {
        op->Refresh();
    }
}

void RolloverResponseHandler::Update() {
    HitRecord pick;
    // The conditions are tried in order, so the picker is not asked while the flag is down. That
    // case is then handled like a pick that found nothing.
    const bool picked = m_device != nullptr && m_device->GetFlag0() && m_picker != nullptr &&
                        m_picker->Pick(m_tests, pick);
    if (picked) {
        // Equal ids are not enough: if the recorded entity no longer resolves, the pick counts as
        // a new arrival. The update that sees an arrival only rolls over; ticking starts with the
        // next one.
        if (pick.entity.GetId() == m_target.GetId() && m_target.Get() != nullptr) {
            Tick(pick);
        } else {
            RollOff();
            RollOver(pick);
        }
        return;
    }
    // A target that has gone stays recorded until the next roll-over or deactivation.
    if (m_target.GetId() != 0 && m_target.Get() != nullptr) {
        RollOff();
    }
}

void RolloverResponseHandler::RollOver(const HitRecord& pick) {
    m_target = pick.entity;
    for (const auto& op : m_operators) {
        op->RollOver(pick);
    }
}

void RolloverResponseHandler::RollOff() {
    // Cleared before the operators hear of it, so a later pick of the same entity counts as a
    // fresh roll-over.
    m_target.Clear();
    for (const auto& op : m_operators) {
        op->RollOff();
    }
}

void RolloverResponseHandler::Tick(const HitRecord& pick) {
    for (ResponseOperator* op : m_continuous) {
        op->Respond(pick);
    }
    // Only the dwell count needs the map. Continuous operators have already answered by now, even
    // for an entity that has none.
    IKRPropertyContainer* map = MapOf(m_target);
    if (map == nullptr) {
        return;
    }
    // The pointer leads to the value stored in the map, so the addition below changes the entity's
    // own count without another write.
    float* timer = KRPropertyMap::GetFloatPtr(*map, TimerKey());
    if (timer == nullptr) {
        // Absent, or left there as another type by data: start counting afresh.
        KRPropertyMap::SetFloat(*map, TimerKey(), 0.0f);
        timer = KRPropertyMap::GetFloatPtr(*map, TimerKey());
        // If the map did not take the value, there is nothing to count with, and timed operators
        // stay silent for this entity.
        if (timer == nullptr) {
            return;
        }
    }
    // NaN stays NaN under addition and never compares greater than the dwell time, so without this
    // reset the timed operators would never answer.
    if (std::isnan(*timer)) {
        *timer = 0.0f;
    }
    *timer += m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    // The limit itself is not enough: with a dwell time of 5 and frames of 0.5, the tenth tick
    // reaches 5.0 and does nothing, and the eleventh reaches 5.5 and fires. The timer is reset
    // before the operators run, so the pointer into the map is not used after they may have
    // changed it.
    if (*timer > m_dwell) {
        *timer = 0.0f;
        for (ResponseOperator* op : m_timed) {
            op->Respond(pick);
        }
        // Ends the visit although the cursor may not have moved. If the same entity is picked on
        // the next update, it is rolled over again and a new count begins.
        RollOff();
    }
}

MessageResponseOperator::MessageResponseOperator(KRMessageManager* messages,
                                                 IKRPropertyContainer* configuration, bool toTarget)
    : m_messages(messages), m_configuration(configuration), m_toTarget(toTarget) {}

MessageResponseOperator::~MessageResponseOperator() = default;

void MessageResponseOperator::Respond(const HitRecord& pick) {
    if (m_messages == nullptr || m_configuration == nullptr) {
        return;
    }
    // Looked up on every response, so a message replaced in the configuration is used from the
    // next response on.
    const KRPropertyValueRef* held = m_configuration->Get(StringToken("MessageResponse"));
    const auto* payload =
        PayloadAs<MessagePropertyValue>(held != nullptr ? held->GetValue() : nullptr);
    // The value holds a general object; the cast turns one that is not a message into null, which
    // sends nothing.
    auto* message = payload != nullptr ? dynamic_cast<KRMessage*>(payload->Get()) : nullptr;
    if (message == nullptr) {
        return;
    }
    if (!m_toTarget) {
        m_messages->Send(message);
        return;
    }
    // The entity is resolved only for a targeted send; if it has gone, the message is dropped
    // rather than sent to everybody.
    if (Entity* entity = pick.entity.Get()) {
        m_messages->SendToTarget(static_cast<int32_t>(entity->GetGUID()), message);
    }
}

ImpulseResponseOperator::ImpulseResponseOperator(ICameraProvider* cameras, const FrameClock* clock,
                                                 IPlayerInputDevice* device,
                                                 IKRPropertyContainer* configuration)
    : m_cameras(cameras), m_clock(clock), m_device(device), m_configuration(configuration) {
    // Writes the default scale into the configuration itself, where it can then be seen and
    // changed. Respond reads it again each time.
    if (m_configuration != nullptr && m_configuration->GetValueOrDefault<float>(
                                          StringToken("ImpulseScale"), nullptr) == nullptr) {
        KRPropertyMap::SetFloat(*m_configuration, StringToken("ImpulseScale"), 1.0f);
    }
}

ImpulseResponseOperator::~ImpulseResponseOperator() = default;

void ImpulseResponseOperator::Respond(const HitRecord& pick) {
    Entity* entity = pick.entity.Get();
    IPhysicsComponent* physics = entity != nullptr ? entity->GetPhysicsComponent() : nullptr;
    if (physics == nullptr) {
        return;
    }
    // Used unchanged when there are no cameras or no device, so the push then goes along negative
    // z.
    Vector3 direction(0.0f, 0.0f, -1.0f);
    if (m_cameras != nullptr && m_device != nullptr) {
        int32_t x = 0;
        int32_t y = 0;
        m_device->GetCursorPosition(x, y);
        direction =
            PickRayFrame(*m_cameras, static_cast<float>(x), static_cast<float>(y), direction);
    }
    const float scale =
        m_configuration != nullptr
            ? rule_description::ReadFloat(*m_configuration, StringToken("ImpulseScale"), 1.0f)
            : 1.0f;
    // Scaling by frame time makes the push of a continuous operator independent of the frame rate:
    // with a scale of 3 and frames of 0.02, each call applies 0.06 of the direction, and fifty
    // calls add up to 3. Without a clock the impulse is zero.
    const float frameTime = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    physics->ApplyImpulse(direction * (frameTime * scale));
}

SoundResponseOperator::SoundResponseOperator(ISoundSystem* sound,
                                             const IKRPropertyContainer* configuration)
    : m_sound(sound) {
    // The names are copied once, and the configuration is not kept, so later changes to it do not
    // reach this operator. A missing key leaves its name empty.
    if (configuration != nullptr) {
        m_start = ReadToken(*configuration, StringToken("StartSound"), StringToken());
        m_end = ReadToken(*configuration, StringToken("EndSound"), StringToken());
        m_response = ReadToken(*configuration, StringToken("ResponseSound"), StringToken());
        m_rollover = ReadToken(*configuration, StringToken("RolloverSound"), StringToken());
        m_rolloff = ReadToken(*configuration, StringToken("RolloffSound"), StringToken());
    }
}

void SoundResponseOperator::Play(const StringToken& name, bool evenWhenEmpty) {
    // Begin and End post their event even when it has no name; the cursor's events are left out
    // when theirs is empty.
    if (m_sound != nullptr && (evenWhenEmpty || !name.IsEmpty())) {
        m_sound->PostGlobalEvent(name);
    }
}

void SoundResponseOperator::Begin() {
    Play(m_start, true);
}

void SoundResponseOperator::End() {
    RollOff();
    Play(m_end, true);
}

void SoundResponseOperator::RollOver(const HitRecord& /*pick*/) {
    Play(m_rollover, false);
}

void SoundResponseOperator::RollOff() {
    Play(m_rolloff, false);
}

void SoundResponseOperator::Respond(const HitRecord& /*pick*/) {
    Play(m_response, false);
}

BuildNextMatchingResponseOperator::BuildNextMatchingResponseOperator(
    KRMessageManager* messages, IKRPropertyContainer* configuration, int32_t player)
    : m_messages(messages), m_configuration(configuration), m_map(new KRPropertyMap()) {
    KRPropertyMap::SetInt(*m_map, StringToken("PlayerID"), player);
    BuildNextMatchingResponseOperator::Refresh();
}

BuildNextMatchingResponseOperator::~BuildNextMatchingResponseOperator() = default;

void BuildNextMatchingResponseOperator::Refresh() {
    const StringToken tag =
        m_configuration != nullptr
            ? ReadToken(*m_configuration, StringToken("MatchingTag"), StringToken())
            : StringToken();
    // Written even when no tag is configured, so that a tag from an earlier refresh does not
    // linger in the map.
    KRPropertyMap::SetStringToken(*m_map, StringToken("MatchingTag"), tag);
}

void BuildNextMatchingResponseOperator::Respond(const HitRecord& pick) {
    if (m_messages == nullptr) {
        return;
    }
    // Only the slot changes between responses; the player and the tag are already in the map from
    // the constructor and Refresh.
    KRPropertyMap::SetEntityHandle(*m_map, StringToken("BuildSlot"), pick.entity);
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::BuildNextMatchingItem, m_map.Get()));
    m_messages->Send(message.Get());
}

BuildParticlesResponseOperator::BuildParticlesResponseOperator(KRMessageManager* messages,
                                                               ParticleSystemCache* cache,
                                                               IKRPropertyContainer* configuration)
    : m_messages(messages), m_cache(cache), m_configuration(configuration) {
    // Nothing is registered yet, so this first call builds the effect without sending any message.
    // Registration waits for Begin.
    BuildParticlesResponseOperator::Refresh();
}

BuildParticlesResponseOperator::~BuildParticlesResponseOperator() = default;

void BuildParticlesResponseOperator::SendRegistration(int32_t type) {
    if (m_messages == nullptr) {
        return;
    }
    // Without an effect the message still goes out, carrying a null instance.
    ObjectPointerMessage message(type, m_effect != nullptr ? m_effect->GetInstance() : nullptr);
    m_messages->Send(&message);
}

void BuildParticlesResponseOperator::Refresh() {
    // Settings are read again whether or not the handler runs; a running effect must leave
    // the particle manager before it is dropped, and its successor join it.
    if (m_registered && m_effect != nullptr) {
        SendRegistration(MsgType::UnregisterParticleSystem);
    }
    // Dropped before the new name is looked up, so an empty name or one the cache cannot supply
    // leaves the operator without an effect instead of with the old one.
    m_effect.reset();
    StringToken name;
    if (m_configuration != nullptr) {
        ParticleSystemNameOf(m_configuration->Get(StringToken("BuildParticles")), name);
    }
    if (m_cache != nullptr && !name.IsEmpty()) {
        KRIntrusivePointer<ParticleSystemInstance> instance = m_cache->Get(name);
        if (instance != nullptr) {
            m_effect = std::make_unique<ParticleEffectControl>(instance.Get(), name);
            // The effect may be registered long before the cursor arrives, so it starts with a
            // spawn rate of zero.
            m_effect->SetSpawnRate(0.0f);
        }
    }
    if (m_registered && m_effect != nullptr) {
        SendRegistration(MsgType::RegisterParticleSystem);
    }
}

void BuildParticlesResponseOperator::Begin() {
    SendRegistration(MsgType::RegisterParticleSystem);
    // Tells Refresh that the particle manager knows the effect, so a replacement has to be
    // announced there as well.
    m_registered = true;
}

void BuildParticlesResponseOperator::End() {
    // Sets the spawn rate to zero before the effect leaves the manager. Once the flag below is
    // cleared, Refresh may still rebuild the effect but sends nothing about it.
    RollOff();
    SendRegistration(MsgType::UnregisterParticleSystem);
    m_registered = false;
}

void BuildParticlesResponseOperator::RollOver(const HitRecord& pick) {
    if (m_effect != nullptr) {
        m_effect->SetSpawnRateScale(1.0f);
    }
    // Places the effect at once, since the handler calls no Respond on the update that sees the
    // arrival. Otherwise it would spend that frame at its last position.
    Respond(pick);
}

void BuildParticlesResponseOperator::RollOff() {
    if (m_effect != nullptr) {
        m_effect->SetSpawnRate(0.0f);
    }
}

void BuildParticlesResponseOperator::Respond(const HitRecord& pick) {
    if (m_effect == nullptr) {
        return;
    }
    // Built from the pick point alone; neither the surface nor the entity's orientation plays a
    // part.
    Matrix44 at;
    at.Translation(pick.point.x, pick.point.y, pick.point.z);
    m_effect->SetTransform(at);
}

ActionResponseOperator::ActionResponseOperator(IKRPropertyContainer* configuration, int32_t player)
    : m_configuration(configuration), m_map(new KRPropertyMap()) {
    KRPropertyMap::SetInt(*m_map, StringToken("PlayerID"), player);
}

ActionResponseOperator::~ActionResponseOperator() = default;

void ActionResponseOperator::Respond(const HitRecord& /*pick*/) {
    if (m_configuration == nullptr) {
        return;
    }
    const KRPropertyValueRef* held = m_configuration->Get(StringToken("Operator"));
    const auto* op = PayloadAs<OperatorObjectValue>(held != nullptr ? held->GetValue() : nullptr);
    if (op != nullptr && op->Get() != nullptr) {
        // The map is kept from one response to the next, so anything an operator writes into it is
        // still there the next time.
        op->Get()->Apply(*m_map);
    }
}

RumbleResponseOperator::RumbleResponseOperator(IRumbleService* rumble,
                                               const IKRPropertyContainer* configuration,
                                               int32_t player)
    : m_rumble(rumble), m_player(player) {
    if (configuration != nullptr) {
        m_event = ReadToken(*configuration, StringToken("RolloverRumbleEventID"), StringToken());
    }
}

void RumbleResponseOperator::RollOver(const HitRecord& /*pick*/) {
    if (m_rumble != nullptr) {
        // Called once per arrival, which includes the fresh roll-over after a completed dwell
        // time. The event is passed on even when the configuration names none.
        m_rumble->PlayRumble(m_event, m_player);
    }
}

bool BoolPropertyTest::Evaluate(const EntityHandle& entity) {
    IKRPropertyContainer* map = MapOf(entity);
    // Through Get, so that the entity's description answers what its instance does not.
    const bool* value = map != nullptr ? map->GetValueOrDefault<bool>(m_key, nullptr) : nullptr;
    // A missing value fails whichever bool is expected: a test for false does not pass an entity
    // that lacks the key.
    return value != nullptr && *value == m_expected;
}

SpawnedEntityTest::SpawnedEntityTest(const StringToken& tag, IBuildWorld* world,
                                     BuildableDescriptionList* buildables)
    : m_tag(tag), m_world(world), m_buildables(buildables) {}

bool SpawnedEntityTest::Evaluate(const EntityHandle& entity) {
    IKRPropertyContainer* map = MapOf(entity);
    if (map == nullptr || m_world == nullptr || m_buildables == nullptr) {
        return false;
    }
    // Both helpers live for this one evaluation and borrow the world and the buildables. The tag
    // test is passed by address, so it must stay alive until the point's Evaluate returns.
    BuildingTagTest notTagged(m_world, StringToken("SpawnedEntity"), m_tag, false);
    BuildingPointPredicate point(m_buildables);
    return point.Evaluate(*map, m_tag, &notTagged);
}

PerformanceEventTest::PerformanceEventTest(const IKRPropertyContainer* configuration) {
    if (configuration != nullptr) {
        m_event = ReadToken(*configuration, StringToken("PerformanceEvent"), StringToken());
    }
}

bool PerformanceEventTest::Evaluate(const EntityHandle& entity) {
    IKRPropertyContainer* map = MapOf(entity);
    if (map == nullptr) {
        return false;
    }
    KRIntrusivePointer<KRPropertyVector> list =
        ReadVector(*map, StringToken("PerceptionInfoTypeList"));
    if (list == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* info = HeldMap(list->HolderAt(i));
        // Entries that hold no map are passed over, so one unusable entry does not hide a match
        // further on.
        if (info == nullptr) {
            continue;
        }
        KRIntrusivePointer<IKRPropertyContainer> parameters =
            ReadMap(*info, StringToken("ObjectParameters"));
        // Both conditions must hold within one entry: a type in one and the event in another do
        // not pass. The type only has to be present; its value is not compared.
        if (parameters != nullptr &&
            rule_description::Has(*parameters, StringToken("PerformanceType")) &&
            ReadToken(*parameters, StringToken("PerformanceEvent"), StringToken()) == m_event) {
            return true;
        }
    }
    return false;
}

bool NotEntityTest::Evaluate(const EntityHandle& entity) {
    Entity* resolved = entity.Get();
    // Compares what the handles resolve to, not their ids. Once the excluded entity has gone, its
    // side is null, so every live entity passes and one that no longer resolves does not.
    return resolved != m_excluded.Get();
}

namespace {

// Empty text for a value that holds no wide text.
bool IsNonEmptyWide(const KRPropertyValueRef* holder) {
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    // The text may be stored directly or behind a token, and each form is its own payload type, so
    // both are tried before the value counts as empty.
    if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(value)) {
        return !text->IsEmpty();
    }
    if (const UnicodeStringToken* token = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        return !token->GetString().IsEmpty();
    }
    return false;
}

} // namespace

bool WidePropertyTest::Evaluate(const EntityHandle& entity) {
    Entity* resolved = entity.Get();
    // The lookup below takes the entity by reference, so a handle that no longer resolves has to
    // fail here. A key found nowhere gives no text and fails as well.
    if (resolved == nullptr) {
        return false;
    }
    return IsNonEmptyWide(FindOverriddenValue(*resolved, m_key, m_overrides));
}
