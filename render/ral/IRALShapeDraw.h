#pragma once

#include "core/math/Vector3.h"
#include "render/ral/RALTypes.h"

#include <cstdint>

// Debug shapes drawn straight from memory. Every operation ends with a wrap flag: set, it
// calls Begin before drawing and End after. Nothing is drawn while the device is lost.
class IRALShapeDraw {
public:
    virtual ~IRALShapeDraw() = default;
    virtual void DrawLine(const Vector3& a, const Vector3& b, const RALColor& colorA,
                          const RALColor& colorB, bool wrap) = 0;
    // A closed ring of n points (n - 1 segments); nothing for n < 2.
    virtual void DrawRing(const Vector3& centre, const Vector3& u, const Vector3& v,
                          const RALColor& color, bool wrap, uint32_t points) = 0;
    virtual void DrawSector(const Vector3& centre, const Vector3& u, const Vector3& v, float angle,
                            const RALColor& color, bool wrap) = 0;
    virtual void DrawWireCylinder(const Vector3& a, float radiusA, const Vector3& b, float radiusB,
                                  const RALColor& color, bool wrap) = 0;
    virtual void DrawSolidCylinder(const Vector3& a, float radiusA, const Vector3& b, float radiusB,
                                   const RALColor& color, bool wrap) = 0;
    virtual void DrawWireCone(const Vector3& apex, const Vector3& baseCentre, const Vector3& u,
                              const Vector3& v, const RALColor& color, bool wrap) = 0;
    virtual void DrawPlane(const Vector3& centre, const Vector3& normal, float size,
                           const RALColor& color, bool wrap, bool filled) = 0;
    // n lines each way across -h .. h in the plane y = 0; nothing for n < 2.
    virtual void DrawGrid(uint32_t lines, float ignored, float halfExtent, const RALColor& color,
                          bool wrap) = 0;
    virtual void DrawScreenRect(float x, float y, float width, float height, const RALColor& color,
                                bool wrap) = 0;
    virtual void DrawSolidBox(const Vector3& centre, float sizeX, float sizeY, float sizeZ,
                              const RALColor& color, bool wrap) = 0;
    virtual void DrawWireBox(const Vector3 corners[8], const RALColor& color, bool wrap) = 0;
    // Nothing for fewer than 1 segment.
    virtual void DrawSphere(const Vector3& centre, float radius, bool wireframe,
                            const RALColor& color, uint32_t segments, bool wrap) = 0;
    virtual void DrawTriangles(const Vector3* points, uint32_t count, bool wireframe,
                               const RALColor& color, bool wrap) = 0;
    virtual void Begin() = 0;
    virtual void End() = 0;
};

// One line of developer text on screen.
class IRALDevText {
public:
    virtual ~IRALDevText() = default;
    virtual bool Create(const char* faceName, int32_t height, uint32_t width) = 0;
    virtual void Destroy() = 0;
    // Clipped to 400 x 20 pixels from (x, y).
    virtual bool DrawText(const char* text, const RALColor& color, int32_t x, int32_t y) = 0;
    virtual bool IsReady() const = 0;
    virtual bool BeginText() = 0;
    virtual bool EndText() = 0;
    virtual bool OnLostDevice() = 0;
    virtual bool OnResetDevice() = 0;
};
