#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "render/particles/ParticleDistanceSorter.h"
#include "render/particles/ParticleRenderBatch.h"
#include "render/particles/ParticleRenderer.h"
#include "render/system/ParamBlock.h"

#include <cstdint>
#include <cstring>
#include <vector>

class DynamicIndexBuffer;
class DynamicVertexBuffer;
class IRenderMaterial;
class ParticleAttribute;

// Particle i's value of a vector or float attribute.
Vector3 ReadParticleVector(const ParticleAttribute* attribute, uint32_t i);
float ReadParticleFloat(const ParticleAttribute* attribute, uint32_t i);
// The material's resource name as the "material" parameter holds it.
KRString MaterialParamName(IRenderMaterial* material);

// Packs four floats 0 to 1 as ARGB: each component x 255 + 0.5, truncated, clamped to 0..255.
uint32_t PackParticleColor(const float* rgba);
// Particle i's colour attribute (four floats) packed as ARGB.
uint32_t ParticleColorAt(const ParticleAttribute* color, uint32_t i);

// The particle quads' vertex: position, ARGB colour, texture coordinates.
constexpr uint32_t kParticleVertexSize = 24;
// Writes one vertex at out and answers where the next one goes.
inline uint8_t* WriteParticleVertex(uint8_t* out, const Vector3& position, uint32_t color,
                                    const float* uv) {
    std::memcpy(out, &position, 12);
    std::memcpy(out + 12, &color, 4);
    std::memcpy(out + 16, uv, 8);
    return out + kParticleVertexSize;
}
// Six 16-bit indices for each of count quads of four vertices from firstVertex; corners names
// each index's corner of its quad.
void WriteQuadIndices(void* indices, uint32_t count, uint32_t firstVertex,
                      const uint16_t (&corners)[6]);

// Camera-facing quads, up to 2000 particles per batch, optionally sorted back to front.
class BasicRenderer : public ParticleRenderer {
public:
    static constexpr int32_t kTypeId = 1;
    static constexpr uint32_t kBatchSize = 2000;

    explicit BasicRenderer(void* context = nullptr);
    ~BasicRenderer() override;
    BasicRenderer(const BasicRenderer&) = delete;
    BasicRenderer& operator=(const BasicRenderer&) = delete;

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

    // Loads the default material when there is none; null while none can be had.
    IRenderMaterial* GetMaterial();
    void SetMaterial(IRenderMaterial* material);
    virtual const char* DefaultMaterialName() const { return "Materials/default_particle"; }

    // Blocks handed to the queue with every batch; false when already held (add) or not held
    // (remove).
    bool AddParamBlock(ParamBlock* block) { return m_blocks.Add(block); }
    bool RemoveParamBlock(ParamBlock* block) { return m_blocks.Remove(block); }

    const std::vector<ParticleRenderBatch>& GetBatches() const { return m_batches; }
    // The two half-extents of particle i's quad as the last drawing faced it.
    void GetQuadHalfExtents(uint32_t i, Vector3& side, Vector3& up) const { Corners(i, side, up); }
    float GetTileWidth() const { return m_du; }
    float GetTileHeight() const { return m_dv; }
    const KRString& GetMaterialName() const { return m_materialName; }
    // The shared dynamic buffers batches are written to (the render system's by default).
    static void SetSharedBuffers(DynamicVertexBuffer* vertices, DynamicIndexBuffer* indices);

protected:
    // The two half-extents of particle i's quad.
    virtual void Corners(uint32_t i, Vector3& side, Vector3& up) const;
    void LoadMaterial();
    void SetUpAxes(const RenderCamera* camera, const Matrix44* transform);

    void* m_context;
    ParticleAttribute* m_position = nullptr;
    ParticleAttribute* m_color = nullptr;
    ParticleAttribute* m_tileU = nullptr;
    ParticleAttribute* m_tileV = nullptr;
    std::vector<ParticleRenderBatch> m_batches;
    ParticleDistanceSorter m_sorter;
    float m_width = 1.0f;
    float m_height = 1.0f;
    uint32_t m_numTilesU = 1;
    uint32_t m_numTilesV = 1;
    float m_du = 1.0f;
    float m_dv = 1.0f;
    KRString m_materialName;
    KRIntrusivePointer<IRenderMaterial> m_material;
    bool m_sortByDistance = false;
    ParamBlockSet m_blocks;
    // The camera's right, up and forward in the space the positions are stored in.
    Vector3 m_right{1.0f, 0.0f, 0.0f};
    Vector3 m_up{0.0f, 1.0f, 0.0f};
    Vector3 m_forward{0.0f, 0.0f, 1.0f};
};

// Quads turned by each particle's angle and scaled by its size.
class OrientedRenderer : public BasicRenderer {
public:
    static constexpr int32_t kTypeId = 2;
    using BasicRenderer::BasicRenderer;
    int32_t GetTypeId() const override { return kTypeId; }
    bool IsA(int32_t typeId) const override {
        return typeId == kTypeId || BasicRenderer::IsA(typeId);
    }
    bool Bind(ParticleDataBlock* buffer) override;

protected:
    void Corners(uint32_t i, Vector3& side, Vector3& up) const override;

private:
    ParticleAttribute* m_angle = nullptr;
    ParticleAttribute* m_size = nullptr;
};

// Quads stretched along each particle's motion on screen during the last step.
class VelocityRenderer : public BasicRenderer {
public:
    // align: the quad's length follows the motion scaled by size (Velocity Align); otherwise
    // the motion times lengthscale (Velocity Stretch).
    VelocityRenderer(void* context, bool align);
    int32_t GetTypeId() const override { return m_align ? 3 : 4; }
    bool IsA(int32_t typeId) const override {
        return typeId == GetTypeId() || BasicRenderer::IsA(typeId);
    }
    bool DeclareParams(ParticleParamDeclList& decls) override;
    bool Bind(ParticleDataBlock* buffer) override;
    void Update(float dt) override { m_step = dt; }
    const char* DefaultMaterialName() const override { return "Materials/velocity_particle"; }

protected:
    void Corners(uint32_t i, Vector3& side, Vector3& up) const override;

private:
    bool m_align;
    float m_extra; // minheight (align) or lengthscale (stretch)
    float m_step = 0.0f;
    ParticleAttribute* m_velocity = nullptr;
    ParticleAttribute* m_size = nullptr;
};

// Registers the billboard kinds in the renderer registry.
void RegisterBillboardRenderers(ParticleElementRegistry& registry);
