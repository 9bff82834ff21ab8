#pragma once

#include "platform/physics/PhysRef.h"
#include "platform/physics/World.h"

#include <cstdint>
#include <memory>
#include <vector>

class GuidMessage;
class KRMessageManager;

// Integer keys of the water's figures on bodies and proxies.
namespace WaterKey {
inline constexpr int32_t kBodyVolume = 3356;       // float, read for buoyancy
inline constexpr int32_t kInWater = 3357;          // 0 or 1, written on objects that carry it
inline constexpr int32_t kSubmerged = 3358;        // fraction 0 to 1, written
inline constexpr int32_t kFloatingFraction = 3359; // float, read
inline constexpr int32_t kBuoyancy = 3360;         // vertical buoyant acceleration, written
inline constexpr int32_t kWantsBuoyancy = 3361;    // presence asks for kBuoyancy
inline constexpr int32_t kDepth = 3362;            // depth below the surface (>= 0), written
} // namespace WaterKey

// Something the water measures but never pushes and no world query finds: a character proxy's
// phantom. It answers its box and keeps the figures the water gives it, as a body keeps
// properties (a missing property reads 0).
class IWaterProbe {
public:
    virtual ~IWaterProbe() = default;
    virtual void GetWorldBox(amv::physics::Vec3& lower, amv::physics::Vec3& upper) const = 0;
    virtual bool HasProperty(int32_t key) const = 0;
    virtual int32_t GetPropertyInt(int32_t key) const = 0;
    virtual float GetPropertyFloat(int32_t key) const = 0;
    virtual void SetPropertyInt(int32_t key, int32_t value) = 0;
    virtual void SetPropertyFloat(int32_t key, float value) = 0;
    // The world body this probe stands for, if the volume may also find it by overlap: the
    // volume then measures it once, as the probe.
    virtual const amv::physics::Body* GetMeasuredBody() const { return nullptr; }
};

// An axis-aligned box of water in the world. After every step it floats and drags the moving
// bodies in it and writes the submersion of fixed bodies, phantoms and probes that ask for it;
// bodies of an entity in a volume of layer Water report "EntityCollidesWithWaterVolume" every
// step.
class WaterVolume final : public amv::physics::IStepListener {
public:
    static constexpr float kInWaterFraction = 0.05f;
    static constexpr float kMinDensity = 85.0f;
    static constexpr uint32_t kMessageFilterInfo = 22;
    static constexpr int32_t kLayerNoTorque = 19;

    // The box must have extent on every axis (the holder checks it); nothing is in the world
    // until AddToWorld.
    WaterVolume(float surfaceFraction, float density, const amv::physics::Vec3& lower,
                const amv::physics::Vec3& upper, amv::physics::World* world, uint32_t filterInfo,
                KRMessageManager* messageTarget);
    ~WaterVolume() override;
    WaterVolume(const WaterVolume&) = delete;
    WaterVolume& operator=(const WaterVolume&) = delete;

    // Listens to the world's steps; the up axis follows the world's gravity. False without a
    // world or a box the world can query.
    bool AddToWorld();
    // Probes inside are told they left. During a step the world still calls the volume until
    // the step ends, and the volume then does nothing: keep it alive that long.
    void RemoveFromWorld();
    bool IsInWorld() const { return m_inWorld; }

    // Not owned; a probe must be removed before it goes.
    void AddProbe(IWaterProbe* probe);
    void RemoveProbe(IWaterProbe* probe);

    void OnPostStep(amv::physics::World& world, float dt) override;

    // The surface on the up axis, and the part of a box below it, clamped to [0, 1]; a box
    // without height is not submerged.
    float GetSurfaceHeight() const;
    float SubmergedFraction(const amv::physics::Vec3& lower, const amv::physics::Vec3& upper) const;

    int32_t GetUpAxis() const { return m_upAxis; }
    uint32_t GetFilterInfo() const { return m_filterInfo; }
    float GetDensity() const { return m_density; }
    const amv::physics::Vec3& GetLower() const { return m_lower; }
    const amv::physics::Vec3& GetUpper() const { return m_upper; }

private:
    struct ProbeEntry {
        IWaterProbe* probe;
        bool inside;
    };
    class BodyProbe;

    // Writes the submerged fraction and the in-water flag; answers the fraction and the box's
    // bottom on the up axis.
    float MarkSubmersion(IWaterProbe& object, float& bottom) const;
    void Enter(IWaterProbe& probe);
    void Leave(IWaterProbe& probe);
    void ApplyPropertyRule(IWaterProbe& object);
    void ApplyRigidRule(amv::physics::Body& body, float dt);
    void SendEntered(int32_t owner);
    bool Overlaps(const amv::physics::Vec3& lower, const amv::physics::Vec3& upper) const;
    bool IsProbeBody(const amv::physics::Body& body) const;
    // Phantoms found in the box: told when they come in and when they leave.
    void MeasurePhantoms();

    float m_surfaceFraction;
    float m_density;
    int32_t m_upAxis = 1;
    amv::physics::Vec3 m_lower;
    amv::physics::Vec3 m_upper;
    amv::physics::World* m_world;
    KRMessageManager* m_messageTarget;
    uint32_t m_filterInfo;
    std::unique_ptr<GuidMessage> m_enteredMessage;
    amv::physics::PhysRef<amv::physics::Phantom> m_phantom;
    std::vector<ProbeEntry> m_probes;
    std::vector<IWaterProbe*> m_probesInside;
    std::vector<amv::physics::Body*> m_overlaps;
    std::vector<amv::physics::PhysRef<amv::physics::Body>> m_phantomsInside;
    std::vector<amv::physics::PhysRef<amv::physics::Body>> m_phantomsNow;
    amv::physics::Vec3 m_gravity;
    bool m_inWorld = false;
};
