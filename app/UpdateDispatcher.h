#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

class IKRUpdatable;

// The names of the per-frame steps. The last two belong to the table but the main loop does
// not run them.
enum class UpdateStep : uint8_t {
    MessageManager,      // "msgmgr"
    AttachmentManager,   // "attachmgr"
    EnvironmentManager,  // "envmgr"
    CameraManager,       // "cameramgr"
    DelayTimer,          // "delaytimer"
    SoundPlayer,         // "soundplayer"
    SoundManager,        // "updatesoundmgr"
    SoundEmitterManager, // "soundemittermanager"
    ParticleManager,     // "updateparticlemgr"
    SettingManager,      // "entmgr"
    UpdateAndRender,     // "updateandrender"
    BackdropManager,     // "backdropmgr"
    GuiManager,          // "guimgr"
    Count
};

const char* GetUpdateStepText(UpdateStep step);
// Interned once, so running a step never touches the token table.
const StringToken& GetUpdateStepName(UpdateStep step);

// What one named step cost, in nanoseconds of the monotonic clock.
struct UpdateStepTiming {
    StringToken name;
    uint64_t lastNanoseconds = 0;
    uint64_t maxNanoseconds = 0;
    uint64_t totalNanoseconds = 0;
    uint64_t runs = 0;
};

// Runs the named per-frame steps and times each under its name, so a slow frame can be
// pinned on the step that made it slow. Main thread only.
class UpdateDispatcher {
public:
    UpdateDispatcher() = default;
    UpdateDispatcher(const UpdateDispatcher&) = delete;
    UpdateDispatcher& operator=(const UpdateDispatcher&) = delete;
    virtual ~UpdateDispatcher() = default;

    virtual void BeginFrame();
    virtual void EndFrame();
    // Calls the object's Update and books the time under the name; a null object is skipped
    // and books nothing. A step run twice in a frame books twice.
    virtual void RunStep(IKRUpdatable* object, const StringToken& name);
    // Automated runs name themselves here; the name is kept and nothing else follows from it.
    virtual void SetAutomationName(const StringToken& name);

    const StringToken& GetAutomationName() const { return m_automationName; }
    uint64_t GetFrameCount() const { return m_frames; }
    // From BeginFrame to EndFrame of the last finished frame.
    uint64_t GetLastFrameNanoseconds() const { return m_lastFrameNanoseconds; }
    // Null for a name that never ran.
    const UpdateStepTiming* FindTiming(const StringToken& name) const;
    const std::vector<UpdateStepTiming>& GetTimings() const { return m_timings; }
    void ResetTimings();

private:
    UpdateStepTiming& TimingFor(const StringToken& name);

    // A dozen names at most, so a linear search by token identity beats any map.
    std::vector<UpdateStepTiming> m_timings;
    StringToken m_automationName;
    uint64_t m_frames = 0;
    uint64_t m_frameStart = 0;
    uint64_t m_lastFrameNanoseconds = 0;
};
