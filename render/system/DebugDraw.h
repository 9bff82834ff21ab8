/*
 * Declares the queue of debug shapes and the drawer that puts them on screen. Records gather in
 * the lists of DebugShapeLists, Flush walks those lists, and the records draw themselves through
 * the IDebugShapeDrawer methods, which lead to the Draw methods and from there to the device's
 * shape drawer. The Draw methods can also be called directly for a shape that need not be queued.
 * The world transform goes through IWorldTransformTarget, so the drawer needs no knowledge of the
 * class behind it.
 */
#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "render/ral/RALTypes.h"
#include "render/system/IndexedObjectTable.h"
#include "render/util/DebugShapes.h"

#include <cstdint>
#include <vector>

class IRALShapeDraw;
struct Plane;

// The debug shapes queued during a frame, one list per record kind, drawn and emptied once
// per frame by the render system.
struct DebugShapeLists {
    // Has to match the number of tables below. A new record kind also needs its line in IsEmpty,
    // Clear and DebugDraw::Flush, or its records are not noticed, not emptied or not drawn.
    static constexpr int kListCount = 6;

    IndexedObjectTable<DebugLineRecord> lines{true};
    IndexedObjectTable<DebugBoxRecord> boxes{true};
    IndexedObjectTable<DebugSphereRecord> spheres{true};
    IndexedObjectTable<DebugPointListRecord> pointLists{true};
    IndexedObjectTable<DebugCylinderRecord> cylinders{true};
    IndexedObjectTable<DebugTwoRadiusRecord> twoRadius{true};

    // True only when all six tables have a count of zero.
    bool IsEmpty() const;
    // Empties the six tables. Call it after the flush, since flushing leaves the records in place.
    void Clear();
};

// Where the debug drawer reads and sets the world transform; the render system.
class IWorldTransformTarget {
public:
    virtual ~IWorldTransformTarget() = default;
    // Answers a reference, so the target must keep the matrix alive for as long as a caller looks
    // at it.
    virtual const Matrix44& GetWorldTransform() const = 0;
    virtual void SetWorldTransform(const Matrix44& world) = 0;
};

// Debug shapes over the device's shape drawer. Every operation takes a last flag: set, the
// shape is wrapped in Begin and End of its own.
class DebugDraw : public IDebugShapeDrawer {
public:
    // Takes the shape drawer; the world target may be null (then the world is kept here).
    DebugDraw(IRALShapeDraw* shapes, IWorldTransformTarget* world);
    // Deletes the shape drawer, so nobody else may delete it or use it afterwards. The world
    // target is left alone.
    ~DebugDraw() override;
    // A copy would hold the same shape drawer and delete it a second time, so copying is ruled
    // out.
    DebugDraw(const DebugDraw&) = delete;
    DebugDraw& operator=(const DebugDraw&) = delete;

    // Opens a batch for calls made with wrap false. Close it with End, and leave wrap false in
    // between so that shapes do not open a batch of their own.
    virtual void Begin();
    virtual void End();
    virtual void DrawLine(const Vector3& from, const Vector3& to, const RALColor& fromColor,
                          const RALColor& toColor, bool wrap);
    virtual void DrawLine(const Vector3& from, const Vector3& to, const RALColor& color, bool wrap);
    // Drawn as a tiny solid box around the point.
    virtual void DrawPoint(const Vector3& point, const RALColor& color, bool wrap);
    virtual void DrawPoints(const std::vector<Vector3>& points, const RALColor& color, bool wrap);
    virtual void DrawSector(const Vector3& centre, const Vector3& axisA, const Vector3& axisB,
                            float angle, const RALColor& color, bool wrap);
    // Here wrap is not the last argument: the point count follows it. An integer and a bool
    // convert to each other silently, so swapped arguments still compile.
    virtual void DrawEllipse(const Vector3& centre, const Vector3& axisA, const Vector3& axisB,
                             const RALColor& color, bool wrap, uint32_t pointCount);
    virtual void DrawScreenRect(float x, float y, float width, float height, const RALColor& color,
                                bool wrap);
    virtual void DrawSphereMesh(const Vector3& centre, float radius, bool wireframe,
                                const RALColor& color, uint32_t segments, bool wrap);
    // A solid box given by full sizes along the axes; DrawBox takes the same arguments and draws
    // the outline.
    virtual void DrawCentredBox(const Vector3& centre, float sizeX, float sizeY, float sizeZ,
                                const RALColor& color, bool wrap);
    virtual void DrawPlane(const Plane& plane, float size, const RALColor& color, bool wrap,
                           bool filled);
    // The square's place comes from the point and its facing from the plane's normal. The filled
    // flag follows wrap, so two bools stand side by side and are easily swapped.
    virtual void DrawPlanePatch(const Vector3& point, const Plane& plane, float size,
                                const RALColor& color, bool wrap, bool filled);
    virtual void DrawGrid(uint32_t lineCount, float value, float halfSize, const RALColor& color,
                          bool wrap);
    virtual void DrawCapsule(const Vector3& a, const Vector3& b, float radius,
                             const RALColor& color, bool wrap);
    // Solid, with a radius for each end; DrawCylinder takes the same arguments and draws wires.
    virtual void DrawTaperedCapsule(const Vector3& a, float radiusA, const Vector3& b,
                                    float radiusB, const RALColor& color, bool wrap);
    virtual void DrawCornerBox(const Vector3 corners[8], const RALColor& color, bool wrap);
    virtual void DrawBox(const Vector3& centre, float sizeX, float sizeY, float sizeZ,
                         const RALColor& color, bool wrap);
    virtual void DrawCylinder(const Vector3& a, float radiusA, const Vector3& b, float radiusB,
                              const RALColor& color, bool wrap);
    virtual void DrawCone(const Vector3& apex, const Vector3& centre, const Vector3& axisA,
                          const Vector3& axisB, const RALColor& color, bool wrap);
    virtual void DrawSphere(const Vector3& centre, float radius, const RALColor& color,
                            uint32_t segments, bool wrap);
    // Length multiplies the matrix rows, so a scaled matrix gives longer or shorter axes.
    virtual void DrawAxes(const Matrix44& matrix, float length, bool wrap);
    virtual void DrawAxes(const Vector3& point, float length, bool wrap);
    // Takes a flat list of corners, with no index list, so corners shared by two triangles are
    // repeated.
    virtual void DrawTriangles(const std::vector<Vector3>& points, bool wireframe,
                               const RALColor& color, bool wrap);
    // Draws every queued record, lists 0 to 5 in order, between one Begin and End; nothing
    // at all when every list is empty.
    virtual void Flush(const DebugShapeLists& lists);

    // --- IDebugShapeDrawer: how the queued records draw themselves.
    void Line(const Vector3& start, const Vector3& end, const float* color,
              uint32_t flags) override;
    void SolidBox(const Vector3& centre, const Vector3& edges, const float* color,
                  uint32_t flags) override;
    void BoxOutline(const Vector3& centre, const Vector3& edges, const float* color,
                    uint32_t flags) override;
    void Sphere(const Vector3& centre, float radius, bool wire, const float* color,
                uint32_t segments, uint32_t flags) override;
    // The flagB argument has no effect in this drawer.
    void Cylinder(const Vector3& first, const Vector3& second, float radius, const float* color,
                  uint32_t flagA, uint32_t flagB) override;
    void PointList(const std::vector<Vector3>& points, bool wire, const float* color,
                   uint32_t flags) override;
    void TwoRadiusShape(const Vector3& first, float firstRadius, const Vector3& second,
                        float secondRadius, const float* color, uint32_t flags) override;
    void TwoRadiusShapeAlt(const Vector3& first, float firstRadius, const Vector3& second,
                           float secondRadius, const float* color, uint32_t flags) override;
    // Reads from the world target when there is one and otherwise from the matrix kept here.
    const Matrix44& CurrentWorld() const override;
    void SetWorld(const Matrix44& world) override;

private:
    // Owned; may be null, and then the drawing calls do nothing.
    IRALShapeDraw* m_shapes;
    // Not owned; null selects m_ownWorld. It is set in the constructor and not changed later, so
    // the choice holds for the object's whole life.
    IWorldTransformTarget* m_world;
    // Read and written only while m_world is null; with a target it does not follow the target's
    // matrix.
    Matrix44 m_ownWorld;
};
