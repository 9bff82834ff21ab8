/*
 * Forwards debug shapes to the device's shape drawer, building points, box outlines and axes out
 * of its simpler shapes. Direct callers use the Draw methods, either with wrap set or between a
 * Begin and End of their own. Queued records come in through Flush, which passes each one to
 * DrawDebugRecord with this object as the drawer; the methods that take a float colour convert
 * colour and flags and go on to a Draw method. Without a shape drawer nothing is drawn, but the
 * world transform can still be read and set.
 */
#include "render/system/DebugDraw.h"

#include "core/math/Plane.h"
#include "render/ral/IRALShapeDraw.h"

namespace {

// Given as all three sizes of the solid box that stands for a point, so a point has a size in the
// scene and not a fixed number of pixels.
constexpr float kPointSize = 0.02f;

// A null colour means opaque white. Otherwise four floats are read, so a caller with a
// three-component colour must add an alpha first.
RALColor FromFloats(const float* color) {
    if (color == nullptr) {
        return {1.0f, 1.0f, 1.0f, 1.0f};
    }
    return {color[0], color[1], color[2], color[3]};
}

} // namespace

// Flush relies on this to skip its Begin and End, so a list left out here would stay undrawn
// whenever it was the only one filled.
bool DebugShapeLists::IsEmpty() const {
    return lines.GetCount() == 0 && boxes.GetCount() == 0 && spheres.GetCount() == 0 &&
           pointLists.GetCount() == 0 && cylinders.GetCount() == 0 && twoRadius.GetCount() == 0;
}

void DebugShapeLists::Clear() {
    lines.Clear();
    boxes.Clear();
    spheres.Clear();
    pointLists.Clear();
    cylinders.Clear();
    twoRadius.Clear();
}

// Either pointer may be null. The shape drawer is owned from here on, while the world target is
// only borrowed and must outlive this object.
DebugDraw::DebugDraw(IRALShapeDraw* shapes, IWorldTransformTarget* world)
    : m_shapes(shapes), m_world(world) {}

DebugDraw::~DebugDraw() {
    delete m_shapes;
}

// Not counted or checked here: each call goes straight to the shape drawer, so the caller has to
// pair it with End.
void DebugDraw::Begin() {
    if (m_shapes != nullptr) {
        m_shapes->Begin();
    }
}

void DebugDraw::End() {
    if (m_shapes != nullptr) {
        m_shapes->End();
    }
}

void DebugDraw::DrawLine(const Vector3& from, const Vector3& to, const RALColor& fromColor,
                         const RALColor& toColor, bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawLine(from, to, fromColor, toColor, wrap);
    }
}

// One colour at both ends makes the line uniform; the overload with two colours does the work.
void DebugDraw::DrawLine(const Vector3& from, const Vector3& to, const RALColor& color, bool wrap) {
    DrawLine(from, to, color, color, wrap);
}

void DebugDraw::DrawPoint(const Vector3& point, const RALColor& color, bool wrap) {
    DrawCentredBox(point, kPointSize, kPointSize, kPointSize, color, wrap);
}

// The flag goes to each box, so with wrap set a list of 100 points asks for 100 Begin and End
// pairs. For long lists, call Begin once, pass false and call End. An empty list draws nothing.
void DebugDraw::DrawPoints(const std::vector<Vector3>& points, const RALColor& color, bool wrap) {
    for (const Vector3& point : points) {
        DrawCentredBox(point, kPointSize, kPointSize, kPointSize, color, wrap);
    }
}

void DebugDraw::DrawSector(const Vector3& centre, const Vector3& axisA, const Vector3& axisB,
                           float angle, const RALColor& color, bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawSector(centre, axisA, axisB, angle, color, wrap);
    }
}

void DebugDraw::DrawEllipse(const Vector3& centre, const Vector3& axisA, const Vector3& axisB,
                            const RALColor& color, bool wrap, uint32_t pointCount) {
    if (m_shapes != nullptr) {
        m_shapes->DrawRing(centre, axisA, axisB, color, wrap, pointCount);
    }
}

void DebugDraw::DrawScreenRect(float x, float y, float width, float height, const RALColor& color,
                               bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawScreenRect(x, y, width, height, color, wrap);
    }
}

void DebugDraw::DrawSphereMesh(const Vector3& centre, float radius, bool wireframe,
                               const RALColor& color, uint32_t segments, bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawSphere(centre, radius, wireframe, color, segments, wrap);
    }
}

void DebugDraw::DrawCentredBox(const Vector3& centre, float sizeX, float sizeY, float sizeZ,
                               const RALColor& color, bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawSolidBox(centre, sizeX, sizeY, sizeZ, color, wrap);
    }
}

// The patch is centred on normal * -d, which lies on the plane if the normal has length one and
// the plane is the set of p with dot(normal, p) + d = 0. For normal (0, 1, 0) and d = -5 that is
// the point (0, 5, 0).
void DebugDraw::DrawPlane(const Plane& plane, float size, const RALColor& color, bool wrap,
                          bool filled) {
    DrawPlanePatch(plane.normal * -plane.d, plane, size, color, wrap, filled);
}

// Only the normal of the plane is used; d is ignored, so the caller chooses the point and it need
// not lie on the plane.
void DebugDraw::DrawPlanePatch(const Vector3& point, const Plane& plane, float size,
                               const RALColor& color, bool wrap, bool filled) {
    if (m_shapes != nullptr) {
        m_shapes->DrawPlane(point, plane.normal, size, color, wrap, filled);
    }
}

void DebugDraw::DrawGrid(uint32_t lineCount, float value, float halfSize, const RALColor& color,
                         bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawGrid(lineCount, value, halfSize, color, wrap);
    }
}

// A tapered capsule with the same radius at both ends, which reaches the device as a solid
// cylinder call.
void DebugDraw::DrawCapsule(const Vector3& a, const Vector3& b, float radius, const RALColor& color,
                            bool wrap) {
    DrawTaperedCapsule(a, radius, b, radius, color, wrap);
}

void DebugDraw::DrawTaperedCapsule(const Vector3& a, float radiusA, const Vector3& b, float radiusB,
                                   const RALColor& color, bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawSolidCylinder(a, radiusA, b, radiusB, color, wrap);
    }
}

// The corners must come in the order that DrawBox builds: bit 0 of the index picks the x side, bit
// 1 the y side and bit 2 the z side.
void DebugDraw::DrawCornerBox(const Vector3 corners[8], const RALColor& color, bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawWireBox(corners, color, wrap);
    }
}

void DebugDraw::DrawBox(const Vector3& centre, float sizeX, float sizeY, float sizeZ,
                        const RALColor& color, bool wrap) {
    // The sizes are full edge lengths, so each corner lies half an edge from the centre.
    const Vector3 half(sizeX * 0.5f, sizeY * 0.5f, sizeZ * 0.5f);
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // Each bit of i picks the sign on one axis. Corner 0 is the minimum on all three, corner 7
        // the maximum, and corner 5 (binary 101) is at +x, -y, +z.
        corners[i] = Vector3(centre.x + ((i & 1) != 0 ? half.x : -half.x),
                             centre.y + ((i & 2) != 0 ? half.y : -half.y),
                             centre.z + ((i & 4) != 0 ? half.z : -half.z));
    }
    if (wrap) {
        Begin();
    }
    // The pair around this call already does the wrapping, so the inner call must not ask for
    // another.
    DrawCornerBox(corners, color, false);
    if (wrap) {
        End();
    }
}

void DebugDraw::DrawCylinder(const Vector3& a, float radiusA, const Vector3& b, float radiusB,
                             const RALColor& color, bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawWireCylinder(a, radiusA, b, radiusB, color, wrap);
    }
}

void DebugDraw::DrawCone(const Vector3& apex, const Vector3& centre, const Vector3& axisA,
                         const Vector3& axisB, const RALColor& color, bool wrap) {
    if (m_shapes != nullptr) {
        m_shapes->DrawWireCone(apex, centre, axisA, axisB, color, wrap);
    }
}

void DebugDraw::DrawSphere(const Vector3& centre, float radius, const RALColor& color,
                           uint32_t segments, bool wrap) {
    if (wrap) {
        Begin();
    }
    DrawSphereMesh(centre, radius, true, color, segments, true);
    if (wrap) {
        End();
    }
}

// Rows 0 to 2 of the matrix are the axis directions and row 3 is the origin. X is drawn red, y
// green and z blue.
void DebugDraw::DrawAxes(const Matrix44& matrix, float length, bool wrap) {
    const Vector3 origin(matrix.At(3, 0), matrix.At(3, 1), matrix.At(3, 2));
    const RALColor colors[3] = {
        {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    if (wrap) {
        Begin();
    }
    for (int axis = 0; axis < 3; ++axis) {
        const Vector3 direction(matrix.At(axis, 0), matrix.At(axis, 1), matrix.At(axis, 2));
        DrawLine(origin, origin + direction * length, colors[axis], false);
    }
    if (wrap) {
        End();
    }
}

// Only the translation row is written; the directions are whatever a default-constructed Matrix44
// holds in rows 0 to 2.
void DebugDraw::DrawAxes(const Vector3& point, float length, bool wrap) {
    Matrix44 matrix;
    matrix.At(3, 0) = point.x;
    matrix.At(3, 1) = point.y;
    matrix.At(3, 2) = point.z;
    DrawAxes(matrix, length, wrap);
}

// The count passed on is the number of points, not of triangles: two separate triangles are 6
// points. An empty vector stops here, as its data pointer may be null.
void DebugDraw::DrawTriangles(const std::vector<Vector3>& points, bool wireframe,
                              const RALColor& color, bool wrap) {
    if (m_shapes != nullptr && !points.empty()) {
        m_shapes->DrawTriangles(points.data(), static_cast<uint32_t>(points.size()), wireframe,
                                color, wrap);
    }
}

// The lists are read and not emptied. Their owner has to call Clear afterwards, or the same
// records are drawn again by the next Flush.
void DebugDraw::Flush(const DebugShapeLists& lists) {
    if (lists.IsEmpty()) {
        return;
    }
    Begin();
    lists.lines.ForEach([this](const DebugLineRecord* r) { DrawDebugRecord(*this, r); });
    lists.boxes.ForEach([this](const DebugBoxRecord* r) { DrawDebugRecord(*this, r); });
    lists.spheres.ForEach([this](const DebugSphereRecord* r) { DrawDebugRecord(*this, r); });
    lists.pointLists.ForEach([this](const DebugPointListRecord* r) { DrawDebugRecord(*this, r); });
    lists.cylinders.ForEach([this](const DebugCylinderRecord* r) { DrawDebugRecord(*this, r); });
    lists.twoRadius.ForEach([this](const DebugTwoRadiusRecord* r) { DrawDebugRecord(*this, r); });
    End();
}

// Here and in the methods below, a flags value other than zero becomes wrap; the single bits are
// not told apart.
void DebugDraw::Line(const Vector3& start, const Vector3& end, const float* color, uint32_t flags) {
    DrawLine(start, end, FromFloats(color), flags != 0);
}

void DebugDraw::SolidBox(const Vector3& centre, const Vector3& edges, const float* color,
                         uint32_t flags) {
    DrawCentredBox(centre, edges.x, edges.y, edges.z, FromFloats(color), flags != 0);
}

// Takes full edge lengths, as SolidBox does, but draws the outline through DrawBox.
void DebugDraw::BoxOutline(const Vector3& centre, const Vector3& edges, const float* color,
                           uint32_t flags) {
    DrawBox(centre, edges.x, edges.y, edges.z, FromFloats(color), flags != 0);
}

void DebugDraw::Sphere(const Vector3& centre, float radius, bool wire, const float* color,
                       uint32_t segments, uint32_t flags) {
    DrawSphereMesh(centre, radius, wire, FromFloats(color), segments, flags != 0);
}

// The single radius serves both ends, and only the first flag decides the wrapping.
void DebugDraw::Cylinder(const Vector3& first, const Vector3& second, float radius,
                         const float* color, uint32_t flagA, uint32_t /*flagB*/) {
    DrawCylinder(first, radius, second, radius, FromFloats(color), flagA != 0);
}

// The points are handed on as triangle corners, not drawn as separate dots as DrawPoints does.
void DebugDraw::PointList(const std::vector<Vector3>& points, bool wire, const float* color,
                          uint32_t flags) {
    DrawTriangles(points, wire, FromFloats(color), flags != 0);
}

void DebugDraw::TwoRadiusShape(const Vector3& first, float firstRadius, const Vector3& second,
                               float secondRadius, const float* color, uint32_t flags) {
    DrawTaperedCapsule(first, firstRadius, second, secondRadius, FromFloats(color), flags != 0);
}

// Differs from TwoRadiusShape in the look: this one ends in the wire cylinder, the other in the
// solid one.
void DebugDraw::TwoRadiusShapeAlt(const Vector3& first, float firstRadius, const Vector3& second,
                                  float secondRadius, const float* color, uint32_t flags) {
    DrawCylinder(first, firstRadius, second, secondRadius, FromFloats(color), flags != 0);
}

// Without a world target the reference is to m_ownWorld itself, so a later SetWorld changes what
// it shows. Copy the matrix first if it is to be put back.
const Matrix44& DebugDraw::CurrentWorld() const {
    return m_world != nullptr ? m_world->GetWorldTransform() : m_ownWorld;
}

// Just one of the two places is written, the same one CurrentWorld reads, so a value set here is
// the value read back.
void DebugDraw::SetWorld(const Matrix44& world) {
    if (m_world != nullptr) {
        m_world->SetWorldTransform(world);
    } else {
        m_ownWorld = world;
    }
}
