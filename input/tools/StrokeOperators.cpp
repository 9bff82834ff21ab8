/*
 * Turns the state of a player's stroke into touch values on its target, rumble, sound events and
 * cursor messages. The stroke operators only read the shared StrokeRecord, so it has to be filled
 * before their Update runs. Flags and last values let them send start and stop events on changes
 * instead of on every Update, and End closes what is still open. The held-object listener works
 * apart from the record: messages drive it, and it matches them by entity GUID.
 */
#include "input/tools/StrokeOperators.h"

#include "input/helpers/PickRayFrame.h"
#include "input/pointer/PointerHits.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/build/BuildFeedbackServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Player 2 and "TouchZone" give "TouchZone2". The stems used here plus one digit fit the 32
// characters; snprintf would cut a longer text short.
StringToken SlotKey(const char* stem, int32_t player) {
    char text[32];
    std::snprintf(text, sizeof(text), "%s%d", stem, static_cast<int>(player));
    return StringToken(text);
}

} // namespace

TouchVariablesOperator::TouchVariablesOperator(const StrokeRecord* record, int32_t player,
                                               float debounce)
    : m_record(record), m_validPlayer(player >= 0 && player < kTouchPlayerCount),
      m_debounce(debounce) {
    // For a player outside the range the keys stay unset, and Reset and Update return before using
    // them.
    if (m_validPlayer) {
        m_zoneKey = SlotKey("TouchZone", player);
        m_typeKey = SlotKey("TouchType", player);
        m_positionKey = SlotKey("TouchPosition", player);
    }
}

void TouchVariablesOperator::Take() {
    static const StringToken kTouchVariables("TouchVariables");
    Entity* target = m_record != nullptr ? m_record->GetTarget() : nullptr;
    if (target != nullptr) {
        m_map = rule_description::ReadMap(*target, kTouchVariables);
    }
}

void TouchVariablesOperator::Begin() {
    Take();
}

void TouchVariablesOperator::End() {
    // The lifted values must be written before the map is dropped, or its readers would keep
    // seeing the last touch.
    Reset();
    m_map = nullptr;
}

// Lifts the old target's slot while its map is still held. The map is then dropped explicitly
// because Take leaves it unchanged when there is no target.
void TouchVariablesOperator::TargetChanged() {
    Reset();
    m_map = nullptr;
    Take();
}

void TouchVariablesOperator::Reset() {
    // No touched zone equals -1, so the next touch counts as a change; timed from 0, it is written
    // once the stroke's time exceeds the debounce.
    m_confirmed = 0.0f;
    m_lastZone = -1;
    if (m_map == nullptr || !m_validPlayer) {
        return;
    }
    KRPropertyMap::SetInt(*m_map, m_typeKey, 0);
    // Only x marks the lifted state: an existing vector keeps its y and z, while a missing one is
    // created with both at 0.
    Vector3* position = KRPropertyMap::FindValue<Vector3>(*m_map, m_positionKey);
    if (position != nullptr) {
        position->x = kLiftedX;
    } else {
        KRPropertyMap::SetVector3(*m_map, m_positionKey, Vector3(kLiftedX, 0.0f, 0.0f));
    }
    KRPropertyMap::SetInt(*m_map, m_zoneKey, 0);
}

void TouchVariablesOperator::Update() {
    if (m_record == nullptr || m_map == nullptr || m_record->GetTarget() == nullptr) {
        Reset();
        return;
    }
    if (!m_record->hit) {
        Reset();
        return;
    }
    if (!m_validPlayer) {
        return;
    }
    KRPropertyMap::SetInt(*m_map, m_typeKey, m_record->touchType);
    KRPropertyMap::SetVector3(*m_map, m_positionKey, m_record->position);
    // The sensitivity map's green channel numbers the body zones.
    const float green = m_record->surfaceColor.g * 255.0f;
    // The cast truncates, so a green of 0.5 gives 127.5 and zone 127. NaN and infinity become zone
    // 0 because casting them to an integer is undefined.
    const int32_t zone = std::isfinite(green) ? static_cast<int32_t>(green) : 0;
    // Seeing the written zone again restarts the wait for another one. With a debounce of 0.2 and
    // zone 3 last seen at 5.0, zone 4 is ignored at 5.1 and written at 5.25; a glimpse of zone 3
    // at 5.15 would have put that off.
    if (zone == m_lastZone) {
        m_confirmed = m_record->time;
    } else if (m_record->time - m_confirmed > m_debounce) {
        KRPropertyMap::SetInt(*m_map, m_zoneKey, zone);
        m_lastZone = zone;
        m_confirmed = m_record->time;
    }
}

ContinuousRumbleOperator::ContinuousRumbleOperator(IRumbleService* rumble,
                                                   CursorMotionSource* motion,
                                                   const StrokeRecord* record, int32_t player)
    : m_rumble(rumble), m_motion(motion), m_record(record), m_player(player) {}

// Acts only on a change, which keeps begin and end events paired although Update calls this every
// time.
void ContinuousRumbleOperator::Switch(bool on) {
    if (on == m_rumbling) {
        return;
    }
    m_rumbling = on;
    if (m_rumble != nullptr) {
        m_rumble->PlayRumble(on ? m_begin : m_end, m_player);
    }
}

void ContinuousRumbleOperator::End() {
    Switch(false);
}

void ContinuousRumbleOperator::Update() {
    // Without a motion source the speed is 0, below the rest speed, so the rumble stays off.
    const float speed = m_motion != nullptr ? m_motion->Query().speed : 0.0f;
    Switch(m_record != nullptr && m_record->held && m_record->hit && speed >= kStrokeRestSpeed);
}

SoundMaterialOperator::SoundMaterialOperator(ISoundSystem* sounds, KRMessageManager* messages,
                                             const StrokeRecord* record, const HitRecord* hit,
                                             const IKRPropertyContainer* settings)
    : m_sounds(sounds), m_messages(messages), m_record(record), m_hit(hit),
      m_start(ReadToolName(settings, "StartSound")), m_stop(ReadToolName(settings, "StopSound")),
      m_end(ReadToolName(settings, "EndSound")), m_event(new KRPropertyMap()) {
    if (settings != nullptr) {
        KRIntrusivePointer<KRPropertyVector> list =
            rule_description::ReadVector(*settings, StringToken("SoundMaterialList"));
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
            const KRPropertyValueRef* holder = list->HolderAt(i);
            const int32_t* type =
                PayloadAs<IntPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
            if (type != nullptr) {
                m_materials.push_back(*type);
            }
        }
    }
    // The event name is set once; Switch changes only the value in this same map before a send.
    if (m_event != nullptr) {
        KRPropertyMap::SetStringToken(*m_event, StringToken("SoundGlobalEventName"),
                                      ReadToolName(settings, "SwitchSound"));
    }
}

void SoundMaterialOperator::Play(const StringToken& name) {
    if (m_sounds != nullptr) {
        m_sounds->PostGlobalEvent(name);
    }
}

// Posts the end sound even when nothing is playing, and does not post the stop sound.
void SoundMaterialOperator::End() {
    Play(m_end);
    m_playing = false;
}

void SoundMaterialOperator::Update() {
    const bool held = m_record != nullptr && m_record->held;
    if (held) {
        // Switch runs before m_playing is set, which bypasses its same-name check: the surface is
        // sent at every start, even when it equals the last one.
        if (!m_playing) {
            Play(m_start);
            Switch();
            m_playing = true;
        } else {
            Switch();
        }
    } else if (m_playing) {
        Play(m_stop);
        m_playing = false;
    }
}

void SoundMaterialOperator::Switch() {
    static const StringToken kDefault("Default");
    static const StringToken kValue("SoundGlobalEventValue");
    StringToken name = kDefault;
    if (m_hit != nullptr) {
        const int32_t type = m_hit->soundSurfaceType;
        const EnumNameTable& table = GetSoundSurfaceTypeConverter();
        const EnumNameRow& row = table.FindByValue(type);
        // A type the table lacks answers its first row, which is no name of that type.
        const bool listed =
            std::find(m_materials.begin(), m_materials.end(), type) != m_materials.end();
        // With materials 2 and 5 listed, type 7 stays "Default", and so does type 5 when its row
        // belongs to another type or has no name.
        if (listed && row.value == type && row.name != nullptr) {
            name = StringToken(row.name);
        }
    }
    if (m_playing && name == m_surface) {
        return;
    }
    m_surface = name;
    if (m_messages == nullptr || m_event == nullptr || MsgType::TriggerGlobalSoundEvent == 0) {
        return;
    }
    KRPropertyMap::SetStringToken(*m_event, kValue, name);
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::TriggerGlobalSoundEvent, m_event.Get()));
    m_messages->Send(message.Get());
}

// A type of 0 sends nothing. The cursor's name goes only with a push; a pop carries just the
// player.
void CursorStrokeOperator::Send(int32_t type) {
    if (m_messages == nullptr || type == 0) {
        return;
    }
    KRPropertyMapPointer map(new KRPropertyMap());
    if (type == MsgType::PushCursor) {
        KRPropertyMap::SetStringToken(*map, StringToken("CursorName"), m_cursor);
    }
    KRPropertyMap::SetInt(*map, StringToken("PlayerID"), m_player);
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map.Get()));
    m_messages->Send(message.Get());
}

void CursorStrokeOperator::End() {
    if (m_pushed) {
        Send(MsgType::PopCursor);
        m_pushed = false;
    }
}

// Sends only when touching starts or stops, so a second push can't happen before a pop. End pops a
// cursor that is still pushed.
void CursorStrokeOperator::Update() {
    const bool touching = m_record != nullptr && m_record->hit && m_record->held;
    if (touching && !m_pushed) {
        Send(MsgType::PushCursor);
        m_pushed = true;
    } else if (!touching && m_pushed) {
        Send(MsgType::PopCursor);
        m_pushed = false;
    }
}

HeldObjectRumbleListener::HeldObjectRumbleListener(KRMessageManager* messages,
                                                   IRumbleService* rumble, int32_t player)
    : KRUListener(messages), m_service(rumble), m_player(player) {
    if (messages != nullptr && MsgType::SmartBallReactionOccurred != 0) {
        messages->Subscribe(MsgType::SmartBallReactionOccurred, this);
    }
}

void HeldObjectRumbleListener::SetHeld(Entity* entity) {
    if (entity == nullptr) {
        ClearHeld();
        return;
    }
    // Keeping the GUID instead of the pointer lets a later message be matched without reading an
    // entity that may be gone. The rumble is cleared first so that an object without the entry
    // doesn't inherit the previous one's.
    m_heldId = entity->GetGUID();
    m_rumble = StringToken();
    // Usually named by the object's description, under the entity's own entries.
    if (const StringToken* rumble = entity->GetValueOrDefault<StringToken>(
            StringToken("OnCursorActionRumbleEventID"), nullptr)) {
        m_rumble = *rumble;
    }
}

void HeldObjectRumbleListener::ClearHeld() {
    m_heldId = 0;
    m_rumble = StringToken();
}

void HeldObjectRumbleListener::OnMessage(KRMessage* message) {
    // The cast gives null for messages of other kinds. An empty cursor (id 0), an object without a
    // rumble name or a message about another entity also plays nothing.
    const auto* reaction = dynamic_cast<const GuidMessage*>(message);
    if (reaction == nullptr || m_heldId == 0 || m_rumble.IsEmpty() || !reaction->HasGUID() ||
        static_cast<uint32_t>(reaction->GetGUID()) != m_heldId) {
        return;
    }
    if (m_service != nullptr) {
        m_service->PlayRumble(m_rumble, m_player);
    }
}
