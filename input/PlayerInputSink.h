#pragma once

#include "core/platform/IWindowEventSink.h"

#include <cstdint>

class IPlayerInputDevice;
class KRMessageManager;
class PlayerPointer;

// Where the window and the pad deliver one player's input: keys, sticks and characters into
// the player's device, mouse positions to the player's pointer, focus changes as messages.
class PlayerInputSink final : public IWindowEventSink {
public:
    // None is owned; a null pointer or manager drops moves or messages.
    PlayerInputSink(IPlayerInputDevice* device, PlayerPointer* pointer, KRMessageManager* manager);

    void OnKey(uint32_t code, bool down, uint32_t scanCode) override;
    void OnButtonValue(uint32_t code, float value, uint32_t extra) override;
    void OnDoubleClick(uint32_t code) override;
    void OnWheel(float notches) override;
    void OnStick(uint32_t stick, float x, float y) override;
    void OnMouseMove(int32_t x, int32_t y) override;
    // The input focus: losing it lets go of every key.
    void OnFocusLost(uint32_t value) override;
    void OnFocusGained(uint32_t value) override;
    // The application's focus: "LostAppFocus" carries whether the window is minimised, and
    // the "GainedAppFocus" that follows carries the same.
    void OnDeactivate(bool minimized) override;
    void OnActivate() override;
    void OnMouseLeave() override;
    void OnMouseEnter() override;
    // The character of the last key press.
    void OnChar(uint32_t code) override;
    void OnInputMethodMessage(InputMethodMessage* message) override;
    void OnToggleFullscreen() override;

    // What no platform source delivers yet.
    void OnClearVectorHistory();
    void OnVector(float x, float y, float z);
    void OnScalar(float value);
    void OnPair(float a, float b);

private:
    void SendBool(int32_t type, bool value);
    void SendInt(int32_t type, uint32_t value);

    IPlayerInputDevice* m_device;
    PlayerPointer* m_pointer;
    KRMessageManager* m_manager;
    uint32_t m_lostValue = 0;
};

// The sink of an automated run: the player never hears the window or the pad.
class NullInputSink final : public IWindowEventSink {
public:
    void OnKey(uint32_t, bool, uint32_t) override {}
    void OnButtonValue(uint32_t, float, uint32_t) override {}
    void OnDoubleClick(uint32_t) override {}
    void OnStick(uint32_t, float, float) override {}
    void OnMouseMove(int32_t, int32_t) override {}
    void OnFocusLost(uint32_t) override {}
    void OnFocusGained(uint32_t) override {}
    void OnDeactivate(bool) override {}
    void OnActivate() override {}
    void OnMouseLeave() override {}
    void OnMouseEnter() override {}
    void OnChar(uint32_t) override {}
    // Owned from here on and not wanted.
    void OnInputMethodMessage(InputMethodMessage* message) override;
    void OnToggleFullscreen() override {}
};
