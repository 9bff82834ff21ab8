/*
 * Draws particles as camera-facing textured quads, cut into batches for the render queue. Bind
 * fetches the attributes, and Link loads the material and works out the tile size; both come
 * before drawing. Render sorts if asked, brings the camera axes into particle space, culls each
 * batch by a bounding sphere and queues the rest. FillVertices and FillIndices write the quads of
 * a range, and the virtual Corners shapes each quad, which is how the turned and
 * velocity-stretched kinds differ from the plain one. Corners works from the axes left by the last
 * Render.
 */
#include "render/particles/BillboardRenderer.h"

#include "core/math/FastMath.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "render/particles/ParticleAttribute.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleParam.h"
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

namespace {

constexpr int32_t kMaterialType = 8;

DynamicVertexBuffer* g_vertices = nullptr;
DynamicIndexBuffer* g_indices = nullptr;

uint32_t PackComponent(float value) {
    const float scaled = value * 255.0f + 0.5f;
    // The negated test also catches NaN, which fails every comparison, so it gives 0 and never
    // reaches the cast. A value of 0.5 scales to 128.0 and packs as 128.
    if (!(scaled >= 1.0f)) {
        return 0;
    }
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

} // namespace

Vector3 ReadParticleVector(const ParticleAttribute* attribute, uint32_t i) {
    Vector3 v;
    std::memcpy(&v, attribute->GetData() + static_cast<size_t>(i) * attribute->GetStride(),
                sizeof(float) * 3);
    return v;
}

float ReadParticleFloat(const ParticleAttribute* attribute, uint32_t i) {
    float f = 0.0f;
    std::memcpy(&f, attribute->GetData() + static_cast<size_t>(i) * attribute->GetStride(),
                sizeof(float));
    return f;
}

KRString MaterialParamName(IRenderMaterial* material) {
    KRString name;
    if (material != nullptr) {
        name.AssignWide(material->GetName().CStr());
    }
    return name;
}

// Alpha comes last in the input but goes to the top byte: opaque red, {1, 0, 0, 1}, becomes
// 0xFFFF0000.
uint32_t PackParticleColor(const float* rgba) {
    return PackComponent(rgba[3]) << 24 | PackComponent(rgba[0]) << 16 |
           PackComponent(rgba[1]) << 8 | PackComponent(rgba[2]);
}

uint32_t ParticleColorAt(const ParticleAttribute* color, uint32_t i) {
    float rgba[4];
    std::memcpy(rgba, color->GetData() + static_cast<size_t>(i) * color->GetStride(), sizeof(rgba));
    return PackParticleColor(rgba);
}

void WriteQuadIndices(void* indices, uint32_t count, uint32_t firstVertex,
                      const uint16_t (&corners)[6]) {
    auto* out = static_cast<uint16_t*>(indices);
    for (uint32_t k = 0; k < count; ++k) {
        // Cut to 16 bits, so no vertex number may pass 65535. With firstVertex 8 the second quad
        // starts at 12, and corners {1, 2, 0, 0, 2, 3} give 13, 14, 12, 12, 14, 15.
        const auto a = static_cast<uint16_t>(firstVertex + 4 * k);
        for (int c = 0; c < 6; ++c) {
            out[6 * k + c] = static_cast<uint16_t>(a + corners[c]);
        }
    }
}

// LoadMaterial casts context to a ResourceDatabase, so it must point to one or be null.
BasicRenderer::BasicRenderer(void* context) : m_context(context) {}

BasicRenderer::~BasicRenderer() = default;

void BasicRenderer::SetSharedBuffers(DynamicVertexBuffer* vertices, DynamicIndexBuffer* indices) {
    g_vertices = vertices;
    g_indices = indices;
}

bool BasicRenderer::DeclareParams(ParticleParamDeclList& decls) {
    ParticleRenderer::DeclareParams(decls);
    decls.Add("width", 0, ParticleParamType::kFloat, 128, 1, &m_width);
    decls.Add("height", 1, ParticleParamType::kFloat, 128, 1, &m_height);
    decls.Add("numtilesu", 2, ParticleParamType::kUInt32, 1, 1, &m_numTilesU);
    decls.Add("numtilesv", 3, ParticleParamType::kUInt32, 1, 1, &m_numTilesV);
    decls.Add("material", 4, ParticleParamType::kString, 256, 1, &m_materialName);
    decls.Add("sortbydistance", 5, ParticleParamType::kBool, 1, 1, &m_sortByDistance);
    return true;
}

bool BasicRenderer::Bind(ParticleDataBlock* buffer) {
    if (buffer == nullptr) {
        return false;
    }
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_position = buffer->RequestOptionalVector("position", zero);
    m_color = buffer->RequestOptionalColor("color", white);
    // Tiles are bytes, as the Tile Randomizer and the Manual emitter store them; the renderer binds
    // first, so its request fixes the kind.
    m_tileU = buffer->RequestOptionalByte("tileu", 0);
    m_tileV = buffer->RequestOptionalByte("tilev", 0);
    m_sorter.Bind(buffer);
    return m_position != nullptr && m_color != nullptr;
}

// Reads the material name and the tile counts, so the parameters must be set before this runs.
// Four tiles across give m_du = 0.25.
void BasicRenderer::Link(IParticleSystemInstance* /*instance*/) {
    LoadMaterial();
    // A count of 0 tiles would divide by zero.
    m_du = 1.0f / static_cast<float>(std::max(m_numTilesU, 1u));
    m_dv = 1.0f / static_cast<float>(std::max(m_numTilesV, 1u));
}

// Without a name or a database the material held so far stays. Otherwise the result of the request
// replaces it, and a resource of another type fails the dynamic_cast and leaves null.
void BasicRenderer::LoadMaterial() {
    if (m_materialName.IsEmpty() || m_context == nullptr) {
        return;
    }
    KRUnicodeString wide;
    wide.AssignNarrow(m_materialName.CStr());
    ResourceHandle handle;
    RequestResourceRef(*static_cast<ResourceDatabase*>(m_context), handle, UnicodeStringToken(wide),
                       true, kMaterialType);
    m_material.AssignFrom(dynamic_cast<IRenderMaterial*>(handle.AsResource()));
}

// A named material that failed to load also ends in the default, whose name then overwrites
// m_materialName. While the default fails too, each call tries again.
IRenderMaterial* BasicRenderer::GetMaterial() {
    if (!m_material) {
        m_materialName = DefaultMaterialName();
        LoadMaterial();
    }
    return m_material.Get();
}

// Keeps the name in step with the material. Null empties both, so the next GetMaterial loads the
// default.
void BasicRenderer::SetMaterial(IRenderMaterial* material) {
    m_material.AssignFrom(material);
    m_materialName = MaterialParamName(material);
}

void BasicRenderer::SetUpAxes(const RenderCamera* camera, const Matrix44* transform) {
    if (camera == nullptr) {
        return;
    }
    m_right = camera->GetRight();
    m_up = camera->GetUp();
    m_forward = camera->GetDirection();
    if (transform != nullptr) {
        Matrix44 inverse = *transform;
        if (inverse.Invert()) {
            // Only the 3x3 part applies, since directions have no position. The axes are not
            // normalised again: a transform that scales by 2 leaves them 0.5 long, and applying
            // that transform to the quads brings them back to 1.
            for (Vector3* axis : {&m_right, &m_up, &m_forward}) {
                TransformVectorByMatrix3x3(inverse, axis->x, axis->y, axis->z, axis->x, axis->y,
                                           axis->z);
            }
        }
    }
}

void BasicRenderer::Render(RenderQueue* queue, const RenderCamera* camera,
                           const Matrix44* transform, uint32_t count) {
    IRenderMaterial* material = GetMaterial();
    if (material == nullptr) {
        return;
    }
    // Rounds up: 4500 particles give batches of 2000, 2000 and 500. The list is sized before the
    // loop because the queue is given addresses inside it, which a later growth could move.
    m_batches.resize((count + kBatchSize - 1) / kBatchSize);
    if (count == 0 || m_position == nullptr) {
        return;
    }
    // The eye is brought into particle space, where the positions are. Sorting comes before the
    // ranges are cut, since the bounds and FillVertices read particles by plain index.
    if (m_sortByDistance && camera != nullptr) {
        Vector3 eye = camera->GetEye();
        Matrix44 inverse;
        if (transform != nullptr) {
            inverse = *transform;
            if (inverse.Invert()) {
                TransformPointComponents(inverse, eye.x, eye.y, eye.z, eye.x, eye.y, eye.z);
            }
        }
        m_sorter.SortByDistance(count, eye);
    }
    SetUpAxes(camera, transform);
    DynamicVertexBuffer* vertices = g_vertices;
    DynamicIndexBuffer* indices = g_indices;
    // The shared vertex buffer alone decides: without it both buffers come from the render system.
    if (vertices == nullptr) {
        if (RenderSystem* system = RenderSystem::GetInstance()) {
            vertices = system->GetDynamicVertexBuffer();
            indices = system->GetDynamicIndexBuffer();
        }
    }
    float scale = 1.0f;
    if (transform != nullptr) {
        // Takes the longest row of the 3x3 part. The first row replaces the starting 1, so a
        // shrinking transform can go below it: lengths 0.5, 0.25 and 0.25 give 0.5.
        for (int row = 0; row < 3; ++row) {
            const Vector3 axis(transform->At(row, 0), transform->At(row, 1), transform->At(row, 2));
            scale = row == 0 ? std::sqrt(axis.LengthSquared())
                             : std::max(scale, std::sqrt(axis.LengthSquared()));
        }
    }
    for (size_t b = 0; b < m_batches.size(); ++b) {
        const auto first = static_cast<uint32_t>(b * kBatchSize);
        const uint32_t size = std::min(kBatchSize, count - first);
        Vector3 low(FLT_MAX, FLT_MAX, FLT_MAX);
        Vector3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (uint32_t i = first; i < first + size; ++i) {
            const Vector3 p = ReadParticleVector(m_position, i);
            low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
        Vector3 centre = (low + high) * 0.5f;
        float radius = std::sqrt((high - low).LengthSquared()) * 0.5f;
        // The whole transform moves the sphere: a turned or scaled local layer stays visible.
        if (transform != nullptr) {
            TransformPointComponents(*transform, centre.x, centre.y, centre.z, centre.x, centre.y,
                                     centre.z);
            radius *= scale;
        }
        if (camera != nullptr) {
            bool outside = false;
            for (int plane = 0; plane < Frustum::kPlaneCount && !outside; ++plane) {
                outside = camera->GetFrustum().GetPlane(plane).Distance(centre) + radius < 0.0f;
            }
            if (outside) {
                continue;
            }
        }
        ParticleRenderBatch& batch = m_batches[b];
        batch.Set(this, first, size, transform, vertices, indices);
        if (queue != nullptr) {
            queue->Add(&batch, material, transform != nullptr ? transform : &Matrix44::Identity(),
                       camera, centre, m_blocks.IsEmpty() ? nullptr : &m_blocks, 0);
        }
    }
}

// Width and height are half-extents: with unit axes the default of 1 gives a quad two units
// across.
void BasicRenderer::Corners(uint32_t /*i*/, Vector3& side, Vector3& up) const {
    side = m_right * m_width;
    up = m_up * m_height;
}

// Writes 96 bytes for each particle, in particle space; the transform goes to the queue and is not
// applied here. Position and colour must have been bound.
void BasicRenderer::FillVertices(uint32_t first, uint32_t count, void* vertices,
                                 const Matrix44* /*transform*/) {
    auto* out = static_cast<uint8_t*>(vertices);
    for (uint32_t i = first; i < first + count; ++i) {
        const Vector3 p = ReadParticleVector(m_position, i);
        Vector3 x;
        Vector3 y;
        Corners(i, x, y);
        const uint32_t color = ParticleColorAt(m_color, i);
        const float su = m_tileU != nullptr ? static_cast<float>(m_tileU->Byte(i)) * m_du : 0.0f;
        const float sv = m_tileV != nullptr ? static_cast<float>(m_tileV->Byte(i)) * m_dv : 0.0f;
        const Vector3 corners[4] = {p - x - y, p + x - y, p + x + y, p - x + y};
        // v grows downwards, so the two lower corners come first with sv + m_dv. With four tiles
        // across, tile 2 covers u from 0.5 to 0.75.
        const float uv[4][2] = {{su, sv + m_dv}, {su + m_du, sv + m_dv}, {su + m_du, sv}, {su, sv}};
        for (int c = 0; c < 4; ++c) {
            out = WriteParticleVertex(out, corners[c], color, uv[c]);
        }
    }
}

void BasicRenderer::FillIndices(uint32_t /*first*/, uint32_t count, uint32_t firstVertex,
                                void* indices) {
    WriteQuadIndices(indices, count, firstVertex, {1, 2, 0, 0, 2, 3});
}

bool OrientedRenderer::Bind(ParticleDataBlock* buffer) {
    BasicRenderer::Bind(buffer);
    m_angle = buffer != nullptr ? buffer->RequestOptionalFloat("angle", 0.0f) : nullptr;
    m_size = buffer != nullptr ? buffer->RequestOptionalFloat("size", 1.0f) : nullptr;
    return m_angle != nullptr;
}

// The angle is in radians. At angle 0 side and up are w and h; at a quarter turn they are h and
// -w, each times the size.
void OrientedRenderer::Corners(uint32_t i, Vector3& side, Vector3& up) const {
    const Vector3 w = m_right * m_width;
    const Vector3 h = m_up * m_height;
    const float s = ReadParticleFloat(m_size, i);
    const float theta = ReadParticleFloat(m_angle, i);
    const float c = std::cos(theta);
    const float n = std::sin(theta);
    side = (w * c + h * n) * s;
    up = (h * c - w * n) * s;
}

VelocityRenderer::VelocityRenderer(void* context, bool align)
    : BasicRenderer(context), m_align(align), m_extra(align ? 0.005f : 1.5f) {
    m_width = align ? 0.05f : 0.1f;
    m_height = m_width;
}

bool VelocityRenderer::DeclareParams(ParticleParamDeclList& decls) {
    BasicRenderer::DeclareParams(decls);
    // Number 6 follows the 0 to 5 of BasicRenderer. Both kinds share the slot and the member, so
    // the name tells which meaning the value has.
    decls.Add(m_align ? "minheight" : "lengthscale", 6, ParticleParamType::kFloat,
              m_align ? 1u : 1024u, 1, &m_extra);
    return true;
}

bool VelocityRenderer::Bind(ParticleDataBlock* buffer) {
    BasicRenderer::Bind(buffer);
    if (buffer == nullptr) {
        return false;
    }
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    m_velocity = buffer->RequestOptionalVector("velocity", zero);
    m_size = buffer->RequestOptionalFloat("size", 1.0f);
    return m_velocity != nullptr && m_size != nullptr;
}

void VelocityRenderer::Corners(uint32_t i, Vector3& side, Vector3& up) const {
    // Velocity times the last step is the distance moved in it. Until Update has stored a step
    // this is 0 and each quad is drawn as if at rest.
    const Vector3 moved = ReadParticleVector(m_velocity, i) * m_step;
    // Taking out the part along the view direction leaves the motion seen on screen, so flying
    // straight at the camera does not stretch the quad.
    const Vector3 d = moved - m_forward * Vector3::Dot(moved, m_forward);
    if (!m_align) {
        // The height along up gives a still particle a length to work with. With the default axes
        // and height, s is then (0, 0.1, 0), across is (0.1, 0, 0) and side comes out about
        // m_width long.
        const Vector3 s = d * m_extra + m_up * m_height;
        const Vector3 across = Vector3::Cross(s, m_forward);
        side = across * (m_width * BitTrickReciprocalSqrt(across.LengthSquared()));
        up = s;
        return;
    }
    const float size = ReadParticleFloat(m_size, i);
    // The small upward part keeps s from vanishing for a still particle, whose quad then points
    // up.
    const Vector3 s = d + m_up * m_extra;
    // Adds size * m_height to the length of s and keeps its direction: at rest with size 1 and the
    // defaults, 0.005 grows to about 0.055.
    const Vector3 stretched =
        s * (1.0f + size * m_height * BitTrickReciprocalSqrt(s.LengthSquared()));
    const Vector3 across = Vector3::Cross(stretched, m_forward);
    side = across * (size * m_width * BitTrickReciprocalSqrt(across.LengthSquared()));
    up = stretched;
}

namespace {

template <bool Align>
ParticleElement* CreateVelocity(void* context, void* /*factoryData*/) {
    return new VelocityRenderer(context, Align);
}

template <typename Renderer>
ParticleElement* CreateWithContext(void* context, void* /*factoryData*/) {
    return new Renderer(context);
}

} // namespace

// Base and Segmented have no factory and only tie a name to an id; 6 is also accepted by
// BasicRenderer::IsA. The literal ids 4 and 3 must match VelocityRenderer::GetTypeId.
void RegisterBillboardRenderers(ParticleElementRegistry& registry) {
    registry.Register("Base", 0, nullptr);
    registry.Register("Segmented", 6, nullptr);
    registry.Register("Velocity Stretch", 4, &CreateVelocity<false>);
    registry.Register("Velocity Align", 3, &CreateVelocity<true>);
    registry.Register("Oriented", OrientedRenderer::kTypeId, &CreateWithContext<OrientedRenderer>);
    registry.Register("Basic", BasicRenderer::kTypeId, &CreateWithContext<BasicRenderer>);
}
