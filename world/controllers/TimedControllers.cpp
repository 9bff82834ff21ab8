/*
 * Two controllers timed by the frame clock, and the factories that build them from a description.
 * Treasure spots share one tally in the registry, which counts the spots now available and says
 * whether a challenge runs; each spot compares its owner's bool with the state it last saw and
 * corrects the count by the difference. The delayed effect turns messages into an armed deadline,
 * and its operators are applied once that has passed. Message handlers only change state; time is
 * counted in Update, which does nothing once the owner is gone.
 */
#include "world/controllers/TimedControllers.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/RandomSource.h"
#include "world/WorldKeys.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/controllers/OwnerReads.h"

#include <new>

namespace {

// The keys are function-local statics, so each token is built once, at its first use, and doesn't
// depend on the start-up order of other statics.
const StringToken& TreasureKeyAvailable() {
    static const StringToken key("TreasureAvailable");
    return key;
}
const StringToken& TreasureKeyParticleSystem() {
    static const StringToken key("ParticleSystem");
    return key;
}
const StringToken& DelayKeyDelay() {
    static const StringToken key("Delay");
    return key;
}
const StringToken& DelayKeyResetMessageType() {
    static const StringToken key("ResetMessageType");
    return key;
}

// With no clock the total stays 0, so a positive delay is never reached.
uint32_t ClockTotal(const FrameClock* clock) {
    return clock != nullptr ? clock->GetRunningMilliseconds() : 0;
}

// With no clock every step is 0, so running waits and lifetimes stand still.
float ClockStep(const FrameClock* clock) {
    return clock != nullptr ? clock->GetDeltaTime() : 0.0f;
}

} // namespace

// The tally is used without a null test later on, so the caller must pass one that outlives this
// controller.
TreasureController::TreasureController(KRMessageManager* messages, uint32_t context,
                                       const EntityHandle& owner, const FrameClock* clock,
                                       RandomSource* random, TreasureTally* tally,
                                       const UnicodeStringToken& particleSystem)
    : KRController(messages, context), m_owner(owner), m_clock(clock), m_random(random),
      m_tally(tally), m_particleSystem(particleSystem) {
    if (messages != nullptr) {
        // These are subscribed without a target, so one message resets every listening spot and
        // the shared count stays in step with them.
        for (const int32_t type :
             {MsgType::SettingActivated, MsgType::StartChallengeTask, MsgType::RestartChallengeTask,
              MsgType::EndChallengeTask, MsgType::QuitChallengeTask}) {
            messages->Subscribe(type, Listener());
        }
    }
}

bool TreasureController::IsAvailable(const Entity& owner) const {
    return owner_reads::Bool(owner, TreasureKeyAvailable(), false);
}

// Without a random source this gives the lower bound, which makes a lifetime 100 seconds and the
// pause between sparkles 15.
float TreasureController::Draw(float a, float b) {
    return m_random != nullptr ? m_random->RandomFloat(a, b) : a;
}

// All five message types clear the spot; they differ only in what they do to the challenge flag.
void TreasureController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    const bool starts =
        type == MsgType::StartChallengeTask || type == MsgType::RestartChallengeTask;
    const bool ends = type == MsgType::EndChallengeTask || type == MsgType::QuitChallengeTask;
    if (!starts && !ends && type != MsgType::SettingActivated) {
        return;
    }
    // Count, owner's bool and m_lastSeen have to be cleared together. With m_lastSeen left true,
    // the next Update would see the spot vanish and take one off a count that is already 0.
    m_tally->available = 0;
    if (Entity* owner = m_owner.Get()) {
        KRPropertyMap::SetBool(*owner, TreasureKeyAvailable(), false);
    }
    m_lastSeen = false;
    m_life = 0.0f;
    m_wait = 0.0f;
    m_sparkle = 0.0f;
    // SettingActivated matches neither branch and leaves the challenge flag as it was.
    if (starts) {
        m_tally->challenge = true;
    } else if (ends) {
        m_tally->challenge = false;
    }
}

void TreasureController::Update() {
    Entity* owner = m_owner.Get();
    if (owner == nullptr) {
        return;
    }
    const float dt = ClockStep(m_clock);
    bool available = IsAvailable(*owner);
    // A difference means the bool changed since the last Update, either set by others or cleared
    // below when the lifetime ran out. Only here is such a change counted.
    if (available != m_lastSeen) {
        if (available) {
            ++m_tally->available;
            // A life of 0 means no time limit, as during a challenge. Otherwise a draw of -5 gives
            // 115 seconds.
            m_life = m_tally->challenge ? 0.0f : Draw(-20.0f, 20.0f) + 120.0f;
            m_sparkle = Draw(0.1f, 5.0f);
        } else {
            m_wait = kWaitSeconds;
            --m_tally->available;
            m_sparkle = 0.0f;
        }
        m_lastSeen = available;
    }
    // The limit holds back only spots that appear by themselves; one switched on from outside is
    // counted above even if it is the fourth.
    if (!available && !m_tally->challenge && m_tally->available < kMaxSelfAppeared) {
        // The first Update after a reset finds no wait and draws at once. A draw of 50 or more
        // costs another 60 seconds; a lower one lets the spot appear, as does a missing random
        // source, which counts as 0.
        if (m_wait > 0.0f) {
            m_wait -= dt;
        } else if ((m_random != nullptr ? m_random->RandomInt(0, 100) : 0) >= 50) {
            m_wait = kWaitSeconds;
        } else {
            KRPropertyMap::SetBool(*owner, TreasureKeyAvailable(), true);
            available = true;
            // Setting m_lastSeen here keeps the next Update from counting the same appearance
            // again.
            m_lastSeen = true;
            m_life = Draw(-20.0f, 20.0f) + 120.0f;
            m_sparkle = Draw(0.1f, 5.0f);
            ++m_tally->available;
        }
    }
    if (!available) {
        return;
    }
    if (m_life > 0.0f) {
        // Tested only while above 0, so an unlimited life of 0 doesn't expire.
        m_life -= dt;
        if (m_life <= 0.0f) {
            // m_lastSeen stays true on purpose of the count: the next Update sees the drop, takes
            // one off the tally and starts the 60 second wait. Zeroing the sparkle time skips the
            // block below in this same call.
            KRPropertyMap::SetBool(*owner, TreasureKeyAvailable(), false);
            m_sparkle = 0.0f;
        }
    }
    if (m_sparkle > 0.0f) {
        m_sparkle -= dt;
        if (m_sparkle <= 0.0f) {
            Sparkle(*owner);
            // The next sparkle follows after 15 to 25 seconds; the first one after an appearance
            // comes within 5.
            m_sparkle = Draw(-5.0f, 5.0f) + 20.0f;
        }
    }
}

void TreasureController::Sparkle(Entity& owner) {
    KRMessageManager* messages = Messages();
    if (messages == nullptr) {
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    owner.GetPosition(x, y, z);
    // Only the owner's position goes into the transform; its rotation isn't read.
    Matrix44 at;
    at.Translation(x, y, z);
    ParticleTriggerAtTransformEventMessage sparkle(m_particleSystem, at, false);
    messages->Send(&sparkle);
}

DelayedEffectController::DelayedEffectController(KRMessageManager* messages, uint32_t context,
                                                 const EntityHandle& owner, const FrameClock* clock,
                                                 int32_t delayMilliseconds,
                                                 IPropertyMapOperator* operators,
                                                 bool initiallyActive, int32_t resetMessageType)
    : KRController(messages, context), m_owner(owner), m_resetType(resetMessageType),
      m_clock(clock), m_delay(delayMilliseconds), m_operators(operators) {
    const Entity* entity = m_owner.Get();
    if (messages != nullptr && entity != nullptr) {
        const auto target = static_cast<int32_t>(entity->GetGUID());
        // With a reset type given, that message is subscribed in place of the owner's
        // EntityBeingHeld; the parent's is still added in Update.
        messages->SubscribeTarget(target, m_resetType != 0 ? m_resetType : MsgType::EntityBeingHeld,
                                  Listener());
    }
    if (initiallyActive) {
        Arm();
    }
}

void DelayedEffectController::Arm() {
    // Arming again moves the deadline on. The sum may wrap: 4294967000 + 1000 gives 704, which the
    // signed test in Update allows for.
    m_deadline = ClockTotal(m_clock) + static_cast<uint32_t>(m_delay);
    m_armed = true;
}

void DelayedEffectController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::EntityBeingHeld) {
        const auto* held = dynamic_cast<const BoolMessage*>(message);
        // True means picked up and stops the wait. False, or a message of this type without a
        // bool, starts the full delay afresh.
        if (held != nullptr && held->GetValue()) {
            m_armed = false;
        } else {
            Arm();
        }
    } else if (m_resetType != 0 && message->GetTypeId() == m_resetType) {
        Arm();
    }
}

void DelayedEffectController::Update() {
    Entity* owner = m_owner.Get();
    if (owner == nullptr) {
        return;
    }
    // The parent is read once, at the first Update that finds the owner, so a later change of
    // parent isn't followed. An id of 0 means there is none to listen to.
    if (m_parentUnread) {
        m_parentUnread = false;
        const int32_t parent = owner_reads::Int(*owner, kWorldKeyParentGUID, 0);
        m_parentId = static_cast<uint32_t>(parent);
        if (m_parentId != 0 && Messages() != nullptr) {
            Messages()->SubscribeTarget(parent, MsgType::EntityBeingHeld, Listener());
        }
    }
    // A signed difference survives the wrap of the 32-bit running time.
    if (m_armed && static_cast<int32_t>(ClockTotal(m_clock) - m_deadline) > 0) {
        // Disarmed before the operators run, so that if they cause a new Arm it stays in force.
        // With a deadline of 6000 this happens at 6001 or later.
        m_armed = false;
        if (m_operators != nullptr) {
            m_operators->Apply(*owner);
        }
    }
}

KRController* TreasureControllerFactory::Create(KRMessageManager* messages,
                                                const EntityHandle& owner,
                                                IKRPropertyContainer& description) {
    // The shared tally lives in the registry, so without one no spot can be made.
    if (m_services.registry == nullptr) {
        return nullptr;
    }
    return new (std::nothrow)
        TreasureController(messages, m_services.context, owner, m_services.clock, m_services.random,
                           &m_services.registry->Treasures(),
                           owner_reads::WideName(description, TreasureKeyParticleSystem()));
}

KRController* DelayedEffectControllerFactory::Create(KRMessageManager* messages,
                                                     const EntityHandle& owner,
                                                     IKRPropertyContainer& description) {
    const int32_t delay = owner_reads::Int(description, DelayKeyDelay(),
                                           DelayedEffectController::kDefaultDelayMilliseconds);
    const int32_t resetType = owner_reads::Int(description, DelayKeyResetMessageType(), 0);
    const KRPropertyValueRef* held = description.Get(kWorldKeyPropertyMapOperators);
    const auto* operators =
        PayloadAs<OperatorObjectValue>(held != nullptr ? held->GetValue() : nullptr);
    // The owner's own "InitiallyActive" wins over the description's.
    const bool* active = nullptr;
    if (const Entity* entity = owner.Get()) {
        active = owner_reads::FindBool(*entity, kWorldKeyInitiallyActive);
    }
    // FindBool gives null only for a missing value, so an owner's false still beats a
    // description's true. With neither present the controller starts unarmed and waits for a
    // message.
    if (active == nullptr) {
        active = owner_reads::FindBool(description, kWorldKeyInitiallyActive);
    }
    return new (std::nothrow) DelayedEffectController(
        messages, m_services.context, owner, m_services.clock, delay,
        operators != nullptr ? operators->Get() : nullptr, active != nullptr && *active, resetType);
}
