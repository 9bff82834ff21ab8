/*
 * Turns an animal's head toward a target or back to rest by stepping a pair of angles through the
 * head-look controller. CreateHeadTurnSolver picks the settings by animal name and builds no
 * solver for animals on the graph-only list. Each Turn then updates, accumulates and clamps the
 * angles.
 */
#include "ai/movement/HeadTurnSolver.h"

#include "core/util/FrameClock.h"

#include <cstring>

float FrameDeltaRateSource::GetValue() const {
    return m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
}

HeadTurnSolver::HeadTurnSolver(IHeadLookOwner* owner, const std::string& boneName,
                               const HeadLookSettings& settings, const FrameClock* clock)
    : m_controller(owner, boneName, settings), m_rate(clock) {}

void HeadTurnSolver::Turn(const Matrix44& world, const Vector3& target, float (&angles)[2],
                          float amount, bool toRest) {
    // Saved because Update overwrites angles. When looking, an angle of 20 with an answered change
    // of 5 becomes 25; when resting, adding the old angle would count it twice.
    const float previous[2] = {angles[0], angles[1]};
    m_controller.Update(world, target, angles, amount, toRest, &m_rate);
    // Looking, the solver answers the change; resting, it has already stepped the angles.
    if (!toRest) {
        angles[0] += previous[0];
        angles[1] += previous[1];
    }
    // Clamped last, so the limits hold for the summed angles and not just for the change.
    m_controller.ClampToLimits(angles);
}

bool HeadTurnSettingsFor(const char* animalName, HeadLookSettings& out) {
    static constexpr const char* kGraphOnly[] = {"Zebra1", "Zebra2", "Zebra3", "Giraffe1"};
    // A null name becomes empty and gets the general settings. Names must match exactly, case
    // included.
    const char* name = animalName != nullptr ? animalName : "";
    for (const char* graphOnly : kGraphOnly) {
        if (std::strcmp(name, graphOnly) == 0) {
            return false;
        }
    }
    // Resets what the caller passed in, so fields not set below hold their defaults. A graph-only
    // animal returns earlier and leaves out untouched.
    out = HeadLookSettings();
    out.sectorAxis = {0.0f, 0.0f, 1.0f};
    out.upAxis = {0.0f, 1.0f, 0.0f};
    out.pitchLimit = 60.0f;
    out.nearLimitBlendFactor = 0.3f;
    if (std::strcmp(name, "Tiger") == 0) {
        out.forwardAxis = {1.0f, 0.0f, 0.0f};
        out.yawLimit = 175.0f;
        out.smoothingThreshold = 3.0f;
        out.blendFactor = 0.6f;
    } else {
        out.forwardAxis = {0.0f, 0.0f, -1.0f};
        out.yawLimit = 135.0f;
        out.smoothingThreshold = 10.0f;
        out.blendFactor = 0.5f;
    }
    return true;
}

std::unique_ptr<IHeadTurnSolver> CreateHeadTurnSolver(const char* animalName, IHeadLookOwner* owner,
                                                      const std::string& boneName,
                                                      const FrameClock* clock) {
    HeadLookSettings settings;
    if (!HeadTurnSettingsFor(animalName, settings)) {
        return nullptr;
    }
    return std::make_unique<HeadTurnSolver>(owner, boneName, settings, clock);
}
