/*
 * Runs the steps of a frame and books what each one cost. RunStep calls an object's Update between
 * two clock readings and adds the difference to the row of that name, which TimingFor makes on
 * first use. BeginFrame and EndFrame time the whole frame around those calls, and
 * GetUpdateStepName supplies interned names for the fixed steps.
 */
#include "app/UpdateDispatcher.h"

#include "app/IKRUpdatable.h"
#include "platform/os/Clock.h"

#include <array>
#include <cstddef>

namespace {

// In the order of UpdateStep, whose values index it; a swapped pair would still compile but give
// the wrong name.
constexpr std::array<const char*, static_cast<size_t>(UpdateStep::Count)> kStepTexts = {
    "msgmgr",         "attachmgr",           "envmgr",
    "cameramgr",      "delaytimer",          "soundplayer",
    "updatesoundmgr", "soundemittermanager", "updateparticlemgr",
    "entmgr",         "updateandrender",     "backdropmgr",
    "guimgr"};

uint64_t NowNanoseconds() {
    // The monotonic counter ticks in nanoseconds already.
    return amv::os::GetMonotonicTicks();
}

} // namespace

const char* GetUpdateStepText(UpdateStep step) {
    const auto index = static_cast<size_t>(step);
    return index < kStepTexts.size() ? kStepTexts[index] : "";
}

const StringToken& GetUpdateStepName(UpdateStep step) {
    static const std::array<StringToken, kStepTexts.size()> names = [] {
        std::array<StringToken, kStepTexts.size()> made;
        for (size_t i = 0; i < made.size(); ++i) {
            made[i] = StringToken(kStepTexts[i]);
        }
        return made;
    }();
    static const StringToken empty;
    const auto index = static_cast<size_t>(step);
    return index < names.size() ? names[index] : empty;
}

void UpdateDispatcher::BeginFrame() {
    m_frameStart = NowNanoseconds();
}

void UpdateDispatcher::EndFrame() {
    m_lastFrameNanoseconds = NowNanoseconds() - m_frameStart;
    ++m_frames;
}

void UpdateDispatcher::RunStep(IKRUpdatable* object, const StringToken& name) {
    if (object == nullptr) {
        return;
    }
    const uint64_t start = NowNanoseconds();
    object->Update();
    const uint64_t spent = NowNanoseconds() - start;
    // Looked up only after Update returns: a nested RunStep may add a row and move the vector,
    // which would leave an earlier reference dangling.
    UpdateStepTiming& timing = TimingFor(name);
    timing.lastNanoseconds = spent;
    timing.totalNanoseconds += spent;
    if (spent > timing.maxNanoseconds) {
        timing.maxNanoseconds = spent;
    }
    ++timing.runs;
}

void UpdateDispatcher::SetAutomationName(const StringToken& name) {
    m_automationName = name;
}

// The pointer holds only until a new name is booked or ResetTimings runs, as both disturb the
// rows.
const UpdateStepTiming* UpdateDispatcher::FindTiming(const StringToken& name) const {
    for (const UpdateStepTiming& timing : m_timings) {
        if (timing.name == name) {
            return &timing;
        }
    }
    return nullptr;
}

// Keeps m_frameStart, so after a reset inside a frame EndFrame still measures that frame from its
// start.
void UpdateDispatcher::ResetTimings() {
    m_timings.clear();
    m_frames = 0;
    m_lastFrameNanoseconds = 0;
}

UpdateStepTiming& UpdateDispatcher::TimingFor(const StringToken& name) {
    for (UpdateStepTiming& timing : m_timings) {
        if (timing.name == name) {
            return timing;
        }
    }
    UpdateStepTiming& added = m_timings.emplace_back();
    added.name = name;
    return added;
}
