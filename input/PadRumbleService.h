#pragma once

#include "core/strings/StringToken.h"
#include "world/build/BuildFeedbackServices.h"

#include <cstdint>
#include <functional>
#include <vector>

class GameController;
class IMemoryReportSink;
class KRPlatform;

// Named rumbles on player 0's game pad. "Short…" lasts 150 ms, "Medium…" 400 ms, and
// "BeginContinuous…" runs until the matching "EndContinuous…"; "…Soft" runs the low-frequency
// motor at 35 %, "…Hard" both at 80 %. Other players, unknown names and a game started without
// force feedback play nothing.
class PadRumbleService final : public IRumbleService {
public:
    static constexpr uint32_t kShortMilliseconds = 150;
    static constexpr uint32_t kMediumMilliseconds = 400;
    // A continuous rumble is asked for this long and renewed well before it lapses.
    static constexpr uint32_t kContinuousMilliseconds = 60000;
    static constexpr float kRenewAfterSeconds = 30.0f;

    // The pad is the platform's at each request (it comes and goes with input). The log may
    // be null.
    PadRumbleService(KRPlatform* platform, bool noForceFeedback, IMemoryReportSink* log);
    // Over any source of the pad (null answers play nothing).
    PadRumbleService(std::function<GameController*()> pad, bool noForceFeedback,
                     IMemoryReportSink* log);

    void PlayRumble(const StringToken& name, int32_t player) override;
    // Renews a running continuous rumble; time in seconds.
    void Update(float time);

    bool IsContinuous() const { return m_continuous; }

private:
    enum class Length { Short, Medium, Begin, End };
    struct Motors {
        uint16_t low = 0;
        uint16_t high = 0;
    };

    GameController* Pad() const;
    bool Parse(const char* name, Length& length, Motors& motors) const;
    void Send(const Motors& motors, uint32_t milliseconds);

    std::function<GameController*()> m_pad;
    bool m_silent;
    IMemoryReportSink* m_log;
    std::vector<StringToken> m_unknown;
    bool m_continuous = false;
    Motors m_running;
    float m_lastRenewal = -1.0f;
    float m_time = 0.0f;
};
