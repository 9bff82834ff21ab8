/*
 * Passes the kit's refusals to one process-wide handler. Report drops a message when no handler is
 * set or its id is on the disabled list, and otherwise calls the handler directly on the caller's
 * thread.
 */
#include "platform/physics/PhysReports.h"

#include <algorithm>
#include <vector>

namespace amv::physics {

namespace {

struct ReportState {
    ReportHandler handler = nullptr;
    void* context = nullptr;
    std::vector<ReportId> disabled;
};

// Built on first use, so a report made during static initialisation still finds its state ready.
ReportState& State() {
    static ReportState state;
    return state;
}

} // namespace

void SetReportHandler(ReportHandler handler, void* context) {
    State().handler = handler;
    State().context = context;
}

void SetReportEnabled(ReportId id, bool enabled) {
    auto& disabled = State().disabled;
    auto found = std::find(disabled.begin(), disabled.end(), id);
    // An id is added only when absent, so a single erase is enough to enable it again.
    if (enabled && found != disabled.end()) {
        disabled.erase(found);
    } else if (!enabled && found == disabled.end()) {
        disabled.push_back(id);
    }
}

bool IsReportEnabled(ReportId id) {
    const auto& disabled = State().disabled;
    return std::find(disabled.begin(), disabled.end(), id) == disabled.end();
}

void Report(ReportId id, const char* text) {
    if (State().handler != nullptr && IsReportEnabled(id)) {
        State().handler(State().context, id, text);
    }
}

} // namespace amv::physics
