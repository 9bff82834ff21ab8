#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "render/entity/TintModifier.h"
#include "render/scene/QueueStage.h"
#include "render/selection/MaterialSubstitution.h"

#include <cstdint>
#include <memory>
#include <vector>

class EntityRenderable;
class EntityViewService;
class FrameClock;
class IKRPropertyContainer;
class IRALDevice;
class IRandomGenerator;
class IRenderEntity;
class IRenderMaterial;
class IQueueDrawContext;
class KRMessageManager;
class MaterialParam;
class ParamBlockIdAllocator;
class ParticleEffectSet;
class RenderCamera;
class RenderMaterial;
class RenderModeTable;
class RenderModel;
class RenderQueue;
class ResourceDatabase;

namespace amv::anim {
class Pose;
}

// What every render queue is made with: the scene renderer's queue context and the objects
// its queues sort and translate with.
struct SelectionQueueArgs {
    IQueueDrawContext* context = nullptr;
    ParamBlockIdAllocator* allocator = nullptr;
    RenderModeTable* modes = nullptr;
};

// A queue with the camera its items sort against and the device it draws on, both given anew
// at every draw of an effect. Owns the queue.
class SelectionDrawContext final : public QueueStage {
public:
    explicit SelectionDrawContext(RenderQueue* queue) : QueueStage(queue, nullptr) {}

    void Bind(const RenderCamera* camera, IRALDevice* device) {
        SetCamera(camera);
        m_device = device;
    }
    void Draw() override;

private:
    IRALDevice* m_device = nullptr;
};

// A mark on one entity, drawn when the scene renderer asks for the selection graphics. Held by
// a count: a list deletes an effect that is no longer held.
class SelectionEffect {
public:
    explicit SelectionEffect(uint32_t targetId) : m_targetId(targetId) {}
    virtual ~SelectionEffect() = default;
    SelectionEffect(const SelectionEffect&) = delete;
    SelectionEffect& operator=(const SelectionEffect&) = delete;

    // The frame key changes once per rendered frame; an effect may be drawn more than once in
    // one frame.
    virtual void Draw(uint32_t frameKey, IRALDevice* device, RenderCamera* camera) = 0;
    virtual bool IsFor(uint32_t id) const { return id == m_targetId; }
    virtual void Retain() { ++m_holds; }
    virtual void Release() { --m_holds; }
    virtual bool IsHeld() const { return m_holds > 0; }
    virtual void Freeze() {}
    virtual void Unfreeze() {}

    uint32_t GetTargetId() const { return m_targetId; }
    int32_t GetHoldCount() const { return m_holds; }

private:
    uint32_t m_targetId;
    int32_t m_holds = 1;
};

// A copy of the entity's model drawn with one highlight material that keeps each mesh's own
// alpha test, ambient colour and diffuse texture, slightly in front of the entity itself.
class HighlightEffect final : public SelectionEffect {
public:
    static constexpr float kNearScale = 1.005f;

    // Takes the renderable (may be null: nothing is drawn); the material may be null too.
    HighlightEffect(std::unique_ptr<EntityRenderable> renderable, uint32_t targetId,
                    IRenderMaterial* material, const SelectionQueueArgs& queueArgs);
    ~HighlightEffect() override;

    void Draw(uint32_t frameKey, IRALDevice* device, RenderCamera* camera) override;

    OverrideMaterialQueue& GetQueue() { return *m_queue; }
    const MaterialCopySpec& GetCopySpec() const { return m_spec; }

private:
    std::unique_ptr<EntityRenderable> m_renderable;
    KRIntrusivePointer<IRenderMaterial> m_material;
    MaterialCopySpec m_spec;
    OverrideMaterialQueue* m_queue;
    SelectionDrawContext m_context;
    int64_t m_lastKey = -1;
};

// How a fade runs. Alphas are clamped to [0, 1] when the effect is made.
struct FadeSettings {
    float fadeTime = 0.5f;
    float startAlpha = 0.0f;
    float endAlpha = 0.5f;
    // As the tint modifier's modes: 0 replaces the alpha, 1 adds, 2 multiplies, 3 scales.
    int32_t blendMode = 0;
    bool loop = false;
    bool bidirectional = true;
};

// A copy of the entity's model whose tint changes over time, drawn in place of the entity's
// own model, which leaves the main pass while the fade lives.
class FadeEffect final : public SelectionEffect {
public:
    FadeEffect(std::unique_ptr<EntityRenderable> renderable, uint32_t targetId,
               const SelectionQueueArgs& queueArgs, const FrameClock* clock,
               const FadeSettings& settings, EntityViewService* views, IRenderEntity* entity);
    ~FadeEffect() override;

    void Draw(uint32_t frameKey, IRALDevice* device, RenderCamera* camera) override;
    void Freeze() override { m_frozen = true; }
    void Unfreeze() override { m_frozen = false; }

    // The alpha of this step; advances the fade's time unless frozen.
    float CurrentAlpha();

    float GetElapsed() const { return m_elapsed; }
    const FadeSettings& GetSettings() const { return m_settings; }
    bool IsFrozen() const { return m_frozen; }
    const std::vector<KRIntrusivePointer<RenderMaterial>>& GetMaterials() const {
        return m_materials;
    }

private:
    void HoldOwnMainPass();
    void ReleaseOwnMainPass();

    std::unique_ptr<EntityRenderable> m_renderable;
    FadeSettings m_settings;
    TintModifier m_modifier;
    TintOverrideCache m_cache;
    float m_elapsed = 0.0f;
    const FrameClock* m_clock;
    EntityViewService* m_views;
    IRenderEntity* m_entity;
    // The entity's own renderable that this fade keeps out of the main pass, or null.
    EntityRenderable* m_heldOwn = nullptr;
    SelectionDrawContext m_context;
    bool m_hasBlendMode;
    bool m_frozen = false;
    // The copy's materials, sorted by address, each once, and each one's "tintColor" (null
    // for none), found once: the copies are the effect's own and never load again.
    std::vector<KRIntrusivePointer<RenderMaterial>> m_materials;
    std::vector<MaterialParam*> m_tints;
    int64_t m_lastKey = -1;
};

// What a sparkle reads from its selection map.
struct SparkleSettings {
    StringToken systemName{"particles/SparkleBall_Impact_bluered.psys"};
    float spawnRate = 5.0f;
    float maxSpeed = 2.0f;
    // Read and kept; nothing uses it.
    float spawnRatePercent = 1.0f;
    bool randomPattern = true;

    static SparkleSettings Read(const IKRPropertyContainer* map);
};

// Sparkles that run over the entity's surface: each draw moves one particle system to a vertex
// of the model, chosen at random or in turn, facing along the vertex's normal.
class SparkleEffect final : public SelectionEffect, public KRUListener {
public:
    // The world matrix and the pose belong to the entity and must outlive the effect; the pose
    // may be null. The generator is not owned.
    SparkleEffect(KRIntrusivePointer<RenderModel> instance, uint32_t targetId,
                  const Matrix44* world, amv::anim::Pose* pose, KRMessageManager* manager,
                  ResourceDatabase* resources, const SparkleSettings& settings,
                  IRandomGenerator* random);
    ~SparkleEffect() override;

    void Draw(uint32_t frameKey, IRALDevice* device, RenderCamera* camera) override;
    void Freeze() override { m_frozen = true; }
    void Unfreeze() override { m_frozen = false; }
    void Stop();
    void OnMessage(KRMessage* message) override;

    int32_t GetMeshIndex() const { return m_mesh; }
    int32_t GetVertexIndex() const { return m_vertex; }
    ParticleEffectSet& GetParticles() { return *m_particles; }
    const SparkleSettings& GetSettings() const { return m_settings; }

private:
    KRIntrusivePointer<RenderModel> m_instance;
    const Matrix44* m_world;
    amv::anim::Pose* m_pose;
    std::unique_ptr<ParticleEffectSet> m_particles;
    SparkleSettings m_settings;
    IRandomGenerator* m_random;
    int32_t m_mesh = 0;
    int32_t m_vertex = 0;
    bool m_frozen = false;
};

// A marker model drawn at the entity's place.
class IndicatorEffect final : public SelectionEffect {
public:
    IndicatorEffect(uint32_t targetId, KRIntrusivePointer<RenderModel> marker,
                    const SelectionQueueArgs& queueArgs, IRenderEntity* entity);
    ~IndicatorEffect() override;

    void Draw(uint32_t frameKey, IRALDevice* device, RenderCamera* camera) override;

private:
    KRIntrusivePointer<RenderModel> m_marker;
    IRenderEntity* m_entity;
    SelectionDrawContext m_context;
    Matrix44 m_world;
};
