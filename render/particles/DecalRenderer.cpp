/*
 * Draws particles as flat quads lying on a surface: along one common normal for plain decals, or
 * on the water plane under each particle for wakes. Render sorts, settles the normal and lets the
 * virtual BuildBatch cut the particles into ranges; AppendIfVisible culls each range and stores
 * the batch, and the finished list then goes to the queue. FillVertices walks a range again and
 * asks the virtual Drawn which particles to write and with what normal, so Drawn has to agree with
 * what BuildBatch counted.
 */
#include "render/particles/DecalRenderer.h"

#include "core/math/Angles.h"
#include "core/math/Matrix44.h"
#include "core/math/Plane.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "render/particles/BillboardRenderer.h"
#include "render/particles/ParticleAttribute.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleParam.h"
#include "render/particles/ParticleServices.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderQueue.h"
#include "render/system/RenderSystem.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceRequests.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kDecalMaterialType = 8;
constexpr uint32_t kMaxIndices = 65532;
constexpr float kTolerance = 0.0055f;

// v turned about the unit axis by angle (right-handed).
Vector3 Rotate(const Vector3& v, const Vector3& axis, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Rodrigues' formula: the part of v along the axis stays and the rest turns about it. (1, 0,
    // 0) turned a quarter about (0, 1, 0) gives (0, 0, -1).
    return v * c + Vector3::Cross(axis, v) * s + axis * (Vector3::Dot(axis, v) * (1.0f - c));
}

} // namespace

DecalRenderer::DecalRenderer(void* context) : m_context(context) {}

DecalRenderer::~DecalRenderer() = default;

bool DecalRenderer::DeclareParams(ParticleParamDeclList& decls) {
    ParticleRenderer::DeclareParams(decls);
    decls.Add("material", 0, ParticleParamType::kString, 256, 1, &m_materialName);
    // Three floats are declared at the address of a Vector3, so its x, y and z must lie next to
    // each other.
    decls.Add("decalnormal", 1, ParticleParamType::kFloat, 4, 3, &m_normal);
    decls.Add("sortbydistance", 2, ParticleParamType::kBool, 1, 1, &m_sortByDistance);
    return true;
}

bool DecalRenderer::Bind(ParticleDataBlock* buffer) {
    if (buffer == nullptr) {
        return false;
    }
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_color = buffer->RequestOptionalColor("color", white);
    m_uvScale = buffer->RequestOptionalFloat("uvscale", 1.0f);
    m_angle = buffer->RequestOptionalFloat("angle", 0.0f);
    m_size = buffer->RequestOptionalFloat("size", 1.0f);
    m_position = buffer->RequestVector("position");
    m_sorter.Bind(buffer);
    return m_position != nullptr && m_color != nullptr && m_uvScale != nullptr && m_size != nullptr;
}

void DecalRenderer::Link(IParticleSystemInstance* /*instance*/) {
    // Nothing to load by name leaves the material as it is. There is no default to fall back on:
    // Render draws nothing without a material.
    if (m_materialName.IsEmpty() || m_context == nullptr) {
        return;
    }
    KRUnicodeString wide;
    wide.AssignNarrow(m_materialName.CStr());
    ResourceHandle handle;
    RequestResourceRef(*static_cast<ResourceDatabase*>(m_context), handle, UnicodeStringToken(wide),
                       true, kDecalMaterialType);
    m_material.AssignFrom(dynamic_cast<IRenderMaterial*>(handle.AsResource()));
}

void DecalRenderer::SetMaterial(IRenderMaterial* material) {
    m_material.AssignFrom(material);
    m_materialName = MaterialParamName(material);
}

// Halves the count until its indices fit, which is at 10922 quads or fewer: 30000 goes to 15000
// and then 7500. A halved result is at least 5461 and an unhalved one takes all that remains, so
// the list reserved in Render holds every batch.
uint32_t DecalRenderer::BatchSize(uint32_t remaining) {
    uint32_t b = remaining;
    while (6ull * b > kMaxIndices) {
        b >>= 1;
    }
    return b;
}

void DecalRenderer::Render(RenderQueue* queue, const RenderCamera* camera,
                           const Matrix44* transform, uint32_t count) {
    if (!m_material || m_position == nullptr) {
        return;
    }
    if (m_sortByDistance && camera != nullptr) {
        Vector3 eye = camera->GetEye();
        if (transform != nullptr) {
            Matrix44 inverse = *transform;
            if (inverse.Invert()) {
                TransformPointComponents(inverse, eye.x, eye.y, eye.z, eye.x, eye.y, eye.z);
            }
        }
        m_sorter.SortByDistance(count, eye);
    }
    m_batches.clear();
    // A normal given as no number or without end turns no quad: it counts as a zero one.
    const bool unusable =
        !std::isfinite(m_normal.x) || !std::isfinite(m_normal.y) || !std::isfinite(m_normal.z);
    if (unusable || (std::fabs(m_normal.x) <= kTolerance && std::fabs(m_normal.y) <= kTolerance &&
                     std::fabs(m_normal.z) <= kTolerance)) {
        m_normal = Vector3(0.0f, 1.0f, 0.0f);
    }
    // FillVertices turns the corners about this normal, and Rotate needs a unit axis. (0, 0, 3)
    // becomes (0, 0, 1) in the parameter's own member.
    m_normal.Normalize();
    m_vertices = nullptr;
    m_indices = nullptr;
    if (RenderSystem* system = RenderSystem::GetInstance()) {
        m_vertices = system->GetDynamicVertexBuffer();
        m_indices = system->GetDynamicIndexBuffer();
    }
    // The list must not move while the queue holds its items.
    m_batches.reserve(count / 5461 + 8);
    for (uint32_t a = 0; a < count;) {
        a = BuildBatch(camera, transform, a, count);
    }
    if (queue == nullptr) {
        return;
    }
    // Queued only after all batches are built, each with the world-space centre that
    // AppendIfVisible stored in it.
    for (ParticleRenderBatch& batch : m_batches) {
        queue->Add(&batch, m_material.Get(),
                   transform != nullptr ? transform : &Matrix44::Identity(), camera,
                   batch.GetSphereCentre(), m_blocks.IsEmpty() ? nullptr : &m_blocks, 0);
    }
}

bool DecalRenderer::AppendIfVisible(const RenderCamera* camera, const Matrix44* transform,
                                    uint32_t first, uint32_t drawn, const Vector3& low,
                                    const Vector3& high) {
    // With nothing drawn the box still holds its inverted starting values and gives no usable
    // sphere.
    if (drawn == 0) {
        return false;
    }
    Vector3 centre = (low + high) * 0.5f;
    float radius = std::sqrt((high - low).LengthSquared()) * 0.5f;
    if (transform != nullptr) {
        TransformPointComponents(*transform, centre.x, centre.y, centre.z, centre.x, centre.y,
                                 centre.z);
        // The longest row of the transform scales the radius, so the sphere still covers the
        // particle positions under uneven scaling.
        float scale = 0.0f;
        for (int row = 0; row < 3; ++row) {
            const Vector3 axis(transform->At(row, 0), transform->At(row, 1), transform->At(row, 2));
            scale = std::max(scale, std::sqrt(axis.LengthSquared()));
        }
        radius *= scale;
    }
    if (camera != nullptr) {
        for (int plane = 0; plane < Frustum::kPlaneCount; ++plane) {
            if (camera->GetFrustum().GetPlane(plane).Distance(centre) + radius < 0.0f) {
                return false;
            }
        }
    }
    m_batches.emplace_back();
    // drawn counts quads, not the particles walked: when some are skipped, the range reaches past
    // first + drawn.
    m_batches.back().Set(this, first, drawn, transform, m_vertices, m_indices);
    m_batches.back().SetSphereCentre(centre);
    return true;
}

uint32_t DecalRenderer::BuildBatch(const RenderCamera* camera, const Matrix44* transform,
                                   uint32_t first, uint32_t count) {
    const uint32_t b = BatchSize(count - first);
    Vector3 low(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (uint32_t i = first; i < first + b; ++i) {
        const Vector3 p = ReadParticleVector(m_position, i);
        low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    AppendIfVisible(camera, transform, first, b, low, high);
    // Has to move on even for an empty batch, or the loop in Render would never end.
    return first + (b > 0 ? b : count - first);
}

bool DecalRenderer::Drawn(uint32_t /*i*/, Vector3& normal) const {
    normal = m_normal;
    return true;
}

void DecalRenderer::FillVertices(uint32_t first, uint32_t count, void* vertices,
                                 const Matrix44* /*transform*/) {
    auto* out = static_cast<uint8_t*>(vertices);
    const Vector3 up(0.0f, 1.0f, 0.0f);
    uint32_t written = 0;
    const uint32_t end = WalkEnd(first, count);
    // Stops once count quads are written. If only particles 2, 5 and 7 of a range starting at 0
    // are drawn, count is 3 and the walk ends after 7.
    for (uint32_t i = first; written < count && i < end; ++i) {
        Vector3 n;
        if (!Drawn(i, n)) {
            continue;
        }
        ++written;
        Vector3 axis;
        float turn = 0.0f;
        RotationBetweenVectors(up, n, axis, turn);
        const float s = ReadParticleFloat(m_size, i);
        // The quad is built flat, facing up, and tilted by the turn that takes up to n. The size
        // is a half-extent, so the sides are 2 * s long.
        const Vector3 a = Rotate(Vector3(s, 0.0f, 0.0f), axis, turn);
        const Vector3 b = Rotate(Vector3(0.0f, 0.0f, -s), axis, turn);
        const Vector3 p = ReadParticleVector(m_position, i);
        const float theta = ReadParticleFloat(m_angle, i);
        const float m = ReadParticleFloat(m_uvScale, i);
        const uint32_t color = ParticleColorAt(m_color, i);
        const Vector3 corners[4] = {-a - b, a - b, a + b, -a + b};
        const float uv[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
        for (int c = 0; c < 4; ++c) {
            // Spins the corner about the normal before the position is added, so the decal turns
            // in its own plane about its centre.
            const Vector3 position = Rotate(corners[c], n, theta) + p;
            // Coordinates run from 0 to -m. Where the texture wraps, a scale of 2 shows it twice
            // along each side.
            const float texture[2] = {uv[c][0] * -m, uv[c][1] * -m};
            out = WriteParticleVertex(out, position, color, texture);
        }
    }
}

void DecalRenderer::FillIndices(uint32_t /*first*/, uint32_t count, uint32_t firstVertex,
                                void* indices) {
    // Two triangles share the diagonal between corners 1 and 3.
    WriteQuadIndices(indices, count, firstVertex, {0, 1, 3, 1, 2, 3});
}

uint32_t WaterWakeRenderer::BuildBatch(const RenderCamera* camera, const Matrix44* transform,
                                       uint32_t first, uint32_t count) {
    const uint32_t b = BatchSize(count - first);
    if (b == 0) {
        return count;
    }
    // Entries are indexed by particle number, not by place in the batch. Growing to first + b
    // keeps the marks of the earlier batches, which Drawn reads when their vertices are written.
    m_visible.resize(first + b);
    if (m_water != nullptr) {
        m_water->MarkSurfaceParticles(m_visible, first, b, *m_position);
    } else {
        // No water marks every particle as not drawn, so no batch is added.
        std::fill(m_visible.begin() + first, m_visible.end(), -1);
    }
    Vector3 low(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    uint32_t drawn = 0;
    for (uint32_t i = first; i < first + b; ++i) {
        if (m_visible[i] < 0) {
            continue;
        }
        ++drawn;
        const Vector3 p = ReadParticleVector(m_position, i);
        low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    AppendIfVisible(camera, transform, first, drawn, low, high);
    return first + b;
}

// A negative mark means not drawn; any other value is handed to SurfacePlane to get the water's
// plane there. The tests must accept the same particles as BuildBatch counted, or FillVertices
// would write fewer quads than the batch claims.
bool WaterWakeRenderer::Drawn(uint32_t i, Vector3& normal) const {
    if (i >= m_visible.size() || m_visible[i] < 0 || m_water == nullptr) {
        return false;
    }
    Plane plane;
    m_water->SurfacePlane(plane, m_visible[i]);
    normal = plane.normal;
    return true;
}

namespace {

ParticleElement* CreateDecal(void* context, void* /*factoryData*/) {
    return new DecalRenderer(context);
}

ParticleElement* CreateDecalWaterWake(void* context, void* /*factoryData*/) {
    // The water is picked up once, at creation, so the current water has to be set before the
    // renderer is made.
    return new WaterWakeRenderer(context, WaterWakeEmitter::CurrentWater());
}

} // namespace

void RegisterDecalRenderers(ParticleElementRegistry& registry) {
    registry.Register("Decal", DecalRenderer::kTypeId, &CreateDecal);
    registry.Register("WaterWake", WaterWakeRenderer::kTypeId, &CreateDecalWaterWake);
}
