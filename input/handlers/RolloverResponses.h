#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/helpers/OverrideMapTable.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "properties/input/InputHandler.h"

#include <cstdint>
#include <memory>
#include <vector>

class BuildableDescriptionList;
class Entity;
class FrameClock;
class IBuildWorld;
class ICameraProvider;
class IKRPropertyContainer;
class IPlayerInputDevice;
class IPropertyMapOperator;
class IRumbleService;
class ISoundSystem;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class KRPropertyValueRef;
class ParticleEffectControl;
class ParticleSystemCache;
class ParticleSystemInstance;

// Decides whether the cursor may rest on an entity.
class EntityTest {
public:
    virtual ~EntityTest() = default;
    virtual bool Evaluate(const EntityHandle& entity) = 0;
};

using EntityTestList = std::vector<EntityTest*>;

// The player's picker: the first entity under the cursor that passes every test, with where
// the ray met it.
class IEntityPicker {
public:
    virtual ~IEntityPicker() = default;
    virtual bool Pick(const EntityTestList& tests, HitRecord& out) = 0;
};

// Runs response operators on the entity the cursor rests on: every frame, and after the dwell
// time. The time spent on an entity is kept in its own map, so that it adds up over visits and
// every rollover handler sees the same count.
class RolloverResponseHandler final : public InputHandler {
public:
    static constexpr float kDefaultDwellTime = 5.0f;

    // Nothing but the configuration (counted) is kept; the tests are deleted with the handler
    // when it owns them.
    RolloverResponseHandler(IEntityPicker* picker, IPlayerInputDevice* device,
                            const FrameClock* clock, IKRPropertyContainer* configuration,
                            bool ownsTests);
    ~RolloverResponseHandler() override;
    RolloverResponseHandler(const RolloverResponseHandler&) = delete;
    RolloverResponseHandler& operator=(const RolloverResponseHandler&) = delete;

    void AddTest(EntityTest* test);
    // Owned from here on. Timed operators answer after the dwell time, the others every frame.
    void AddOperator(ResponseOperator* op, bool timed);

    void Activate() override;
    void Deactivate() override;
    void Update() override;
    void Refresh() override;

    const EntityHandle& GetTarget() const { return m_target; }
    float GetDwellTime() const { return m_dwell; }

private:
    void RollOver(const HitRecord& pick);
    void RollOff();
    void Tick(const HitRecord& pick);

    IEntityPicker* m_picker;
    IPlayerInputDevice* m_device;
    const FrameClock* m_clock;
    KRIntrusivePointer<IKRPropertyContainer> m_configuration;
    EntityHandle m_target;
    float m_dwell = kDefaultDwellTime;
    EntityTestList m_tests;
    std::vector<KRIntrusivePointer<ResponseOperator>> m_operators;
    std::vector<ResponseOperator*> m_continuous;
    std::vector<ResponseOperator*> m_timed;
    bool m_ownsTests;
};

// Sends the configuration's "MessageResponse" to the picked entity or to everybody.
class MessageResponseOperator final : public ResponseOperator {
public:
    MessageResponseOperator(KRMessageManager* messages, IKRPropertyContainer* configuration,
                            bool toTarget);
    ~MessageResponseOperator() override;
    void Respond(const HitRecord& pick) override;

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<IKRPropertyContainer> m_configuration;
    bool m_toTarget;
};

// Pushes the picked body away from the viewer along the pick ray.
class ImpulseResponseOperator final : public ResponseOperator {
public:
    ImpulseResponseOperator(ICameraProvider* cameras, const FrameClock* clock,
                            IPlayerInputDevice* device, IKRPropertyContainer* configuration);
    ~ImpulseResponseOperator() override;
    void Respond(const HitRecord& pick) override;

private:
    ICameraProvider* m_cameras;
    const FrameClock* m_clock;
    IPlayerInputDevice* m_device;
    KRIntrusivePointer<IKRPropertyContainer> m_configuration;
};

// Plays the configuration's sound events on the handler's and the cursor's changes.
class SoundResponseOperator final : public ResponseOperator {
public:
    SoundResponseOperator(ISoundSystem* sound, const IKRPropertyContainer* configuration);
    void Begin() override;
    void End() override;
    void RollOver(const HitRecord& pick) override;
    void RollOff() override;
    void Respond(const HitRecord& pick) override;

private:
    void Play(const StringToken& name, bool evenWhenEmpty);

    ISoundSystem* m_sound;
    StringToken m_start;
    StringToken m_end;
    StringToken m_response;
    StringToken m_rollover;
    StringToken m_rolloff;
};

// Asks build mode to build the next item matching the configuration's "MatchingTag" in the
// picked slot.
class BuildNextMatchingResponseOperator final : public ResponseOperator {
public:
    BuildNextMatchingResponseOperator(KRMessageManager* messages,
                                      IKRPropertyContainer* configuration, int32_t player);
    ~BuildNextMatchingResponseOperator() override;
    void Refresh() override;
    void Respond(const HitRecord& pick) override;

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<IKRPropertyContainer> m_configuration;
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// The configuration's "BuildParticles" following the cursor over the entity while it rests
// there, and idle otherwise.
class BuildParticlesResponseOperator final : public ResponseOperator {
public:
    BuildParticlesResponseOperator(KRMessageManager* messages, ParticleSystemCache* cache,
                                   IKRPropertyContainer* configuration);
    ~BuildParticlesResponseOperator() override;
    void Begin() override;
    void End() override;
    void Refresh() override;
    void RollOver(const HitRecord& pick) override;
    void RollOff() override;
    void Respond(const HitRecord& pick) override;

    ParticleEffectControl* GetEffect() const { return m_effect.get(); }
    bool IsRegistered() const { return m_registered; }

private:
    void SendRegistration(int32_t type);

    KRMessageManager* m_messages;
    ParticleSystemCache* m_cache;
    KRIntrusivePointer<IKRPropertyContainer> m_configuration;
    std::unique_ptr<ParticleEffectControl> m_effect;
    bool m_registered = false;
};

// Applies the configuration's "Operator" to a map naming the player.
class ActionResponseOperator final : public ResponseOperator {
public:
    ActionResponseOperator(IKRPropertyContainer* configuration, int32_t player);
    ~ActionResponseOperator() override;
    void Respond(const HitRecord& pick) override;

private:
    KRIntrusivePointer<IKRPropertyContainer> m_configuration;
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// Rumbles the configuration's "RolloverRumbleEventID" when the cursor arrives.
class RumbleResponseOperator final : public ResponseOperator {
public:
    RumbleResponseOperator(IRumbleService* rumble, const IKRPropertyContainer* configuration,
                           int32_t player);
    void RollOver(const HitRecord& pick) override;

private:
    IRumbleService* m_rumble;
    StringToken m_event;
    int32_t m_player;
};

// Passes entities whose map holds the key with the expected bool.
class BoolPropertyTest final : public EntityTest {
public:
    BoolPropertyTest(const StringToken& key, bool expected) : m_key(key), m_expected(expected) {}
    bool Evaluate(const EntityHandle& entity) override;

private:
    StringToken m_key;
    bool m_expected;
};

// Passes build points that can build an item with the tag while what stands in their slot
// does not carry it.
class SpawnedEntityTest final : public EntityTest {
public:
    // Nothing is owned; either null passes nothing.
    SpawnedEntityTest(const StringToken& tag, IBuildWorld* world,
                      BuildableDescriptionList* buildables);
    bool Evaluate(const EntityHandle& entity) override;

private:
    StringToken m_tag;
    IBuildWorld* m_world;
    BuildableDescriptionList* m_buildables;
};

// Passes entities that perceive themselves as giving the configured performance.
class PerformanceEventTest final : public EntityTest {
public:
    explicit PerformanceEventTest(const IKRPropertyContainer* configuration);
    bool Evaluate(const EntityHandle& entity) override;

private:
    StringToken m_event;
};

// Passes every entity but one.
class NotEntityTest final : public EntityTest {
public:
    explicit NotEntityTest(const EntityHandle& excluded) : m_excluded(excluded) {}
    bool Evaluate(const EntityHandle& entity) override;

private:
    EntityHandle m_excluded;
};

// Passes entities whose wide text under the key is not empty, overrides first.
class WidePropertyTest final : public EntityTest {
public:
    // The table is not owned; null reads the entity's own map only.
    WidePropertyTest(const StringToken& key, IOverrideMapTable* overrides)
        : m_key(key), m_overrides(overrides) {}
    bool Evaluate(const EntityHandle& entity) override;

private:
    StringToken m_key;
    IOverrideMapTable* m_overrides;
};
