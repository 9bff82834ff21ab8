/*
 * Draws simple shapes and developer text from vertices built on the CPU for each call. A shape
 * method opens a Wrap, which calls Begin and End around it when asked, computes coloured vertices
 * in world space, and hands them to Draw or DrawIndexed. Those commit the cached states and submit
 * the vertices directly, without a vertex buffer. With wrap false the caller must have called
 * Begin itself, which lets many shapes share one state setup. RALDevTextD3D is separate: it pairs
 * a font with a sprite, and its text is drawn between BeginText and EndText.
 */
#include "render/ral/d3d/RALShapeDrawD3D.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/font/Font.h"
#include "platform/gpu/font/Sprite.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/ral/d3d/RALStateCache.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace RS = amv::gpu::RenderState;
namespace DeclType = amv::gpu::DeclType;
namespace DeclUsage = amv::gpu::DeclUsage;
using amv::gpu::VertexElement;
using Vertex = RALShapeDrawD3D::Vertex;

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

Vertex At(const Vector3& p, uint32_t color) {
    return {p.x, p.y, p.z, color};
}

Vector3 Add(const Vector3& a, const Vector3& b) {
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}
Vector3 Scale(const Vector3& a, float s) {
    return Vector3(a.x * s, a.y * s, a.z * s);
}

// Turns vectors from one unit direction onto another, about their cross product.
class Turn {
public:
    Turn(const Vector3& from, Vector3 to) {
        to.NormalizeSafe();
        // Rounding can push the dot product of two unit vectors slightly past 1, and acos would
        // then give NaN.
        const float dot = std::clamp(Vector3::Dot(from, to), -1.0f, 1.0f);
        m_axis = Vector3::Cross(from, to);
        // The cross product's length is the sine of the angle, so this catches directions within
        // about a millionth of a radian of parallel, where the axis would be mostly noise.
        if (m_axis.LengthSquared() < 1e-12f) {
            // Parallel: nothing to turn, or half a turn about any perpendicular.
            m_axis = std::fabs(from.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
            m_angle = dot < 0.0f ? 3.14159265358979323846f : 0.0f;
        } else {
            m_axis.Normalize();
            m_angle = std::acos(dot);
        }
    }
    // Rodrigues' rotation formula: p cos + (axis x p) sin + axis (axis . p)(1 - cos). Turning z
    // onto x gives the axis y and 90 degrees, and the point (1, 0, 0) lands on (0, 0, -1).
    Vector3 Apply(const Vector3& p) const {
        const float c = std::cos(m_angle);
        const float s = std::sin(m_angle);
        const Vector3 cross = Vector3::Cross(m_axis, p);
        const float along = Vector3::Dot(m_axis, p) * (1.0f - c);
        return Add(Add(Scale(p, c), Scale(cross, s)), Scale(m_axis, along));
    }

private:
    Vector3 m_axis;
    float m_angle = 0.0f;
};

// A ring of count points round the axis a -> b at the given end.
void AxisRing(const Vector3& centre, const Turn& turn, float radius, uint32_t count, uint32_t color,
              Vertex* out) {
    for (uint32_t i = 0; i < count; ++i) {
        // Dividing by count - 1 makes the last point fall on the first and closes the ring, so 15
        // points give 14 segments. The count must be at least 2, or this divides by zero.
        const float t = static_cast<float>(i) / static_cast<float>(count - 1) * kTwoPi;
        // The ring is laid out in the xy plane, so the turn passed in has to start from the z
        // axis.
        const Vector3 local(radius * std::cos(t), radius * std::sin(t), 0.0f);
        out[i] = At(Add(centre, turn.Apply(local)), color);
    }
}

// Begin and End around a drawing when asked.
class Wrap {
public:
    Wrap(IRALShapeDraw& draw, bool wrap) : m_draw(draw), m_wrap(wrap) {
        if (m_wrap) {
            m_draw.Begin();
        }
    }
    ~Wrap() {
        if (m_wrap) {
            m_draw.End();
        }
    }
    Wrap(const Wrap&) = delete;
    Wrap& operator=(const Wrap&) = delete;

private:
    IRALShapeDraw& m_draw;
    bool m_wrap;
};

// Wireframe for one drawing, then as it was.
class WireframeScope {
public:
    WireframeScope(RALDeviceD3D* device, bool wanted) : m_device(device), m_wanted(wanted) {
        if (m_wanted) {
            // The earlier mode is remembered, not assumed, so a scene already in wireframe stays
            // that way afterwards.
            m_was = m_device->IsWireframe();
            m_device->SetWireframe(true);
        }
    }
    ~WireframeScope() {
        if (m_wanted) {
            m_device->SetWireframe(m_was);
        }
    }
    WireframeScope(const WireframeScope&) = delete;
    WireframeScope& operator=(const WireframeScope&) = delete;

private:
    RALDeviceD3D* m_device;
    bool m_wanted;
    bool m_was = false;
};

} // namespace

RALShapeDrawD3D::RALShapeDrawD3D(RALDeviceD3D* device) : m_device(device) {
    // Offsets are in bytes and must match the vertex structs: three floats take 12 bytes, so the
    // colour of Vertex sits at 12. Change the struct and this table together.
    const VertexElement positionColour[] = {{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
                                            {0, 12, DeclType::Color, 0, DeclUsage::Color, 0},
                                            amv::gpu::kDeclEnd};
    // PositionT marks vertices already in screen space, with four floats of position and so the
    // colour at 16. It matches ScreenVertex in DrawScreenRect.
    const VertexElement screenColour[] = {{0, 0, DeclType::Float4, 0, DeclUsage::PositionT, 0},
                                          {0, 16, DeclType::Color, 0, DeclUsage::Color, 0},
                                          amv::gpu::kDeclEnd};
    const VertexElement positionNormalColour[] = {
        {0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
        {0, 12, DeclType::Float3, 0, DeclUsage::Normal, 0},
        {0, 24, DeclType::Color, 0, DeclUsage::Color, 0},
        amv::gpu::kDeclEnd};
    m_positionColour = m_device->CreateVertexDeclaration(positionColour);
    m_screenColour = m_device->CreateVertexDeclaration(screenColour);
    m_positionNormalColour = m_device->CreateVertexDeclaration(positionNormalColour);
}

RALShapeDrawD3D::~RALShapeDrawD3D() {
    for (amv::gpu::VertexDeclaration* declaration :
         {m_positionColour, m_screenColour, m_positionNormalColour}) {
        // A declaration that could not be made is null and is skipped.
        if (declaration != nullptr) {
            declaration->Release();
        }
    }
}

// The count is in primitives, not vertices: a line strip of n points has n - 1, a fan or triangle
// strip n - 2, and a list n / 2 lines or n / 3 triangles. The caller has to supply enough vertices
// for it.
void RALShapeDrawD3D::Draw(uint32_t type, uint32_t primitives, const Vertex* vertices) {
    if (m_device->IsLost() || primitives == 0) {
        return;
    }
    // State changes wait in the cache until they are committed, so without this the shape would be
    // drawn with whatever the device had before.
    m_device->CommitStates();
    m_device->DrawPrimitiveUP(m_positionColour, type, primitives, vertices, sizeof(Vertex));
}

// As Draw, but the points are shared through 16-bit indices. The primitive count follows from the
// number of indices, while vertexCount is the number of distinct vertices.
void RALShapeDrawD3D::DrawIndexed(uint32_t type, uint32_t vertexCount, uint32_t primitives,
                                  const uint16_t* indices, const Vertex* vertices) {
    if (m_device->IsLost() || primitives == 0) {
        return;
    }
    m_device->CommitStates();
    m_device->DrawIndexedPrimitiveUP(m_positionColour, type, vertexCount, primitives, indices,
                                     vertices, sizeof(Vertex));
}

void RALShapeDrawD3D::DrawLine(const Vector3& a, const Vector3& b, const RALColor& colorA,
                               const RALColor& colorB, bool wrap) {
    Wrap scope(*this, wrap);
    // The two ends may differ in colour.
    const Vertex line[2] = {At(a, ToD3DColor(colorA)), At(b, ToD3DColor(colorB))};
    Draw(RALPrimitive::LineStrip, 1, line);
}

// The vectors u and v span the plane and carry the radius in their length; unequal or slanted ones
// give an ellipse. Five points give the angles 0, 90, 180, 270 and 360 degrees, which is a closed
// square of four segments.
void RALShapeDrawD3D::DrawRing(const Vector3& centre, const Vector3& u, const Vector3& v,
                               const RALColor& color, bool wrap, uint32_t points) {
    // One point would make the division by points - 1 below a division by zero.
    if (points < 2) {
        return;
    }
    Wrap scope(*this, wrap);
    const uint32_t packed = ToD3DColor(color);
    std::vector<Vertex> ring(points);
    for (uint32_t i = 0; i < points; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(points - 1) * kTwoPi;
        ring[i] = At(Add(centre, Add(Scale(u, std::cos(t)), Scale(v, std::sin(t)))), packed);
    }
    Draw(RALPrimitive::LineStrip, points - 1, ring.data());
}

// A filled fan from the centre, starting at u and turning towards v by the given angle in radians.
// The 32 rim points are spaced by angle / 31, so the first lies exactly at 0 and the last at the
// full angle, with 31 triangles between them.
void RALShapeDrawD3D::DrawSector(const Vector3& centre, const Vector3& u, const Vector3& v,
                                 float angle, const RALColor& color, bool wrap) {
    Wrap scope(*this, wrap);
    const uint32_t packed = ToD3DColor(color);
    Vertex fan[33];
    fan[0] = At(centre, packed);
    for (uint32_t i = 0; i < 32; ++i) {
        const float t = static_cast<float>(i) / 31.0f * angle;
        fan[i + 1] = At(Add(centre, Add(Scale(u, std::cos(t)), Scale(v, std::sin(t)))), packed);
    }
    Draw(RALPrimitive::TriangleFan, 31, fan);
}

void RALShapeDrawD3D::DrawWireCylinder(const Vector3& a, float radiusA, const Vector3& b,
                                       float radiusB, const RALColor& color, bool wrap) {
    Wrap scope(*this, wrap);
    const uint32_t packed = ToD3DColor(color);
    // b - a is the direction of the axis. One turn serves both rings, so points with the same
    // index face each other and the joins run straight along the side.
    const Turn turn(Vector3(0, 0, 1), Add(b, Scale(a, -1.0f)));
    Vertex ringA[15];
    Vertex ringB[15];
    AxisRing(a, turn, radiusA, 15, packed, ringA);
    AxisRing(b, turn, radiusB, 15, packed, ringB);
    Draw(RALPrimitive::LineStrip, 14, ringA);
    Draw(RALPrimitive::LineStrip, 14, ringB);
    Vertex joins[30];
    // Pairs the same point of both rings into one line. The last pair falls on the first, since
    // the rings are closed.
    for (uint32_t i = 0; i < 15; ++i) {
        joins[2 * i] = ringA[i];
        joins[2 * i + 1] = ringB[i];
    }
    Draw(RALPrimitive::LineList, 15, joins);
}

// Only the side is filled; the ends stay open. Radii may differ, and a zero radius at one end
// gives a cone.
void RALShapeDrawD3D::DrawSolidCylinder(const Vector3& a, float radiusA, const Vector3& b,
                                        float radiusB, const RALColor& color, bool wrap) {
    Wrap scope(*this, wrap);
    const uint32_t packed = ToD3DColor(color);
    const Turn turn(Vector3(0, 0, 1), Add(b, Scale(a, -1.0f)));
    Vertex ringA[10];
    Vertex ringB[10];
    AxisRing(a, turn, radiusA, 10, packed, ringA);
    AxisRing(b, turn, radiusB, 10, packed, ringB);
    Vertex side[54];
    // Ten ring points enclose nine strips, each split into two triangles that share the edge from
    // ringB[i] to ringA[i + 1]: 9 * 6 = 54 vertices, 18 triangles.
    for (uint32_t i = 0; i < 9; ++i) {
        Vertex* t = side + 6 * i;
        t[0] = ringA[i];
        t[1] = ringB[i];
        t[2] = ringA[i + 1];
        t[3] = ringA[i + 1];
        t[4] = ringB[i];
        t[5] = ringB[i + 1];
    }
    Draw(RALPrimitive::TriangleList, 18, side);
}

// The base is given by u and v as in DrawRing, so it need not be round or square to the line from
// the apex.
void RALShapeDrawD3D::DrawWireCone(const Vector3& apex, const Vector3& baseCentre, const Vector3& u,
                                   const Vector3& v, const RALColor& color, bool wrap) {
    Wrap scope(*this, wrap);
    const uint32_t packed = ToD3DColor(color);
    Vertex ring[15];
    for (uint32_t i = 0; i < 15; ++i) {
        const float t = static_cast<float>(i) / 14.0f * kTwoPi;
        ring[i] = At(Add(baseCentre, Add(Scale(u, std::cos(t)), Scale(v, std::sin(t)))), packed);
    }
    Draw(RALPrimitive::LineStrip, 14, ring);
    Vertex spokes[30];
    for (uint32_t i = 0; i < 15; ++i) {
        // A line list takes its points in pairs, so the apex is repeated for each spoke.
        spokes[2 * i] = At(apex, packed);
        spokes[2 * i + 1] = ring[i];
    }
    Draw(RALPrimitive::LineList, 15, spokes);
}

void RALShapeDrawD3D::DrawPlane(const Vector3& centre, const Vector3& normal, float size,
                                const RALColor& color, bool wrap, bool filled) {
    Wrap scope(*this, wrap);
    const uint32_t packed = ToD3DColor(color);
    // The square is laid out flat in the xz plane, whose normal is y, and then turned to face
    // along the given normal, which need not have unit length.
    const Turn turn(Vector3(0, 1, 0), normal);
    // Corners lie half the size from the centre along each side: size 4 gives corners at plus and
    // minus 2 and a stalk 4 long.
    const float h = size * 0.5f;
    const Vector3 corners[4] = {Vector3(-h, 0, -h), Vector3(h, 0, -h), Vector3(h, 0, h),
                                Vector3(-h, 0, h)};
    Vertex square[5];
    for (uint32_t i = 0; i < 4; ++i) {
        square[i] = At(Add(centre, turn.Apply(corners[i])), packed);
    }
    if (filled) {
        // Strip order: 0 1 3 2.
        const Vertex strip[4] = {square[0], square[1], square[3], square[2]};
        Draw(RALPrimitive::TriangleStrip, 2, strip);
    } else {
        // The first corner is repeated to close the outline, which makes five points and four
        // segments.
        square[4] = square[0];
        Draw(RALPrimitive::LineStrip, 4, square);
    }
    // The stalk shows which way the plane faces. It is drawn in both modes, and normalising first
    // makes its length depend on size alone.
    Vector3 up = normal;
    up.NormalizeSafe();
    const Vertex stalk[2] = {At(centre, packed), At(Add(centre, Scale(up, size)), packed)};
    Draw(RALPrimitive::LineStrip, 1, stalk);
}

// Draws in the plane y = 0 round the origin, with the given number of lines in each direction.
// Three lines with a half extent of 10 give a step of 10 and lines at -10, 0 and 10.
void RALShapeDrawD3D::DrawGrid(uint32_t lines, float /*ignored*/, float halfExtent,
                               const RALColor& color, bool wrap) {
    // At least two lines are needed, or the step below would divide by zero.
    if (lines < 2) {
        return;
    }
    Wrap scope(*this, wrap);
    const float step = 2.0f * halfExtent / static_cast<float>(lines - 1);
    for (uint32_t i = 0; i < lines; ++i) {
        const float p = -halfExtent + step * static_cast<float>(i);
        // Wrap is false here because the scope above has already set the states; otherwise they
        // would be reset and set up again for each line.
        DrawLine(Vector3(p, 0, -halfExtent), Vector3(p, 0, halfExtent), color, color, false);
        DrawLine(Vector3(-halfExtent, 0, p), Vector3(halfExtent, 0, p), color, color, false);
    }
}

void RALShapeDrawD3D::DrawScreenRect(float x, float y, float width, float height,
                                     const RALColor& color, bool wrap) {
    Wrap scope(*this, wrap);
    // Draw is bypassed, as it is tied to the other vertex layout, so the check for a lost device
    // and the commit are repeated here.
    if (m_device->IsLost()) {
        return;
    }
    struct ScreenVertex {
        float x, y, z, w;
        uint32_t color;
    };
    const uint32_t packed = ToD3DColor(color);
    // Strip order: top left, top right, bottom left, bottom right. The positions are in pixels,
    // and w = 1 leaves them unscaled.
    const ScreenVertex quad[4] = {{x, y, 0, 1, packed},
                                  {x + width, y, 0, 1, packed},
                                  {x, y + height, 0, 1, packed},
                                  {x + width, y + height, 0, 1, packed}};
    m_device->CommitStates();
    m_device->DrawPrimitiveUP(m_screenColour, RALPrimitive::TriangleStrip, 2, quad,
                              sizeof(ScreenVertex));
}

void RALShapeDrawD3D::DrawSolidBox(const Vector3& centre, float sizeX, float sizeY, float sizeZ,
                                   const RALColor& color, bool wrap) {
    Wrap scope(*this, wrap);
    const uint32_t packed = ToD3DColor(color);
    // Half sizes, so the box reaches equally far to both sides of the centre.
    const float x = sizeX * 0.5f;
    const float y = sizeY * 0.5f;
    const float z = sizeZ * 0.5f;
    // Six faces of four strip corners each, one after the other.
    const float faces[6][4][3] = {
        {{-x, -y, -z}, {-x, y, -z}, {x, -y, -z}, {x, y, -z}},
        {{x, -y, -z}, {x, y, -z}, {x, -y, z}, {x, y, z}},
        {{x, -y, z}, {x, y, z}, {-x, -y, z}, {-x, y, z}},
        {{-x, -y, z}, {-x, y, z}, {-x, -y, -z}, {-x, y, -z}},
        {{-x, y, -z}, {-x, y, z}, {x, y, -z}, {x, y, z}},
        {{-x, -y, z}, {-x, -y, -z}, {x, -y, z}, {x, -y, -z}},
    };
    Vertex strip[24];
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t k = 0; k < 4; ++k) {
            const float* c = faces[f][k];
            strip[f * 4 + k] = At(Add(centre, Vector3(c[0], c[1], c[2])), packed);
        }
    }
    Draw(RALPrimitive::TriangleStrip, 22, strip);
}

// Corners 0 to 3 must go round one face and 4 to 7 round the opposite one in step with them,
// because corner i is joined to corner i + 4. Any eight points in that order will do, so the box
// may be rotated or skewed.
void RALShapeDrawD3D::DrawWireBox(const Vector3 corners[8], const RALColor& color, bool wrap) {
    Wrap scope(*this, wrap);
    const uint32_t packed = ToD3DColor(color);
    Vertex points[8];
    for (uint32_t i = 0; i < 8; ++i) {
        points[i] = At(corners[i], packed);
    }
    static const uint16_t kEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 1, 5,
                                        2, 6, 3, 7, 4, 5, 5, 6, 6, 7, 7, 4};
    DrawIndexed(RALPrimitive::LineList, 8, 12, kEdges, points);
}

// Builds a grid of rings from the top pole (+y) to the bottom one and joins neighbouring rings in
// one long triangle strip. Two segments give 9 vertices, 12 indices and 10 triangles.
void RALShapeDrawD3D::DrawSphere(const Vector3& centre, float radius, bool wireframe,
                                 const RALColor& color, uint32_t segments, bool wrap) {
    // 16-bit indices reach (s + 1)^2 vertices only up to 255 segments.
    if (segments < 1 || segments > 255) {
        return;
    }
    Wrap scope(*this, wrap);
    WireframeScope fill(m_device, wireframe);
    const uint32_t packed = ToD3DColor(color);
    const uint32_t s = segments;
    std::vector<Vertex> vertices;
    vertices.reserve((s + 1) * (s + 1));
    for (uint32_t j = 0; j <= s; ++j) {
        const float theta = static_cast<float>(j) * 3.14159265358979323846f / static_cast<float>(s);
        // Runs to s inclusive, so the last column repeats the first one's place after a full
        // circle and the strip can close the seam without wrapping its indices.
        for (uint32_t k = 0; k <= s; ++k) {
            const float phi = static_cast<float>(k) * kTwoPi / static_cast<float>(s);
            vertices.push_back({centre.x + radius * std::sin(theta) * std::sin(phi),
                                centre.y + radius * std::cos(theta),
                                centre.z + radius * std::sin(theta) * std::cos(phi), packed});
        }
    }
    std::vector<uint16_t> indices;
    indices.reserve(2 * s * (s + 1));
    for (uint32_t j = 0; j < s; ++j) {
        for (uint32_t k = 0; k <= s; ++k) {
            // Alternates between ring j and the ring below it. Where one row ends and the next
            // begins, the last lower point and the first point of the new row share a place, up to
            // rounding, so the joining triangles have practically no area and need no extra
            // indices.
            indices.push_back(static_cast<uint16_t>(j * (s + 1) + k));
            indices.push_back(static_cast<uint16_t>((j + 1) * (s + 1) + k));
        }
    }
    DrawIndexed(RALPrimitive::TriangleStrip, static_cast<uint32_t>(vertices.size()),
                static_cast<uint32_t>(indices.size()) - 2, indices.data(), vertices.data());
}

void RALShapeDrawD3D::DrawTriangles(const Vector3* points, uint32_t count, bool wireframe,
                                    const RALColor& color, bool wrap) {
    if (points == nullptr || count < 3) {
        return;
    }
    Wrap scope(*this, wrap);
    WireframeScope fill(m_device, wireframe);
    const uint32_t packed = ToD3DColor(color);
    // Leftover points that do not fill a triangle are dropped: 7 points give 6 vertices and 2
    // triangles.
    const uint32_t used = count / 3 * 3;
    std::vector<Vertex> vertices(used);
    for (uint32_t i = 0; i < used; ++i) {
        vertices[i] = At(points[i], packed);
    }
    Draw(RALPrimitive::TriangleList, used / 3, vertices.data());
}

void RALShapeDrawD3D::Begin() {
    // Comes first, so the settings below are laid over a known state and are not undone by the
    // reset.
    m_device->ResetStates();
    RALStateCache* cache = m_device->GetStateCache();
    if (cache == nullptr) {
        return;
    }
    cache->SetRenderState(RS::Lighting, 0);
    // Shapes can be seen from both sides, so the winding of the vertices built above does not
    // matter.
    cache->SetRenderState(RS::CullMode, static_cast<uint32_t>(amv::gpu::CullMode::None));
    m_device->SetTexture(0, nullptr);
    // With these factors, the alpha of the colour given to a shape acts as its opacity.
    cache->SetRenderState(RS::AlphaBlendEnable, 1);
    cache->SetRenderState(RS::SrcBlend, static_cast<uint32_t>(amv::gpu::BlendFactor::SrcAlpha));
    cache->SetRenderState(RS::DestBlend, static_cast<uint32_t>(amv::gpu::BlendFactor::InvSrcAlpha));
}

void RALShapeDrawD3D::End() {
    m_device->ResetStates();
}

// --- Developer text

RALDevTextD3D::RALDevTextD3D(RALDeviceD3D* device) : m_device(device->GetNativeDevice()) {
    if (m_device != nullptr) {
        // Holds the native device for the life of this object, since Create may be called long
        // after the constructor. The destructor gives the reference back, after Destroy has
        // released the font and sprite made from it.
        m_device->AddRef();
    }
}

RALDevTextD3D::~RALDevTextD3D() {
    Destroy();
    if (m_device != nullptr) {
        m_device->Release();
    }
}

// Can be called again to change the font: the old pair is released first, so a failure leaves no
// text at all, not the previous font.
bool RALDevTextD3D::Create(const char* faceName, int32_t height, uint32_t width) {
    Destroy();
    if (m_device == nullptr) {
        return false;
    }
    if (amv::gpu::Font::Create(m_device, height, width, 400, 1, false, 1, 0, 0, 0, faceName,
                               &m_font) != amv::gpu::Result::Ok) {
        m_font = nullptr;
        return false;
    }
    if (amv::gpu::Sprite::Create(m_device, &m_sprite) != amv::gpu::Result::Ok) {
        m_sprite = nullptr;
        // The font and the sprite are kept as a pair. If the sprite fails, the font goes too, so
        // there is no half-ready state.
        m_font->Release();
        m_font = nullptr;
        return false;
    }
    return true;
}

void RALDevTextD3D::Destroy() {
    if (m_font != nullptr) {
        m_font->Release();
        m_font = nullptr;
    }
    if (m_sprite != nullptr) {
        m_sprite->Release();
        m_sprite = nullptr;
    }
}

bool RALDevTextD3D::DrawText(const char* text, const RALColor& color, int32_t x, int32_t y) {
    if (!IsReady() || text == nullptr) {
        return false;
    }
    // A layout box of 400 by 20 pixels with its top left corner at the given point.
    amv::gpu::Rect rect{x, y, x + 400, y + 20};
    // The text is taken up to its terminator (-1). A result of zero counts as failure unless the
    // text was empty, in which case there was nothing to draw.
    return m_font->DrawText(m_sprite, text, -1, &rect,
                            amv::gpu::TextFormat::Left | amv::gpu::TextFormat::Top,
                            ToD3DColor(color)) != 0 ||
           *text == 0;
}

bool RALDevTextD3D::BeginText() {
    // Letters are blended over the picture and grouped by texture. Call EndText after drawing, or
    // the sprite's batch stays open.
    return IsReady() && m_sprite->Begin(amv::gpu::SpriteFlag::AlphaBlend |
                                        amv::gpu::SpriteFlag::SortTexture) == amv::gpu::Result::Ok;
}

bool RALDevTextD3D::EndText() {
    return IsReady() && m_sprite->End() == amv::gpu::Result::Ok;
}

bool RALDevTextD3D::OnLostDevice() {
    bool ok = true;
    if (m_font != nullptr) {
        // The call stands before ok in the condition so that it is made whatever went before. With
        // the order swapped, a font failure would keep the sprite from being told.
        ok = m_font->OnLostDevice() == amv::gpu::Result::Ok && ok;
    }
    if (m_sprite != nullptr) {
        ok = m_sprite->OnLostDevice() == amv::gpu::Result::Ok && ok;
    }
    return ok;
}

// Counterpart of OnLostDevice, to be called once the device is back. A missing font or sprite is
// no error, so an object without a font reports true.
bool RALDevTextD3D::OnResetDevice() {
    bool ok = true;
    if (m_font != nullptr) {
        ok = m_font->OnResetDevice() == amv::gpu::Result::Ok && ok;
    }
    if (m_sprite != nullptr) {
        ok = m_sprite->OnResetDevice() == amv::gpu::Result::Ok && ok;
    }
    return ok;
}
