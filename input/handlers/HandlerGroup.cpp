/*
 * Passes each handler call on to whole lists of children, in list order except for a group's
 * activation, which runs backwards. The button switch remembers whether the button was held at its
 * last update and swaps its two lists when that changes. A group can hold such a switch as an
 * ordinary child, so the switch gets its calls through the list like the others.
 */
#include "input/handlers/HandlerGroup.h"

#include "input/ControllerButtonMap.h"
#include "input/IPlayerInputDevice.h"

namespace {

using HandlerList = std::vector<KRIntrusivePointer<InputHandler>>;

void ActivateAll(const HandlerList& list) {
    for (const auto& handler : list) {
        handler->Activate();
    }
}

void DeactivateAll(const HandlerList& list) {
    for (const auto& handler : list) {
        handler->Deactivate();
    }
}

void UpdateAll(const HandlerList& list) {
    for (const auto& handler : list) {
        handler->Update();
    }
}

void RefreshAll(const HandlerList& list) {
    for (const auto& handler : list) {
        handler->Refresh();
    }
}

void ActivateBackwards(const HandlerList& list) {
    for (auto handler = list.rbegin(); handler != list.rend(); ++handler) {
        (*handler)->Activate();
    }
}

} // namespace

ButtonSwitchGroup::ButtonSwitchGroup(IPlayerInputDevice* device, const ControllerButtonMap* buttons,
                                     int32_t button, size_t pressedRoom)
    : m_device(device), m_buttons(buttons), m_button(button) {
    m_pressed.reserve(pressedRoom);
}

ButtonSwitchGroup::~ButtonSwitchGroup() = default;

// Null is dropped on the way in, which lets the list loops call through every entry unchecked.
void ButtonSwitchGroup::AddPressed(InputHandler* handler) {
    if (handler != nullptr) {
        m_pressed.emplace_back(handler);
    }
}

void ButtonSwitchGroup::AddReleased(InputHandler* handler) {
    if (handler != nullptr) {
        m_released.emplace_back(handler);
    }
}

void ButtonSwitchGroup::Deactivate() {
    // The flag picks the list to stop, so it must be read before it is cleared. With it cleared, a
    // button still down at the next update counts as a new press and activates the pressed list
    // again.
    DeactivateAll(m_held ? m_pressed : m_released);
    m_held = false;
}

void ButtonSwitchGroup::Update() {
    // A missing device or map reads as not held.
    const bool held =
        m_device != nullptr && m_buttons != nullptr && m_buttons->IsHeld(m_button, *m_device, 0.0f);
    // Only a change of state switches lists, and the new list comes up before the old one goes
    // down. On the frame the button goes down, the pressed list is activated, the released one
    // deactivated, and the pressed one already gets its update below.
    if (held && !m_held) {
        ActivateAll(m_pressed);
        DeactivateAll(m_released);
    } else if (!held && m_held) {
        ActivateAll(m_released);
        DeactivateAll(m_pressed);
    }
    m_held = held;
    UpdateAll(m_held ? m_pressed : m_released);
}

void ButtonSwitchGroup::Refresh() {
    // Both lists are refreshed, the idle one too.
    RefreshAll(m_pressed);
    RefreshAll(m_released);
}

HandlerGroup::HandlerGroup(ButtonSwitchGroup* buttonSwitch) : m_switch(buttonSwitch) {
    if (buttonSwitch != nullptr) {
        // The list entry holds the counted reference that keeps the switch alive; m_switch is a
        // plain pointer to the same object.
        m_a.emplace_back(buttonSwitch);
    }
}

HandlerGroup::~HandlerGroup() = default;

void HandlerGroup::Add(InputHandler* handler, bool toA) {
    if (handler != nullptr) {
        (toA ? m_a : m_b).emplace_back(handler);
    }
}

void HandlerGroup::AddToSwitch(InputHandler* handler) {
    // Counted for the call, so that a handler nobody else holds goes when there is no switch.
    const KRIntrusivePointer<InputHandler> held(handler);
    if (m_switch != nullptr) {
        m_switch->AddPressed(handler);
    }
}

void HandlerGroup::Activate() {
    // With A = {switch, x} and B = {y, z} the order is z, y, x, switch, while updates go switch,
    // x, y, z.
    ActivateBackwards(m_b);
    ActivateBackwards(m_a);
}

void HandlerGroup::Deactivate() {
    DeactivateAll(m_a);
    DeactivateAll(m_b);
}

void HandlerGroup::Update() {
    UpdateAll(m_a);
    UpdateAll(m_b);
}

void HandlerGroup::Refresh() {
    RefreshAll(m_a);
    RefreshAll(m_b);
}
