/*
 * Moves an animal's trust toward a baseline derived from its personality and heart count, and
 * reports the outcome to the behaviour graph and by message. Update runs Step, Publish and, when
 * the timer runs out, RecomputeBaseline, whose result is first used by the next Step.
 * HandleMessage hands messages that need a payload to OnValueMessage and acts on the others
 * itself. SetTrust clamps and announces full trust, while WriteTrust only stores. Trust and
 * baseline live in the table; the rates, lock, saved baseline and timer belong to the controller.
 */
#include "ai/trust/TrustController.h"

#include "ai/trust/DriftValueRule.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/controllers/ControllerBuildingBlocks.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

using namespace rule_description;

namespace {

const StringToken kTrustKeyTrust("Trust");
const StringToken kTrustKeyBaseline("TrustBaseline");
const StringToken kTrustKeyUp("trustDeltaPerSecUp");
const StringToken kTrustKeyDown("trustDeltaPerSecDown");
const StringToken kTrustKeyLow("trustBaselineLow");
const StringToken kTrustKeyMedium("trustBaselineMedium");
const StringToken kTrustKeyHigh("trustBaselineHigh");
const StringToken kTrustKeyScared("scaredHeartsThreshold");
const StringToken kTrustKeyHappy("happyHeartsThreshold");
const StringToken kTrustKeyNeutralBaseline("trustBaselineNeutral");
const StringToken kTrustKeyHappyBaseline("trustBaselineHappy");
const StringToken kTrustKeyStartNeutral("startTrustNeutral");
const StringToken kTrustKeyStartHappy("startTrustHappy");
const StringToken kTrustKeyPersonality("PersonalityTrust");
const StringToken kTrustKeyHearts("HeartsTotal");
const StringToken kTrustKeyValueUp("VarValueUp");
const StringToken kTrustKeyValueDown("VarValueDown");
const StringToken kTrustGraphLevel("TrustLevel");
const StringToken kTrustEventUp("TrustUp");
const StringToken kTrustEventDown("TrustDown");
const StringToken kTrustEmote("Animal_Emote");
// Indexed by LevelOf's result, so the order and the count of three must match its levels 0 to 2.
const StringToken kTrustEmotes[] = {StringToken("Fearful"), StringToken("Curious"),
                                    StringToken("Playful")};

// Only these are required; the thresholds, heart baselines and start values have fallbacks where
// they are read.
const StringToken* const kTrustRequired[] = {&kTrustKeyTrust, &kTrustKeyBaseline, &kTrustKeyUp,
                                             &kTrustKeyDown};

} // namespace

std::unique_ptr<TrustController> TrustController::Create(KRMessageManager* messages, uint32_t owner,
                                                         const EntityHandle& animal,
                                                         IKRPropertyContainer* table,
                                                         IBehaviorComponent* behavior,
                                                         const FrameClock* clock) {
    Entity* entity = animal.Get();
    const char* name = entity != nullptr ? entity->GetName().CStr() : "";
    if (table == nullptr) {
        ReportPropertyError("An animal [%s] has no variable table; it has no trust", name);
        return nullptr;
    }
    if (!drift_values::HasVariables(*table, kTrustRequired,
                                    static_cast<int>(std::size(kTrustRequired)), name, "trust")) {
        return nullptr;
    }
    return std::unique_ptr<TrustController>(
        new (std::nothrow) TrustController(messages, owner, animal, *table, behavior, clock));
}

TrustController::TrustController(KRMessageManager* messages, uint32_t owner,
                                 const EntityHandle& animal, IKRPropertyContainer& table,
                                 IBehaviorComponent* behavior, const FrameClock* clock)
    : KRController(messages, owner), m_animal(animal), m_behavior(behavior), m_table(&table),
      m_clock(clock) {
    if (const Entity* entity = animal.Get()) {
        m_guid = static_cast<int32_t>(entity->GetGUID());
    }
    ResetRates();
    if (messages == nullptr) {
        return;
    }
    for (const int32_t type :
         {MsgType::AdjustEntityTrust, MsgType::SetEntityTrust, MsgType::SetEntityTrustDelta,
          MsgType::ResetEntityTrustDelta, MsgType::SetEntityTrustToBaseline,
          MsgType::SetEntityTrustBaselineOverride, MsgType::ResetEntityTrustBaselineOverride,
          MsgType::LockEntityTrust, MsgType::UnlockEntityTrust}) {
        messages->SubscribeTarget(m_guid, type, Listener());
    }
    messages->Subscribe(MsgType::SettingActivated, Listener());
    messages->Subscribe(MsgType::AdjustEntityTrustCheat, Listener());
}

TrustController::~TrustController() = default;

float TrustController::Variable(const StringToken& key, float fallback) const {
    return VariableFloat(m_table.Get(), key, fallback);
}

float TrustController::GetTrust() const {
    return Variable(kTrustKeyTrust, 0.0f);
}

float TrustController::GetBaseline() const {
    return Variable(kTrustKeyBaseline, 0.0f);
}

// A value that is no number (from a message, a variable or a rate) leaves the stored one: no
// clamp or drift brings trust back from NaN.
void TrustController::WriteTrust(float value) {
    if (!std::isnan(value)) {
        KRPropertyMap::SetFloat(*m_table, kTrustKeyTrust, value);
    }
}

void TrustController::WriteBaseline(float value) {
    if (!std::isnan(value)) {
        KRPropertyMap::SetFloat(*m_table, kTrustKeyBaseline, value);
    }
}

void TrustController::ResetRates() {
    // Forces the signs, so that an up rate cannot lower trust and a down rate cannot raise it: a
    // down rate of 0.1 in the table becomes 0, and trust then no longer falls by drift. Step
    // relies on this, as it has no guard against a rate of the wrong sign.
    m_upRate = std::max(Variable(kTrustKeyUp, 0.0f), 0.0f);
    m_downRate = std::min(Variable(kTrustKeyDown, 0.0f), 0.0f);
}

int32_t TrustController::LevelOf(float trust) {
    // Both bounds belong to the lower level: 0.3 gives 0, 0.7 gives 1 and 0.71 gives 2.
    if (trust <= kCuriousAbove) {
        return 0;
    }
    return trust <= kPlayfulAbove ? 1 : 2;
}

void TrustController::SetTrust(float value) {
    // Returns before the clamp, so NaN changes neither the table nor m_atMax.
    if (std::isnan(value)) {
        return;
    }
    const float v = std::clamp(value, 0.0f, 1.0f);
    WriteTrust(v);
    const bool atMax = v >= 1.0f;
    // Only a change of m_atMax is announced: going from 0.9 to 1.0 and setting 1.0 again sends one
    // notice, and a set to 0.95 after that sends one with false.
    if (atMax == m_atMax) {
        return;
    }
    m_atMax = atMax;
    if (Messages() != nullptr) {
        BoolMessage notice(MsgType::AtMaxTrust, atMax);
        Messages()->Send(&notice);
    }
}

void TrustController::Step(float dt) {
    if (m_locked) {
        return;
    }
    const float trust = GetTrust();
    const float baseline = GetBaseline();
    if (baseline == trust) {
        return;
    }
    const float next = trust + dt * (baseline < trust ? m_downRate : m_upRate);
    // A step that passes the baseline lands on it: trust 0.52, baseline 0.5, down rate -0.1 and dt
    // 0.5 give 0.47, so 0.5 is set. Without this, trust would swing around the baseline.
    if ((baseline < trust && baseline > next) || (baseline > trust && baseline < next)) {
        SetTrust(baseline);
    } else if (next > 1.0f || next < 0.0f) {
        // A baseline from data beyond full trust: drift stops at the end, as a set would.
        SetTrust(next);
    } else {
        WriteTrust(next);
    }
}

void TrustController::Publish() {
    const float trust = GetTrust();
    int32_t old = m_published;
    if (m_behavior != nullptr) {
        m_behavior->SetFloat(kTrustKeyTrust, trust);
        int32_t answered = 0;
        if (m_behavior->GetInt(kTrustGraphLevel, answered)) {
            // An answer outside 0 to 2 is brought to the nearest level, so the comparison below is
            // between levels that LevelOf can give.
            old = std::clamp(answered, 0, 2);
        }
    }
    const int32_t level = LevelOf(trust);
    m_published = level;
    if (level == old) {
        return;
    }
    // A jump over a level sends one emote and one event: from level 0, trust 0.75 gives level 2,
    // "Playful" and a single "TrustUp". The emote does not depend on a behaviour component.
    if (Messages() != nullptr) {
        SetSoundPropertyMessage emote(kTrustEmote, 0.0f);
        emote.SetValueToken(kTrustEmotes[level]);
        Messages()->SendToTarget(m_guid, &emote);
    }
    if (m_behavior != nullptr) {
        m_behavior->SetInt(kTrustGraphLevel, level);
        m_behavior->SendEvent(level > old ? kTrustEventUp : kTrustEventDown);
    }
}

void TrustController::Update() {
    const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    Step(dt);
    Publish();
    m_timer -= dt;
    if (m_timer <= 0.0f) {
        if (!m_locked) {
            RecomputeBaseline(false);
        }
        // Starts a full period and drops the overshoot: with dt 0.03 a timer at 0.01 falls to
        // -0.02 and returns to 10. The timer runs under the lock too, so a recompute skipped there
        // waits for the next period.
        m_timer = kRecomputeSeconds;
    }
}

float TrustController::PersonalityBaseline() const {
    const Entity* entity = m_animal.Get();
    // Personality is read from the entity, not from the table; without an entity it is 0, which
    // picks the low baseline.
    const int32_t personality = entity != nullptr ? ReadInt(*entity, kTrustKeyPersonality, 0) : 0;
    const float current = GetBaseline();
    // A missing variable or a personality outside 0 to 2 keeps the present baseline; Create does
    // not check for these three keys.
    switch (personality) {
    case 0:
        return Variable(kTrustKeyLow, current);
    case 1:
        return Variable(kTrustKeyMedium, current);
    case 2:
        return Variable(kTrustKeyHigh, current);
    default:
        return current;
    }
}

void TrustController::RecomputeBaseline(bool setTrust) {
    const float base = PersonalityBaseline();
    const Entity* entity = m_animal.Get();
    const uint32_t hearts = entity != nullptr ? ReadUnsigned(*entity, kTrustKeyHearts, 0) : 0;
    const auto count = static_cast<float>(hearts);
    float baseline = base;
    float start = base;
    // With the fallback values and a base of 0.4, 9 hearts leave 0.4 for both results; 20 hearts
    // give a baseline of max(0.5, 0.4) = 0.5 and a start of 0; 30 hearts already fall in the last
    // case, with 0.9 and 1. The max keeps hearts from pulling the baseline below the
    // personality's.
    if (count < Variable(kTrustKeyScared, 10.0f)) {
        baseline = base;
        start = base;
    } else if (count < Variable(kTrustKeyHappy, 30.0f)) {
        baseline = std::max(Variable(kTrustKeyNeutralBaseline, 0.5f), base);
        start = Variable(kTrustKeyStartNeutral, 0.0f);
    } else {
        baseline = std::max(Variable(kTrustKeyHappyBaseline, 0.9f), base);
        start = Variable(kTrustKeyStartHappy, 1.0f);
    }
    // A baseline past 1 would carry drift past full trust, snap back and climb again for ever.
    WriteBaseline(std::clamp(baseline, 0.0f, 1.0f));
    // The timed recompute passes false and leaves trust to drift; a setting's activation passes
    // true and puts trust at the start value at once, locked or not.
    if (setTrust) {
        SetTrust(start);
    }
}

void TrustController::OnValueMessage(KRMessage& message) {
    const KRPropertyMap* payload = drift_values::PayloadOf(message);
    if (payload == nullptr) {
        return;
    }
    const int32_t type = message.GetTypeId();
    bool found = false;
    if (type == MsgType::AdjustEntityTrust) {
        if (m_locked) {
            return;
        }
        const float amount = drift_values::ReadValue(*payload, *m_table, 0.0f, found);
        if (!found) {
            Entity* entity = m_animal.Get();
            ReportPropertyError("\"AdjustEntityTrust\" for an animal [%s] carries no amount; its "
                                "trust stays as it is",
                                entity != nullptr ? entity->GetName().CStr() : "");
        }
        SetTrust(GetTrust() + amount);
    } else if (type == MsgType::SetEntityTrust) {
        if (!m_locked) {
            SetTrust(drift_values::ReadValue(*payload, *m_table, GetTrust(), found));
        }
    } else if (type == MsgType::SetEntityTrustDelta) {
        bool named = false;
        const float up =
            drift_values::ReadNamedRate(*payload, kTrustKeyValueUp, *m_table, m_upRate, named);
        if (named) {
            // The same sign rule as in ResetRates, since the payload can name a variable of either
            // sign: 0.2 under "VarValueDown" gives a down rate of 0.
            m_upRate = std::max(up, 0.0f);
        }
        const float down =
            drift_values::ReadNamedRate(*payload, kTrustKeyValueDown, *m_table, m_downRate, named);
        if (named) {
            m_downRate = std::min(down, 0.0f);
        }
    } else if (type == MsgType::SetEntityTrustBaselineOverride) {
        const float current = GetBaseline();
        const float next = drift_values::ReadValue(*payload, *m_table, current, found);
        // A second override finds the slot filled and leaves it, so the reset returns to the
        // baseline from before the first.
        if (m_savedBaseline < 0.0f) {
            m_savedBaseline = current;
        }
        WriteBaseline(std::clamp(next, 0.0f, 1.0f));
    }
}

void TrustController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::AdjustEntityTrust || type == MsgType::SetEntityTrust ||
        type == MsgType::SetEntityTrustDelta || type == MsgType::SetEntityTrustBaselineOverride) {
        OnValueMessage(*message);
    } else if (type == MsgType::ResetEntityTrustDelta) {
        ResetRates();
    } else if (type == MsgType::SetEntityTrustToBaseline) {
        SetTrust(GetBaseline());
    } else if (type == MsgType::ResetEntityTrustBaselineOverride) {
        if (m_savedBaseline >= 0.0f) {
            WriteBaseline(m_savedBaseline);
            // Emptying the slot lets the next override save afresh and makes a second reset in a
            // row do nothing.
            m_savedBaseline = -1.0f;
        }
    } else if (type == MsgType::LockEntityTrust) {
        // Stops drift, the timed recompute and the adjust and set messages; the jump to the
        // baseline, a setting's activation and the cheat still change trust.
        m_locked = true;
    } else if (type == MsgType::UnlockEntityTrust) {
        m_locked = false;
    } else if (type == MsgType::SettingActivated) {
        RecomputeBaseline(true);
    } else if (type == MsgType::AdjustEntityTrustCheat) {
        // A message of another class under this type id is ignored, as the dynamic_cast then gives
        // null.
        if (const auto* cheat = dynamic_cast<const FloatMessage*>(message)) {
            SetTrust(GetTrust() + cheat->GetValue());
        }
    }
}
