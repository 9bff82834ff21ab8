#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "world/controllers/ControllerServices.h"

#include <cstdint>
#include <utility>
#include <vector>

class Entity;
class Matrix44;

// One sine wave: value = sin(phase) x amplitude, the phase advancing by speed (rad/s).
struct DanceWave {
    float amplitude = 0.0f;
    float speed = 0.0f;
    float phase = 0.0f;
    float value = 0.0f;
};

// A sway about an axis and a uniform pulse.
struct Dance {
    Vector3 axis{0.0f, 0.0f, 1.0f};
    DanceWave rotation;
    DanceWave scale;
};

// Dances by name, sorted by token identity.
class DanceTable {
public:
    // A later dance of the same name replaces the earlier one.
    void Add(const StringToken& name, const Dance& dance);
    const Dance* Find(const StringToken& name) const;
    int32_t Count() const { return static_cast<int32_t>(m_dances.size()); }

    // From the description's "DanceDescriptions": one map per dance, named by its "type".
    static DanceTable FromDescription(const IKRPropertyContainer& description);
    // "RotationConfig" ("Axis" (0,0,1), "WaveAmplitude" 0.5, "Speed" 1) and "ScaleConfig"
    // ("WaveAmplitude" 0.5, "Speed" 1).
    static Dance ParseDance(const IKRPropertyContainer& map);

private:
    std::vector<std::pair<StringToken, Dance>> m_dances;
};

// The entity's render-only transform ("RenderTransform"), written into the entity's own layer
// so that the description (shared by every entity made from it) never changes.
void WriteRenderTransform(Entity& entity, const Matrix44& transform);
// Whether a once-per-entity factory may serve the entity: the entity's "GUIDMap" records under
// the factory's name that it has; false when it already had.
bool ClaimEntityForFactory(Entity& entity, const StringToken& factoryName);

// Sways and pulses a prop through its render transform; "SwitchDance" blends to another dance
// over one second.
class BouncyDanceController final : public KRController {
public:
    static constexpr float kMinimumStep = 0.0055f;

    // The table must hold "DefaultDance" (the factory checks).
    BouncyDanceController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                          const FrameClock* clock, DanceTable table);
    void Update() override;
    void HandleMessage(KRMessage* message) override;

    const Dance& GetCurrent() const { return m_current; }
    float GetBlendFactor() const { return m_factor; }

private:
    EntityHandle m_owner;
    const FrameClock* m_clock;
    uint32_t m_guid = 0;
    DanceTable m_table;
    Dance m_target;
    Dance m_current;
    Dance m_source;
    float m_factor = 1.0f;
};

// A damped pop of the render transform's scale from 0 to 1 when triggered.
class BounceController final : public KRController {
public:
    static constexpr float kDefaultScaleTime = 1.5f;
    static constexpr float kDefaultOscillations = 5.0f;
    static constexpr float kDefaultBounciness = 5.0f;

    BounceController(KRMessageManager* messages, uint32_t context, const FrameClock* clock,
                     bool startAtOnce, const EntityHandle& owner, float scaleTime,
                     float oscillations, float bounciness);
    void Update() override;
    void HandleMessage(KRMessage* message) override;
    void Trigger();
    bool IsDone() const { return m_done; }

private:
    void Finish(Entity& entity);

    EntityHandle m_owner;
    const FrameClock* m_clock;
    uint32_t m_guid = 0;
    float m_scaleTime;
    float m_start = 0.0f;
    float m_oscillations;
    float m_bounciness;
    bool m_done = true;
};

// Hands the entity's "EntityScale" to its physics once.
class ScaleController final : public KRController {
public:
    ScaleController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                    float scale);
    void Update() override;
    bool IsPending() const { return m_pending; }

private:
    EntityHandle m_owner;
    float m_scale;
    bool m_pending = true;
};

class BouncyDanceControllerFactory final : public KRControllerFactory {
public:
    explicit BouncyDanceControllerFactory(const ControllerServices& services)
        : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};

class BounceControllerFactory final : public KRControllerFactory {
public:
    // The start-at-once flag is the registry's; it is read at each creation.
    BounceControllerFactory(const ControllerServices& services, const bool* startAtOnce)
        : m_services(services), m_startAtOnce(startAtOnce) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
    const bool* m_startAtOnce;
};

class ScaleControllerFactory final : public KRControllerFactory {
public:
    explicit ScaleControllerFactory(const ControllerServices& services) : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};
