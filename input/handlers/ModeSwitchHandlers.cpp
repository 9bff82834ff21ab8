/*
 * Polls a button on each Update and asks the message manager to change a player's input mode. One
 * handler times a press with the frame clock and asks once the hold outlasts a configured timeout;
 * the other asks whenever its key is up. Each builds its request map once in the constructor, and
 * both send through one helper that reuses the last message where it can.
 */
#include "input/handlers/ModeSwitchHandlers.h"

#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "input/ControllerButtonMap.h"
#include "input/IPlayerInputDevice.h"
#include "input/handlers/ReusedMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"

namespace {

KRPropertyMap* NewModeRequest(int32_t player, int32_t mode) {
    auto* map = new KRPropertyMap();
    KRPropertyMap::SetInt(*map, StringToken("PlayerID"), player);
    KRPropertyMap::SetInt(*map, StringToken("InputMode"), mode);
    return map;
}

void SendModeRequest(KRMessageManager* manager, KRPropertyMap* map,
                     KRIntrusivePointer<KRMessage>& reused) {
    if (manager == nullptr || MsgType::SetInputMode == 0) {
        return;
    }
    // The lambda runs only when no message exists yet or somebody else still holds the last one;
    // each message made here is given the handler's one request map.
    manager->Send(ReuseMessage(
        reused, [map] { return new KRPropertyMapMessage(MsgType::SetInputMode, map); }));
}

} // namespace

RolloverTimeoutHandler::RolloverTimeoutHandler(IPlayerInputDevice* device,
                                               const IPointerTargetEntity* target,
                                               const FrameClock* clock, KRMessageManager* manager,
                                               int32_t player, IKRPropertyContainer* settings)
    : m_device(device), m_buttons(new ControllerButtonMap()), m_target(target), m_clock(clock),
      m_manager(manager), m_settings(settings), m_message(NewModeRequest(player, kRolloverMode)) {
    m_buttons->AddKey(0, kInputKeyWiiA);
    m_buttons->AddKey(0, kInputKeyLeftMouse);
    Refresh();
}

RolloverTimeoutHandler::~RolloverTimeoutHandler() {
    delete m_buttons;
}

void RolloverTimeoutHandler::Refresh() {
    if (m_settings == nullptr) {
        m_timeout = 0.0f;
        return;
    }
    const StringToken key("ClickTimeoutToRollover");
    if (!KRPropertyMap::GetFloat(*m_settings, key, m_timeout)) {
        m_timeout = 0.0f;
        KRPropertyMap::SetFloat(*m_settings, key, m_timeout);
    }
}

float RolloverTimeoutHandler::Now() const {
    return m_clock != nullptr ? m_clock->GetTime() : 0.0f;
}

void RolloverTimeoutHandler::Activate() {
    // Forgets a hold from an earlier activation, so timing starts again only at a press that
    // Update sees.
    m_armed = false;
    m_start = -1.0f;
}

void RolloverTimeoutHandler::Update() {
    if (m_device == nullptr) {
        return;
    }
    if (!m_armed) {
        if (!m_buttons->WasPressed(0, *m_device)) {
            return;
        }
        const IKRPropertyContainer* entity =
            m_target != nullptr ? m_target->GetCurrentTarget() : nullptr;
        if (entity != nullptr) {
            const KRPropertyValueRef* own = entity->Get(StringToken("OverridesActionButtonClick"));
            // Only the presence of a value counts, not what it says. The ignored press leaves the
            // handler unarmed, so no hold is measured for it.
            if (own != nullptr && own->HasValue()) {
                return;
            }
        }
        m_armed = true;
        m_start = Now();
        return;
    }
    // With a timeout of 0.5 and a press at 10.0, time 10.5 does not send but 10.75 does. The
    // handler stays armed, so the request is repeated on each update until release.
    if (Now() - m_start > m_timeout) {
        SendModeRequest(m_manager, m_message.Get(), m_sent);
    }
    // Checked after the timeout, so the update that sees the release can still send a request.
    if (!m_buttons->IsHeld(0, *m_device, 0.0f)) {
        m_armed = false;
        m_start = -1.0f;
    }
}

InputModeFallbackHandler::InputModeFallbackHandler(IPlayerInputDevice* device, uint32_t key,
                                                   KRMessageManager* manager, int32_t player)
    : m_device(device), m_key(key), m_manager(manager),
      m_message(NewModeRequest(player, kGeneralMode)) {}

InputModeFallbackHandler::~InputModeFallbackHandler() = default;

void InputModeFallbackHandler::Update() {
    if (m_device != nullptr && !m_device->IsKeyDown(m_key)) {
        SendModeRequest(m_manager, m_message.Get(), m_sent);
    }
}
