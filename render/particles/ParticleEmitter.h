/*
 * Declares the sources of new particles, all driven by a layer through one interface: Bind
 * supplies the data block, SetTransform places the emitter, and Emit creates particles for one
 * step. The cone kinds form a chain of inheritance, where the animated cone adds a keyed birth
 * rate and the wake emitter adds a water surface on top of that. The proxy and manual emitters
 * stand apart and hold requests that reach them between steps. Other objects may point into an
 * emitter, so each emitter also keeps a list of links through which they can be told of its end.
 */
#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/strings/KRString.h"
#include "render/particles/KeyedCurve.h"
#include "render/particles/ParticleElement.h"
#include "render/particles/ParticleServices.h"

#include <cstdint>
#include <vector>

class IRALDevice;
class ParticleAttribute;
class ParticleDataBlock;
class ParticleElementRegistry;
class ParticleEmitter;

// Kept by an emitter for everything that points into it (a Collision Spawn modifier using it
// as its proxy, an effect control writing its rate and speed), and told when the emitter goes.
class ProxyLink {
public:
    // The pointer tells a holder which of its targets is going; it must be dropped here and not
    // kept for later use.
    virtual void OnProxyDestroyed(ParticleEmitter* emitter) = 0;

protected:
    // Protected and not virtual, so nothing can delete a link through this type: an emitter refers
    // to its links without owning them.
    ~ProxyLink() = default;
};

// Creates particles. The layer asks every emitter to emit once per update and removes an
// emitter once it answers false.
class ParticleEmitter : public ParticleElement {
public:
    ~ParticleEmitter() override;

    virtual bool Bind(ParticleDataBlock* buffer);
    virtual bool Emit(float dt, IParticleLayer& layer) = 0;
    virtual bool InitParticle(uint32_t index);
    virtual void Link(IParticleSystemInstance* instance);
    virtual void Reset();
    // A new emitter the caller owns, or null.
    virtual ParticleEmitter* Trigger(const Matrix44* transform);
    virtual void SetTransform(const Matrix44& transform) = 0;
    virtual void DebugDraw(const Matrix44& matrix, IRALDevice* device,
                           IParticleShapeDrawer& drawer);
    // An emitter that is not continuous will end by itself.
    virtual bool IsContinuous() const;

    // Duplicates are not filtered. A link added twice holds two entries and needs two calls of
    // RemoveProxyLink, since each call takes out one occurrence.
    void AddProxyLink(ProxyLink* link) { m_proxyLinks.push_back(link); }
    // The first occurrence.
    void RemoveProxyLink(ProxyLink* link);
    size_t ProxyLinkCount() const { return m_proxyLinks.size(); }

    // The registry that Trigger clones through (the emitter registry).
    static void SetCloneRegistry(const ParticleElementRegistry* registry);

protected:
    // One pointer shared by all emitters. ParticleManager sets it when built and may reset it to
    // null when destroyed, so it can be null here.
    static const ParticleElementRegistry* CloneRegistry();

    // Null until a Bind has stored the block, so work on particle data has to wait for that.
    ParticleDataBlock* m_buffer = nullptr;

private:
    std::vector<ProxyLink*> m_proxyLinks;
};

// Base of the cone chain. It holds its parameters twice: as authored in the public fields, and as
// world-space members that the spawning code can use without transforming each particle again.
class ConeEmitter : public ParticleEmitter {
public:
    static constexpr int32_t kTypeId = 1;

    ConeEmitter();

    int32_t GetTypeId() const override { return kTypeId; }
    bool IsA(int32_t typeId) const override { return typeId == kTypeId; }
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool Emit(float dt, IParticleLayer& layer) override;
    void Link(IParticleSystemInstance* instance) override;
    void Reset() override;
    void SetTransform(const Matrix44& transform) override;
    void DebugDraw(const Matrix44& matrix, IRALDevice* device,
                   IParticleShapeDrawer& drawer) override;
    bool IsContinuous() const override { return true; }
    // Virtual so that a derived cone can choose other positions; WaterWakeEmitter replaces it.
    virtual void PrepareSpawnPositions(uint32_t count);

    // The number of particles for a step; advances the spawn remainder.
    uint32_t SpawnCount(float dt);

    // The remainder carries over from one step to the next, so SpawnCount is not a plain query:
    // calling it twice for one step advances this value twice.
    float GetSpawnRemainder() const { return m_spawnRemainder; }
    const std::vector<Vector3>& GetSpawnPositions() const { return m_spawnPositions; }

    // Parameters.
    float initpos[3] = {0.0f, 0.0f, 0.0f};
    float velocityBase[3] = {0.0f, 0.0f, -1.0f};
    float minspeed = 10.0f;
    float maxspeed = 15.0f;
    float minRadius = 0.0f;
    float maxRadius = 1.0f;
    // With the defaults, areaout and areaup are the y and x axes, which span the plane at right
    // angles to the default velocityBase along negative z.
    float areaout[3] = {0.0f, 1.0f, 0.0f};
    float areaup[3] = {1.0f, 0.0f, 0.0f};
    float ratetospawn = 50.0f;
    float probability = 1.0f;
    Matrix44 transform;

protected:
    // One particle at prepared position i (Cone rules); returns its index.
    uint32_t EmitOne(IParticleLayer& layer, const Vector3& p, float dt, bool fastNormalise,
                     Vector3& direction);

    ParticleAttribute* m_position = nullptr;
    ParticleAttribute* m_velocity = nullptr;
    Vector3 m_worldInitpos;
    // These start with the same values as velocityBase, areaout and areaup, and so agree with the
    // untouched parameters before a transform arrives.
    Vector3 m_worldVelocityBase{0.0f, 0.0f, -1.0f};
    Vector3 m_worldAreaout{0.0f, 1.0f, 0.0f};
    Vector3 m_worldAreaup{1.0f, 0.0f, 0.0f};
    float m_spawnRemainder = 0.0f;
    std::vector<Vector3> m_spawnPositions;
};

// A cone whose birth rate follows a keyed curve over time instead of standing still.
class AnimatedConeEmitter : public ConeEmitter {
public:
    static constexpr int32_t kTypeId = 4;

    int32_t GetTypeId() const override { return kTypeId; }
    // Asks up the chain, so an animated cone answers true for 4 and for the plain cone's 1, while
    // GetTypeId gives just 4. Code that must tell the kinds apart needs GetTypeId.
    bool IsA(int32_t typeId) const override {
        return typeId == kTypeId || ConeEmitter::IsA(typeId);
    }
    bool Emit(float dt, IParticleLayer& layer) override;
    void Reset() override;
    ParticleEmitter* Trigger(const Matrix44* transform) override;
    void CollectCurves(KeyedCurveList& curves) override;
    // Replaces the plain cone's constant true: a curve that does not loop runs out, and the
    // emitter ends with it.
    bool IsContinuous() const override { return m_birthrate.IsLooped(); }

    KeyedCurve& Birthrate() { return m_birthrate; }

protected:
    KeyedCurve m_birthrate{"birthrate"};
};

class WaterWakeEmitter : public AnimatedConeEmitter {
public:
    static constexpr int32_t kTypeId = 6;

    explicit WaterWakeEmitter(WaterSurface* water) : m_water(water) {}

    int32_t GetTypeId() const override { return kTypeId; }
    // Accepts 6, 4 and 1, so code that looks for either cone kind also finds a wake emitter.
    bool IsA(int32_t typeId) const override {
        return typeId == kTypeId || AnimatedConeEmitter::IsA(typeId);
    }
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool Emit(float dt, IParticleLayer& layer) override;
    void PrepareSpawnPositions(uint32_t count) override;
    void* GetCreationContext() const override { return nullptr; }

    WaterSurface* GetWater() const { return m_water; }

    // The surface the factory hands to new wake emitters; null restores the flat default.
    static void SetWater(WaterSurface* water);
    static WaterSurface* CurrentWater();

    bool emitAligned = false;

private:
    // Fixed at construction: a later SetWater affects emitters made afterwards and leaves this one
    // on its surface.
    WaterSurface* m_water;
    ParticleAttribute* m_angle = nullptr;
};

// Emits at positions and velocities handed in through Queue, for example by a collision, rather
// than at places of its own choosing.
class ProxyEmitter : public ParticleEmitter {
public:
    static constexpr int32_t kTypeId = 2;

    int32_t GetTypeId() const override { return kTypeId; }
    bool IsA(int32_t typeId) const override { return typeId == kTypeId; }
    bool Bind(ParticleDataBlock* buffer) override;
    bool Emit(float dt, IParticleLayer& layer) override;
    // The base demands an override, but a transform has no effect on this emitter.
    void SetTransform(const Matrix44& /*transform*/) override {}

    bool Queue(const Vector3& position, const Vector3& velocity);
    size_t QueuedCount() const { return m_positions.size(); }

private:
    ParticleAttribute* m_position = nullptr;
    ParticleAttribute* m_velocity = nullptr;
    // Runs parallel to m_velocities: entry i of both describes one queued particle, so the two
    // must grow and shrink together. QueuedCount reads this list alone.
    std::vector<Vector3> m_positions;
    std::vector<Vector3> m_velocities;
};

class ManualEmitter : public ParticleEmitter {
public:
    static constexpr int32_t kTypeId = 5;

    int32_t GetTypeId() const override { return kTypeId; }
    bool IsA(int32_t typeId) const override { return typeId == kTypeId; }
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool Emit(float dt, IParticleLayer& layer) override;
    ParticleEmitter* Trigger(const Matrix44* transform) override;
    void SetTransform(const Matrix44& transform) override;

    int32_t numberTilesU = 1;
    int32_t numberTilesV = 1;
    // Stored as bytes, like the tile columns that TileRandomizerModifier fills, so an index cannot
    // exceed 255.
    uint8_t tileU = 0;
    uint8_t tileV = 0;
    uint32_t GetPending() const { return m_pending; }
    const Vector3& GetEmitPosition() const { return m_emitPosition; }

private:
    ParticleAttribute* m_position = nullptr;
    ParticleAttribute* m_velocity = nullptr;
    ParticleAttribute* m_tileU = nullptr;
    ParticleAttribute* m_tileV = nullptr;
    Vector3 m_emitPosition;
    uint32_t m_pending = 0;
};

// Fills an emitter registry with the table's rows, in id order.
void RegisterParticleEmitters(ParticleElementRegistry& registry);
