/*
 * Turns readings of a game pad into sink calls. Poll takes one reading and hands it to Report,
 * which sends buttons, then sticks, then the combined trigger axis, scaling raw axis values on the
 * way. What counts as a change is judged against the state reader, not against a copy kept here,
 * so reader and sink have to belong to the same input state. The creation functions at the end
 * choose between this controller and one that does nothing.
 */
#include "core/platform/GameController.h"

#include "core/platform/IInputStateReader.h"
#include "core/platform/IWindowEventSink.h"
#include "platform/pad/Controller.h"

#include <cmath>
#include <new>

namespace {

// Stick dead zone: raw values from 27853 to 37683 read as the centre.
constexpr int32_t kStickLowEnd = 27852;
constexpr int32_t kStickHighStart = 37684;
constexpr float kStickSpan = 27853.0f;
// One below the first live raw value, so that 37684 already gives 1/27853 instead of 0.
constexpr int32_t kStickHighBase = 37683;

// The trigger axis has its own, slightly narrower figures.
constexpr int32_t kTriggerLowEnd = 27851;
constexpr int32_t kTriggerHighStart = 37683;
constexpr float kTriggerSpan = 27852.0f;
constexpr int32_t kTriggerHighBase = 37682;

// Smaller changes than this are jitter, not news.
constexpr float kReportThreshold = 0.001f;

// On a stick, 0.001 is about 28 raw steps.
bool Differs(float a, float b) {
    return std::fabs(a - b) > kReportThreshold;
}

} // namespace

// Raw 0 gives -1 and 27852 about -0.00004, so the value meets the dead zone without a jump; 65535
// gives 27852/27853, just under 1.
float PadStickValue(int32_t raw) {
    if (raw <= kStickLowEnd) {
        return static_cast<float>(raw) / kStickSpan - 1.0f;
    }
    if (raw < kStickHighStart) {
        return 0.0f;
    }
    return static_cast<float>(raw - kStickHighBase) / kStickSpan;
}

// Both halves grow away from the centre: raw 0 gives 1 on the low code, 27851 about 0.00004. At
// the top, 65535 gives 27853/27852, a hair above 1. Inside the dead zone code and value are left
// untouched.
bool PadTriggerValue(int32_t raw, uint32_t& code, float& value) {
    if (raw >= kTriggerHighStart) {
        code = kPadTriggerHighCode;
        value = static_cast<float>(raw - kTriggerHighBase) / kTriggerSpan;
        return true;
    }
    if (raw <= kTriggerLowEnd) {
        code = kPadTriggerLowCode;
        value = 1.0f - static_cast<float>(raw) / kTriggerSpan;
        return true;
    }
    return false;
}

DirectInputController::DirectInputController(amv::pad::Controller* pad, IInputStateReader* reader,
                                             IWindowEventSink* sink)
    : m_pad(pad), m_reader(reader), m_sink(sink) {}

DirectInputController::~DirectInputController() {
    amv::pad::CloseController(m_pad);
}

void DirectInputController::Poll() {
    amv::pad::ControllerState state;
    if (!amv::pad::ReadController(m_pad, state)) {
        return;
    }
    Report(state);
}

const char* DirectInputController::GetName() const {
    return amv::pad::GetControllerName(m_pad);
}

bool DirectInputController::Rumble(uint16_t low, uint16_t high, uint32_t milliseconds) {
    return amv::pad::RumbleController(m_pad, low, high, milliseconds);
}

void DirectInputController::Report(const amv::pad::ControllerState& state) {
    for (uint32_t i = 0; i < kPadButtonCount; ++i) {
        const uint32_t code = kPadFirstButtonCode + i;
        const bool pressed = state.buttons[i];
        // Asked before OnKey below: once the sink has passed the new state on, there would be no
        // difference left to see.
        if (m_reader->IsKeyDown(code) != pressed) {
            m_sink->OnButtonValue(code, pressed ? 1.0f : 0.0f, 0);
        }
        // Every poll, so that key repeat and held-button handlers see the button each frame.
        m_sink->OnKey(code, pressed, 0);
    }
    ReportStick(kPadLeftStick, state.x, state.y);
    ReportStick(kPadRightStick, state.rx, state.ry);
    ReportTriggers(state.z);
}

void DirectInputController::ReportStick(uint32_t stick, int32_t rawX, int32_t rawY) {
    const float x = PadStickValue(rawX);
    const float y = PadStickValue(rawY);
    // Either axis moving sends both. The comparison is with the held value, so slow drift adds up
    // until it passes the threshold.
    if (Differs(x, m_reader->GetStickX(stick)) || Differs(y, m_reader->GetStickY(stick))) {
        m_sink->OnStick(stick, x, y);
    }
}

void DirectInputController::ReportTriggers(int32_t rawZ) {
    // Both halves go to 0 first and the active one is set after, so the reader never holds
    // both; what then differs from before is reported once more for listeners of changes.
    const float highBefore = m_reader->GetAnalogValue(kPadTriggerHighCode);
    // Both old values have to be read before the zeroing below. With 0.5 held on the high half and
    // the axis back at its centre, the reader then holds 0, which differs from 0.5, so 0 is sent a
    // second time; a steady 0.5 is not repeated.
    const float lowBefore = m_reader->GetAnalogValue(kPadTriggerLowCode);
    m_sink->OnButtonValue(kPadTriggerHighCode, 0.0f, 0);
    m_sink->OnButtonValue(kPadTriggerLowCode, 0.0f, 0);
    uint32_t code = 0;
    float value = 0.0f;
    if (PadTriggerValue(rawZ, code, value)) {
        m_sink->OnButtonValue(code, value, 0);
    }
    const float highNow = m_reader->GetAnalogValue(kPadTriggerHighCode);
    if (Differs(highNow, highBefore)) {
        m_sink->OnButtonValue(kPadTriggerHighCode, highNow, 0);
    }
    const float lowNow = m_reader->GetAnalogValue(kPadTriggerLowCode);
    if (Differs(lowNow, lowBefore)) {
        m_sink->OnButtonValue(kPadTriggerLowCode, lowNow, 0);
    }
}

GameController* CreateDirectInputController(const PlatformHandle* /*window*/,
                                            IInputStateReader* reader, IWindowEventSink* sink) {
    // The pad layer keeps input from reaching a game window that lacks the focus, which is
    // all the window was needed for.
    amv::pad::Controller* pad = amv::pad::OpenFirstController();
    if (pad == nullptr) {
        return new (std::nothrow) NullController;
    }
    auto* controller = new (std::nothrow) DirectInputController(pad, reader, sink);
    if (controller == nullptr) {
        // No controller took the pad over, so no destructor will close it.
        amv::pad::CloseController(pad);
    }
    return controller;
}

GameController* CreateGameController(const PlatformHandle* window,
                                     const std::vector<IInputStateReader*>& readers,
                                     const std::vector<IWindowEventSink*>& sinks) {
    // The empty tests come first because front() on an empty vector is undefined.
    if (window == nullptr || readers.empty() || sinks.empty() || readers.front() == nullptr ||
        sinks.front() == nullptr) {
        return new (std::nothrow) NullController;
    }
    GameController* controller =
        CreateDirectInputController(window, readers.front(), sinks.front());
    // Also true for the NullController made when no pad is attached, so the sink hears of the
    // focus either way.
    if (controller != nullptr) {
        sinks.front()->OnFocusGained(0);
    }
    return controller;
}

void DeleteGameController(GameController* controller) {
    // The virtual destructor closes the pad when the controller owns one.
    delete controller;
}
