/*
 * Polls the device once per frame and turns three logical buttons, fed by mouse and pad keys, into
 * named actions for a pointer target. Each update first lets the target track what is under the
 * pointer, then runs a fixed table of eight detectors in order and dispatches the name of each
 * that fires. Clicks and holds carry state in their table entry between frames, while presses and
 * releases are read straight from the button map. When the input is already consumed, the target
 * is released and no detector runs.
 */
#include "input/pointer/ControllerActionAdapter.h"

#include "core/util/FrameClock.h"
#include "input/IPlayerInputDevice.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"

#include <limits>

namespace {

constexpr uint32_t kLeftMouse = 256;
constexpr uint32_t kRightMouse = 258;
constexpr uint32_t kPadA = 277;
constexpr uint32_t kPadB = 278;
constexpr float kAnyHold = std::numeric_limits<float>::max();

float Timeout(const IKRPropertyContainer* settings, const char* section, float fallback) {
    if (settings == nullptr) {
        return fallback;
    }
    KRIntrusivePointer<IKRPropertyContainer> nested;
    // The value starts as the fallback, so a missing section, a null section or a missing
    // "Timeout" all end with the default.
    float value = fallback;
    if (KRPropertyMap::GetObjectRef(*settings, StringToken(section), nested) && nested != nullptr) {
        KRPropertyMap::GetFloat(*nested, StringToken("Timeout"), value);
    }
    return value;
}

} // namespace

ControllerActionAdapter::ControllerActionAdapter(IPlayerInputDevice* device,
                                                 const IKRPropertyContainer* settings,
                                                 const FrameClock* clock,
                                                 IPointerActionTarget* target)
    : m_device(device), m_clock(clock), m_target(target),
      m_clickTimeout(Timeout(settings, "ButtonClick", kDefaultClickTimeout)),
      m_holdTimeout(Timeout(settings, "ButtonHold", kDefaultHoldTimeout)) {
    m_buttons.AddKey(0, kLeftMouse);
    m_buttons.AddKey(0, kPadA);
    m_buttons.AddKey(1, kRightMouse);
    m_buttons.AddKey(1, kPadB);
    m_buttons.AddChord(2, {kLeftMouse, kRightMouse});
    m_buttons.AddChord(2, {kPadA, kPadB});
    // Table order is dispatch order within a frame: on a quick release, ActionButtonRelease (entry
    // 1) reaches the target before ActionButtonClick (entry 4).
    const auto set = [this](int32_t index, const char* name, Detector kind, int32_t button,
                            float timeout) {
        m_pairs[index].name = StringToken(name);
        m_pairs[index].kind = kind;
        m_pairs[index].button = button;
        m_pairs[index].timeout = timeout;
    };
    set(0, "ActionButtonPress", Detector::Press, 0, 0.0f);
    set(1, "ActionButtonRelease", Detector::Release, 0, 0.0f);
    set(2, "SecondaryButtonPress", Detector::Press, 1, 0.0f);
    set(3, "SecondaryButtonRelease", Detector::Release, 1, 0.0f);
    set(4, "ActionButtonClick", Detector::Click, 0, m_clickTimeout);
    set(5, "ActionButtonHold", Detector::Hold, 0, m_holdTimeout);
    set(6, "SecondaryButtonClick", Detector::Click, 1, m_clickTimeout);
    set(7, "ActionAndSecondaryButtonPress", Detector::Press, 2, 0.0f);
}

ControllerActionAdapter::~ControllerActionAdapter() = default;

bool ControllerActionAdapter::Pressed(int32_t button) const {
    return m_buttons.WasPressed(button, *m_device);
}

bool ControllerActionAdapter::Released(int32_t button) const {
    return m_buttons.WasReleased(button, *m_device, kAnyHold);
}

bool ControllerActionAdapter::Test(Pair& pair, float dt) {
    switch (pair.kind) {
    case Detector::Press:
        return Pressed(pair.button);
    case Detector::Release:
        return Released(pair.button);
    case Detector::Click: {
        const uintptr_t current = m_target->GetTargetId();
        if (!pair.armed) {
            if (Pressed(pair.button)) {
                pair.armed = true;
                pair.elapsed = 0.0f;
                pair.remembered = current;
            }
            return false;
        }
        // The click survives only while the target is the one remembered at the press and the time
        // is within the limit. With the default 0.3 s and frames of 0.125 s, a release two frames
        // after the press (0.25) counts, but on the third (0.375) the pair is disarmed.
        if (current == pair.remembered) {
            pair.elapsed += dt;
            if (!(pair.elapsed > pair.timeout)) {
                return Released(pair.button);
            }
        }
        pair.armed = false;
        pair.remembered = 0;
        pair.elapsed = 0.0f;
        return false;
    }
    case Detector::Hold:
        // The time is tested before the release, so a release in the very frame that passes the
        // limit still reports the hold. With the default 0.4 s and frames of 0.125 s it fires on
        // the fourth frame after the press (0.5), and once only, since it takes a new press to arm
        // it again.
        if (pair.armed) {
            pair.elapsed += dt;
            if (pair.elapsed > pair.timeout) {
                pair.armed = false;
                pair.elapsed = 0.0f;
                m_target->SetHoldPending(false);
                return true;
            }
            // A button that is up ends the hold even when its release went unseen: it came in a
            // frame a screen took, or while another mode had the input.
            if (Released(pair.button) || !m_buttons.IsHeld(pair.button, *m_device, 0.0f)) {
                pair.armed = false;
                pair.elapsed = 0.0f;
                m_target->SetHoldPending(false);
                return false;
            }
        }
        if (Pressed(pair.button)) {
            pair.elapsed = 0.0f;
            pair.armed = true;
            // Both ways out of an armed hold above clear this again, so the target is not left
            // pending.
            m_target->SetHoldPending(true);
        }
        return false;
    }
    return false;
}

void ControllerActionAdapter::Update() {
    if (m_device == nullptr || m_target == nullptr) {
        return;
    }
    if (m_device->IsConsumed()) {
        m_target->Release();
        return;
    }
    // Tracking comes first because the click detector compares the target's id and a dispatch goes
    // to that target. Without a clock dt is 0, so a positive timeout never runs out.
    m_target->Track();
    const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    for (Pair& pair : m_pairs) {
        if (Test(pair, dt)) {
            m_target->Dispatch(pair.name);
        }
    }
}

void ControllerActionAdapter::Deactivate() {
    if (m_target != nullptr) {
        m_target->Release();
    }
}
