#pragma once

#include "core/math/Vector3.h"
#include "render/scene/Renderable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DynamicIndexBuffer;
class DynamicVertexBuffer;
class Matrix44;
class ParticleRenderer;
class VertexFormat;

// One render queue item of a particle layer: a run of particles that its renderer writes
// straight into the shared dynamic buffers when the queue draws it.
class ParticleRenderBatch : public Renderable {
public:
    static constexpr uint32_t kTriangleList = 4;

    ParticleRenderBatch() = default;
    ParticleRenderBatch(const ParticleRenderBatch& other);
    ParticleRenderBatch& operator=(const ParticleRenderBatch& other);
    ~ParticleRenderBatch() override = default;

    // The run of particles, the renderer that fills them and the buffers they go to.
    void Set(ParticleRenderer* renderer, uint32_t firstParticle, uint32_t particleCount,
             const Matrix44* transform, DynamicVertexBuffer* vertices, DynamicIndexBuffer* indices);

    void BeginBatch() override { Begin(); }
    void Begin();
    bool IsShadowOrdered() const override { return false; }
    bool Prepare(IRALDevice* /*device*/, uint32_t /*pass*/) override { return true; }
    void Draw(IRALDevice* device) override;
    bool IsWorldSpace() const override { return false; }
    int32_t GetCategory() const override { return 2; }
    // A particle batch never absorbs other items.
    bool CanBatchWith(const Renderable* /*next*/) const override { return false; }

    void FillVertices(void* vertices);
    void FillIndices(void* indices, uint32_t firstVertex);
    uint32_t GetIndexCount() const { return m_indexCount; }
    uint32_t GetPrimitiveType() const { return kTriangleList; }
    uint32_t GetPrimitiveCount() const { return m_primitiveCount; }
    VertexFormat* GetVertexFormat() const;
    uint32_t GetVertexCount() const { return m_vertexCount; }

    uint32_t GetFirstParticle() const { return m_firstParticle; }
    uint32_t GetParticleCount() const { return m_particleCount; }
    uint32_t GetTotalVertices() const { return m_totalVertices; }
    uint32_t GetTotalIndices() const { return m_totalIndices; }
    ParticleRenderer* GetRenderer() const { return m_renderer; }
    const Matrix44* GetTransform() const { return m_transform; }
    // Where the queue places the batch.
    void SetSphereCentre(const Vector3& centre) { m_centre = centre; }
    const Vector3& GetSphereCentre() const { return m_centre; }

private:
    std::vector<ParticleRenderBatch*> m_items;
    uint32_t m_totalVertices = 0;
    uint32_t m_totalIndices = 0;
    uint32_t m_firstParticle = 0;
    uint32_t m_particleCount = 0;
    uint32_t m_indexCount = 0;
    uint32_t m_primitiveCount = 0;
    uint32_t m_vertexCount = 0;
    ParticleRenderer* m_renderer = nullptr;
    const Matrix44* m_transform = nullptr;
    DynamicVertexBuffer* m_vertices = nullptr;
    DynamicIndexBuffer* m_indices = nullptr;
    Vector3 m_centre;
};
