/*
 * Describes debug shapes as plain records and defines the drawer interface that turns them into
 * output. A caller fills a record and passes its address to DrawDebugRecord, where the record's
 * type picks the overload and the overload talks to the drawer it is given. The null drawer
 * accepts the same calls, so code that draws needs no test for a connected render system. Colours
 * travel as pointers to the four floats a record holds, white by default.
 */
#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"

#include <cstdint>
#include <vector>

// The render system's debug drawer and world transform, as the debug shape records use them.
// The render system implements it.
class IDebugShapeDrawer {
public:
    // Virtual so that a drawer deleted through this interface runs its own destructor.
    virtual ~IDebugShapeDrawer() = default;

    virtual void Line(const Vector3& start, const Vector3& end, const float* color,
                      uint32_t flags) = 0;
    virtual void SolidBox(const Vector3& centre, const Vector3& edges, const float* color,
                          uint32_t flags) = 0;
    virtual void BoxOutline(const Vector3& centre, const Vector3& edges, const float* color,
                            uint32_t flags) = 0;
    virtual void Sphere(const Vector3& centre, float radius, bool wire, const float* color,
                        uint32_t segments, uint32_t flags) = 0;
    virtual void Cylinder(const Vector3& first, const Vector3& second, float radius,
                          const float* color, uint32_t flagA, uint32_t flagB) = 0;
    virtual void PointList(const std::vector<Vector3>& points, bool wire, const float* color,
                           uint32_t flags) = 0;
    virtual void TwoRadiusShape(const Vector3& first, float firstRadius, const Vector3& second,
                                float secondRadius, const float* color, uint32_t flags) = 0;
    virtual void TwoRadiusShapeAlt(const Vector3& first, float firstRadius, const Vector3& second,
                                   float secondRadius, const float* color, uint32_t flags) = 0;
    // Returns a reference, so code that changes the world and means to put it back should copy the
    // matrix first: the reference may show the new value once SetWorld has run.
    virtual const Matrix44& CurrentWorld() const = 0;
    virtual void SetWorld(const Matrix44& world) = 0;
};

// Stands in until the render system's drawer is connected: draws nothing.
class NullDebugShapeDrawer final : public IDebugShapeDrawer {
public:
    void Line(const Vector3&, const Vector3&, const float*, uint32_t) override {}
    void SolidBox(const Vector3&, const Vector3&, const float*, uint32_t) override {}
    void BoxOutline(const Vector3&, const Vector3&, const float*, uint32_t) override {}
    void Sphere(const Vector3&, float, bool, const float*, uint32_t, uint32_t) override {}
    void Cylinder(const Vector3&, const Vector3&, float, const float*, uint32_t,
                  uint32_t) override {}
    void PointList(const std::vector<Vector3>&, bool, const float*, uint32_t) override {}
    void TwoRadiusShape(const Vector3&, float, const Vector3&, float, const float*,
                        uint32_t) override {}
    void TwoRadiusShapeAlt(const Vector3&, float, const Vector3&, float, const float*,
                           uint32_t) override {}
    // Stays identity whatever SetWorld was given, so code that saves and restores the world still
    // gets a valid matrix.
    const Matrix44& CurrentWorld() const override { return Matrix44::Identity(); }
    void SetWorld(const Matrix44&) override {}
};

struct DebugLineRecord {
    Vector3 start;
    Vector3 vector;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// Holds both directions of the box's placement. Nothing here derives one matrix from the other, so
// whoever changes transform must update inverse too.
struct DebugBoxRecord {
    Matrix44 transform;
    Matrix44 inverse;
    Vector3 halfExtents;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool outline = false;
};

struct DebugSphereRecord {
    Vector3 position;
    float radius = 0.0f;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool wire = false;

    const Vector3& GetPosition() const { return position; }
};

// Holds its own points, so copying the record copies the whole list.
struct DebugPointListRecord {
    std::vector<Vector3> points;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool wire = false;
};

struct DebugCylinderRecord {
    Vector3 first;
    Vector3 second;
    float radius = 0.0f;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// Each radius belongs to the point declared just before it, and the drawer's two-radius calls take
// the values in this same order.
struct DebugTwoRadiusRecord {
    Vector3 first;
    float firstRadius = 0.0f;
    Vector3 second;
    float secondRadius = 0.0f;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool style = false; // chooses the drawer's second two-radius shape
};

// Each hands one record to the drawer; a missing record draws nothing.
void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugLineRecord* record);
// The overloads differ by record type alone, so a bare nullptr is ambiguous and does not compile;
// a missing record has to be passed as a typed null pointer.
void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugBoxRecord* record);
void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugSphereRecord* record);
void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugPointListRecord* record);
void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugCylinderRecord* record);
void DrawDebugRecord(IDebugShapeDrawer& drawer, const DebugTwoRadiusRecord* record);
