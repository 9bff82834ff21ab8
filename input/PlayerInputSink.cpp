/*
 * Routes window and pad events for one player to where they are kept or announced. Keys, sticks,
 * wheel and characters go straight into the device; mouse moves go through the pointer, which
 * turns them into a cursor position or captured motion. Focus changes and the fullscreen toggle
 * are sent as messages through the manager. The device is used without a null check, so it must be
 * given, while the pointer and the manager may be null.
 */
#include "input/PlayerInputSink.h"

#include "core/platform/InputMethodMessage.h"
#include "core/refs/KRIntrusivePointer.h"
#include "input/IPlayerInputDevice.h"
#include "input/PlayerPointer.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

#include <algorithm>
#include <limits>

PlayerInputSink::PlayerInputSink(IPlayerInputDevice* device, PlayerPointer* pointer,
                                 KRMessageManager* manager)
    : m_device(device), m_pointer(pointer), m_manager(manager) {}

void PlayerInputSink::OnKey(uint32_t code, bool down, uint32_t scanCode) {
    m_device->SetKeyDown(code, down, scanCode);
}

void PlayerInputSink::OnButtonValue(uint32_t code, float value, uint32_t extra) {
    m_device->SetKeyValue(code, value, extra);
}

void PlayerInputSink::OnWheel(float notches) {
    m_device->AddWheel(notches);
}

void PlayerInputSink::OnDoubleClick(uint32_t code) {
    m_device->AddDoubleClick(code);
}

void PlayerInputSink::OnStick(uint32_t stick, float x, float y) {
    m_device->SetStick(stick, x, y);
}

void PlayerInputSink::OnMouseMove(int32_t x, int32_t y) {
    if (m_pointer != nullptr) {
        m_pointer->OnMouseMove(x, y);
    }
}

void PlayerInputSink::OnFocusLost(uint32_t value) {
    // The device is cleared before the message is sent, so whoever handles it finds no key held.
    m_device->Reset();
    m_device->SetFlag0(false);
    m_device->SetFocus(false);
    SendInt(MsgType::InputLostFocus, value);
}

void PlayerInputSink::OnFocusGained(uint32_t value) {
    m_device->SetFocus(true);
    SendInt(MsgType::InputGainedFocus, value);
}

void PlayerInputSink::OnDeactivate(bool minimized) {
    // Remembered for OnActivate, which is not told the window's state itself.
    m_lostValue = minimized ? 1 : 0;
    SendBool(MsgType::LostAppFocus, minimized);
}

void PlayerInputSink::OnActivate() {
    const bool value = m_lostValue != 0;
    // Used up once sent: an activation without a deactivation before it reports false.
    m_lostValue = 0;
    SendBool(MsgType::GainedAppFocus, value);
}

void PlayerInputSink::OnMouseLeave() {
    m_device->SetFlag0(false);
}

void PlayerInputSink::OnMouseEnter() {
    m_device->SetFlag0(true);
}

void PlayerInputSink::OnChar(uint32_t code) {
    m_device->SetLastPressValue(code);
}

void PlayerInputSink::OnInputMethodMessage(InputMethodMessage* message) {
    // Ownership passes to the device, which deletes the message at its next Update.
    m_device->KeepForFrame(message);
}

void PlayerInputSink::OnToggleFullscreen() {
    // A type id of 0 counts as no message, here and in the two senders below.
    if (m_manager == nullptr || MsgType::ToggleFullscreen == 0) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new KRMessage(MsgType::ToggleFullscreen));
    m_manager->Send(message.Get());
}

void PlayerInputSink::OnClearVectorHistory() {
    m_device->ClearHistory();
}

void PlayerInputSink::OnVector(float x, float y, float z) {
    m_device->SetVector(x, y, z);
}

void PlayerInputSink::OnScalar(float value) {
    m_device->SetScalar(value);
}

void PlayerInputSink::OnPair(float a, float b) {
    m_device->SetPair(a, b);
}

void PlayerInputSink::SendBool(int32_t type, bool value) {
    if (m_manager == nullptr || type == 0) {
        return;
    }
    // The pointer holds the message for the length of the Send call and gives up its own reference
    // on return.
    KRIntrusivePointer<KRMessage> message(new BoolMessage(type, value));
    m_manager->Send(message.Get());
}

void PlayerInputSink::SendInt(int32_t type, uint32_t value) {
    if (m_manager == nullptr || type == 0) {
        return;
    }
    // Values above the signed range are capped, so 3000000000 is sent as 2147483647 instead of
    // turning negative.
    const auto clamped =
        static_cast<int32_t>(std::min<uint32_t>(value, std::numeric_limits<int32_t>::max()));
    KRIntrusivePointer<KRMessage> message(new IntMessage(type, clamped));
    m_manager->Send(message.Get());
}

void NullInputSink::OnInputMethodMessage(InputMethodMessage* message) {
    // The sink is handed ownership, so ignoring the message would leak it.
    delete message;
}
