#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"
#include "render/particles/ParticleServices.h"

#include <cstdint>
#include <vector>

class KRUXMLNode;
class ParticleDataBlock;
class ParticleEmitter;
class ParticleModifier;
class ParticleRenderer;
class ParticleSystemInstance;
class RenderCamera;
class RenderQueue;
class ParticleLayer;

// Told when an instance has ended and when one of its layers went.
class ParticleSystemListener {
public:
    virtual ~ParticleSystemListener() = default;
    virtual void OnFinished(ParticleSystemInstance* instance) = 0;
    virtual void OnLayerRemoved(ParticleLayer* layer) = 0;
};

// One layer of a particle system: its emitters, its modifiers in order-key order, its
// renderer and its live particles, which occupy records 0 to count - 1 of its block.
class ParticleLayer final : public IParticleLayer {
public:
    static constexpr uint32_t kMaxElements = 16;
    static constexpr uint32_t kModifierBatch = 100;
    static constexpr uint32_t kGrowth = 100;

    ParticleLayer() = default;
    ~ParticleLayer() override;
    ParticleLayer(const ParticleLayer&) = delete;
    ParticleLayer& operator=(const ParticleLayer&) = delete;

    // Reads one layer element of a particle-system file; false only for a node that is not
    // an element.
    bool ReadFromXml(const KRUXMLNode* node, void* context);
    // Same settings and elements with their handles; null when any element fails to copy.
    ParticleLayer* Clone() const;
    void SetOwner(ParticleSystemInstance* owner, bool renumber);
    // Links every element to the owner (none for the layers of a definition).
    void Bind();
    void SetTransform(const Matrix44& matrix);
    // One frame; false when the layer has ended.
    bool Update(float dt);
    void Render(RenderQueue* queue, const RenderCamera* camera);
    uint32_t AllocateParticle() override;
    uint32_t GetFreeRoom() const override;
    ParticleEmitter* FindEmitter(uint32_t handle) const;
    // Past the sixteenth element of a kind, the element is deleted.
    void AddEmitter(ParticleEmitter* emitter, bool renumber);
    void AddModifier(ParticleModifier* modifier, bool renumber);
    void SetRenderer(ParticleRenderer* renderer, bool renumber);
    // Removes the particles of an ascending kill list without repeats.
    void RemoveParticles(const std::vector<uint32_t>& kills);
    // Deletes every element and hands the block back.
    void Clear();
    void DestroyEmitters();

    uint32_t GetHandle() const { return m_handle; }
    void SetHandle(uint32_t handle) { m_handle = handle; }
    uint32_t GetParticleCount() const { return m_count; }
    ParticleDataBlock* GetBuffer() const { return m_buffer; }
    const std::vector<ParticleEmitter*>& GetEmitters() const { return m_emitters; }
    const std::vector<ParticleModifier*>& GetModifiers() const { return m_modifiers; }
    ParticleRenderer* GetRenderer() const { return m_renderer; }
    ParticleSystemInstance* GetOwner() const { return m_owner; }
    const Matrix44& GetLayerMatrix() const { return m_layerMatrix; }
    const Matrix44& GetEmitterMatrix() const { return m_emitterMatrix; }
    bool GetExpireWhenDone() const { return m_expireWhenDone; }
    void SetExpireWhenDone(bool expire) { m_expireWhenDone = expire; }
    float GetPreroll() const { return m_preroll; }
    bool IsLocal() const { return m_localParticles; }

private:
    uint32_t TakeHandle(uint32_t handle, bool renumber);
    bool AcquireBuffer();
    void ReleaseBuffer();
    void Step(float dt);
    void ModifierPass(float dt);
    void ReportFull();
    void EmitterPass(float dt);

    Matrix44 m_layerMatrix;
    Matrix44 m_emitterMatrix;
    std::vector<ParticleEmitter*> m_emitters;
    std::vector<ParticleModifier*> m_modifiers;
    ParticleRenderer* m_renderer = nullptr;
    ParticleDataBlock* m_buffer = nullptr;
    uint32_t m_count = 0;
    ParticleSystemInstance* m_owner = nullptr;
    uint32_t m_handle = 0xFFFFFFFFu;
    bool m_expireWhenDone = true;
    float m_preroll = 0.0f;
    bool m_prerollDone = false;
    bool m_localParticles = false;
    bool m_fullReported = false;
};

// A placed particle system (resource type 14): up to 16 layers stepped and drawn together.
class ParticleSystemInstance final : public KRUResource, public IParticleSystemInstance {
public:
    static constexpr int32_t kResourceType = 14;
    static constexpr uint32_t kMaxLayers = 16;

    explicit ParticleSystemInstance(const UnicodeStringToken& name);
    ~ParticleSystemInstance() override;

    // A new instance copied from the template, holding no reference yet; null when the
    // template is null or a layer fails to copy.
    static ParticleSystemInstance* Clone(ParticleSystemInstance* source);

    void SetTransform(const Matrix44& matrix);
    // Writes expire-when-done of every layer; the caller sets the enabled flag itself.
    uint32_t SetEnabled(bool flag);
    void StopEmitters();
    ParticleEmitter* FindEmitter(uint32_t handle) const;
    ParticleEmitter* FindEmitterByHandle(uint32_t handle) override { return FindEmitter(handle); }
    // Every emitter of every layer, appended to a list emptied first.
    void CollectEmitters(std::vector<ParticleEmitter*>& out) const;
    // Past the sixteenth layer, the layer is deleted and -1 answered.
    uint32_t AttachLayer(ParticleLayer* layer, bool renumber);
    uint32_t NextHandle() { return m_nextHandle++; }
    void ReserveHandle(uint32_t handle);
    // False once no layer remains.
    bool Update(float dt);
    void ClearLayers();
    void InitLayers();
    ParticleDataBlock* AcquireBuffer(ParticleLayer* layer);
    void ReleaseBuffer(ParticleDataBlock* buffer);

    void AddListener(ParticleSystemListener* listener);
    void RemoveListener(ParticleSystemListener* listener);
    void NotifyFinished();

    const std::vector<ParticleLayer*>& GetLayers() const { return m_layers; }
    uint32_t GetNextHandleValue() const { return m_nextHandle; }
    const Matrix44& GetWorldMatrix() const { return m_world; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabledFlag(bool enabled) { m_enabled = enabled; }
    // The instance whose buffer lists recycle this one's blocks, per layer position.
    void SetBufferPool(ParticleSystemInstance* pool);
    ParticleSystemInstance* GetBufferPool() const { return m_pool.Get(); }
    size_t GetFreeBufferCount(size_t position) const {
        return position < m_free.size() ? m_free[position].size() : 0;
    }
    size_t GetUsedBufferCount(size_t position) const {
        return position < m_used.size() ? m_used[position].size() : 0;
    }

private:
    bool HasListener(ParticleSystemListener* listener) const;
    ParticleDataBlock* TakeBuffer(size_t position);
    void ReturnBuffer(ParticleDataBlock* buffer);
    bool CopyFrom(const ParticleSystemInstance& source);

    std::vector<ParticleLayer*> m_layers;
    std::vector<ParticleSystemListener*> m_listeners;
    uint32_t m_nextHandle = 0;
    Matrix44 m_world;
    KRIntrusivePointer<ParticleSystemInstance> m_pool;
    std::vector<std::vector<ParticleDataBlock*>> m_free;
    std::vector<std::vector<ParticleDataBlock*>> m_used;
    bool m_enabled = true;
};
