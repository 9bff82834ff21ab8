#pragma once

#include "core/strings/KRString.h"
#include "render/ral/RALTypes.h"

#include <cstdint>
#include <vector>

class LightRigManager;
struct RALDirectionalLight;

// The state of one light at one time of day.
struct LightKey {
    RALColor diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    RALColor specular{1.0f, 1.0f, 1.0f, 1.0f};
    float direction[3] = {0.0f, 0.0f, -1.0f};
    float intensity = 1.0f;
};

struct TimeOfDayKey {
    RALColor ambient;
    RALColor shadow;
    KRString name;
    float time = 0.0f;
};

// One light of a rig: a key per time of day and the interpolated current key.
struct LightTrack {
    std::vector<LightKey> keys;
    KRString name;
    LightKey current;
};

// One device light of a rig, kept in the light-rig manager's light table.
struct LightHandle {
    LightHandle() = default;
    ~LightHandle();
    LightHandle(const LightHandle&) = delete;
    LightHandle& operator=(const LightHandle&) = delete;

    int32_t index = -1;
    bool enabled = false;
    bool applied = false;
    bool dirty = true;
    // Owned; made by the device with the direction (0, -1, 0).
    RALDirectionalLight* light = nullptr;
};

// Lights, ambient and shadow colours by time of day, with their interpolated current state.
class LightRigData {
public:
    LightRigData() = default;
    virtual ~LightRigData() = default;

    virtual bool Apply() { return true; }

    // The current ambient plus the overflow of lights beyond the device's, each of red, green
    // and blue clamped to 0..1.
    RALColor GetAmbient() const;
    // The current time of day's shadow colour; (0, 0, 0, 1) without one.
    RALColor GetTimeOfDayShadow() const;

    RALColor currentAmbient;
    RALColor currentShadow;
    float time = -1.0f;
    int32_t currentLight = -1;
    int32_t currentTimeOfDay = -1;
    std::vector<LightTrack> lights;
    std::vector<TimeOfDayKey> timesOfDay;

protected:
    // What the lights beyond the device's add to the ambient.
    RALColor m_ambientOverflow;

    friend class LightRigManager;
};

// A rig with one device light handle per light track.
class LightRigLights : public LightRigData {
public:
    explicit LightRigLights(LightRigManager* manager) : m_manager(manager) {}
    ~LightRigLights() override;
    LightRigLights(const LightRigLights&) = delete;
    LightRigLights& operator=(const LightRigLights&) = delete;

    // One handle more, made by the manager; false without a manager or device light.
    bool AddLightHandle();
    const std::vector<LightHandle*>& GetHandles() const { return m_handles; }
    const RALColor& GetAmbientOverflow() const { return m_ambientOverflow; }
    LightRigManager* GetManager() const { return m_manager; }

protected:
    std::vector<LightHandle*> m_handles;
    LightRigManager* m_manager;

    friend class LightRigManager;
};

// The rig the render system pushes for a frame.
class LightRig : public LightRigLights {
public:
    explicit LightRig(LightRigManager* manager) : LightRigLights(manager) {}
};
