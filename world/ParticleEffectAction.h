#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "world/spawn/EntityTrackerList.h"

#include <vector>

class IKRPropertyContainer;
class KRMessageManager;
class KRPropertyMap;

// Plays one particle effect where a map says: "ParticleTriggerAtTransformEvent" carries the
// effect's own entries (its "ParticleSystem" among them) with either every entry of the map
// or only the bound keys copied over them. As a spawn group operation it plays once on each
// live entity of the group, its "Transform" first set to where the entity is: that is how the
// instance cap pool marks what it takes away.
class ParticleEffectAction final : public ISpawnGroupOperation {
public:
    // The effect is copied; keys the map lacks are not copied.
    ParticleEffectAction(KRMessageManager* messages, const IKRPropertyContainer& effect,
                         std::vector<StringToken> boundKeys, bool copyEverything);
    // An effect of the one system, copying only "Transform".
    static KRIntrusivePointer<ParticleEffectAction> AtTransform(KRMessageManager* messages,
                                                                const StringToken& system);

    void Play(IKRPropertyContainer& map);
    void Run(GuidGroup& group, IEntityBuildServices& builder) override;

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_effect;
    std::vector<StringToken> m_keys;
    bool m_copyEverything;
};
