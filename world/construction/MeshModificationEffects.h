#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/rules/TransformModifiers.h"
#include "render/particles/ParticleSystemDef.h"
#include "world/EntityInstanceBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

class Entity;
class FrameClock;
class KRPropertyVector;
class MeshModificationManager;
class ParticleEffectControl;
class ParticleManager;
class ResourceDatabase;

// Plays a named sound on an entity; the sound side supplies it.
class IEntitySoundPlayer {
public:
    virtual ~IEntitySoundPlayer() = default;
    virtual void Play(const StringToken& sound, uint32_t entityGuid) = 0;
};

// Until sounds exist every effect sound is silent.
class NullEntitySoundPlayer final : public IEntitySoundPlayer {
public:
    void Play(const StringToken&, uint32_t) override {}
};

// What both kinds of effect run with: the particle manager and the game clock (borrowed).
struct MeshEffectServices {
    ParticleManager* particles = nullptr;
    const FrameClock* clock = nullptr;
};

// Runs a particle system while the entity's mesh is being modified (strength above 0.0055).
// Adds nothing to the mesh's transform.
class ParticleMeshModificationEffect final : public TransformModifier {
public:
    static constexpr float kRunThreshold = 0.0055f;

    // Takes the control over; its transform is already set.
    ParticleMeshModificationEffect(const MeshEffectServices& services,
                                   std::unique_ptr<ParticleEffectControl> control);
    ~ParticleMeshModificationEffect() override;

    bool Apply(const Matrix44&, Matrix44&) const override { return false; }
    void Update(float strength, const Vector3& direction) override;
    void Load(const IKRPropertyContainer&) override {}
    // Effects are made per entity, never copied.
    TransformModifier* Clone() const override { return nullptr; }

    bool IsRunning() const { return m_running; }
    ParticleEffectControl& GetControl() const { return *m_control; }

private:
    ParticleManager* m_particles;
    std::unique_ptr<ParticleEffectControl> m_control;
    bool m_running = false;
};

// Plays a sound when a modification reaches its minimum strength, at most once per delay.
class SoundMeshModificationEffect final : public TransformModifier {
public:
    SoundMeshModificationEffect(const MeshEffectServices& services, IEntitySoundPlayer* player,
                                const StringToken& sound, uint32_t entityGuid, float delay,
                                float minimumForce);

    bool Apply(const Matrix44&, Matrix44&) const override { return false; }
    void Update(float strength, const Vector3& direction) override;
    void Load(const IKRPropertyContainer&) override {}
    TransformModifier* Clone() const override { return nullptr; }

    const StringToken& GetSound() const { return m_sound; }
    uint32_t GetEntityGuid() const { return m_guid; }
    float GetDelay() const { return m_delay; }
    float GetMinimumForce() const { return m_minimumForce; }

private:
    const FrameClock* m_clock;
    IEntitySoundPlayer* m_player;
    StringToken m_sound;
    uint32_t m_guid;
    float m_delay;
    float m_minimumForce;
    float m_sinceLastPlay;
};

// Turns a built entity's "EffectsOnMeshModification" entries into particle and sound effects
// and hands them to the mesh modification manager, which then owns them.
class MeshModificationEffectsBuilder final : public IMeshModificationEffects {
public:
    // All borrowed; a null sound player plays nothing.
    MeshModificationEffectsBuilder(ResourceDatabase* database, MeshModificationManager* manager,
                                   const MeshEffectServices& services, IEntitySoundPlayer* sounds);
    ~MeshModificationEffectsBuilder() override;

    void Build(Entity& entity);
    void Register(Entity& entity) override { Build(entity); }
    // The effect one "EffectsOnMeshModification" entry makes for the entity, owned by the
    // caller; null when the entry makes none.
    TransformModifier* MakeEffect(Entity& entity, const IKRPropertyContainer& entry);

private:
    TransformModifier* MakeParticleEffect(Entity& entity, const IKRPropertyContainer& entry);
    TransformModifier* MakeSoundEffect(Entity& entity, const IKRPropertyContainer& entry);

    ParticleSystemCache m_cache;
    MeshModificationManager* m_manager;
    MeshEffectServices m_services;
    IEntitySoundPlayer* m_sounds;
    NullEntitySoundPlayer m_silence;
    std::vector<TransformModifier*> m_effects;
    std::vector<KRIntrusivePointer<KRPropertyVector>> m_lists;
};
