/*
 * Polls four touch slots and turns them into start, stop, region, body part, petting and
 * first-time signals. Each Update picks one zone, bridges short gaps, then compares the result
 * with the previous zone to tell a new touch, a slide to another zone and a release apart. Events
 * go to the behaviour component and messages to the message manager, while the scanner is fed on
 * the way. The timers add up the clock's frame time, and m_bodyPartSent pairs each body part stop
 * with an earlier start. The factory checks the animal's properties before it builds a controller.
 */
#include "ai/touch/TouchReactionController.h"

#include "ai/touch/TouchReactionInfo.h"
#include "core/math/Vector3.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/BodyPartTranslationTable.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"

#include <new>
#include <string>
#include <utility>

namespace {

constexpr int32_t kTouchSlotCount = 4;
// The touch type of the scanning tool.
constexpr int32_t kScanTouchType = 2;
// A zone must be held longer than this before its body part is named, so a hand sliding quickly
// across zones does not start each one.
constexpr float kBodyPartDelay = 0.1f;
constexpr float kRegionEventInterval = 0.5f;
constexpr float kGracePeriod = 1.0f;
constexpr float kLongStopDelay = 0.3f;
constexpr float kFirstTimeDelay = 2.0f;
constexpr float kDefaultPettingCycleTime = 1.0f;

struct TouchSlotKeys {
    StringToken zone[kTouchSlotCount] = {"TouchZone0", "TouchZone1", "TouchZone2", "TouchZone3"};
    StringToken type[kTouchSlotCount] = {"TouchType0", "TouchType1", "TouchType2", "TouchType3"};
    StringToken position[kTouchSlotCount] = {"TouchPosition0", "TouchPosition1", "TouchPosition2",
                                             "TouchPosition3"};
};

// Built on first use and shared by Update and the factory, so the keys that are checked are the
// same ones that are read.
const TouchSlotKeys& SlotKeys() {
    static const TouchSlotKeys keys;
    return keys;
}

const StringToken kTouchEventStart("TouchStart");
const StringToken kTouchEventStop("TouchStop");
const StringToken kTouchEventStopLong("TouchStopLong");
const StringToken kTouchKeyPettingCycleTime("pettingCycleTime");
const StringToken kTouchKeyStringTokenValue("StringTokenValue");

// A missing entry reads as 0, which for a zone means no touch.
int32_t SlotInt(const IKRPropertyContainer& map, const StringToken& key) {
    const int32_t* value = map.GetValueOrDefault<int32_t>(key, nullptr);
    return value != nullptr ? *value : 0;
}

Vector3 SlotPosition(const IKRPropertyContainer& map, const StringToken& key) {
    static const Vector3 zero;
    // The lookup returns a pointer, so the fallback must be an object that outlives the call; a
    // null default could not be dereferenced here.
    return *map.GetValueOrDefault<Vector3>(key, &zero);
}

StringToken Joined(const StringToken& prefix, const StringToken& name) {
    // For example, prefix "Start" and name "Head" give the event "StartHead".
    return StringToken((std::string(prefix.CStr()) + name.CStr()).c_str());
}

} // namespace

TouchReactionController::TouchReactionController(KRMessageManager* messages, uint32_t owner,
                                                 Parts parts)
    : KRController(messages, owner), m_parts(std::move(parts)), m_zonePayload(new KRPropertyMap()) {
    if (m_parts.manager == nullptr) {
        m_parts.manager = std::make_unique<NullSymptomManagerController>();
    }
    if (m_parts.scanner == nullptr) {
        m_parts.scanner = std::make_unique<NullScannerDisplay>();
    }
    // The animal's id serves as the message target, both for the subscriptions below and for the
    // petting message in Update.
    m_guid = static_cast<int32_t>(m_parts.animal.GetId());
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::EnableTouchReactions, MsgType::ChoosePrimaryBoneTouchTarget,
              MsgType::ClearPrimaryBoneTouchTarget}) {
            messages->SubscribeTarget(m_guid, type, Listener());
        }
    }
}

TouchReactionController::~TouchReactionController() {
    // The explicit resets fix the order: manager, symptom state, scanner. Left to the members' own
    // destruction, the manager would go only after the state was unregistered.
    m_parts.manager.reset();
    if (m_parts.symptoms != nullptr) {
        m_parts.symptoms->UnregisterSymptomState(m_parts.animal);
    }
    m_parts.scanner.reset();
}

void TouchReactionController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::EnableTouchReactions) {
        // A message with this id but another class leaves the switch unchanged.
        if (const auto* flag = dynamic_cast<const BoolMessage*>(message)) {
            m_enabled = flag->GetValue();
        }
    } else if (type == MsgType::ChoosePrimaryBoneTouchTarget) {
        m_parts.scanner->ChooseTarget();
        m_parts.scanner->Show(true);
    } else if (type == MsgType::ClearPrimaryBoneTouchTarget) {
        m_parts.scanner->ClearTarget();
        m_parts.scanner->Show(false);
    }
}

void TouchReactionController::SendEvent(const StringToken& event) {
    if (m_parts.behavior != nullptr) {
        m_parts.behavior->SendEvent(event);
    }
}

void TouchReactionController::SendInteracting(bool withAnimal) {
    if (Messages() == nullptr) {
        return;
    }
    // An empty handle tells listeners that the player no longer interacts with an animal.
    EntityHandleMessage message(MsgType::PlayerIsInteractingWithEntity,
                                withAnimal ? m_parts.animal : EntityHandle());
    Messages()->Send(&message);
}

void TouchReactionController::SendRegionEvent(int32_t region) {
    static const StringToken kRegionEvents[] = {"TouchHead", "TouchBody", "TouchBodyLeft",
                                                "TouchBodyRight", "TouchTail"};
    // Regions count from 1 and the array from 0, so region 3 sends "TouchBodyLeft"; a region
    // outside 1 to 5 sends nothing.
    if (region >= 1 && region <= 5) {
        SendEvent(kRegionEvents[region - 1]);
    }
}

void TouchReactionController::BodyPartStart(int32_t zone) {
    const BodyPartTranslationTable::Row& row = m_parts.table->Find(zone);
    // Sent before the check below, so the behaviour component gets its event even without a
    // message manager.
    SendEvent(Joined(m_parts.info->GetStartPrefix(), row.bodyPart));
    if (Messages() == nullptr || m_zonePayload == nullptr) {
        return;
    }
    // One map serves every message and its entry is overwritten each time, so a receiver should
    // read it at once rather than keep it.
    KRPropertyMap::SetStringToken(*m_zonePayload, kTouchKeyStringTokenValue, row.bodyPart);
    KRPropertyMapMessage message(MsgType::PlayerTouchAtZone, m_zonePayload.Get());
    Messages()->Send(&message);
}

void TouchReactionController::BodyPartStop(int32_t zone) {
    // Callers pass the previous zone, since m_zone already holds the new one when a part stops.
    SendEvent(Joined(m_parts.info->GetStopPrefix(), m_parts.table->Find(zone).bodyPart));
}

void TouchReactionController::TouchStart() {
    // Only a touch that begins from no zone counts as new. Going from 0 to 4 sends "TouchStart";
    // sliding from 4 to 7 skips it and at most stops the part of zone 4.
    if (m_previousZone == 0 && m_parts.behavior != nullptr) {
        SendEvent(kTouchEventStart);
        m_firstTimeTime = 0.0f;
        m_firstTimeSent = false;
        SendInteracting(true);
    }
    if (m_bodyPartSent && m_previousZone != 0) {
        BodyPartStop(m_previousZone);
    }
    m_zoneTime = 0.0f;
    m_longStopSent = false;
    m_untouchedTime = 0.0f;
    // Must follow the checks above, which still need the old zone.
    m_previousZone = m_zone;
    m_bodyPartSent = false;
}

void TouchReactionController::TouchStop() {
    // Update calls this on every untouched frame; the previous zone, cleared below, lets the stop
    // signals go out just once per touch.
    if (m_previousZone != 0 && m_parts.behavior != nullptr) {
        SendInteracting(false);
        SendEvent(kTouchEventStop);
    }
    m_previousZone = 0;
    m_zoneTime = 0.0f;
    m_pettingTime = 0.0f;
    m_lastRegion = 0;
}

void TouchReactionController::EndTouch() {
    // The graph saw the touched part's start; it must see its stop too.
    if (m_bodyPartSent && m_previousZone != 0) {
        BodyPartStop(m_previousZone);
    }
    TouchStop();
}

void TouchReactionController::Update() {
    // Runs before the early returns, so symptoms go on while touch reactions are off.
    m_parts.manager->Update();
    if (m_parts.info == nullptr || m_parts.table == nullptr || m_parts.touchVariables == nullptr) {
        return;
    }
    const float dt = m_parts.clock != nullptr ? m_parts.clock->GetDeltaTime() : 0.0f;

    const TouchSlotKeys& keys = SlotKeys();
    const IKRPropertyContainer& slots = *m_parts.touchVariables;
    int32_t slot = 0;
    int32_t zone = 0;
    for (int32_t i = 0; i < kTouchSlotCount; ++i) {
        zone = SlotInt(slots, keys.zone[i]);
        // The lowest touched slot wins: zones 0, 0, 5, 3 give slot 2 and zone 5. If all are 0,
        // slot 0 still supplies the type and position.
        if (zone != 0) {
            slot = i;
            break;
        }
    }
    m_zone = zone;
    m_touchType = SlotInt(slots, keys.type[slot]);
    // The scanner is updated ahead of the enabled check, so it follows the hand even when
    // reactions are off.
    m_parts.scanner->SetScanPoint(SlotPosition(slots, keys.position[slot]));
    m_parts.scanner->SetEnabled(m_touchType == kScanTouchType);

    // Both switches must be on: one belongs to the animal's info, the other is set by message.
    // Turning either off ends a running touch at once, without the grace period.
    if (!m_parts.info->IsEnabled() || !m_enabled) {
        if (m_previousZone != 0) {
            EndTouch();
        }
        return;
    }

    // A lifted hand counts only after the grace period; until then the last zone goes on.
    if (m_zone == 0 && !m_graceRunning && !m_released) {
        m_graceTime = 0.0f;
        m_graceRunning = true;
        m_released = false;
    }
    if (m_zone != 0 && m_graceRunning) {
        m_graceTime = 0.0f;
        m_graceRunning = false;
        m_released = false;
    }
    if (m_graceRunning) {
        m_graceTime += dt;
    }
    // With zone 4 lifted and frames of 0.25, the time reaches 1.0 on the fourth empty frame, which
    // still counts as touched; the fifth makes it 1.25 and releases. m_released then stops the
    // grace period from starting over on later empty frames.
    if (m_zone == 0 && m_graceRunning && m_graceTime > kGracePeriod) {
        m_graceTime = 0.0f;
        m_graceRunning = false;
        m_released = true;
    }
    if (m_released && m_zone != 0) {
        m_graceTime = 0.0f;
        m_released = false;
        m_graceRunning = false;
    }
    // Putting the old zone back makes the block below run as if the hand were still there, petting
    // time included. Before a first touch the old zone is 0, so nothing starts.
    if (m_graceRunning) {
        m_zone = m_previousZone;
    }

    if (m_zone != 0) {
        m_parts.scanner->UpdateDistance();
        if (m_zone != m_previousZone) {
            TouchStart();
        }
        // Petting time restarts only when the region changes, so stroking across zones of one
        // region continues the same cycle.
        const int32_t region = m_parts.table->GetRegion(m_zone);
        if (region != m_lastRegion) {
            m_untouchedTime = 0.0f;
            m_pettingTime = 0.0f;
            m_longStopSent = false;
            m_lastRegion = region;
        }
        // Not reset between touches, so a new touch may name its region sooner.
        m_regionEventTime += dt;
        // Repeats for as long as the touch lasts, not just when the region changes.
        if (m_regionEventTime > kRegionEventInterval) {
            SendRegionEvent(region);
            m_regionEventTime = 0.0f;
        }
        // Tested before this frame's time is added: with frames of 0.0625 the timer reads 0,
        // 0.0625, then 0.125, so the part starts on the third frame.
        if (m_zoneTime > kBodyPartDelay && !m_bodyPartSent) {
            BodyPartStart(m_zone);
            m_bodyPartSent = true;
        }
        // Read on every frame, so a changed variable applies to the cycle already running.
        const float cycle = rule_description::VariableFloat(
            m_parts.variableTable.Get(), kTouchKeyPettingCycleTime, kDefaultPettingCycleTime);
        if (m_pettingTime > cycle) {
            m_pettingTime = 0.0f;
            if (Messages() != nullptr) {
                KRMessage message(MsgType::PettingCycleComplete);
                Messages()->SendToTarget(m_guid, &message);
            }
        }
        m_zoneTime += dt;
        m_pettingTime += dt;
        // An empty event name turns this off. The timer runs on across zone changes, as TouchStart
        // clears it only for a new touch.
        if (!m_firstTimeSent && !m_parts.info->GetFirstTimeEvent().IsEmpty()) {
            m_firstTimeTime += dt;
            if (m_firstTimeTime >= kFirstTimeDelay) {
                SendEvent(m_parts.info->GetFirstTimeEvent());
                m_firstTimeTime = 0.0f;
                m_firstTimeSent = true;
            }
        }
        return;
    }

    m_untouchedTime += dt;
    // Untouched time starts to build once the grace period is over, so after a normal touch this
    // event comes roughly 1.3 seconds after the hand lifts.
    if (m_untouchedTime > kLongStopDelay && !m_longStopSent) {
        SendEvent(kTouchEventStopLong);
        m_firstTimeTime = 0.0f;
        m_longStopSent = true;
        m_firstTimeSent = false;
    }
    // Must come before TouchStop, which clears the zone that names the part.
    if (m_bodyPartSent && m_previousZone != 0) {
        BodyPartStop(m_previousZone);
    }
    TouchStop();
}

KRController* TouchReactionControllerFactory::Create(KRMessageManager* messages,
                                                     const EntityHandle& animal,
                                                     IKRPropertyContainer& description) {
    static const StringToken kInfoKey("TouchReactionInfo");
    static const StringToken kTableKey("BodyPartTranslationTable");
    static const StringToken kVariablesKey("TouchVariables");
    static const StringToken kTargetsKey("TouchTargets");
    Entity* entity = animal.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    const char* name = entity->GetName().CStr();
    const auto missing = [name](const StringToken& key) -> KRController* {
        ReportPropertyError("An animal [%s] has no \"%s\"; it has no touch reactions", name,
                            key.CStr());
        return nullptr;
    };
    TouchReactionController::Parts parts;
    parts.animal = animal;
    parts.behavior = KRIntrusivePointer<IBehaviorComponent>(FindBehaviorComponent(entity));
    parts.info = KRIntrusivePointer<TouchReactionInfo>(FindTouchReactionInfo(entity));
    if (parts.info == nullptr) {
        return missing(kInfoKey);
    }
    const auto* table = PayloadAs<BodyPartTableValue>(entity->Get(kTableKey)->GetValue());
    parts.table =
        KRIntrusivePointer<BodyPartTranslationTable>(table != nullptr ? table->Get() : nullptr);
    if (parts.table == nullptr) {
        return missing(kTableKey);
    }
    // The controller keeps this map for its whole life, so the animal's private copy must be in
    // place before this runs; a later swap would leave it reading the old map.
    parts.touchVariables = rule_description::ReadMap(*entity, kVariablesKey);
    if (parts.touchVariables == nullptr) {
        return missing(kVariablesKey);
    }
    const TouchSlotKeys& keys = SlotKeys();
    for (int32_t i = 0; i < kTouchSlotCount; ++i) {
        for (const StringToken* key : {&keys.zone[i], &keys.type[i]}) {
            // A null default tells a missing entry apart from a stored 0, which is a valid value
            // for an untouched slot.
            if (parts.touchVariables->GetValueOrDefault<int32_t>(*key, nullptr) == nullptr) {
                return missing(*key);
            }
        }
        if (parts.touchVariables->GetValueOrDefault<Vector3>(keys.position[i], nullptr) ==
            nullptr) {
            return missing(keys.position[i]);
        }
    }
    parts.variableTable =
        KRIntrusivePointer<IKRPropertyContainer>(rule_description::ReadVariableTable(*entity));
    parts.clock = m_clock;
    parts.symptoms = m_symptoms;
    // Comes after every check, so an animal that is turned down leaves no symptom state behind.
    // The controller's destructor drops the state again.
    if (m_symptoms != nullptr) {
        KRIntrusivePointer<KRPropertyVector> targets =
            rule_description::ReadVector(*entity, kTargetsKey);
        m_symptoms->CreateSymptomState(animal, targets.Get());
        parts.manager = m_symptoms->CreateManager(messages, animal, description);
        parts.scanner = m_symptoms->CreateScanner(animal);
    }
    return new (std::nothrow) TouchReactionController(messages, m_owner, std::move(parts));
}
