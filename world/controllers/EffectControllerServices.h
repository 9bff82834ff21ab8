#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "world/RandomSource.h"
#include "world/controllers/ControllerServices.h"

#include <cstdint>
#include <memory>

class Entity;
class EntityHandle;
class FrameClock;
class IErrorSink;
class IKRPropertyContainer;
class IResourceRequester;
class KRMessageManager;
class KRPropertyVector;
class Matrix44;
class ResourceDatabase;
class SurfaceTypeTable;

// The services the dirt, spawner and motion-effect controllers need beyond the common ones.
// The input, sound and physics sides implement what they own; until they do, each slot
// holds a named null object.

// An animal's dirt map, stored on it as "DirtCleaner" for the cleaning tools.
class IDirtCleaner : public KRURefCounted {
public:
    ~IDirtCleaner() override = default;
    // level in percent (0 to 255 taken); unless forced, nothing when it equals the current.
    virtual void SetLevel(uint8_t level, bool force) = 0;
    virtual void AddLevel(uint8_t amount) = 0;
    virtual void SubtractLevel(uint8_t amount) = 0;
    // Dirt around a point of the dirt texture.
    virtual void PaintAtPoint(float u, float v, float radius, float amount) = 0;
    // The dirty fraction, 0 to 1.
    virtual float GetFraction() const = 0;
};

// Makes dirt maps with the animal's two dirt textures and the texture service it keeps.
class IDirtCleanerMaker {
public:
    virtual ~IDirtCleanerMaker() = default;
    // Null when it cannot make one.
    virtual KRIntrusivePointer<IDirtCleaner>
    Make(KRMessageManager* messages, const EntityHandle& owner,
         const UnicodeStringToken& fullyDirtyTexture,
         const UnicodeStringToken& completelyDirtyTexture) = 0;
};

// A map that keeps its level and paints nothing: the input side's place until it exists.
class NullDirtCleaner final : public IDirtCleaner {
public:
    void SetLevel(uint8_t level, bool force) override {
        const float fraction = static_cast<float>(level) / 100.0f;
        if (force || fraction != m_fraction) {
            m_fraction = fraction;
        }
    }
    void AddLevel(uint8_t) override {}
    void SubtractLevel(uint8_t) override {}
    void PaintAtPoint(float, float, float, float) override {}
    float GetFraction() const override { return m_fraction; }

private:
    float m_fraction = 0.0f;
};

class NullDirtCleanerMaker final : public IDirtCleanerMaker {
public:
    KRIntrusivePointer<IDirtCleaner> Make(KRMessageManager*, const EntityHandle&,
                                          const UnicodeStringToken&,
                                          const UnicodeStringToken&) override {
        return KRIntrusivePointer<IDirtCleaner>(new NullDirtCleaner());
    }
};

// Tests rays against one entity's mesh.
class IMeshIntersector {
public:
    virtual ~IMeshIntersector() = default;
    // True on a hit, with the hit's texture coordinates, world point and surface normal.
    virtual bool Intersect(const Vector3& origin, const Vector3& direction, float& u, float& v,
                           Vector3& point, Vector3& normal) = 0;
};

class IMeshIntersectionService {
public:
    virtual ~IMeshIntersectionService() = default;
    // The intersector bound to the entity; null when it has nothing to test.
    virtual std::unique_ptr<IMeshIntersector> Create(const EntityHandle& entity) = 0;
};

class NullMeshIntersectionService final : public IMeshIntersectionService {
public:
    std::unique_ptr<IMeshIntersector> Create(const EntityHandle&) override { return nullptr; }
};

// A timer that elapses once per period drawn in [minimum, maximum] seconds.
class IRandomIntervalTimer {
public:
    virtual ~IRandomIntervalTimer() = default;
    virtual bool CheckElapsed() = 0;
};

class IRandomIntervalTimerMaker {
public:
    virtual ~IRandomIntervalTimerMaker() = default;
    virtual std::unique_ptr<IRandomIntervalTimer> Make(const FrameClock* clock, float minimum,
                                                       float maximum, bool startPaused) = 0;
};

// Never elapses: timed spawns wait for the input side's timer.
class NullRandomIntervalTimer final : public IRandomIntervalTimer {
public:
    bool CheckElapsed() override { return false; }
};

class NullRandomIntervalTimerMaker final : public IRandomIntervalTimerMaker {
public:
    std::unique_ptr<IRandomIntervalTimer> Make(const FrameClock*, float, float, bool) override {
        return std::make_unique<NullRandomIntervalTimer>();
    }
};

// The drop engine: spawns a random description of its list at a transform while fewer than
// its maximum of its entities are in the world.
class IDropTracker {
public:
    virtual ~IDropTracker() = default;
    // The new entity, or null.
    virtual Entity* SpawnAt(const Matrix44& transform) = 0;
};

class IDropTrackerMaker {
public:
    virtual ~IDropTrackerMaker() = default;
    virtual std::unique_ptr<IDropTracker> Make(RandomSource* random, KRPropertyVector* descriptions,
                                               KRMessageManager* messages, const FrameClock* clock,
                                               int32_t maximum) = 0;
};

class NullDropTracker final : public IDropTracker {
public:
    Entity* SpawnAt(const Matrix44&) override { return nullptr; }
};

class NullDropTrackerMaker final : public IDropTrackerMaker {
public:
    std::unique_ptr<IDropTracker> Make(RandomSource*, KRPropertyVector*, KRMessageManager*,
                                       const FrameClock*, int32_t) override {
        return std::make_unique<NullDropTracker>();
    }
};

// The setting's entities as the scene-node spawner uses them.
class ISpawnedEntityWorld {
public:
    virtual ~ISpawnedEntityWorld() = default;
    // Null when nothing was made.
    virtual Entity* CreateEntity(IKRPropertyContainer& description) = 0;
    virtual Entity* FindEntity(uint32_t guid) = 0;
    // Ends the entity at the end of the frame.
    virtual void PutInGraveyard(Entity* entity) = 0;
};

class NullSpawnedEntityWorld final : public ISpawnedEntityWorld {
public:
    Entity* CreateEntity(IKRPropertyContainer&) override { return nullptr; }
    Entity* FindEntity(uint32_t) override { return nullptr; }
    void PutInGraveyard(Entity*) override {}
};

// What a ground ray met.
struct GroundHit {
    Vector3 point;
    Vector3 normal;
    int32_t surfaceType = 0;
    int32_t soundSurfaceType = 0;
    // The owner of the body met, where the caster resolves owners (world touches do).
    EntityHandle entity;
};

// The physics world as footsteps use it: its gravity and its world-only ray.
class IGroundRayService {
public:
    virtual ~IGroundRayService() = default;
    virtual Vector3 GetGravity() const = 0;
    // A ray from "from" to "to" on the collision layer; false without a hit.
    virtual bool Cast(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                      GroundHit& hit) = 0;
};

// No world: nothing is ever hit.
class NullGroundRayService final : public IGroundRayService {
public:
    Vector3 GetGravity() const override { return {0.0f, -9.8f, 0.0f}; }
    bool Cast(int32_t, const Vector3&, const Vector3&, GroundHit&) override { return false; }
};

// An entity's sound emitter, with its named switches.
class ISoundEmitter {
public:
    virtual ~ISoundEmitter() = default;
    virtual void SetSwitch(const StringToken& group, const StringToken& value) = 0;
};

class ISoundEmitterRegistry {
public:
    virtual ~ISoundEmitterRegistry() = default;
    // The emitter of the entity's GUID, or null.
    virtual ISoundEmitter* FindEmitter(uint32_t guid) = 0;
};

class NullSoundEmitterRegistry final : public ISoundEmitterRegistry {
public:
    ISoundEmitter* FindEmitter(uint32_t) override { return nullptr; }
};

// Every slot may be null; the factories then use the named null objects above.
struct EffectControllerServices {
    // Particle systems are made from its definitions.
    ResourceDatabase* particles = nullptr;
    // "Environments/DirtController.xml".
    IResourceRequester* files = nullptr;
    IDirtCleanerMaker* dirt = nullptr;
    IMeshIntersectionService* meshes = nullptr;
    IRandomIntervalTimerMaker* timers = nullptr;
    IDropTrackerMaker* drops = nullptr;
    ISpawnedEntityWorld* entities = nullptr;
    IGroundRayService* ground = nullptr;
    const SurfaceTypeTable* surfaces = nullptr;
    ISoundEmitterRegistry* soundEmitters = nullptr;
    // Controllers that cannot be made say why here.
    IErrorSink* errors = nullptr;
};

// The factories of these controllers keep both sets of services for the setting's lifetime.
class EffectControllerFactory : public KRControllerFactory {
public:
    EffectControllerFactory(const ControllerServices& services,
                            const EffectControllerServices& effects)
        : m_services(services), m_effects(effects) {}

protected:
    ControllerServices m_services;
    EffectControllerServices m_effects;
};
