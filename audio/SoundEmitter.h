#pragma once

#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <map>
#include <vector>

class IIdSource;
class IKRPropertyContainer;
class IRandomGenerator;
class SoundEmitterManager;
class SoundSystem;

// One "ActivateSoundProperties" entry: a switch when the string value is set, else a parameter.
struct SoundEmitterProperty {
    StringToken name;
    StringToken stringValue;
    float numericValue = 0.0f;
};

// The environment (reverb bus) an emitter sends to, and how much.
struct SoundEnvironmentSend {
    StringToken name;
    float value = 0.0f;
};

// A sound source placed in the world, with a kit game object of its own under its id.
class SoundEmitter {
public:
    enum Kind : int32_t { kSpot = 0, kArea = 2, kLinear = 3 };

    SoundEmitter(SoundSystem* system, uint32_t id);
    virtual ~SoundEmitter();
    SoundEmitter(const SoundEmitter&) = delete;
    SoundEmitter& operator=(const SoundEmitter&) = delete;

    virtual void Update(float /*dt*/) {}
    const StringToken& GetName() const { return m_name; }
    virtual int32_t GetKind() const = 0;
    const Vector3& GetPosition() const { return m_position; }
    const Vector3& GetDirection() const { return m_direction; }
    virtual float GetOcclusion(uint32_t listener) const;
    virtual float GetObstruction(uint32_t listener) const;
    bool IsActive() const { return m_active; }
    virtual bool IsOcclusionEnabled() const { return m_occlusionEnabled; }
    // Properties then activate events on, deactivate events off; only on a change.
    void SetActive(bool active);
    // An emitter that is on and has not started since the system last stopped every sound sends
    // its properties and activate events again.
    void ResumeAfterStopAll();
    void SetPosition(const Vector3& position);
    void SetDirection(const Vector3& direction);
    void SetName(const StringToken& name) { m_name = name; }
    void SetOcclusionEnabled(bool enabled) { m_occlusionEnabled = enabled; }
    virtual void SetObstructionOcclusion(float obstruction, float occlusion, uint32_t listener);
    virtual void SetEnvironment(const SoundEnvironmentSend& environment);
    virtual void ClearEnvironment() { m_environment.clear(); }
    // A one-time emitter plays on a temporary object and announces "SoundFinishedPlaying"
    // with its name when done; the others play on their own object.
    virtual void PostEvent(const StringToken& name);
    virtual void PostEventId(uint32_t eventId);
    virtual void ApplyObstructionOcclusion(uint32_t listener);
    virtual void ApplyEnvironment();
    // Always on the emitter's own object, also for a one-time emitter.
    void SetRTPC(const StringToken& name, float value);
    void SetSwitch(const StringToken& group, const StringToken& state);
    // The keys every kind reads; a missing key leaves its field as it is.
    virtual void Load(const IKRPropertyContainer& description);

    uint32_t GetId() const { return m_id; }
    bool IsOneTime() const { return m_oneTime; }
    void SetOneTime(bool oneTime) { m_oneTime = oneTime; }
    const std::vector<SoundEmitterProperty>& GetActivationProperties() const {
        return m_properties;
    }
    const std::vector<StringToken>& GetActivateEvents() const { return m_activateEvents; }
    const std::vector<StringToken>& GetDeactivateEvents() const { return m_deactivateEvents; }
    // Null when the emitter sends to no environment.
    const SoundEnvironmentSend* GetEnvironment() const {
        return m_environment.empty() ? nullptr : &m_environment.front();
    }

protected:
    SoundSystem* System() const { return m_system; }

private:
    // Properties, then activate events.
    void Start();

    struct Levels {
        float obstruction = 0.0f;
        float occlusion = 0.0f;
    };

    SoundSystem* m_system;
    StringToken m_name;
    Vector3 m_position;
    Vector3 m_direction{0.0f, 1.0f, 0.0f};
    std::vector<SoundEmitterProperty> m_properties;
    std::vector<StringToken> m_activateEvents;
    std::vector<StringToken> m_deactivateEvents;
    std::map<uint32_t, Levels> m_levels;
    std::vector<SoundEnvironmentSend> m_environment;
    uint32_t m_id;
    bool m_active = false;
    // The system's StopAll count when the emitter last started.
    uint32_t m_startedAt = 0;
    bool m_oneTime = false;
    bool m_occlusionEnabled = false;
};

class SpotEmitter final : public SoundEmitter {
public:
    using SoundEmitter::SoundEmitter;
    int32_t GetKind() const override { return kSpot; }
};

// Follows its polyline to the point nearest the listener, every half second.
class LinearEmitter final : public SoundEmitter {
public:
    static constexpr float kInterval = 0.5f;

    using SoundEmitter::SoundEmitter;
    int32_t GetKind() const override { return kLinear; }
    void Update(float dt) override;
    void Load(const IKRPropertyContainer& description) override;
    const std::vector<Vector3>& GetPoints() const { return m_points; }

private:
    std::vector<Vector3> m_points;
    float m_accumulator = 0.0f;
};

// Told when a one-time emitter goes back to the pool.
class SoundEmitterReleaseListener {
public:
    virtual ~SoundEmitterReleaseListener() = default;
    virtual void OnEmitterReleased(SoundEmitter* emitter) = 0;
};

// Plays random sounds at random points of its box, through emitters borrowed from the pool;
// it has no sound of its own, so nothing muffles it and its own events play nothing.
class AreaEmitter final : public SoundEmitter, public SoundEmitterReleaseListener {
public:
    // Registers with the manager, which must outlive it.
    AreaEmitter(SoundSystem* system, uint32_t id, SoundEmitterManager* manager,
                IRandomGenerator* random);
    ~AreaEmitter() override;

    int32_t GetKind() const override { return kArea; }
    void Update(float dt) override;
    // Reads the box, delays and sounds, then makes them sound.
    void Load(const IKRPropertyContainer& description) override;
    bool IsOcclusionEnabled() const override { return false; }
    float GetOcclusion(uint32_t) const override { return 0.0f; }
    float GetObstruction(uint32_t) const override { return 0.0f; }
    void SetObstructionOcclusion(float, float, uint32_t) override {}
    void SetEnvironment(const SoundEnvironmentSend&) override {}
    void ClearEnvironment() override {}
    void ApplyObstructionOcclusion(uint32_t) override {}
    void ApplyEnvironment() override {}
    void PostEvent(const StringToken&) override {}
    void PostEventId(uint32_t) override {}
    void OnEmitterReleased(SoundEmitter* emitter) override;

    float GetMinDelay() const { return m_minDelay; }
    float GetMaxDelay() const { return m_maxDelay; }
    float GetNextDelay() const { return m_nextDelay; }
    int32_t GetMaxSimultaneous() const { return m_maxSimultaneous; }
    const Vector3& GetHalfSize() const { return m_halfSize; }
    size_t BorrowedCount() const { return m_borrowed.size(); }

private:
    float Random01();
    void DrawDelay();

    SoundEmitterManager* m_manager;
    IRandomGenerator* m_random;
    Vector3 m_halfSize;
    float m_minDelay = 0.0f;
    float m_maxDelay = 0.0f;
    float m_nextDelay = -1.0f;
    float m_accumulator = 0.0f;
    int32_t m_maxSimultaneous = 1;
    std::vector<StringToken> m_sounds;
    std::vector<SoundEmitter*> m_borrowed;
};

// Makes emitters from their descriptions: "Type" "SpotEmitter", "AreaEmitter" or
// "LinearEmitter"; anything else makes none.
class SoundEmitterFactory {
public:
    // random: the draws of area emitters (null: the core's generator).
    explicit SoundEmitterFactory(IRandomGenerator* random = nullptr) : m_random(random) {}
    virtual ~SoundEmitterFactory() = default;
    // A new emitter owned by the caller, or null.
    virtual SoundEmitter* Create(const IKRPropertyContainer* description, SoundSystem* system,
                                 SoundEmitterManager* manager, IIdSource* ids);
    // A bare spot emitter for the one-time pool; null for any other type name.
    virtual SoundEmitter* CreateSpot(const StringToken& type, SoundSystem* system, IIdSource* ids);

private:
    IRandomGenerator* m_random;
};
