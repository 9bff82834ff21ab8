#pragma once

#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleModifier.h"

// Tests particles against a plane in particle space; a point p is behind it when
// p . normal - distance <= 0. The normal is taken as given, not normalised.
class CollisionPlaneModifier : public ParticleModifier {
public:
    static constexpr int32_t kTypeId = 11;

    CollisionPlaneModifier() : ParticleModifier(0.0f) {}

    bool IsA(int32_t typeId) const override { return typeId == kTypeId; }
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    bool InitParticle(uint32_t, float) override { return true; }

    float planeNormal[3] = {0.0f, 1.0f, 0.0f};
    float planeDistance = 0.0f;

protected:
    ParticleAttribute* m_position = nullptr;
};

class CollisionKillModifier final : public CollisionPlaneModifier {
public:
    static constexpr int32_t kTypeId = 12;

    int32_t GetTypeId() const override { return kTypeId; }
    bool IsA(int32_t typeId) const override {
        return typeId == kTypeId || CollisionPlaneModifier::IsA(typeId);
    }
    bool UpdateParticle(float dt, uint32_t index) override;
    void Process(float dt, uint32_t first, uint32_t count, ParticleKillList& kills) override;
};

// Kills what reaches the plane and, with its probability, first hands a burst of new particles
// to a Proxy emitter found by handle when the system instance is complete.
class CollisionSpawnModifier final : public CollisionPlaneModifier, private ProxyLink {
public:
    static constexpr int32_t kTypeId = 13;

    ~CollisionSpawnModifier() override;

    int32_t GetTypeId() const override { return kTypeId; }
    bool IsA(int32_t typeId) const override {
        return typeId == kTypeId || CollisionPlaneModifier::IsA(typeId);
    }
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool UpdateParticle(float dt, uint32_t index) override;
    // Instances of definition layers give none: nothing is linked then.
    void Link(IParticleSystemInstance* instance) override;

    ProxyEmitter* GetProxy() const { return m_proxy; }

    float probability = 0.25f;
    float mintospawn = 1.0f;
    float maxtospawn = 3.0f;
    float velout[3] = {1.0f, 0.0f, 0.0f};
    float velup[3] = {0.0f, 1.0f, 0.0f};
    float veldir[3] = {0.0f, 0.0f, 1.0f};
    float velscale[3] = {1.0f, 1.0f, 0.0f};
    float radius = 1.0f;
    float speed = 0.5f;
    float offset = 0.0f;
    uint32_t proxyHandle = ParticleElement::kNoHandle;

private:
    void OnProxyDestroyed(ParticleEmitter* emitter) override;

    ProxyEmitter* m_proxy = nullptr;
    bool m_killOnContact = true;
};
