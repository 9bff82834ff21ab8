#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <utility>
#include <vector>

class Entity;
class FrameClock;
class SoundEmitterManager;
class SoundSystem;

// Finds an entity of the current setting by its GUID.
class ISoundEntityLookup {
public:
    virtual ~ISoundEntityLookup() = default;
    // An empty handle when no entity has the GUID.
    virtual EntityHandle FindEntity(uint32_t guid) = 0;
};

// One-shot sounds of bodies hitting each other ("CollisionDetected") and of the hand or a tool
// striking an entity ("SoundImpact"), named after the two sound surfaces. A pair that just
// sounded stays silent until it is forgotten, one pair every half second.
class CollisionSoundManager final : public KRUListener {
public:
    static constexpr size_t kMaxPairs = 9;
    static constexpr float kForgetInterval = 0.5f;
    static constexpr float kQuietMagnitude = 0.0055f;
    static constexpr int32_t kHandSurface = 69;
    static constexpr size_t kNameBufferSize = 200;

    CollisionSoundManager(KRMessageManager* messages, SoundSystem* system,
                          SoundEmitterManager* emitters, ISoundEntityLookup* entities,
                          const FrameClock* clock);
    ~CollisionSoundManager() override;

    void Update();
    void OnMessage(KRMessage* message) override;

    // The whole road of one contact; the pair is remembered when it sounded.
    void Play(const EntityHandle& a, const EntityHandle& b, int32_t materialA, int32_t materialB,
              const Vector3& position, const Vector3& direction, const StringToken& property,
              float magnitude);
    // "Play_Collision_<higher>_<lower>", cut to the buffer; the first name wins a tie.
    static StringToken EventName(const StringToken& nameA, const StringToken& nameB);
    size_t RememberedPairs() const { return m_pairs.size(); }

private:
    StringToken SurfaceName(const EntityHandle& party, int32_t material) const;

    SoundSystem* m_system;
    SoundEmitterManager* m_emitters;
    ISoundEntityLookup* m_entities;
    const FrameClock* m_clock;
    std::vector<std::pair<EntityHandle, EntityHandle>> m_pairs;
    StringToken m_impactForce{"Collision_ImpactForce"};
    StringToken m_handCollision{"HandCollision"};
    float m_forgetTimer = 0.0f;
};
