#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "render/particles/ParticleEffectSet.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/EffectControllerServices.h"
#include "world/controllers/ReactionBlocker.h"

#include <memory>
#include <utility>
#include <vector>

class KRPropertyMap;

// A particle-system name as a description or a surface gives it: a token or a wide name.
StringToken ReadEffectName(const IKRPropertyContainer& map, const StringToken& key);

// Leaves a wake behind its owner while it moves through water: a small or a large splash by
// speed, with its sound, at most once per blocking period.
class WaterWakeEffectController final : public KRController {
public:
    struct Row {
        UnicodeStringToken particleSystem;
        float thresholdSquared = 0.0f;
    };

    WaterWakeEffectController(KRMessageManager* messages, uint32_t context,
                              const EntityHandle& owner, const FrameClock* clock,
                              uint32_t blockingMilliseconds, const Row& slow, const Row& fast);
    void Update() override;

    float GetLastSpeedSquared() const { return m_lastSpeedSquared; }

private:
    EntityHandle m_owner;
    FixedReactionBlocker m_blocker;
    Row m_rows[2];
    float m_lastSpeedSquared = 0.0f;
    // Which row's name the map holds; -1 before the first wake.
    int32_t m_namedRow = -1;
    KRIntrusivePointer<KRPropertyMap> m_map;
    Matrix44* m_transform = nullptr;
    ParticleTriggerAtTransformEventMessage m_trigger;
    KRPropertyMapMessage m_sound;
};

// Runs an effect on its owner while it is in water, with a sound as it enters and leaves.
class InWaterEffects final : public KRController {
public:
    // The instance may be null (nothing is shown then).
    InWaterEffects(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                   ParticleSystemInstance* instance, const StringToken& particleSystem,
                   const StringToken& startSound, const StringToken& endSound);
    ~InWaterEffects() override;
    void Update() override;

    bool IsInWater() const { return m_inWater; }
    ParticleEffectControl* GetControl() const { return m_control.get(); }

private:
    EntityHandle m_owner;
    std::unique_ptr<ParticleEffectControl> m_control;
    bool m_inWater = false;
    EntitySoundPair m_sounds;
};

// Scales a trail effect and a sound with its owner's speed; the effect can be switched at
// random, with a burst of the switch effect.
class VelocityEffectController final : public KRController {
public:
    struct Setup {
        float minSpeed = 2.0f;
        float maxSpeed = 10.0f;
        bool enabled = true;
        // Particle system and switch particle system (empty for none).
        std::vector<std::pair<StringToken, UnicodeStringToken>> effects;
        StringToken startSound;
        StringToken endSound;
    };

    VelocityEffectController(KRMessageManager* messages, uint32_t context,
                             const EntityHandle& owner, ResourceDatabase* particles,
                             RandomSource* random, const Setup& setup);
    void Update() override;
    void HandleMessage(KRMessage* message) override;

    // (speed² - minimum²) x inverse range + 0.25.
    float ScaleFor(float speedSquared) const;
    const ParticleEffectSet& GetEffects() const { return m_effects; }
    bool IsEnabled() const { return m_enabled; }

private:
    void ActivateRandom();

    EntityHandle m_owner;
    ParticleEffectSet m_effects;
    std::vector<std::pair<StringToken, UnicodeStringToken>> m_switches;
    float m_minSquared;
    float m_inverseRange;
    bool m_enabled;
    RandomSource* m_random;
    EntitySoundPair m_sounds;
};

// Dust under a moving animal's feet by the ground it walks on, and its footfall sound set by
// surface.
class FootstepParticleSpawner final : public KRController {
public:
    static constexpr uint32_t kSurfaceCheckMilliseconds = 15;
    static constexpr int32_t kInitialSoundSurface = 31;
    static constexpr float kSpawnRate = 100.0f;

    FootstepParticleSpawner(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                            float velocitySquared, const FrameClock* clock,
                            ResourceDatabase* particles, IGroundRayService* ground,
                            const SurfaceTypeTable* surfaces, ISoundEmitterRegistry* emitters);
    void Update() override;

    // The footfall switch value of a sound surface; the empty token for none.
    static StringToken FootfallName(int32_t soundSurface);
    int32_t GetSoundSurface() const { return m_soundSurface; }
    const ParticleEffectSet& GetEffects() const { return m_effects; }

private:
    EntityHandle m_owner;
    float m_velocitySquared;
    const FrameClock* m_clock;
    uint32_t m_nextCheck;
    ParticleEffectSet m_effects;
    int32_t m_soundSurface = kInitialSoundSurface;
    IGroundRayService* m_ground;
    const SurfaceTypeTable* m_surfaces;
    ISoundEmitterRegistry* m_emitters;
};

// The factories of the four motion-effect types.
class WaterWakeEffectFactory final : public EffectControllerFactory {
public:
    using EffectControllerFactory::EffectControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

class InWaterEffectsFactory final : public EffectControllerFactory {
public:
    using EffectControllerFactory::EffectControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

class VelocityEffectFactory final : public EffectControllerFactory {
public:
    using EffectControllerFactory::EffectControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

class FootstepParticleFactory final : public EffectControllerFactory {
public:
    using EffectControllerFactory::EffectControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};
