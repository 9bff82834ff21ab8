#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "input/pointer/IPointerTargetEntity.h"
#include "properties/input/InputHandler.h"

#include <cstdint>

class ControllerButtonMap;
class FrameClock;
class IKRPropertyContainer;
class IPlayerInputDevice;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;

// A long press of the action button switches the player to the rollover mode, unless the
// entity under the pointer keeps its own click behaviour.
class RolloverTimeoutHandler final : public InputHandler {
public:
    static constexpr int32_t kRolloverMode = 14;

    // The settings map gains "ClickTimeoutToRollover" 0 when it lacks it. The target may be
    // null (nothing under the pointer ever overrides).
    RolloverTimeoutHandler(IPlayerInputDevice* device, const IPointerTargetEntity* target,
                           const FrameClock* clock, KRMessageManager* manager, int32_t player,
                           IKRPropertyContainer* settings);
    ~RolloverTimeoutHandler() override;

    void Activate() override;
    void Update() override;
    void Refresh() override;

    float GetTimeout() const { return m_timeout; }
    bool IsArmed() const { return m_armed; }

private:
    float Now() const;

    IPlayerInputDevice* m_device;
    // Button 0: "Wii_A", then "LeftMouse".
    ControllerButtonMap* m_buttons;
    const IPointerTargetEntity* m_target;
    const FrameClock* m_clock;
    KRMessageManager* m_manager;
    KRIntrusivePointer<IKRPropertyContainer> m_settings;
    float m_timeout = 0.0f;
    bool m_armed = false;
    float m_start = -1.0f;
    // "PlayerID" and "InputMode" 14.
    KRIntrusivePointer<KRPropertyMap> m_message;
    KRIntrusivePointer<KRMessage> m_sent;
};

// Ends the rollover mode with the button: while its key is up, the player goes back to the
// general mode.
class InputModeFallbackHandler final : public InputHandler {
public:
    static constexpr int32_t kGeneralMode = 2;

    InputModeFallbackHandler(IPlayerInputDevice* device, uint32_t key, KRMessageManager* manager,
                             int32_t player);
    ~InputModeFallbackHandler() override;

    void Update() override;

private:
    IPlayerInputDevice* m_device;
    uint32_t m_key;
    KRMessageManager* m_manager;
    KRIntrusivePointer<KRPropertyMap> m_message;
    KRIntrusivePointer<KRMessage> m_sent;
};
