#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "render/particles/ParticleDistanceSorter.h"
#include "render/particles/ParticleRenderBatch.h"
#include "render/particles/ParticleRenderer.h"
#include "render/system/ParamBlock.h"

#include <cstdint>
#include <vector>

class IRenderMaterial;
class ParticleAttribute;
class WaterSurface;

// Quads laid flat on a plane of fixed normal (marks on the ground); batches as large as
// 16-bit indices allow.
class DecalRenderer : public ParticleRenderer {
public:
    static constexpr int32_t kTypeId = 5;

    explicit DecalRenderer(void* context = nullptr);
    ~DecalRenderer() override;
    DecalRenderer(const DecalRenderer&) = delete;
    DecalRenderer& operator=(const DecalRenderer&) = delete;

    int32_t GetTypeId() const override { return kTypeId; }
    bool IsA(int32_t typeId) const override { return typeId == kTypeId || typeId == 6; }
    bool DeclareParams(ParticleParamDeclList& decls) override;
    void* GetCreationContext() const override { return m_context; }
    bool Bind(ParticleDataBlock* buffer) override;
    void Link(IParticleSystemInstance* instance) override;
    bool AllowsReorder() const override { return m_sortByDistance; }
    void Render(RenderQueue* queue, const RenderCamera* camera, const Matrix44* transform,
                uint32_t count) override;
    void FillVertices(uint32_t first, uint32_t count, void* vertices,
                      const Matrix44* transform) override;
    void FillIndices(uint32_t first, uint32_t count, uint32_t firstVertex, void* indices) override;

    // No default: without a loadable material nothing is drawn.
    IRenderMaterial* GetMaterial() const { return m_material.Get(); }
    void SetMaterial(IRenderMaterial* material);
    bool AddParamBlock(ParamBlock* block) { return m_blocks.Add(block); }
    bool RemoveParamBlock(ParamBlock* block) { return m_blocks.Remove(block); }
    const std::vector<ParticleRenderBatch>& GetBatches() const { return m_batches; }
    const Vector3& GetDecalNormal() const { return m_normal; }

protected:
    // Appends the batch from first and answers where the next one starts.
    virtual uint32_t BuildBatch(const RenderCamera* camera, const Matrix44* transform,
                                uint32_t first, uint32_t count);
    // Whether particle i is drawn, and its plane's normal.
    virtual bool Drawn(uint32_t i, Vector3& normal) const;
    // Where the walk over a batch's particles must stop.
    virtual uint32_t WalkEnd(uint32_t first, uint32_t count) const { return first + count; }
    bool AppendIfVisible(const RenderCamera* camera, const Matrix44* transform, uint32_t first,
                         uint32_t drawn, const Vector3& low, const Vector3& high);
    static uint32_t BatchSize(uint32_t remaining);

    void* m_context;
    std::vector<ParticleRenderBatch> m_batches;
    ParticleAttribute* m_color = nullptr;
    ParticleAttribute* m_uvScale = nullptr;
    ParticleAttribute* m_angle = nullptr;
    ParticleAttribute* m_position = nullptr;
    ParticleAttribute* m_size = nullptr;
    ParticleDistanceSorter m_sorter;
    KRString m_materialName;
    KRIntrusivePointer<IRenderMaterial> m_material;
    Vector3 m_normal{0.0f, 1.0f, 0.0f};
    bool m_sortByDistance = false;
    ParamBlockSet m_blocks;
    DynamicVertexBuffer* m_vertices = nullptr;
    DynamicIndexBuffer* m_indices = nullptr;
};

// Decals on the water surface under each particle; particles off the water are not drawn.
class WaterWakeRenderer final : public DecalRenderer {
public:
    static constexpr int32_t kTypeId = 7;

    WaterWakeRenderer(void* context, WaterSurface* water)
        : DecalRenderer(context), m_water(water) {}
    int32_t GetTypeId() const override { return kTypeId; }
    bool IsA(int32_t typeId) const override {
        return typeId == kTypeId || DecalRenderer::IsA(typeId);
    }

protected:
    uint32_t BuildBatch(const RenderCamera* camera, const Matrix44* transform, uint32_t first,
                        uint32_t count) override;
    bool Drawn(uint32_t i, Vector3& normal) const override;
    uint32_t WalkEnd(uint32_t /*first*/, uint32_t /*count*/) const override {
        return static_cast<uint32_t>(m_visible.size());
    }

private:
    WaterSurface* m_water;
    std::vector<int32_t> m_visible;
};

// Registers "Decal" (5) and "WaterWake" (7; over the wake emitter's current water).
void RegisterDecalRenderers(ParticleElementRegistry& registry);
