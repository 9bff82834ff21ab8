/*
 * Moves an animal's energy toward its baseline each frame and passes the result to the behaviour
 * graph. Create checks the table before it builds the controller; the constructor loads the rates
 * and subscribes. From then on Update runs Step and then Publish, while HandleMessage changes the
 * energy, the baseline, the rates or the locks. Energy and baseline live in the table, whereas the
 * rates are copies held here. Baseline overrides and need locks share m_savedBaseline, where a
 * negative value means that nothing is saved.
 */
#include "ai/trust/EnergyController.h"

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

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

using namespace rule_description;

namespace {

const StringToken kEnergyKeyEnergy("Energy");
const StringToken kEnergyKeyBaseline("EnergyBaseline");
const StringToken kEnergyKeyUp("energyDeltaPerSecUp");
const StringToken kEnergyKeyDown("energyDeltaPerSecDown");
const StringToken kEnergyKeyHunger("HungerNeed");
const StringToken kEnergyKeyPlay("PlayNeed");
const StringToken kEnergyKeyTopNeed("TopNeed");
const StringToken kEnergyKeyValueUp("VarValueUp");
const StringToken kEnergyKeyValueDown("VarValueDown");
const StringToken kEnergyKeyUseTopNeed("UseTopNeed");
const StringToken kEnergyKeyNeedToTest("NeedToTest");
const StringToken kEnergyGraphLevel("EnergyLevel");
const StringToken kEnergyEventUp("EnergyUp");
const StringToken kEnergyEventDown("EnergyDown");

// Each of these is checked by reading it as a float. "TopNeed" is left out because it is an
// integer, so Create looks it up on its own.
const StringToken* const kEnergyRequired[] = {&kEnergyKeyEnergy, &kEnergyKeyBaseline,
                                              &kEnergyKeyUp,     &kEnergyKeyDown,
                                              &kEnergyKeyHunger, &kEnergyKeyPlay};

} // namespace

std::unique_ptr<EnergyController>
EnergyController::Create(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
                         IKRPropertyContainer* table, IBehaviorComponent* behavior,
                         const FrameClock* clock) {
    Entity* entity = animal.Get();
    const char* name = entity != nullptr ? entity->GetName().CStr() : "";
    if (table == nullptr) {
        ReportPropertyError("An animal [%s] has no variable table; it has no energy", name);
        return nullptr;
    }
    if (!drift_values::HasVariables(*table, kEnergyRequired,
                                    static_cast<int>(std::size(kEnergyRequired)), name, "energy")) {
        return nullptr;
    }
    if (table->GetValueOrDefault<int32_t>(kEnergyKeyTopNeed, nullptr) == nullptr) {
        ReportPropertyError("An animal [%s] is missing the variable \"%s\"; it has no energy", name,
                            kEnergyKeyTopNeed.CStr());
        return nullptr;
    }
    return std::unique_ptr<EnergyController>(
        new (std::nothrow) EnergyController(messages, owner, animal, *table, behavior, clock));
}

EnergyController::EnergyController(KRMessageManager* messages, uint32_t owner,
                                   const EntityHandle& animal, IKRPropertyContainer& table,
                                   IBehaviorComponent* behavior, const FrameClock* clock)
    : KRController(messages, owner), m_behavior(behavior), m_table(&table), m_clock(clock) {
    if (const Entity* entity = animal.Get()) {
        m_guid = static_cast<int32_t>(entity->GetGUID());
    }
    // The rates are loaded before the early return, so a controller without a message manager
    // still drifts.
    ResetRates();
    if (messages == nullptr) {
        return;
    }
    // A type added here also needs a branch in HandleMessage, which ignores types it does not
    // know. These messages are subscribed for the animal's GUID, the two below without a target.
    for (const int32_t type :
         {MsgType::AdjustEntityEnergy, MsgType::SetEntityEnergy, MsgType::SetEntityEnergyDelta,
          MsgType::ResetEntityEnergyDelta, MsgType::SetEntityEnergyToBaseline,
          MsgType::SetEntityEnergyBaselineOverride, MsgType::ResetEntityEnergyBaselineOverride,
          MsgType::LockEntityEnergy, MsgType::UnlockEntityEnergy,
          MsgType::LockEnergyBaselineToNeed}) {
        messages->SubscribeTarget(m_guid, type, Listener());
    }
    messages->Subscribe(MsgType::SettingActivated, Listener());
    messages->Subscribe(MsgType::AdjustEntityEnergyCheat, Listener());
}

EnergyController::~EnergyController() = default;

float EnergyController::Variable(const StringToken& key, float fallback) const {
    return VariableFloat(m_table.Get(), key, fallback);
}

float EnergyController::GetEnergy() const {
    return Variable(kEnergyKeyEnergy, 0.0f);
}

float EnergyController::GetBaseline() const {
    return Variable(kEnergyKeyBaseline, 0.0f);
}

// A value that is no number leaves the stored one, as trust's does.
void EnergyController::WriteEnergy(float value) {
    if (!std::isnan(value)) {
        KRPropertyMap::SetFloat(*m_table, kEnergyKeyEnergy, value);
    }
}

void EnergyController::WriteBaseline(float value) {
    if (!std::isnan(value)) {
        KRPropertyMap::SetFloat(*m_table, kEnergyKeyBaseline, value);
    }
}

// Copies both rates from the table, dropping those set by "SetEntityEnergyDelta"; a later change
// in the table has no effect until this runs again. Signs are kept as found, which is why Step
// guards against a rate that leads away from the baseline.
void EnergyController::ResetRates() {
    m_upRate = Variable(kEnergyKeyUp, 0.0f);
    m_downRate = Variable(kEnergyKeyDown, 0.0f);
}

int32_t EnergyController::LevelOf(float energy) {
    // 0.5 itself is still level 0; 0.6 and 1.0 are level 1.
    return energy > 0.5f && energy <= 1.0f ? 1 : 0;
}

void EnergyController::Step(float dt) {
    // The lock also stops the baseline from following a need, since this returns before the copy
    // below.
    if (m_locked) {
        return;
    }
    if (m_needLock == kLockHunger) {
        WriteBaseline(Variable(kEnergyKeyHunger, GetBaseline()));
    } else if (m_needLock == kLockPlay) {
        WriteBaseline(Variable(kEnergyKeyPlay, GetBaseline()));
    }
    const float energy = GetEnergy();
    const float baseline = GetBaseline();
    if (baseline < energy) {
        // Energy 0.8, baseline 0.5, rate -0.1 and dt 0.5 give 0.75. From 0.52 the same step would
        // reach 0.47, past the baseline, so 0.5 is written instead.
        float next = energy + dt * m_downRate;
        // With rate 0.1 and dt 0.5, energy 0.98 would reach 1.03 and is held at 1.0; energy
        // already above 1 is held where it is.
        if (m_downRate > 0.0f) {
            // A rate that carries energy away from the baseline stops at full energy.
            next = std::min(next, std::max(energy, 1.0f));
        }
        WriteEnergy(baseline > next ? baseline : next);
    } else if (baseline > energy) {
        float next = energy + dt * m_upRate;
        // The mirror case: a negative up rate stops at 0, or at the present energy if that is
        // already below 0.
        if (m_upRate < 0.0f) {
            next = std::max(next, std::min(energy, 0.0f));
        }
        WriteEnergy(baseline < next ? baseline : next);
    }
}

void EnergyController::Publish() {
    const float energy = GetEnergy();
    int32_t old = m_published;
    if (m_behavior != nullptr) {
        m_behavior->SetFloat(kEnergyKeyEnergy, energy);
        int32_t answered = 0;
        // The graph's own level, when it gives one, outranks m_published, so the comparison is
        // with what the graph holds now.
        if (m_behavior->GetInt(kEnergyGraphLevel, answered)) {
            old = answered;
        }
    }
    const int32_t level = LevelOf(energy);
    m_published = level;
    if (level != old && m_behavior != nullptr) {
        m_behavior->SetInt(kEnergyGraphLevel, level);
        m_behavior->SendEvent(level > old ? kEnergyEventUp : kEnergyEventDown);
    }
}

void EnergyController::Update() {
    Step(m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f);
    Publish();
}

void EnergyController::OnValueMessage(KRMessage& message) {
    const KRPropertyMap* payload = drift_values::PayloadOf(message);
    if (payload == nullptr) {
        return;
    }
    const int32_t type = message.GetTypeId();
    bool found = false;
    if (type == MsgType::AdjustEntityEnergy) {
        // Checked before the amount is read, so a locked animal ignores the message without a
        // report.
        if (m_locked) {
            return;
        }
        const float amount = drift_values::ReadValue(*payload, *m_table, 0.0f, found);
        if (!found) {
            ReportPropertyError("\"AdjustEntityEnergy\" for an animal (GUID %d) carries no "
                                "amount; its energy stays as it is",
                                m_guid);
        }
        WriteEnergy(std::clamp(GetEnergy() + amount, 0.0f, 1.0f));
    } else if (type == MsgType::SetEntityEnergy) {
        if (!m_locked) {
            WriteEnergy(std::clamp(drift_values::ReadValue(*payload, *m_table, GetEnergy(), found),
                                   0.0f, 1.0f));
        }
    } else if (type == MsgType::SetEntityEnergyDelta) {
        bool named = false;
        const float up =
            drift_values::ReadNamedRate(*payload, kEnergyKeyValueUp, *m_table, m_upRate, named);
        // The second read below overwrites named, so this rate must be stored first. A direction
        // that the payload does not name keeps its rate.
        if (named) {
            m_upRate = up;
        }
        const float down =
            drift_values::ReadNamedRate(*payload, kEnergyKeyValueDown, *m_table, m_downRate, named);
        if (named) {
            m_downRate = down;
        }
    } else if (type == MsgType::SetEntityEnergyBaselineOverride) {
        const float current = GetBaseline();
        const float next = drift_values::ReadValue(*payload, *m_table, current, found);
        // Only the first override saves: from a baseline of 0.5, overrides to 0.8 and then 0.2
        // leave 0.5 saved for the reset.
        if (m_savedBaseline < 0.0f) {
            m_savedBaseline = current;
        }
        WriteBaseline(std::clamp(next, 0.0f, 1.0f));
    } else if (type == MsgType::LockEnergyBaselineToNeed) {
        OnLockToNeed(message);
    }
}

void EnergyController::OnLockToNeed(KRMessage& message) {
    const KRPropertyMap* payload = drift_values::PayloadOf(message);
    // The payload is used without a null check because OnValueMessage, the caller, has already
    // returned for a message that has none. A new caller would have to check first.
    if (ReadBool(*payload, kEnergyKeyUseTopNeed, false)) {
        // "TopNeed" is read once, when the message arrives; a later change of the top need does
        // not move the lock.
        m_needLock = ReadInt(*m_table, kEnergyKeyTopNeed, 0);
    } else {
        m_needLock = ReadInt(*payload, kEnergyKeyNeedToTest, 0);
    }
    // Zero releases the lock and restores the saved baseline. Going from hunger straight to play
    // keeps the baseline saved before hunger, because the slot is already filled.
    if (m_needLock != 0) {
        if (m_savedBaseline < 0.0f) {
            m_savedBaseline = GetBaseline();
        }
    } else if (m_savedBaseline >= 0.0f) {
        WriteBaseline(m_savedBaseline);
        m_savedBaseline = -1.0f;
    }
}

void EnergyController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::AdjustEntityEnergy || type == MsgType::SetEntityEnergy ||
        type == MsgType::SetEntityEnergyDelta || type == MsgType::SetEntityEnergyBaselineOverride ||
        type == MsgType::LockEnergyBaselineToNeed) {
        OnValueMessage(*message);
    } else if (type == MsgType::ResetEntityEnergyDelta) {
        ResetRates();
    } else if (type == MsgType::SetEntityEnergyToBaseline) {
        WriteEnergy(GetBaseline());
    } else if (type == MsgType::ResetEntityEnergyBaselineOverride) {
        if (m_savedBaseline >= 0.0f) {
            WriteBaseline(m_savedBaseline);
            m_savedBaseline = -1.0f;
        }
    } else if (type == MsgType::LockEntityEnergy) {
        // Holds back drift and the adjust and set messages; changes of rate or baseline, the jump
        // to the baseline and the cheat still act.
        m_locked = true;
    } else if (type == MsgType::UnlockEntityEnergy) {
        m_locked = false;
    } else if (type == MsgType::SettingActivated) {
        WriteBaseline(0.5f);
    } else if (type == MsgType::AdjustEntityEnergyCheat) {
        if (const auto* cheat = dynamic_cast<const FloatMessage*>(message)) {
            WriteEnergy(std::clamp(GetEnergy() + cheat->GetValue(), 0.0f, 1.0f));
        }
    }
}
