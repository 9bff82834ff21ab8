#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/input/InputHandler.h"

#include <cstdint>
#include <vector>

class ControllerButtonMap;
class IPlayerInputDevice;

// Runs one of two child lists by a logical button: the pressed list while the button is held,
// the released list otherwise. Activation waits for the first Update, which decides.
class ButtonSwitchGroup final : public InputHandler {
public:
    // The device and the map must outlive the group.
    ButtonSwitchGroup(IPlayerInputDevice* device, const ControllerButtonMap* buttons,
                      int32_t button, size_t pressedRoom = 0);
    ~ButtonSwitchGroup() override;

    void AddPressed(InputHandler* handler);
    void AddReleased(InputHandler* handler);

    void Deactivate() override;
    void Update() override;
    void Refresh() override;

    bool IsHeld() const { return m_held; }
    const std::vector<KRIntrusivePointer<InputHandler>>& GetPressed() const { return m_pressed; }
    const std::vector<KRIntrusivePointer<InputHandler>>& GetReleased() const { return m_released; }

private:
    IPlayerInputDevice* m_device;
    const ControllerButtonMap* m_buttons;
    int32_t m_button;
    std::vector<KRIntrusivePointer<InputHandler>> m_pressed;
    std::vector<KRIntrusivePointer<InputHandler>> m_released;
    bool m_held = false;
};

// Two ordered child lists run as one handler. Children are activated in the reverse of the
// order they update in, B before A, so that the first of A, the button switch when there is
// one, comes up last, over everything it switches between.
class HandlerGroup final : public InputHandler {
public:
    // The switch, when given, is A's first child.
    explicit HandlerGroup(ButtonSwitchGroup* buttonSwitch = nullptr);
    ~HandlerGroup() override;

    // At the end of A (true) or of B (false).
    void Add(InputHandler* handler, bool toA);
    // Into the switch's pressed list; nothing without a switch.
    void AddToSwitch(InputHandler* handler);

    void Activate() override;
    void Deactivate() override;
    void Update() override;
    void Refresh() override;

    ButtonSwitchGroup* GetSwitch() const { return m_switch; }
    const std::vector<KRIntrusivePointer<InputHandler>>& GetA() const { return m_a; }
    const std::vector<KRIntrusivePointer<InputHandler>>& GetB() const { return m_b; }

private:
    ButtonSwitchGroup* m_switch;
    std::vector<KRIntrusivePointer<InputHandler>> m_a;
    std::vector<KRIntrusivePointer<InputHandler>> m_b;
};
