#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "world/RandomSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FrameClock;
class IImpulseDirection;
class IKRPropertyContainer;
class IPhysicsCaster;
class IPropertyMapOperator;
class KRMessageManager;
class KRPropertyMap;
class ParticleEffectControl;
class ParticleSystemInstance;
class PlaySoundFromEntityMessage;
struct Vector3;

// The input side's light interpolation: an operator that blends between two named lights
// over a period.
class ILightInterpolationMaker {
public:
    virtual ~ILightInterpolationMaker() = default;
    virtual KRIntrusivePointer<IPropertyMapOperator>
    Make(const StringToken& startLight, const StringToken& endLight, float period) = 0;
};

// Makes nothing until the input side exists.
class NullLightInterpolationMaker final : public ILightInterpolationMaker {
public:
    KRIntrusivePointer<IPropertyMapOperator> Make(const StringToken&, const StringToken&,
                                                  float) override {
        return {};
    }
};

// From "StartLightName", "EndLightName" (the empty name) and "InterpolationPeriod" (0).
class LightInterpolationFactory {
public:
    explicit LightInterpolationFactory(ILightInterpolationMaker* maker) : m_maker(maker) {}
    KRIntrusivePointer<IPropertyMapOperator> Create(const IKRPropertyContainer& description);

private:
    ILightInterpolationMaker* m_maker;
};

// Impulses from "UpwardPercentage" (0.33), "ForceMultiplier" (3.5) and "ImpulseType" (2):
// type 0 pushes along the direction with the force, 1 against it, any other at random.
class ImpulseFactory {
public:
    static constexpr float kDefaultUpwardShare = 0.33f;
    static constexpr float kDefaultForce = 3.5f;
    static constexpr int32_t kDefaultType = 2;

    // The random source (not owned) drives the undirected impulses.
    explicit ImpulseFactory(RandomSource* random) : m_random(random) {}
    std::unique_ptr<IImpulseDirection> Create(const IKRPropertyContainer& description);

private:
    RandomSource* m_random;
};

// Sends "InteroplateLight" with one of its two maps.
class LightInterpolationTrigger {
public:
    // Keeps a reference to each map; either may be null (that direction then sends nothing).
    LightInterpolationTrigger(KRMessageManager* messages, KRPropertyMap* forward,
                              KRPropertyMap* backward);
    ~LightInterpolationTrigger();
    void SendForward();
    void SendBackward();

private:
    void SendWith(KRPropertyMap* map);

    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_forward;
    KRIntrusivePointer<KRPropertyMap> m_backward;
};

// "PlaySoundFromEntityData" for one entity's sound data key.
class EntitySoundMessage {
public:
    EntitySoundMessage(KRMessageManager* messages, uint32_t guid, const StringToken& soundDataKey);
    ~EntitySoundMessage();
    void Send();
    KRPropertyMap* GetMap() const { return m_map.Get(); }

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// "SetSoundPropertyForEntity": a named sound property of the entity it is sent to.
class SetSoundPropertyMessage final : public KRMessage {
public:
    SetSoundPropertyMessage(const StringToken& propertyName, float value);
    const StringToken& GetPropertyName() const { return m_propertyName; }
    float GetValue() const { return m_value; }
    void SetValue(float value) { m_value = value; }
    // A named setting of the property (an emote's "Playful") and a second name; empty unless
    // set.
    const StringToken& GetValueToken() const { return m_valueToken; }
    void SetValueToken(const StringToken& token) { m_valueToken = token; }
    const StringToken& GetSecondName() const { return m_secondName; }
    void SetSecondName(const StringToken& name) { m_secondName = name; }

private:
    StringToken m_propertyName;
    float m_value;
    StringToken m_valueToken;
    StringToken m_secondName;
};

// An effect riding on an entity: bound to its GUID under a tag, placed by its parent.
class EntityEffect {
public:
    virtual ~EntityEffect() = default;

    // transform = local x parent, unless disabled (false then, and nothing changes).
    bool UpdateTransform(const Matrix44& local, const Matrix44& parent);
    virtual void Trigger(float value) = 0;
    // GUID = the map's "GUID".
    void Bind(const IKRPropertyContainer& entity, uint32_t tag);
    virtual std::unique_ptr<EntityEffect> Clone() const = 0;
    // What finds an effect by key (the empty token by default).
    virtual StringToken GetKey() const { return StringToken(); }
    // 1 while active.
    virtual int32_t GetState() const { return m_disabled ? 0 : 1; }

    uint32_t GetGUID() const { return m_guid; }
    uint32_t GetTag() const { return m_tag; }
    const Matrix44& GetTransform() const { return m_transform; }
    bool IsDisabled() const { return m_disabled; }
    void SetDisabled(bool disabled) { m_disabled = disabled; }

protected:
    uint32_t m_guid = 0;

private:
    uint32_t m_tag = 0;
    Matrix44 m_transform;
    bool m_disabled = false;
};

// A particle system that spawns while triggered: 100 particles a second (and a speed of 100)
// per unit of the trigger, as far as the file allows.
class ParticleEffect final : public EntityEffect {
public:
    static constexpr float kTriggerScale = 100.0f;

    // Registers the instance (one reference kept) and silences it.
    ParticleEffect(KRMessageManager* messages, ParticleSystemInstance* instance);
    ~ParticleEffect() override;

    void Trigger(float value) override;
    // A new instance of the same system, on the same bus; null when it cannot be copied.
    std::unique_ptr<EntityEffect> Clone() const override;
    ParticleSystemInstance* GetInstance() const;

private:
    KRMessageManager* m_messages;
    std::unique_ptr<ParticleEffectControl> m_control;
};

// The sound of an impact: the force goes to the entity's sound as "Collision_ImpactForce"
// (twice the force), and a hard enough impact plays the sound once the minimum delay passed.
class CollisionSoundEffect final : public EntityEffect {
public:
    static constexpr float kNeverPlayed = -1000.0f;

    CollisionSoundEffect(KRMessageManager* messages, const FrameClock* clock,
                         const StringToken& soundName, uint32_t guid, float minimumDelay,
                         float minimumForce);
    ~CollisionSoundEffect() override;

    void Trigger(float force) override;
    std::unique_ptr<EntityEffect> Clone() const override;
    float GetLastPlayTime() const { return m_lastPlay; }

private:
    KRMessageManager* m_messages;
    const FrameClock* m_clock;
    StringToken m_soundName;
    KRIntrusivePointer<PlaySoundFromEntityMessage> m_play;
    SetSoundPropertyMessage m_force;
    float m_minimumDelay;
    float m_minimumForce;
    float m_lastPlay = kNeverPlayed;
};

// Told when an effect leaves a list for good.
class IEffectListOwner {
public:
    virtual ~IEffectListOwner() = default;
    virtual void OnEffectRemoved(EntityEffect& effect) = 0;
};

// An entity's effects, owned.
class EntityEffectList final : public KRURefCounted {
public:
    // The owner (not owned) may be null.
    explicit EntityEffectList(IEffectListOwner* owner) : m_owner(owner) {}
    ~EntityEffectList() override;

    EntityEffect* FindByTag(uint32_t tag) const;
    EntityEffect* FindByKey(const StringToken& key) const;
    void Add(std::unique_ptr<EntityEffect> effect);
    // With destroy, the owner is told and the effect deleted; else it is handed back to the
    // caller, who owns it from then on. False (and null) when the list does not hold it.
    bool Remove(EntityEffect* effect, bool destroy);
    // Takes the effect out without telling anyone; the caller owns it.
    std::unique_ptr<EntityEffect> Detach(EntityEffect* effect);
    void Clear();
    void ForEachActive(const std::function<void(EntityEffect&)>& visitor) const;
    size_t Count() const { return m_effects.size(); }

private:
    std::vector<std::unique_ptr<EntityEffect>> m_effects;
    IEffectListOwner* m_owner;
};

// A call made later with a value fixed now.
class IDeferredTarget : public KRURefCounted {
public:
    ~IDeferredTarget() override = default;
    virtual void Call(uint32_t value) = 0;
};

class DeferredCall {
public:
    DeferredCall(IDeferredTarget* target, uint32_t value) : m_target(target), m_value(value) {}
    void Run() {
        if (m_target != nullptr) {
            m_target->Call(m_value);
        }
    }

private:
    KRIntrusivePointer<IDeferredTarget> m_target;
    uint32_t m_value;
};

// Casts straight down onto the static world ("RayCollidesWithOnlyWorld").
class GroundProbe {
public:
    // Not owned.
    explicit GroundProbe(IPhysicsCaster* caster) : m_caster(caster) {}
    // True on a hit within depth below the point, with its fraction of the depth.
    bool Cast(const Vector3& point, float depth, float& fraction);

private:
    IPhysicsCaster* m_caster;
};
