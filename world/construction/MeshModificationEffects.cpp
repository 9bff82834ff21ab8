/*
 * Turns an entity's mesh modification entries into particle and sound effects that react to the
 * strength of a modification. Build collects the entry lists, MakeEffect picks the kind by the
 * entry's type, and the finished effects go to the manager in one batch. From then on each effect
 * works through Update: the particle effect switches its system on and off as the strength crosses
 * a threshold, while the sound effect combines a minimum strength with a waiting time. Entries
 * that yield no effect are skipped without stopping the rest.
 */
#include "world/construction/MeshModificationEffects.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Vector3.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "render/entity/MeshModificationManager.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

#include <string>

namespace {

const StringToken kMeshEffectKeyParticleSystem("ParticleSystem");
const StringToken kMeshEffectKeyOffsetTransform("OffsetTransform");
const StringToken kMeshEffectTypeParticle("Particle");
const StringToken kMeshEffectTypeSound("SoundEffect");

float ReadMeshEffectFloat(const IKRPropertyContainer& map, const StringToken& key, float fallback) {
    // Passing the fallback's address gives the result something to point at when the key is
    // missing. The float is copied out at once, since the fallback ends with this call.
    return *map.GetValueOrDefault<float>(key, &fallback);
}

} // namespace

ParticleMeshModificationEffect::ParticleMeshModificationEffect(
    const MeshEffectServices& services, std::unique_ptr<ParticleEffectControl> control)
    : m_particles(services.particles), m_control(std::move(control)) {}

ParticleMeshModificationEffect::~ParticleMeshModificationEffect() {
    // The control, and with it the instance, is still alive here because members are destroyed
    // after this body. Running implies a non-null instance, as Update sets the flag only after
    // that check, but the manager may be null.
    if (m_running && m_particles != nullptr) {
        m_particles->RemoveInstance(m_control->GetInstance());
    }
}

void ParticleMeshModificationEffect::Update(float strength, const Vector3& /*direction*/) {
    const bool run = strength > kRunThreshold;
    // Acts on changes only, so the instance is added once per run. Strengths of 0, 0.01, 0.02 and
    // 0 in turn do nothing, add, do nothing and remove.
    if (run == m_running || m_control->GetInstance() == nullptr) {
        return;
    }
    // Set before the manager is checked, so IsRunning follows the strength even when there is no
    // manager to show the system.
    m_running = run;
    if (m_particles == nullptr) {
        return;
    }
    if (run) {
        m_particles->AddInstance(m_control->GetInstance());
    } else {
        m_particles->RemoveInstance(m_control->GetInstance());
    }
}

// The elapsed time starts at the full delay, so the first modification that is strong enough
// sounds at once.
SoundMeshModificationEffect::SoundMeshModificationEffect(const MeshEffectServices& services,
                                                         IEntitySoundPlayer* player,
                                                         const StringToken& sound,
                                                         uint32_t entityGuid, float delay,
                                                         float minimumForce)
    : m_clock(services.clock), m_player(player), m_sound(sound), m_guid(entityGuid), m_delay(delay),
      m_minimumForce(minimumForce), m_sinceLastPlay(delay) {}

void SoundMeshModificationEffect::Update(float strength, const Vector3& /*direction*/) {
    // Time counts during weak modifications too, not just between strong ones. Without a clock it
    // stands still, so with a positive delay only the first sound plays.
    if (m_clock != nullptr) {
        m_sinceLastPlay += m_clock->GetDeltaTime();
    }
    // Both conditions must hold, and reaching either limit exactly is enough. With a delay of 1
    // and strong updates every 0.4 seconds, the first plays at 1.4 and resets to 0; the next two
    // stop at 0.4 and 0.8, and the one after plays at 1.2.
    if (strength < m_minimumForce || m_sinceLastPlay < m_delay) {
        return;
    }
    m_sinceLastPlay = 0.0f;
    if (m_player != nullptr) {
        m_player->Play(m_sound, m_guid);
    }
}

// With no player given, m_sounds points at a member of this same object, so the builder must stay
// where it is: a copy would still point into the old one.
MeshModificationEffectsBuilder::MeshModificationEffectsBuilder(ResourceDatabase* database,
                                                               MeshModificationManager* manager,
                                                               const MeshEffectServices& services,
                                                               IEntitySoundPlayer* sounds)
    : m_cache(database), m_manager(manager), m_services(services),
      m_sounds(sounds != nullptr ? sounds : &m_silence) {}

MeshModificationEffectsBuilder::~MeshModificationEffectsBuilder() = default;

TransformModifier*
MeshModificationEffectsBuilder::MakeParticleEffect(Entity& entity,
                                                   const IKRPropertyContainer& entry) {
    KRUnicodeString wide;
    // Missing text and a null text pointer both end here, because the loop below reads characters
    // until the terminator.
    if (!story_data::WideTextAt(entry, kMeshEffectKeyParticleSystem, wide) ||
        wide.CStr() == nullptr) {
        return nullptr;
    }
    std::string narrow;
    for (const char16_t* c = wide.CStr(); *c != u'\0'; ++c) {
        // System names are resource paths; anything beyond ASCII cannot name one.
        narrow.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    }
    const StringToken name(narrow.c_str());
    KRIntrusivePointer<ParticleSystemInstance> instance = m_cache.Get(name);
    if (instance == nullptr) {
        // A system the data names but nobody can load: no effect for this entry.
        return nullptr;
    }
    auto control = std::make_unique<ParticleEffectControl>(instance.Get(), name);
    // Without an offset the system takes the entity's own world matrix.
    Matrix44 transform(entity.GetWorldMatrix());
    if (const Matrix44* offset =
            entry.GetValueOrDefault<Matrix44>(kMeshEffectKeyOffsetTransform, nullptr)) {
        // Writes offset times world matrix over the default. It is worked out once from the matrix
        // at build time, and Update does not change it.
        offset->Multiply(entity.GetWorldMatrix(), transform);
    }
    control->SetTransform(transform);
    return new ParticleMeshModificationEffect(m_services, std::move(control));
}

TransformModifier*
MeshModificationEffectsBuilder::MakeSoundEffect(Entity& entity, const IKRPropertyContainer& entry) {
    const StringToken sound = story_data::ReadToken(entry, kWorldKeySoundName, StringToken());
    // An entry without a usable sound name makes no effect, so the player is never asked for an
    // empty name.
    if (sound.CStr() == nullptr || sound.CStr()[0] == '\0') {
        return nullptr;
    }
    // The effect keeps the entity's GUID and no pointer to it. A missing delay or minimum force
    // becomes 1.
    return new SoundMeshModificationEffect(
        m_services, m_sounds, sound, entity.GetGUID(),
        ReadMeshEffectFloat(entry, kWorldKeySoundDelayBetweenSounds, 1.0f),
        ReadMeshEffectFloat(entry, kWorldKeySoundMinimumForceToPlaySound, 1.0f));
}

TransformModifier* MeshModificationEffectsBuilder::MakeEffect(Entity& entity,
                                                              const IKRPropertyContainer& entry) {
    const StringToken type =
        story_data::ReadToken(entry, kWorldKeyMeshModificationEffectType, StringToken());
    if (type == kMeshEffectTypeParticle) {
        return MakeParticleEffect(entity, entry);
    }
    if (type == kMeshEffectTypeSound) {
        return MakeSoundEffect(entity, entry);
    }
    // An unknown type is not an error: Build skips the null and goes on to the next entry.
    return nullptr;
}

// Works in two passes over member vectors that serve as scratch space, so it must not be entered
// again before it returns.
void MeshModificationEffectsBuilder::Build(Entity& entity) {
    std::vector<KRPropertyValueRef*> holders;
    entity.CollectIfPresent(kWorldKeyEffectsOnMeshModification, holders);
    for (KRPropertyValueRef* holder : holders) {
        if (KRPropertyVector* list = story_data::VectorOf(holder)) {
            // A counted reference keeps the list alive while the second pass makes effects from
            // its entries.
            m_lists.emplace_back(list);
        }
    }
    for (const KRIntrusivePointer<KRPropertyVector>& list : m_lists) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            const IKRPropertyContainer* entry = story_data::MapOf(list->HolderAt(i));
            if (TransformModifier* effect =
                    entry != nullptr ? MakeEffect(entity, *entry) : nullptr) {
                m_effects.push_back(effect);
            }
        }
    }
    if (!m_effects.empty()) {
        if (m_manager != nullptr) {
            // Ownership of the effects passes to the manager here, so they must not be deleted
            // afterwards.
            m_manager->RegisterOwned(entity, m_effects);
        } else {
            // Nobody takes the effects over without a manager, and the vector holds raw pointers
            // that would not free them.
            for (TransformModifier* effect : m_effects) {
                delete effect;
            }
        }
    }
    // Leftover pointers would be handed over a second time by the next Build, and leftover lists
    // would make their effects again for another entity.
    m_effects.clear();
    m_lists.clear();
}
