/*
 * Declares two drawers that sit behind engine interfaces. One takes shapes as positions, radii and
 * colours, and has private helpers that submit coloured vertices by primitive type. The other
 * draws text with a font and a sprite, and counts as ready once it holds both. Both keep raw
 * pointers to graphics objects, so neither can be copied.
 */
#pragma once

#include "render/ral/IRALShapeDraw.h"

#include <cstdint>

class RALDeviceD3D;

namespace amv::gpu {
class Device;
class Font;
class Sprite;
class VertexDeclaration;
} // namespace amv::gpu

class RALShapeDrawD3D : public IRALShapeDraw {
public:
    // Makes its vertex declarations on the device's graphics device; they go with the drawer,
    // since a drawer must not outlive the device that made them.
    explicit RALShapeDrawD3D(RALDeviceD3D* device);
    ~RALShapeDrawD3D() override;
    // A copy would hold the same raw declaration pointers, and both drawers would then give them
    // up on destruction.
    RALShapeDrawD3D(const RALShapeDrawD3D&) = delete;
    RALShapeDrawD3D& operator=(const RALShapeDrawD3D&) = delete;

    void DrawLine(const Vector3& a, const Vector3& b, const RALColor& colorA,
                  const RALColor& colorB, bool wrap) override;
    void DrawRing(const Vector3& centre, const Vector3& u, const Vector3& v, const RALColor& color,
                  bool wrap, uint32_t points) override;
    void DrawSector(const Vector3& centre, const Vector3& u, const Vector3& v, float angle,
                    const RALColor& color, bool wrap) override;
    void DrawWireCylinder(const Vector3& a, float radiusA, const Vector3& b, float radiusB,
                          const RALColor& color, bool wrap) override;
    void DrawSolidCylinder(const Vector3& a, float radiusA, const Vector3& b, float radiusB,
                           const RALColor& color, bool wrap) override;
    void DrawWireCone(const Vector3& apex, const Vector3& baseCentre, const Vector3& u,
                      const Vector3& v, const RALColor& color, bool wrap) override;
    void DrawPlane(const Vector3& centre, const Vector3& normal, float size, const RALColor& color,
                   bool wrap, bool filled) override;
    void DrawGrid(uint32_t lines, float ignored, float halfExtent, const RALColor& color,
                  bool wrap) override;
    void DrawScreenRect(float x, float y, float width, float height, const RALColor& color,
                        bool wrap) override;
    void DrawSolidBox(const Vector3& centre, float sizeX, float sizeY, float sizeZ,
                      const RALColor& color, bool wrap) override;
    // The 8 is not enforced: the parameter is a plain pointer to the compiler, so the caller must
    // really supply eight corners.
    void DrawWireBox(const Vector3 corners[8], const RALColor& color, bool wrap) override;
    void DrawSphere(const Vector3& centre, float radius, bool wireframe, const RALColor& color,
                    uint32_t segments, bool wrap) override;
    void DrawTriangles(const Vector3* points, uint32_t count, bool wireframe, const RALColor& color,
                       bool wrap) override;
    void Begin() override;
    void End() override;

    // Sixteen bytes without padding: position at offset 0, packed colour at 12. A vertex
    // declaration used with it must give the same offsets, so fields can't be reordered or added
    // on their own.
    struct Vertex {
        float x, y, z;
        uint32_t color;
    };

private:
    // The count is in primitives, not vertices: a line list of 12 primitives, such as a box's
    // edges, reads 24 vertices.
    void Draw(uint32_t type, uint32_t primitives, const Vertex* vertices);
    // Indices are 16-bit, so one call can reach at most 65536 vertices.
    void DrawIndexed(uint32_t type, uint32_t vertexCount, uint32_t primitives,
                     const uint16_t* indices, const Vertex* vertices);

    RALDeviceD3D* m_device;
    amv::gpu::VertexDeclaration* m_positionColour = nullptr;
    amv::gpu::VertexDeclaration* m_screenColour = nullptr;
    amv::gpu::VertexDeclaration* m_positionNormalColour = nullptr;
};

class RALDevTextD3D final : public IRALDevText {
public:
    explicit RALDevTextD3D(RALDeviceD3D* device);
    ~RALDevTextD3D() override;
    RALDevTextD3D(const RALDevTextD3D&) = delete;
    RALDevTextD3D& operator=(const RALDevTextD3D&) = delete;

    bool Create(const char* faceName, int32_t height, uint32_t width) override;
    void Destroy() override;
    bool DrawText(const char* text, const RALColor& color, int32_t x, int32_t y) override;
    // Looks at the two pointers only; it doesn't tell whether the device is lost at the moment.
    bool IsReady() const override { return m_font != nullptr && m_sprite != nullptr; }
    bool BeginText() override;
    bool EndText() override;
    bool OnLostDevice() override;
    bool OnResetDevice() override;

    // Adds no reference for the caller, and is null while there is no font.
    amv::gpu::Font* GetFont() const { return m_font; }

private:
    // The graphics device itself, not the RALDeviceD3D that the constructor receives.
    amv::gpu::Device* m_device = nullptr;
    amv::gpu::Font* m_font = nullptr;
    amv::gpu::Sprite* m_sprite = nullptr;
};
