#pragma once

#include <cstdint>
#include <string>

class IEntityLog;

// Where a stage camera reports its bad settings and targets: each fault once per camera, so
// that a value read every frame does not flood the log.
class StageSettingLog {
public:
    enum Fault : uint32_t {
        kZoomSize = 1u << 0,
        kZoomDistances = 1u << 1,
        kWheelRates = 1u << 2,
        kSpinRate = 1u << 3,
        kEntityScale = 1u << 4,
        kExtraPoints = 1u << 5,
        kExtraAnchors = 1u << 6,
        kZoomAngles = 1u << 7,
    };

    StageSettingLog() = default;
    // log may be null (nothing is written); camera names the lines.
    StageSettingLog(IEntityLog* log, const char* camera)
        : m_log(log), m_camera(camera != nullptr ? camera : "") {}

    void Report(Fault fault, const char* text);
    bool WasReported(Fault fault) const { return (m_reported & fault) != 0; }

private:
    IEntityLog* m_log = nullptr;
    std::string m_camera;
    uint32_t m_reported = 0;
};
