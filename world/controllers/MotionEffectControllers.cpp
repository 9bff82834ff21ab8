/*
 * Turns an entity's motion into particle effects and sounds: water wakes, an effect while in
 * water, a trail scaled by speed, and dust underfoot. Each factory reads a description, fills in
 * defaults and builds one controller, whose Update polls the owner through its handle and gives up
 * when the owner is gone. Speeds are compared as squares throughout. Wakes and switch bursts go
 * out as messages, while the other effects are driven directly through particle controls. The
 * velocity trail also reacts to two messages aimed at its owner's GUID.
 */
#include "world/controllers/MotionEffectControllers.h"

#include "core/strings/KRString.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/RuleDescription.h"
#include "render/particles/ParticleSystemDef.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/RandomSource.h"
#include "world/SurfaceTypeTable.h"
#include "world/WorldKeys.h"
#include "world/controllers/OwnerReads.h"

#include <cmath>
#include <new>

namespace {

// Property names used by the controllers and factories below, built once so that the reads in each
// Update don't make tokens from text again.
struct MotionKeys {
    StringToken inWater{"InWater"};
    StringToken particleSystem{"ParticleSystem"};
    StringToken largeParticleSystem{"LargeParticleSystem"};
    StringToken minSpeed{"MinSpeed"};
    StringToken maxSpeed{"MaxSpeed"};
    StringToken fastSpeed{"FastSpeed"};
    StringToken soundDataKey{"EntitySoundDataKey"};
    StringToken guid{"GUID"};
    StringToken startSound{"StartSound"};
    StringToken endSound{"EndSound"};
    StringToken entitySoundData{"EntitySoundData"};
    StringToken switchMap{"ParticleToSwitchParticleMap"};
    StringToken enabled{"Enabled"};
};

// The local static is built on the first call, not at program start, so it doesn't depend on the
// order in which globals of other files are set up.
const MotionKeys& MotionKeyTable() {
    static const MotionKeys keys;
    return keys;
}

// An owner without a physics component counts as standing still. The square saves a root, so a
// limit compared with it has to be squared too: a minimum speed of 3 is met from 9 up.
float MotionSpeedSquared(const Entity& owner) {
    const IPhysicsComponent* physics = FindPhysicsComponent(owner);
    return physics != nullptr ? physics->AverageLinearVelocity().LengthSquared() : 0.0f;
}

// Wake rows and switch effects hold wide names while ReadEffectName gives narrow tokens; the
// factories use this to get from one to the other.
UnicodeStringToken Widen(const StringToken& name) {
    KRUnicodeString wide;
    wide.AssignNarrow(name.CStr());
    return UnicodeStringToken(wide);
}

StringToken ReadSoundName(const IKRPropertyContainer& map, const StringToken& key) {
    return ReadEffectName(map, key);
}

// The first of the owner's "EntitySoundData" maps that names the sound.
StringToken FindOwnerSound(const Entity& owner, const StringToken& key) {
    KRIntrusivePointer<KRPropertyVector> maps =
        rule_description::ReadVector(owner, MotionKeyTable().entitySoundData);
    if (maps == nullptr) {
        return StringToken();
    }
    // The search ends at the first map that has the key, even if its value isn't a readable name.
    // The result is then the empty token, and later maps aren't tried.
    for (int32_t i = 0; i < maps->Count(); ++i) {
        const IKRPropertyContainer* map = rule_description::HeldMap(maps->HolderAt(i));
        if (map != nullptr && map->Find(key) != nullptr) {
            return ReadSoundName(*map, key);
        }
    }
    return StringToken();
}

// The named nulls outlive every controller that keeps one.
NullGroundRayService& NoGround() {
    static NullGroundRayService none;
    return none;
}

NullSoundEmitterRegistry& NoEmitters() {
    static NullSoundEmitterRegistry none;
    return none;
}

// The target id for an EntitySoundPair, worked out once while a controller is built. An owner that
// is already gone gives 0.
int32_t SoundTarget(const EntityHandle& owner) {
    const Entity* entity = owner.Get();
    return entity != nullptr ? static_cast<int32_t>(entity->GetGUID()) : 0;
}

} // namespace

StringToken ReadEffectName(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    // A token is returned as it stands, even an empty one; only a resource name goes on to be
    // narrowed. A missing key, an empty holder and a value of another type all end as the empty
    // token.
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        return *token;
    }
    const UnicodeStringToken* wide = PayloadAs<ResourcePropertyValue>(value);
    if (wide == nullptr || wide->IsEmpty()) {
        return StringToken();
    }
    KRString narrow;
    narrow.AssignWide(wide->GetString().CStr());
    return StringToken(narrow);
}

// The trigger and the sound message share one property map, m_map, so the transform, the effect
// name and the sound key are written once and both messages carry them. m_map has to stay declared
// before m_sound, which takes its pointer while the members are being initialised.
WaterWakeEffectController::WaterWakeEffectController(KRMessageManager* messages, uint32_t context,
                                                     const EntityHandle& owner,
                                                     const FrameClock* clock,
                                                     uint32_t blockingMilliseconds, const Row& slow,
                                                     const Row& fast)
    : KRController(messages, context), m_owner(owner),
      m_blocker(clock, blockingMilliseconds), m_rows{slow, fast}, m_map(new KRPropertyMap()),
      m_sound(MsgType::PlaySoundFromEntityData, m_map.Get()) {
    const MotionKeys& keys = MotionKeyTable();
    if (Entity* entity = m_owner.Get()) {
        // The tracker keeps it from now on; the owner starts dry.
        if (owner_reads::FindBool(*entity, keys.inWater) == nullptr) {
            KRPropertyMap::SetBool(*entity, keys.inWater, false);
        }
        KRPropertyMap::SetUnsignedIntValue(*m_map, keys.guid, entity->GetGUID());
    }
    KRPropertyMap::SetStringToken(*m_map, keys.soundDataKey, kWorldKeyWaterWakeSound);
    KRPropertyMap::SetTransform(*m_map, kWorldKeyTransform, Matrix44::Identity());
    // The entry is added first and its matrix looked up after, so Update can write the wake's
    // place straight into the map. Replacing this entry's value later could leave m_transform
    // dangling; write through the pointer instead.
    m_transform = KRPropertyMap::FindValue<Matrix44>(*m_map, kWorldKeyTransform);
    m_trigger.SetPayload(m_map.Get());
}

void WaterWakeEffectController::Update() {
    const Entity* owner = m_owner.Get();
    // Read through the owner each frame: a kept address could point into a shared layer.
    if (owner == nullptr || !owner_reads::Bool(*owner, MotionKeyTable().inWater, false)) {
        return;
    }
    if (!m_blocker.IsOpen()) {
        return;
    }
    // The period restarts before the speed is looked at, so a slow owner uses it up too. An owner
    // that speeds up just after a failed check waits for the next period.
    m_blocker.Restart();
    const float speedSquared = MotionSpeedSquared(*owner);
    m_lastSpeedSquared = speedSquared;
    // The slow row's limit is the gate for both rows. With a minimum of 0 a still owner is tested
    // as 0 < 0, which fails, so it leaves wakes as well.
    if (speedSquared < m_rows[0].thresholdSquared) {
        return;
    }
    if (m_transform != nullptr) {
        m_transform->Copy(owner->GetWorldMatrix());
    }
    int32_t row = 0;
    // Goes from the fast row down, so the fast row wins whenever its limit is met. With limits 2
    // and 6, kept as 4 and 36, a speed of 5 gives 25 and picks row 0, and a speed of 7 gives 49
    // and picks row 1.
    for (int32_t i = 1; i >= 0; --i) {
        if (m_rows[i].thresholdSquared <= speedSquared) {
            row = i;
            break;
        }
    }
    // The name is written only when the row changes, so a run of equal wakes makes no new value
    // objects. The initial -1 matches neither row and forces the first write.
    if (row != m_namedRow) {
        m_map->Set(MotionKeyTable().particleSystem,
                   MakeHeldObjectValue(m_rows[row].particleSystem));
        m_namedRow = row;
    }
    if (KRMessageManager* messages = Messages()) {
        messages->Send(&m_trigger);
        messages->Send(&m_sound);
    }
}

InWaterEffects::InWaterEffects(KRMessageManager* messages, uint32_t context,
                               const EntityHandle& owner, ParticleSystemInstance* instance,
                               const StringToken& particleSystem, const StringToken& startSound,
                               const StringToken& endSound)
    : KRController(messages, context), m_owner(owner),
      m_sounds(messages, startSound, endSound, SoundTarget(owner)) {
    // A null instance or a failed allocation leaves m_control null. The controller then still runs
    // its sounds, which is why later uses of m_control test it first.
    if (instance == nullptr) {
        return;
    }
    m_control.reset(new (std::nothrow) ParticleEffectControl(instance, particleSystem));
    if (m_control == nullptr) {
        return;
    }
    // Zeroed before registering, so the instance isn't announced while it still has its own spawn
    // rate.
    m_control->SetSpawnRate(0.0f);
    if (messages != nullptr) {
        ObjectPointerMessage registering(MsgType::RegisterParticleSystem, instance);
        messages->Send(&registering);
    }
}

// This body runs before the members are destroyed, so m_control still exists when the message
// carries its instance pointer. Without a control nothing was registered, hence the test.
InWaterEffects::~InWaterEffects() {
    m_sounds.Stop();
    if (m_control != nullptr && Messages() != nullptr) {
        ObjectPointerMessage leaving(MsgType::UnregisterParticleSystem, m_control->GetInstance());
        Messages()->Send(&leaving);
    }
}

void InWaterEffects::Update() {
    const Entity* owner = m_owner.Get();
    if (owner == nullptr) {
        return;
    }
    const bool inWater = owner_reads::Bool(*owner, MotionKeyTable().inWater, false);
    // Sounds and spawn scale change only when the owner crosses between dry and wet. m_inWater
    // starts false, so an owner created in water gets its Start on the first Update, while one
    // created dry gets no Stop.
    if (inWater != m_inWater) {
        m_inWater = inWater;
        if (inWater) {
            if (m_control != nullptr) {
                m_control->SetSpawnRateScale(1.0f);
            }
            m_sounds.Start();
        } else {
            m_sounds.Stop();
            if (m_control != nullptr) {
                m_control->SetSpawnRateScale(0.0f);
            }
        }
    }
    // The effect follows the owner only in water; after that it stays where the last wet update
    // put it.
    if (m_inWater && m_control != nullptr) {
        m_control->SetTransform(owner->GetWorldMatrix());
    }
}

VelocityEffectController::VelocityEffectController(KRMessageManager* messages, uint32_t context,
                                                   const EntityHandle& owner,
                                                   ResourceDatabase* particles,
                                                   RandomSource* random, const Setup& setup)
    : KRController(messages, context), m_owner(owner), m_effects(messages, particles),
      m_minSquared(setup.minSpeed * setup.minSpeed), m_inverseRange(1.0f), m_enabled(setup.enabled),
      m_random(random), m_sounds(messages, setup.startSound, setup.endSound, SoundTarget(owner)) {
    // Both limits are squared, so ScaleFor can work on squared speed: 2 and 10 give a range of 100
    // - 4 = 96. A range too close to zero to divide by keeps the factor at 1.
    const float range = setup.maxSpeed * setup.maxSpeed - m_minSquared;
    if (std::fabs(range) > 0.0055f) {
        m_inverseRange = 1.0f / range;
    }
    // Each added effect gets a rate of 0, so none emits before Update has checked the speed. A
    // switch name is kept even if its effect wasn't added; it then goes unused, because
    // HandleMessage looks for the active effect's name.
    for (const auto& [name, switchName] : setup.effects) {
        const ParticleEffectSet::Position added = m_effects.Add(name);
        if (added != m_effects.End()) {
            (*added)->SetSpawnRate(0.0f);
        }
        if (!switchName.IsEmpty()) {
            m_switches.emplace_back(name, switchName);
        }
    }
    // Has to follow the loop above, because it picks from the effects added there.
    ActivateRandom();
    const Entity* entity = m_owner.Get();
    if (messages != nullptr && entity != nullptr) {
        const auto target = static_cast<int32_t>(entity->GetGUID());
        // Subscribing by the owner's GUID keeps the messages for other owners away. Without an
        // owner there is no target, and Update does nothing either.
        messages->SubscribeTarget(target, MsgType::ChangeVelocityParticles, Listener());
        messages->SubscribeTarget(target, MsgType::EnableVelocityEffects, Listener());
    }
}

// With a maximum above the minimum this gives 0.25 at the minimum and 1.25 at the maximum, and it
// goes on rising beyond, as nothing clamps it. For limits 2 and 10 a speed of 6 gives (36 - 4) /
// 96 + 0.25, about 0.58.
float VelocityEffectController::ScaleFor(float speedSquared) const {
    return (speedSquared - m_minSquared) * m_inverseRange + 0.25f;
}

// Without a random source the choice of active effect is left as it is.
void VelocityEffectController::ActivateRandom() {
    if (m_random != nullptr) {
        m_effects.SetActiveRandomOther(*m_random);
    }
}

void VelocityEffectController::Update() {
    const Entity* owner = m_owner.Get();
    if (!m_enabled || owner == nullptr) {
        return;
    }
    const float speedSquared = MotionSpeedSquared(*owner);
    ParticleEffectControl* active = m_effects.GetActive();
    // Start or Stop is called on every update, not just when the limit is crossed, so the sound
    // pair has to cope with repeated calls.
    if (speedSquared >= m_minSquared) {
        m_sounds.Start();
        if (active != nullptr) {
            const float scale = ScaleFor(speedSquared);
            active->SetSpawnRateScale(scale);
            active->SetMaxSpeedScale(scale);
        }
    } else {
        m_sounds.Stop();
        if (active != nullptr) {
            active->SetSpawnRate(0.0f);
        }
    }
    // The place is kept current below the minimum speed too, so that a trail which resumes does so
    // at the owner and not where it slowed down.
    if (active != nullptr) {
        active->SetTransform(owner->GetWorldMatrix());
    }
}

void VelocityEffectController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::ChangeVelocityParticles) {
        // The switch comes first, so the active effect read next is the new one: the burst is the
        // one paired with the effect switched to, not with the one left behind.
        ActivateRandom();
        const ParticleEffectControl* active = m_effects.GetActive();
        const Entity* owner = m_owner.Get();
        if (m_enabled && active != nullptr && owner != nullptr && Messages() != nullptr) {
            for (const auto& [name, switchName] : m_switches) {
                if (name == active->GetName()) {
                    ParticleTriggerAtTransformEventMessage burst(switchName,
                                                                 owner->GetWorldMatrix(), false);
                    Messages()->Send(&burst);
                    break;
                }
            }
        }
        m_sounds.Stop();
        m_sounds.Start();
    } else if (message->GetTypeId() == MsgType::EnableVelocityEffects) {
        const auto* enable = dynamic_cast<const BoolMessage*>(message);
        // A message with this type id that isn't a BoolMessage counts as switching off.
        m_enabled = enable != nullptr && enable->GetValue();
        // Update returns at once while disabled, so the sound and the emission have to be ended
        // here. Enabling needs no step of its own, because the next Update acts on the current
        // speed.
        if (!m_enabled) {
            m_sounds.Stop();
            if (ParticleEffectControl* active = m_effects.GetActive()) {
                active->SetSpawnRate(0.0f);
            }
        }
    }
}

// The next check is set to the current time, so the first Update looks at the ground at once.
FootstepParticleSpawner::FootstepParticleSpawner(
    KRMessageManager* messages, uint32_t context, const EntityHandle& owner, float velocitySquared,
    const FrameClock* clock, ResourceDatabase* particles, IGroundRayService* ground,
    const SurfaceTypeTable* surfaces, ISoundEmitterRegistry* emitters)
    : KRController(messages, context), m_owner(owner), m_velocitySquared(velocitySquared),
      m_clock(clock), m_nextCheck(clock != nullptr ? clock->GetRunningMilliseconds() : 0),
      m_effects(messages, particles), m_ground(ground), m_surfaces(surfaces), m_emitters(emitters) {
}

// Surfaces can share a name, as 27 and 28 do. For an unlisted surface Update takes the empty token
// as a sign to leave the emitter's switch alone.
StringToken FootstepParticleSpawner::FootfallName(int32_t soundSurface) {
    switch (soundSurface) {
    case 23:
        return kWorldKeyIce;
    case 27:
    case 28:
        return kWorldKeySnow;
    case 29:
        return kWorldKeyWater;
    case 31:
        return kWorldKeyDirt;
    case 33:
        return kWorldKeyGrass;
    default:
        return StringToken();
    }
}

void FootstepParticleSpawner::Update() {
    const Entity* owner = m_owner.Get();
    if (owner == nullptr) {
        return;
    }
    // Two things call for a ground ray: a fast owner needs one on every update to place its dust,
    // and the timer asks for one now and then so that a slow owner's footfall sound still matches
    // the ground.
    const bool fast = MotionSpeedSquared(*owner) > m_velocitySquared;
    // A check at 4294967290 sets the next one to 9, past the wrap. At 4294967294 the difference is
    // -11, so it isn't due; at 10 it is 1, so it is. Without a clock this stays 0: the first
    // Update is due, and after that only a fast owner gets a ray.
    const uint32_t now = m_clock != nullptr ? m_clock->GetRunningMilliseconds() : 0;
    // A signed difference survives the wrap of the 32-bit running time.
    const bool due = static_cast<int32_t>(now - m_nextCheck) >= 0;
    if (due) {
        m_nextCheck = now + kSurfaceCheckMilliseconds;
    }
    if (!fast && !due) {
        m_effects.StopActive();
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    owner->GetPosition(x, y, z);
    const Vector3 from(x, y, z);
    GroundHit hit;
    // The ray runs from the owner's position to one gravity vector further, so gravity sets both
    // its direction and its length. When nothing is hit the dust stops, but m_soundSurface keeps
    // the last surface.
    if (m_ground == nullptr ||
        !m_ground->Cast(kCollisionLayerRayWorldOnly, from, from + m_ground->GetGravity(), hit)) {
        m_effects.StopActive();
        return;
    }
    // The switch is set only on a change. m_soundSurface starts at 31, the dirt value, so an owner
    // that begins on dirt sets none. A surface without a name is recorded too: going 31, 50, 31
    // sets nothing at 50 and sets dirt on the return.
    if (hit.soundSurfaceType != m_soundSurface) {
        m_soundSurface = hit.soundSurfaceType;
        // Asked each time: the owner's sound may have been released, and its emitter freed,
        // since the last change.
        ISoundEmitter* emitter =
            m_emitters != nullptr ? m_emitters->FindEmitter(owner->GetGUID()) : nullptr;
        const StringToken footfall = FootfallName(m_soundSurface);
        if (emitter != nullptr && !footfall.IsEmpty()) {
            emitter->SetSwitch(kWorldKeyFootfalls, footfall);
        }
    }
    // A slow owner got this far only for the surface check above; dust is for fast ones.
    if (!fast) {
        m_effects.StopActive();
        return;
    }
    // The dust is looked up by surfaceType, not by the soundSurfaceType used for the footfall. The
    // name may be a token or a resource name, as in ReadEffectName, but it comes from a holder and
    // not from a map and key.
    const KRPropertyValueRef* value =
        m_surfaces != nullptr
            ? m_surfaces->GetSurfaceValue(hit.surfaceType, kWorldKeyFootstepParticles)
            : nullptr;
    StringToken particles;
    if (value != nullptr && value->HasValue()) {
        if (const StringToken* token = PayloadAs<StringTokenValue>(value->GetValue())) {
            particles = *token;
        } else if (const UnicodeStringToken* wide =
                       PayloadAs<ResourcePropertyValue>(value->GetValue())) {
            KRString narrow;
            narrow.AssignWide(wide->GetString().CStr());
            particles = StringToken(narrow);
        }
    }
    if (particles.IsEmpty()) {
        m_effects.StopActive();
        return;
    }
    // The set may have no active effect even after this call, so GetActive is tested before use.
    m_effects.SetActive(particles);
    if (ParticleEffectControl* active = m_effects.GetActive()) {
        active->SetDirection(hit.point, hit.normal);
        active->SetSpawnRate(kSpawnRate);
    }
}

KRController* WaterWakeEffectFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                             IKRPropertyContainer& description) {
    if (owner.Get() == nullptr) {
        return nullptr;
    }
    const MotionKeys& keys = MotionKeyTable();
    WaterWakeEffectController::Row slow;
    WaterWakeEffectController::Row fast;
    slow.particleSystem = Widen(ReadEffectName(description, keys.particleSystem));
    const StringToken large = ReadEffectName(description, keys.largeParticleSystem);
    // Without a large system both rows name the same effect, and speed no longer changes the look
    // of the wake.
    fast.particleSystem = large.IsEmpty() ? slow.particleSystem : Widen(large);
    // An absent speed reads as 0. Without MinSpeed every speed leaves a wake, and without
    // FastSpeed the fast row is picked for each of them.
    const float minSpeed = owner_reads::Float(description, keys.minSpeed, 0.0f);
    const float fastSpeed = owner_reads::Float(description, keys.fastSpeed, 0.0f);
    slow.thresholdSquared = minSpeed * minSpeed;
    fast.thresholdSquared = fastSpeed * fastSpeed;
    const int32_t blocking = owner_reads::Int(description, kWorldKeyMinimumBlockingMS, 0);
    // A negative time is raised to 0 before the cast: as unsigned, -1 would block for 4294967295
    // ms, about 49 days.
    return new (std::nothrow)
        WaterWakeEffectController(messages, m_services.context, owner, m_services.clock,
                                  static_cast<uint32_t>(blocking > 0 ? blocking : 0), slow, fast);
}

KRController* InWaterEffectsFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                            IKRPropertyContainer& description) {
    if (owner.Get() == nullptr) {
        return nullptr;
    }
    const MotionKeys& keys = MotionKeyTable();
    const StringToken name = ReadEffectName(description, keys.particleSystem);
    KRIntrusivePointer<ParticleSystemInstance> instance;
    // The cache is gone after this block, so the intrusive pointer has to hold the instance until
    // the constructor has run. An empty name skips the lookup and gives a controller with sounds
    // only.
    if (!name.IsEmpty()) {
        ParticleSystemCache cache(m_effects.particles);
        instance = cache.Get(name);
    }
    return new (std::nothrow) InWaterEffects(messages, m_services.context, owner, instance.Get(),
                                             name, ReadSoundName(description, keys.startSound),
                                             ReadSoundName(description, keys.endSound));
}

KRController* VelocityEffectFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                            IKRPropertyContainer& description) {
    const Entity* entity = owner.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    const MotionKeys& keys = MotionKeyTable();
    // Setup's initial values serve as the fallbacks, so absent properties leave 2, 10 and true in
    // place.
    VelocityEffectController::Setup setup;
    setup.minSpeed = owner_reads::Float(description, keys.minSpeed, setup.minSpeed);
    setup.maxSpeed = owner_reads::Float(description, keys.maxSpeed, setup.maxSpeed);
    setup.enabled = owner_reads::Bool(description, keys.enabled, setup.enabled);
    KRIntrusivePointer<IKRPropertyContainer> switches =
        rule_description::ReadMap(description, keys.switchMap);
    // Each key names a trail effect and its value the switch effect. Walking the entries by index
    // needs the concrete KRPropertyMap; another container, or none, leaves the list of effects
    // empty.
    if (const auto* map = dynamic_cast<const KRPropertyMap*>(switches.Get())) {
        for (int32_t i = 0; i < map->Count(); ++i) {
            const StringToken& name = map->Entries()[i].key;
            const StringToken switchName = ReadEffectName(*map, name);
            setup.effects.emplace_back(name, switchName.IsEmpty() ? UnicodeStringToken()
                                                                  : Widen(switchName));
        }
    }
    // These sounds come from the owner's own sound maps, while InWaterEffectsFactory reads its
    // sounds from the description.
    setup.startSound = FindOwnerSound(*entity, keys.startSound);
    setup.endSound = FindOwnerSound(*entity, keys.endSound);
    return new (std::nothrow) VelocityEffectController(
        messages, m_services.context, owner, m_effects.particles, m_services.random, setup);
}

KRController* FootstepParticleFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                              IKRPropertyContainer& description) {
    if (owner.Get() == nullptr) {
        return nullptr;
    }
    // This limit is read as a square already and passed on unchanged, unlike MinSpeed. Absent
    // ground and emitter services are replaced by null objects, while an absent surface table
    // stays null and is tested in Update.
    return new (std::nothrow) FootstepParticleSpawner(
        messages, m_services.context, owner,
        owner_reads::Float(description, kWorldKeyVelocitySqr, 1.0f), m_services.clock,
        m_effects.particles, m_effects.ground != nullptr ? m_effects.ground : &NoGround(),
        m_effects.surfaces,
        m_effects.soundEmitters != nullptr ? m_effects.soundEmitters : &NoEmitters());
}
