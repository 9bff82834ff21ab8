/*
 * Lets the first report of each fault through to the log and drops its repeats.
 */
#include "camera/controllers/StageSettingLog.h"

#include "world/EntityWorldServices.h"

#include <cstdio>

void StageSettingLog::Report(Fault fault, const char* text) {
    if ((m_reported & fault) != 0) {
        return;
    }
    // Marked even without a log, so WasReported still answers.
    m_reported |= fault;
    if (m_log == nullptr) {
        return;
    }
    char line[256];
    std::snprintf(line, sizeof(line), "cameras: camera \"%s\": %s", m_camera.c_str(), text);
    m_log->Line(line);
}
