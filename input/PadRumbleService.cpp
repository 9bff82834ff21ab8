/*
 * Plays named rumbles on player 0's pad. PlayRumble splits a name into a length and a motor
 * strength, then sends one timed rumble. A continuous rumble is a timed one that Update sends
 * again until an end name arrives, so Update must be called regularly with a rising time in
 * seconds.
 */
#include "input/PadRumbleService.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/platform/GameController.h"
#include "core/platform/KRPlatform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Multiplying before dividing keeps the fraction: 35 percent gives 22937, 80 percent gives 52428.
constexpr uint16_t kSoftLow = 65535u * 35u / 100u;
constexpr uint16_t kHard = 65535u * 80u / 100u;

bool TakePrefix(const char*& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (std::strncmp(text, prefix, length) != 0) {
        return false;
    }
    text += length;
    return true;
}

bool EndsWith(const char* text, const char* suffix) {
    const size_t length = std::strlen(text);
    const size_t tail = std::strlen(suffix);
    return length >= tail && std::strcmp(text + length - tail, suffix) == 0;
}

} // namespace

// The platform pointer is captured, not owned, so it must outlive the service.
PadRumbleService::PadRumbleService(KRPlatform* platform, bool noForceFeedback,
                                   IMemoryReportSink* log)
    : PadRumbleService(
          [platform] { return platform != nullptr ? platform->GetGameController() : nullptr; },
          noForceFeedback, log) {}

PadRumbleService::PadRumbleService(std::function<GameController*()> pad, bool noForceFeedback,
                                   IMemoryReportSink* log)
    : m_pad(std::move(pad)), m_silent(noForceFeedback), m_log(log) {}

// The pad is looked up for each send, so one that appears or goes away later is noticed.
GameController* PadRumbleService::Pad() const {
    return m_pad ? m_pad() : nullptr;
}

// TakePrefix moves the local name past the length word, and the strength is then matched at the
// end of what remains; text in between is ignored. An end name needs "Soft" or "Hard" too, though
// its strength goes unused. The outputs count only when this returns true.
bool PadRumbleService::Parse(const char* name, Length& length, Motors& motors) const {
    if (TakePrefix(name, "Short")) {
        length = Length::Short;
    } else if (TakePrefix(name, "Medium")) {
        length = Length::Medium;
    } else if (TakePrefix(name, "BeginContinuous")) {
        length = Length::Begin;
    } else if (TakePrefix(name, "EndContinuous")) {
        length = Length::End;
    } else {
        return false;
    }
    if (EndsWith(name, "Soft")) {
        motors = Motors{kSoftLow, 0};
    } else if (EndsWith(name, "Hard")) {
        motors = Motors{kHard, kHard};
    } else {
        return false;
    }
    return true;
}

void PadRumbleService::Send(const Motors& motors, uint32_t milliseconds) {
    if (GameController* pad = Pad()) {
        pad->Rumble(motors.low, motors.high, milliseconds);
    }
}

void PadRumbleService::PlayRumble(const StringToken& name, int32_t player) {
    if (m_silent || player != 0) {
        return;
    }
    Length length = Length::Short;
    Motors motors;
    if (!Parse(name.CStr(), length, motors)) {
        // Each unknown name is remembered, so it is logged once however often it is played.
        if (std::find(m_unknown.begin(), m_unknown.end(), name) == m_unknown.end()) {
            m_unknown.push_back(name);
            if (m_log != nullptr) {
                const std::string line = std::string("rumble: unknown \"") + name.CStr() + "\"";
                m_log->Write(line.c_str());
                m_log->EndLine();
            }
        }
        return;
    }
    switch (length) {
    case Length::Short:
        Send(motors, kShortMilliseconds);
        break;
    case Length::Medium:
        Send(motors, kMediumMilliseconds);
        break;
    case Length::Begin:
        m_continuous = true;
        m_running = motors;
        // Renewal is counted from the time of the last Update, as no time comes with the request.
        m_lastRenewal = m_time;
        Send(motors, kContinuousMilliseconds);
        break;
    case Length::End:
        m_continuous = false;
        Send(Motors{}, 0);
        break;
    }
}

void PadRumbleService::Update(float time) {
    m_time = time;
    if (m_continuous && time - m_lastRenewal >= kRenewAfterSeconds) {
        m_lastRenewal = time;
        Send(m_running, kContinuousMilliseconds);
    }
}
