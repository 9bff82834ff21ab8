/*
 * Input handlers that choose which cursor a player sees and how opaque it is, mostly by sending
 * messages. CursorMessages builds those messages from one map per sender that already carries the
 * player's id. The held-button and entity handlers remember whether they have pushed a cursor, so
 * that each push is matched by one pop on release, retargeting or deactivation. The opacity
 * handlers also listen for messages from the inventory screen and build mode, while
 * InWorldCursorHandler holds the shown state that DelayedReleaseHandler switches off and on.
 */
#include "input/pointer/CursorHandlers.h"

#include "core/util/FrameClock.h"
#include "input/CursorRequest.h"
#include "input/IPlayerInputDevice.h"
#include "input/helpers/EntityMarker.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/TokenPropertyValues.h"
#include "world/Entity.h"

#include <limits>

namespace {

constexpr int32_t kCursorFullOpacity = 100;

void SubscribeCursor(KRMessageManager* messages, int32_t type, KRUListener* listener) {
    if (messages != nullptr && type != 0) {
        messages->Subscribe(type, listener);
    }
}

} // namespace

CursorMessages::CursorMessages(KRMessageManager* messages, int32_t player)
    : m_messages(messages), m_map(new KRPropertyMap()) {
    // The player id is written once and stays in the map. Later calls add or overwrite only their
    // own key, so a pop sent after a push still carries "CursorName".
    KRPropertyMap::SetInt(*m_map, StringToken("PlayerID"), player);
}

CursorMessages::~CursorMessages() = default;

void CursorMessages::Send(int32_t type) {
    if (m_messages == nullptr || type == 0) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, m_map.Get()));
    m_messages->Send(message.Get());
}

void CursorMessages::Push(const StringToken& cursor) {
    KRPropertyMap::SetStringToken(*m_map, StringToken("CursorName"), cursor);
    Send(MsgType::PushCursor);
}

void CursorMessages::Pop() {
    Send(MsgType::PopCursor);
}

void CursorMessages::SetOpacity(int32_t percent) {
    KRPropertyMap::SetInt(*m_map, StringToken("IntValue"), percent);
    Send(MsgType::SetCursorOpacity);
}

void IdleCursorHandler::Activate() {
    if (m_request != nullptr) {
        m_request->Push();
    }
}

void IdleCursorHandler::Deactivate() {
    if (m_request != nullptr) {
        m_request->Pop();
    }
}

ActiveCursorHandler::ActiveCursorHandler(KRMessageManager* messages, int32_t player,
                                         IPlayerInputDevice* device, const StringToken& cursor)
    : m_messages(messages, player), m_cursor(cursor), m_device(device) {
    // The ids that ControllerActionAdapter names left mouse and pad A, bound to the same button
    // index there.
    m_buttons.AddKey(0, 256);
    m_buttons.AddKey(0, 277);
}

void ActiveCursorHandler::Update() {
    const bool held = m_device != nullptr && m_buttons.IsHeld(0, *m_device, 0.0f);
    // Only a change of state sends a message: a button held for 60 frames gives one push and, when
    // it goes up, one pop.
    if (held && !m_pushed) {
        m_pushed = true;
        m_messages.Push(m_cursor);
    } else if (!held && m_pushed) {
        m_pushed = false;
        m_messages.Pop();
    }
}

void ActiveCursorHandler::Deactivate() {
    // Deactivation may come with the button still down; without this pop the cursor would stay
    // pushed.
    if (m_pushed) {
        m_pushed = false;
        m_messages.Pop();
    }
}

EntityCursorHandler::EntityCursorHandler(KRMessageManager* messages, int32_t player,
                                         const FirstHitEntitySelector* hits,
                                         const StringToken& mode, const StringToken& key)
    : KRUListener(messages), m_messages(messages, player), m_hits(hits),
      m_filter(mode), m_filters{&m_filter}, m_key(key) {
    SubscribeCursor(messages, MsgType::EntityRemovedFromWorld, this);
}

EntityCursorHandler::~EntityCursorHandler() = default;

void EntityCursorHandler::PopIfPushed() {
    if (m_pushed) {
        m_pushed = false;
        m_messages.Pop();
    }
}

void EntityCursorHandler::Update() {
    const HitRecord* hit = m_hits != nullptr ? m_hits->Select(m_filters) : nullptr;
    Retarget(hit != nullptr ? hit->entity.Get() : nullptr);
}

void EntityCursorHandler::Retarget(Entity* entity) {
    const uint32_t guid = entity != nullptr ? entity->GetGUID() : 0;
    // The guid is compared as well as the address, since a new entity can be allocated where an
    // old one was. The stored pointer is only compared, never followed. An unchanged target
    // returns here, so its cursor key is read on arrival and not on each frame.
    if (entity == m_current && guid == m_guid) {
        return;
    }
    // The old cursor goes before the new one is pushed, so at most one push of this handler is
    // outstanding; moving to an entity without the key leaves none.
    PopIfPushed();
    // Through the entity's view, which holds its description's keys too.
    const KRPropertyValueRef* held = entity != nullptr ? entity->Get(m_key) : nullptr;
    const StringToken* cursor =
        PayloadAs<StringTokenValue>(held != nullptr ? held->GetValue() : nullptr);
    if (cursor != nullptr) {
        m_pushed = true;
        m_messages.Push(*cursor);
    }
    m_current = entity;
    m_guid = guid;
}

void EntityCursorHandler::Deactivate() {
    PopIfPushed();
    // Forgotten with its cursor, so that the next activation over the same entity shows it.
    m_current = nullptr;
    m_guid = 0;
}

void EntityCursorHandler::OnMessage(KRMessage* message) {
    const auto* removed = dynamic_cast<const EntityHandleMessage*>(message);
    // A guid of 0 means no target, so a removal whose handle id is 0 must not match it.
    if (removed == nullptr || m_guid == 0 || removed->GetEntityHandle().GetId() != m_guid) {
        return;
    }
    m_current = nullptr;
    m_guid = 0;
    PopIfPushed();
}

CursorOpacityHandler::CursorOpacityHandler(KRMessageManager* messages, int32_t player,
                                           int32_t opacity)
    : KRUListener(messages), m_messages(messages, player), m_opacity(opacity) {
    SubscribeCursor(messages, MsgType::InventoryScreenActivated, this);
    SubscribeCursor(messages, MsgType::InventoryScreenDeactivated, this);
}

CursorOpacityHandler::~CursorOpacityHandler() = default;

void CursorOpacityHandler::Activate() {
    // With the inventory already open the fade is skipped. The flag is read only here, so opening
    // the inventory after activation leaves the opacity as it is.
    if (!m_inventoryOpen && m_opacity != kCursorFullOpacity) {
        m_messages.SetOpacity(m_opacity);
    }
}

void CursorOpacityHandler::Deactivate() {
    if (m_opacity != kCursorFullOpacity) {
        m_messages.SetOpacity(kCursorFullOpacity);
    }
}

void CursorOpacityHandler::OnMessage(KRMessage* message) {
    if (message->GetTypeId() == MsgType::InventoryScreenActivated) {
        m_inventoryOpen = true;
    } else if (message->GetTypeId() == MsgType::InventoryScreenDeactivated) {
        m_inventoryOpen = false;
    }
}

BuildItemCursorOpacityHandler::BuildItemCursorOpacityHandler(KRMessageManager* messages,
                                                             int32_t player)
    : KRUListener(messages), m_messages(messages, player), m_player(player) {
    SubscribeCursor(messages, MsgType::CursorOverBuildItem, this);
}

BuildItemCursorOpacityHandler::~BuildItemCursorOpacityHandler() = default;

void BuildItemCursorOpacityHandler::OnMessage(KRMessage* message) {
    const auto* request = dynamic_cast<const KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = request != nullptr ? request->GetPayload() : nullptr;
    int32_t player = 0;
    if (!m_active || payload == nullptr ||
        !KRPropertyMap::GetInt(*payload, StringToken("PlayerID"), player) || player != m_player) {
        return;
    }
    // A missing "BoolValue" counts as not over an item: true gives 100, false or no value gives
    // 40.
    const bool* over = KRPropertyMap::FindValue<bool>(*payload, StringToken("BoolValue"));
    m_messages.SetOpacity(over != nullptr && *over ? kCursorFullOpacity : kFaintOpacity);
}

InWorldCursorHandler::InWorldCursorHandler(KRMessageManager* messages, InWorldCursorDriver* driver,
                                           IPlayerInputDevice* device)
    : KRUListener(messages), m_driver(driver), m_device(device) {
    SubscribeCursor(messages, MsgType::Show2DCursor, this);
}

InWorldCursorHandler::~InWorldCursorHandler() = default;

void InWorldCursorHandler::SetShown(bool shown) {
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    // Hiding clears the device flag at once, because Update returns early while hidden and would
    // leave the old value standing.
    m_deviceActive = shown && m_device != nullptr && m_device->GetFlag0();
}

void InWorldCursorHandler::OnMessage(KRMessage* message) {
    const auto* shown = dynamic_cast<const BoolMessage*>(message);
    if (shown != nullptr) {
        SetShown(shown->GetValue());
    }
}

void InWorldCursorHandler::Update() {
    if (!m_shown) {
        return;
    }
    if (m_driver != nullptr) {
        m_driver->Update();
    }
    m_deviceActive = m_device != nullptr && m_device->GetFlag0();
    if (m_device != nullptr) {
        m_device->GetCursorPosition(m_x, m_y);
    }
}

void InWorldCursorHandler::GetCursorPosition(int32_t& x, int32_t& y) const {
    if (m_device != nullptr) {
        m_device->GetCursorPosition(x, y);
        return;
    }
    // Reached only without a device, in which case Update never stored a position and both are
    // still 0.
    x = m_x;
    y = m_y;
}

void DelayedReleaseHandler::Activate() {
    m_start = m_clock != nullptr ? m_clock->GetTime() : 0.0f;
    m_fired = false;
}

void DelayedReleaseHandler::Update() {
    const float now = m_clock != nullptr ? m_clock->GetTime() : 0.0f;
    // Activated at 5.0 s, it does nothing at 5.1 and hides the cursor on the first update past
    // 5.2. The flag then keeps it from hiding the cursor again should a message show it meanwhile.
    // Without a clock both times are 0 and it never fires.
    if (!m_fired && now - m_start > kDelay) {
        if (m_cursor != nullptr) {
            m_cursor->SetShown(false);
        }
        m_fired = true;
    }
}

void DelayedReleaseHandler::Deactivate() {
    // Done even if the delay had not run out; SetShown ignores a value it already has.
    if (m_cursor != nullptr) {
        m_cursor->SetShown(true);
    }
}
