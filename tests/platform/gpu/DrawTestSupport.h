#pragma once

#include "GpuTestDevice.h"

#include "platform/gpu/RefCounted.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Vertex layouts, cameras and a drawing fixture shared by the draw tests.
namespace amv::gpu::test {

// A small linear congruential generator: the draw tests' random scenes, the same on every
// platform.
struct DrawRandom {
    uint32_t seed;
    uint32_t Next() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    }
    float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }
};

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

inline const VertexElement kScreenElements[] = {
    {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::PositionT, 0},
    {0, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    kDeclEnd,
};

// Pre-transformed, coloured, one coordinate set.
struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

inline const VertexElement kTexturedElements[] = {
    {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::PositionT, 0},
    {0, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    {0, 20, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
    kDeclEnd,
};

struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u0, v0;
    float u1, v1;
};

inline const VertexElement kLitElements[] = {
    {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
    {0, 12, DeclType::Float3, DeclMethod::Default, DeclUsage::Normal, 0},
    {0, 24, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    {0, 28, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
    {0, 36, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 1},
    kDeclEnd,
};

// Left-handed perspective: eye looking down +z.
inline Matrix Perspective(float fovY, float aspect, float nearZ, float farZ) {
    Matrix m;
    const float ys = 1.0f / std::tan(fovY * 0.5f);
    m.m[0][0] = ys / aspect;
    m.m[1][1] = ys;
    m.m[2][2] = farZ / (farZ - nearZ);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -nearZ * farZ / (farZ - nearZ);
    m.m[3][3] = 0.0f;
    return m;
}

// Maps x 0..width and y 0..height (y up) onto the frame, and z 0..100 onto depth 0..1.
inline Matrix Orthographic(float width, float height) {
    Matrix m;
    m.m[0][0] = 2.0f / width;
    m.m[1][1] = 2.0f / height;
    m.m[2][2] = 1.0f / 100.0f;
    m.m[3][0] = -1.0f;
    m.m[3][1] = -1.0f;
    return m;
}

// A quad in the plane z from (x0, y0) to (x1, y1), facing -z: set 0 at (0, 0), set 1 running
// over 0..1 (u left to right, v top to bottom).
inline void Quad(float x0, float y0, float x1, float y1, float z, uint32_t colour,
                 LitVertex out[4]) {
    const float xs[4] = {x0, x1, x0, x1};
    const float ys[4] = {y0, y0, y1, y1};
    const float us[4] = {0, 1, 0, 1};
    const float vs[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        out[i] = LitVertex{xs[i], ys[i], z, 0, 0, -1, colour, 0, 0, us[i], vs[i]};
    }
}

// A device with a declaration bound, culling off, cleared to opaque black and in a scene; the
// objects the test makes are released with it.
class DeviceDrawTest : public GpuTest {
protected:
    void Start(uint32_t width, uint32_t height, const VertexElement* elements) {
        ASSERT_NE(MakeDevice(width, height), nullptr);
        VertexDeclaration* declaration = nullptr;
        ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), Result::Ok);
        m_device->SetVertexDeclaration(declaration);
        declaration->Release();
        m_device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
        ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff000000,
                                  1.0f, 0),
                  Result::Ok);
        ASSERT_EQ(m_device->BeginScene(), Result::Ok);
    }
    void TearDown() override {
        for (RefCounted* r : m_owned) {
            r->Release();
        }
        GpuTest::TearDown();
    }
    void Show() {
        ASSERT_EQ(m_device->EndScene(), Result::Ok);
        ASSERT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
    }
    // The presented pixel as A R G B.
    uint32_t Pixel(int x, int y) const {
        const uint8_t* p = m_device->GetPresentedBits() +
                           (static_cast<size_t>(y) * m_device->GetSwapSettings().width + x) * 4;
        return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }

    // A managed A8R8G8B8 texture whose level l is filled by fill(level, x, y) -> A R G B.
    template <typename Fill>
    Texture* MakeTexture(uint32_t width, uint32_t height, uint32_t levels, Fill fill) {
        Texture* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(width, height, levels, 0, Format::A8R8G8B8, Pool::Managed,
                                          &texture),
                  Result::Ok);
        if (texture == nullptr) {
            return nullptr;
        }
        m_owned.push_back(texture);
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
            SurfaceDesc desc;
            texture->GetLevelDesc(level, desc);
            LockedRect locked;
            EXPECT_EQ(texture->LockRect(level, locked, nullptr, 0), Result::Ok);
            for (uint32_t y = 0; y < desc.height; ++y) {
                for (uint32_t x = 0; x < desc.width; ++x) {
                    const uint32_t argb = fill(level, x, y);
                    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4,
                                &argb, 4);
                }
            }
            texture->UnlockRect(level);
        }
        return texture;
    }

    std::vector<RefCounted*> m_owned;
};

} // namespace amv::gpu::test
