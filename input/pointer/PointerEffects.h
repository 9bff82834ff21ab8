#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "input/ControllerButtonMap.h"
#include "input/pointer/PointerHits.h"
#include "messages/KRUListener.h"
#include "properties/input/InputHandler.h"

#include <memory>

class IMeshModification;
class IOverrideMapTable;
class IPlayerInputDevice;
class ParticleEffectSet;
class ResourceDatabase;

// Sprays the particle system a rolled-over entity names under a key where the pointer hits it;
// with the speed gate, only while the cursor moves fast, and the faster the more.
class HitEffectHandler final : public InputHandler, public KRUListener {
public:
    static constexpr float kSpeedGate = 10000.0f;
    static constexpr float kRatePerSpeed = 0.0001f;
    static constexpr float kSpeedPerSpeed = 0.000025f;

    // The override table is not owned; null reads the entities' own maps only.
    HitEffectHandler(KRMessageManager* messages, ResourceDatabase* resources,
                     const FirstHitSelector* hits, HitFilterList filters, const StringToken& key,
                     CursorMotionSource* motion, bool speedGate,
                     IOverrideMapTable* overrides = nullptr);
    ~HitEffectHandler() override;

    void Update() override;
    void Deactivate() override;
    void OnMessage(KRMessage* message) override;

    ParticleEffectSet& GetEffects() { return *m_effects; }
    const StringToken& GetKey() const { return m_key; }

private:
    bool ReadName(Entity& entity, StringToken& out);

    const FirstHitSelector* m_hits;
    IOverrideMapTable* m_overrides;
    HitFilterList m_filters;
    StringToken m_key;
    CursorMotionSource* m_motion;
    bool m_speedGate;
    std::unique_ptr<ParticleEffectSet> m_effects;
    // The last wide name read and its token, so that a steady rollover interns nothing.
    KRUnicodeString m_lastWide;
    StringToken m_lastName;
    // The same for a name held as a resource name or a wide token.
    UnicodeStringToken m_lastWideToken;
    StringToken m_lastTokenName;
};

// Wobbles the mesh of an entity the cursor sweeps fast across.
class RolloverMeshModifierHandler final : public InputHandler {
public:
    RolloverMeshModifierHandler(CursorMotionSource* motion, const FirstHitEntitySelector* hits,
                                HitFilterList filters, IMeshModification* meshes, float scale)
        : m_motion(motion), m_hits(hits), m_filters(std::move(filters)), m_meshes(meshes),
          m_scale(scale) {}

    void Update() override;

private:
    CursorMotionSource* m_motion;
    const FirstHitEntitySelector* m_hits;
    HitFilterList m_filters;
    IMeshModification* m_meshes;
    float m_scale;
};

// Shows a tool's particle effect at the pointer while the action button is held.
class ButtonParticleHandler final : public InputHandler {
public:
    // The transform source is not owned.
    ButtonParticleHandler(KRMessageManager* messages, ResourceDatabase* resources,
                          const StringToken& particles, ITransformSource* transforms,
                          IPlayerInputDevice* device);
    ~ButtonParticleHandler() override;

    void Activate() override;
    void Update() override;
    void Deactivate() override;
    bool IsVisible() const { return m_visible; }
    const StringToken& GetParticles() const { return m_particles; }

private:
    void SetRate(float rate);

    std::unique_ptr<ParticleEffectSet> m_effects;
    StringToken m_particles;
    ITransformSource* m_transforms;
    IPlayerInputDevice* m_device;
    ControllerButtonMap m_buttons;
    bool m_visible = false;
};
