/*
 * Declares the per-frame adapter that maps button events to eight named pointer actions. Each
 * action is one table entry joining a name to a detector kind, a button index and, for clicks and
 * holds, a time limit. Update steps the entries in order, and only clicks and holds change their
 * entry's state from frame to frame.
 */
#pragma once

#include "core/strings/StringToken.h"
#include "input/ControllerButtonMap.h"
#include "properties/input/InputHandler.h"

#include <array>
#include <cstdint>

class FrameClock;
class IKRPropertyContainer;
class IPlayerInputDevice;
class IPointerActionTarget;

// Turns the player's action and secondary buttons into named actions for the entity under the
// pointer: presses, releases, clicks and a hold.
class ControllerActionAdapter final : public InputHandler {
public:
    static constexpr float kDefaultClickTimeout = 0.3f;
    static constexpr float kDefaultHoldTimeout = 0.4f;
    // The constructor fills exactly entries 0 to 7, so this count and its table must change
    // together.
    static constexpr int32_t kActionCount = 8;

    enum class Detector : uint8_t { Press, Release, Click, Hold };

    // The settings' "ButtonClick" and "ButtonHold" maps give the timeouts ("Timeout").
    ControllerActionAdapter(IPlayerInputDevice* device, const IKRPropertyContainer* settings,
                            const FrameClock* clock, IPointerActionTarget* target);
    ~ControllerActionAdapter() override;

    void Update() override;
    void Deactivate() override;

    float GetClickTimeout() const { return m_clickTimeout; }
    float GetHoldTimeout() const { return m_holdTimeout; }
    // The index must be from 0 to kActionCount - 1.
    const StringToken& GetActionName(int32_t index) const { return m_pairs[index].name; }

private:
    struct Pair {
        StringToken name;
        Detector kind = Detector::Press;
        int32_t button = 0;
        float timeout = 0.0f;
        bool armed = false;
        float elapsed = 0.0f;
        // The target id at the press of a click; a different id later cancels the click. Holds
        // leave it at 0.
        uintptr_t remembered = 0;
    };

    bool Test(Pair& pair, float dt);
    bool Pressed(int32_t button) const;
    bool Released(int32_t button) const;

    IPlayerInputDevice* m_device;
    const FrameClock* m_clock;
    IPointerActionTarget* m_target;
    ControllerButtonMap m_buttons;
    float m_clickTimeout = kDefaultClickTimeout;
    float m_holdTimeout = kDefaultHoldTimeout;
    std::array<Pair, kActionCount> m_pairs;
};
