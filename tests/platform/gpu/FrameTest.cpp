/*
 * Drives a headless device through clears, presents and draws, then reads back the presented frame
 * or the surfaces' own memory and compares exact values. The tests come in two layers: one fixture
 * reads pixels of the presented frame, and a second one derived from it adds a vertex declaration,
 * a cleared target and an open scene. Drawing goes to the back buffer, so its result can be
 * checked through the frame only after the scene has ended and a present has succeeded. Refused
 * calls are checked beside accepted ones, so the argument limits are pinned down as well as the
 * pixels.
 */
#include "DrawTestSupport.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/VertexDeclaration.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

namespace amv::gpu::test {
namespace {

// Needs a device in m_device before either helper is called. Both read the last presented frame,
// so a draw or clear made after that present does not show in them.
class FrameTest : public GpuTest {
protected:
    // The presented pixel as A R G B.
    uint32_t Pixel(int x, int y) const {
        // Rows are packed with no padding, four bytes a pixel, so with width 64 the pixel (1, 5)
        // starts at byte (5 * 64 + 1) * 4 = 1284. Nothing checks x and y here, so they must lie
        // within the frame.
        const uint8_t* p = m_device->GetPresentedBits() +
                           (static_cast<size_t>(y) * m_device->GetSwapSettings().width + x) * 4;
        // The bytes lie in memory as B, G, R, A, so byte 3 becomes the top of the word.
        return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }

    // Pixels of the presented frame equal to colour inside and outside a rectangle.
    void ExpectOnlyInside(const Rect& rect, uint32_t inside, uint32_t outside) const {
        const SwapSettings& s = m_device->GetSwapSettings();
        // Mismatches are counted and checked once, so a wrong frame gives one failure with a pixel
        // count instead of thousands of messages.
        int wrong = 0;
        for (int y = 0; y < static_cast<int>(s.height); ++y) {
            for (int x = 0; x < static_cast<int>(s.width); ++x) {
                // Right and bottom are exclusive. An empty rectangle therefore contains no pixel,
                // and the whole frame is compared with the outside colour.
                const bool in =
                    x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                wrong += Pixel(x, y) != (in ? inside : outside) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

// Checks raw bytes as well as Pixel, so the byte order of the frame is tested independently of the
// helper.
TEST_F(FrameTest, ClearWithRectanglesAndPresentGiveExactBytes) {
    Device* device = MakeDevice(64, 48);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(
        device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0x00102030, 1.0f, 0),
        Result::Ok);
    // In a 64 x 48 frame the second rectangle is cut to columns 60..63 and rows 40..47.
    const Rect rects[] = {{4, 2, 8, 6}, {60, 40, 80, 60}}; // the second reaches past the edge
    ASSERT_EQ(device->Clear(2, rects, ClearFlag::Target, 0xffa0b0c0, 1.0f, 0), Result::Ok);
    ASSERT_EQ(device->Present(nullptr, nullptr), Result::Ok);
    EXPECT_EQ(device->GetPresentCount(), 1u);

    const std::vector<uint8_t>& frame = device->GetPresentedFrame();
    ASSERT_EQ(frame.size(), 64u * 48u * 4u);
    const uint8_t background[4] = {0x30, 0x20, 0x10, 0xff}; // X8R8G8B8 shows opaque
    const uint8_t box[4] = {0xc0, 0xb0, 0xa0, 0xff};
    EXPECT_EQ(std::memcmp(frame.data(), background, 4), 0);
    // Pixel (4, 2) is the first one inside the first box and (7, 5) the last. Row 6 is already
    // outside because bottom is exclusive.
    EXPECT_EQ(std::memcmp(frame.data() + (2 * 64 + 4) * 4, box, 4), 0);
    EXPECT_EQ(std::memcmp(frame.data() + (5 * 64 + 7) * 4, box, 4), 0);
    EXPECT_EQ(std::memcmp(frame.data() + (6 * 64 + 7) * 4, background, 4), 0);
    // The last pixel of the frame, (63, 47), belongs to the clipped second box, while (59, 40)
    // below is just left of it.
    EXPECT_EQ(std::memcmp(frame.data() + (47 * 64 + 63) * 4, box, 4), 0);
    EXPECT_EQ(Pixel(59, 40), 0xff102030u);

    // A viewport limits the clear.
    const Viewport viewport{10, 10, 4, 4, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(viewport), Result::Ok);
    // No rectangles are given, yet only columns and rows 10..13 may turn black, since the viewport
    // starts at 10 and is 4 wide and high. The checks take both its corners and the neighbours at
    // 14 and 9.
    ASSERT_EQ(device->Clear(0, nullptr, ClearFlag::Target, 0xff000000, 1.0f, 0), Result::Ok);
    ASSERT_EQ(device->Present(nullptr, nullptr), Result::Ok);
    EXPECT_EQ(Pixel(10, 10), 0xff000000u);
    EXPECT_EQ(Pixel(13, 13), 0xff000000u);
    EXPECT_EQ(Pixel(14, 13), 0xff102030u);
    EXPECT_EQ(Pixel(9, 10), 0xff102030u);
}

// A frame-sized swap chain comes from the system without being written, and its pages come in
// on a thread of its own: it must read as zero and take the first clear and present at once,
// and a reset must be able to replace it while its pages are still coming in.
TEST_F(FrameTest, AFrameSizedSwapChainIsZeroAndUsableAtOnce) {
    Device* device = MakeDevice(1024, 768);
    ASSERT_NE(device, nullptr);
    // The first pass tests the chain made by MakeDevice, the second the 800-wide one that the
    // Reset at the end of the first pass put in its place.
    for (const uint32_t width : {1024u, 800u}) {
        SCOPED_TRACE(width);
        // Presents before anything is cleared, so the frame shows what the fresh back buffer
        // holds.
        ASSERT_EQ(device->Present(nullptr, nullptr), Result::Ok);
        const uint8_t* bits = device->GetPresentedBits();
        const size_t size = device->GetPresentedFrameSize();
        ASSERT_EQ(size, size_t{width} * 768 * 4);
        // An untouched back buffer shows black, opaque.
        for (size_t i = 0; i < size; i += 4) {
            // One OR over the three colour bytes is zero exactly when each of them is zero. The
            // loop asserts, so it stops at the first bad pixel and prints its byte offset.
            ASSERT_EQ(bits[i] | bits[i + 1] | bits[i + 2], 0) << i;
            ASSERT_EQ(bits[i + 3], 0xff) << i;
        }
        ASSERT_EQ(
            device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0x00405060, 0.5f, 0),
            Result::Ok);
        ASSERT_EQ(device->Present(nullptr, nullptr), Result::Ok);
        // The first and the last pixel show that the clear and the present reached both ends of
        // the buffer.
        EXPECT_EQ(Pixel(0, 0), 0xff405060u);
        EXPECT_EQ(Pixel(static_cast<int>(width) - 1, 767), 0xff405060u);
        // Follows the present directly, with no wait. In the second pass it replaces the chain by
        // one of the same size.
        ASSERT_EQ(device->Reset(Settings(800, 768)), Result::Ok);
    }
}

TEST_F(FrameTest, PresentCopiesAndStretchesBetweenRectangles) {
    Device* device = MakeDevice(64, 48);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, ClearFlag::Target, 0xff000000, 1.0f, 0), Result::Ok);
    const Rect quarter{0, 0, 32, 24};
    // Gives the back buffer two colours, so that a present of a part can be told from a present of
    // the whole.
    ASSERT_EQ(device->Clear(1, &quarter, ClearFlag::Target, 0xffff0000, 1.0f, 0), Result::Ok);
    ASSERT_EQ(device->Present(nullptr, nullptr), Result::Ok);
    ExpectOnlyInside(quarter, 0xffff0000u, 0xff000000u);

    // The red quarter stretched over the whole frame.
    ASSERT_EQ(device->Present(&quarter, nullptr), Result::Ok);
    // The rectangle is the whole frame, so the outside colour 0 is not compared with anything.
    ExpectOnlyInside(Rect{0, 0, 64, 48}, 0xffff0000u, 0);

    // A 2x2 source block copied 1:1 to the bottom right; the rest of the frame stays.
    ASSERT_EQ(device->Clear(0, nullptr, ClearFlag::Target, 0xff00ff00, 1.0f, 0), Result::Ok);
    const Rect source{0, 0, 2, 2};
    const Rect destination{62, 46, 64, 48};
    ASSERT_EQ(device->Present(&source, &destination), Result::Ok);
    ExpectOnlyInside(destination, 0xff00ff00u, 0xffff0000u);

    // Half the destination off the frame: only the visible half is drawn, from the right source
    // pixels (source column 1 of a two-column source maps to x = 63).
    const Rect stripe{0, 0, 64, 48};
    ASSERT_EQ(device->Clear(1, &stripe, ClearFlag::Target, 0xff0000ff, 1.0f, 0), Result::Ok);
    // Columns 62 and 63 are on the frame, 64 and 65 are beyond its right edge. Column 61 must keep
    // the red of the earlier full present.
    const Rect half{62, 0, 66, 48};
    ASSERT_EQ(device->Present(&source, &half), Result::Ok);
    EXPECT_EQ(Pixel(63, 0), 0xff0000ffu);
    EXPECT_EQ(Pixel(61, 0), 0xffff0000u);

    // One reaches column 65 of 64, one starts at a negative column, and one has no width. A source
    // must lie within the back buffer, unlike a destination, which may hang over the frame edge as
    // above.
    const Rect bad[] = {{0, 0, 65, 48}, {-1, 0, 4, 4}, {5, 5, 5, 9}};
    for (const Rect& rect : bad) {
        EXPECT_EQ(device->Present(&rect, nullptr), Result::InvalidCall);
    }
    const Rect empty{3, 3, 3, 3};
    EXPECT_EQ(device->Present(nullptr, &empty), Result::InvalidCall);
    // A scene must be closed before a present, cannot be opened twice, and cannot be ended when
    // none is open.
    ASSERT_EQ(device->BeginScene(), Result::Ok);
    EXPECT_EQ(device->Present(nullptr, nullptr), Result::InvalidCall);
    EXPECT_EQ(device->BeginScene(), Result::InvalidCall);
    ASSERT_EQ(device->EndScene(), Result::Ok);
    EXPECT_EQ(device->EndScene(), Result::InvalidCall);
}

// Creates its device by hand because MakeDevice gives no way to choose the depth format. The
// results go into the fixture's members, so TearDown still releases them.
TEST_F(FrameTest, ClearRefusesWhatTheTargetsCannotTake) {
    SwapSettings settings = Settings(64, 48);
    settings.autoDepthStencil = true;
    settings.autoDepthStencilFormat = Format::D24X8;
    m_adapter = Adapter::Create();
    ASSERT_EQ(m_adapter->CreateDevice(settings, &m_device), Result::Ok);
    // D24X8 has no stencil bits, so there is nothing for this clear to write.
    EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::Stencil, 0, 1.0f, 0), Result::InvalidCall);
    // A clear must name at least one thing to clear, and the next call shows that an unknown flag
    // bit is refused too.
    EXPECT_EQ(m_device->Clear(0, nullptr, 0, 0, 1.0f, 0), Result::InvalidCall);
    EXPECT_EQ(m_device->Clear(0, nullptr, 0x10, 0, 1.0f, 0), Result::InvalidCall);
    // The same call with 0.5 succeeds below, so the NaN depth alone is what gets this one refused.
    EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::ZBuffer, 0, std::nanf(""), 0),
              Result::InvalidCall);
    EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::ZBuffer, 0, 0.5f, 0), Result::Ok);
    // Passing null takes the depth surface away, after which a depth clear has no target.
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), Result::Ok);
    EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::ZBuffer, 0, 1.0f, 0), Result::InvalidCall);
    // While lost a clear is skipped, not refused.
    m_device->Lose();
    EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, 0xffffffff, 1.0f, 0), Result::Ok);
    Surface* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(&back), Result::Ok);
    // A white clear that had been carried out would have left 0xff in this byte.
    EXPECT_EQ(back->Bits()[0], 0);
    // GetBackBuffer handed out a reference, which the test has to give back.
    back->Release();
}

TEST_F(FrameTest, DepthAndStencilClearsWriteTheStoredWords) {
    Device* device = MakeDevice(8, 4); // D24S8: depth in the top 24 bits, stencil in the low 8
    ASSERT_NE(device, nullptr);
    Surface* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), Result::Ok);
    // Steps by the surface's pitch, which need not equal width times 4. It reads the stored word
    // directly, so no present is needed.
    auto word = [&](int x, int y) {
        uint32_t value = 0;
        std::memcpy(&value, depth->Bits() + y * depth->GetPitch() + x * 4, 4);
        return value;
    };
    // Depth 0.5 * 0xffffff = 8388607.5 is stored rounded up as 0x800000. The stencil value 0x15a
    // does not fit in eight bits and keeps its low byte 0x5a, which makes the word 0x8000005a.
    ASSERT_EQ(device->Clear(0, nullptr, ClearFlag::ZBuffer | ClearFlag::Stencil, 0, 0.5f, 0x15a),
              Result::Ok);
    EXPECT_EQ(word(0, 0), 0x8000005au);
    EXPECT_EQ(word(7, 3), 0x8000005au);
    // Depth alone keeps the stencil; stencil alone keeps the depth.
    const Rect corner{0, 0, 2, 2};
    // Only the 2 x 2 corner gets depth 1.0, stored as 0xffffff. Its stencil stays 0x5a, and (2,
    // 1), the first pixel to its right, keeps the old word.
    ASSERT_EQ(device->Clear(1, &corner, ClearFlag::ZBuffer, 0, 1.0f, 0), Result::Ok);
    EXPECT_EQ(word(1, 1), 0xffffff5au);
    EXPECT_EQ(word(2, 1), 0x8000005au);
    // The depth argument is 1.0 again but is not flagged; the depth bits stay and the low byte
    // becomes 7.
    ASSERT_EQ(device->Clear(1, &corner, ClearFlag::Stencil, 0, 1.0f, 7), Result::Ok);
    EXPECT_EQ(word(0, 0), 0xffffff07u);
    depth->Release();

    Surface* d16 = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 4, Format::D16, &d16), Result::Ok);
    ASSERT_EQ(device->SetDepthStencilSurface(d16), Result::Ok);
    // In 16 bits, 0.5 * 65535 = 32767.5 is stored as 0x8000. The word checked is the last pixel,
    // (7, 3), at two bytes a pixel.
    ASSERT_EQ(device->Clear(0, nullptr, ClearFlag::ZBuffer, 0, 0.5f, 0), Result::Ok);
    uint16_t value = 0;
    std::memcpy(&value, d16->Bits() + 3 * d16->GetPitch() + 7 * 2, 2);
    EXPECT_EQ(value, 0x8000);
    d16->Release();
}

// The surfaces match the device's 64 x 48 size, so size cannot be the cause of a refusal.
TEST_F(FrameTest, TargetsMustBeOfTheirKind) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    Surface* depth = nullptr;
    Surface* plain = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 48, Format::D16, &depth), Result::Ok);
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(64, 48, Format::A8R8G8B8, Pool::SystemMem, &plain),
        Result::Ok);
    EXPECT_EQ(device->SetRenderTarget(0, depth), Result::InvalidCall);
    EXPECT_EQ(device->SetRenderTarget(0, plain), Result::InvalidCall);
    // Index 1 is refused even with null, and target 0 cannot be unset, whereas a null depth
    // surface is allowed.
    EXPECT_EQ(device->SetRenderTarget(1, nullptr), Result::InvalidCall);
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), Result::InvalidCall);
    EXPECT_EQ(device->SetDepthStencilSurface(plain), Result::InvalidCall);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), Result::Ok);
    Surface* current = nullptr;
    // Getting the surface adds a reference of its own, so current is released separately from
    // depth although both point to the same object.
    ASSERT_EQ(device->GetDepthStencilSurface(&current), Result::Ok);
    EXPECT_EQ(current, depth);
    current->Release();
    // One column wider than the 64-wide target. The other viewport fits but has a depth range that
    // runs backwards, from 0.5 down to 0.25.
    const Viewport tooWide{0, 0, 65, 48, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(tooWide), Result::InvalidCall);
    const Viewport badDepth{0, 0, 8, 8, 0.5f, 0.25f};
    EXPECT_EQ(device->SetViewport(badDepth), Result::InvalidCall);
    depth->Release();
    plain->Release();
}

// Returns a path beside the running program, whatever the working directory is; name is appended
// as it stands.
std::string BuildFolderPath(const char* name) {
    char self[4096] = {};
    // The link at /proc/self/exe is specific to Linux. readlink writes no terminating zero, so the
    // string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, static_cast<size_t>(length)) : "./x";
    folder.erase(folder.rfind('/') + 1);
    return folder + name;
}

// Each test starts inside an open scene, on an opaque black target with depth 1.0 and the screen
// vertex declaration set. It has to call Show, or end the scene and present itself, before it
// looks at pixels.
class DrawTest : public FrameTest {
protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body but still run TearDown,
        // which is why TearDown tests the declaration for null.
        ASSERT_NE(MakeDevice(64, 48), nullptr);
        ASSERT_EQ(m_device->CreateVertexDeclaration(kScreenElements, &m_declaration), Result::Ok);
        ASSERT_EQ(m_device->SetVertexDeclaration(m_declaration), Result::Ok);
        ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff000000,
                                  1.0f, 0),
                  Result::Ok);
        ASSERT_EQ(m_device->BeginScene(), Result::Ok);
    }
    void TearDown() override {
        if (m_declaration != nullptr) {
            m_declaration->Release();
        }
        // The base class releases the device, so the declaration made from that device is released
        // before it.
        GpuTest::TearDown();
    }

    // A present is refused inside a scene, so the scene is ended first. It is not opened again, so
    // draws after this call are refused.
    void Show() {
        ASSERT_EQ(m_device->EndScene(), Result::Ok);
        ASSERT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
    }

    VertexDeclaration* m_declaration = nullptr;
};

// Two triangles of a quad from (0, 0) to (16, 16), in strip order.
const ScreenVertex kQuad[4] = {
    {0.0f, 0.0f, 0.5f, 1.0f, 0xffffffff},
    {16.0f, 0.0f, 0.5f, 1.0f, 0xffffffff},
    {0.0f, 16.0f, 0.5f, 1.0f, 0xffffffff},
    {16.0f, 16.0f, 0.5f, 1.0f, 0xffffffff},
};

TEST_F(DrawTest, PretransformedQuadFillsExactlySixteenBySixteen) {
    // With culling off, the winding of the triangles cannot decide whether they appear.
    m_device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
    ASSERT_EQ(
        m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, kQuad, sizeof(ScreenVertex)),
        Result::Ok);
    Show();
    // The quad's edges lie at 16.0, yet column 16 and row 16 must stay black: a pixel on the right
    // or bottom edge is not covered.
    ExpectOnlyInside(Rect{0, 0, 16, 16}, 0xffffffffu, 0xff000000u);
    // The frame a test drew, to be looked at: beside the test program in the build folder.
    const std::string path = BuildFolderPath("gpu_quad_frame.png");
    EXPECT_TRUE(m_device->SavePresentedFrame(path.c_str()));
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // A PNG file starts with an eight-byte signature whose second to fourth bytes are the letters
    // PNG.
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
    std::fclose(file);
    EXPECT_EQ(signature[1], 'P');
    EXPECT_EQ(signature[2], 'N');
    EXPECT_EQ(signature[3], 'G');
}

TEST_F(DrawTest, IndexedDrawsFromBuffersAndAdditiveEdgesCoverOnce) {
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof kQuad, 0, Pool::Managed, &vertices), Result::Ok);
    // Twelve bytes hold six 16-bit indices, which make two triangles.
    ASSERT_EQ(m_device->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &indices),
              Result::Ok);
    void* bits = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &bits, 0), Result::Ok);
    std::memcpy(bits, kQuad, sizeof kQuad);
    vertices->Unlock();
    // The two triangles share the edge between vertices 1 and 2, the diagonal of the quad.
    const uint16_t list[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(indices->Lock(0, 0, &bits, 0), Result::Ok);
    std::memcpy(bits, list, sizeof list);
    indices->Unlock();
    ASSERT_EQ(m_device->SetStreamSource(0, vertices, 0, sizeof(ScreenVertex)), Result::Ok);
    ASSERT_EQ(m_device->SetIndices(indices), Result::Ok);
    // Half-bright grey added twice would show where the shared edge is drawn twice.
    m_device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    // One and One add the source to the target unscaled. A pixel covered once gives 0x40 on black,
    // and one covered twice would give 0x80.
    m_device->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(BlendFactor::One));
    m_device->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(BlendFactor::One));
    ScreenVertex grey[4];
    std::memcpy(grey, kQuad, sizeof grey);
    for (ScreenVertex& v : grey) {
        v.colour = 0xff404040;
    }
    // Rewrites the buffer while it is bound as stream 0. The draw must use these grey vertices;
    // the white ones copied first would come out as 0xffffffff.
    ASSERT_EQ(vertices->Lock(0, 0, &bits, 0), Result::Ok);
    std::memcpy(bits, grey, sizeof grey);
    vertices->Unlock();
    ASSERT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2),
              Result::Ok);
    Show();
    ExpectOnlyInside(Rect{0, 0, 16, 16}, 0xff404040u, 0xff000000u);
    vertices->Release();
    indices->Release();
}

// Uses untransformed positions, so the result depends on the matrices and on the mapping to the
// viewport.
TEST_F(DrawTest, TransformedVerticesGoThroughWorldViewProjection) {
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    // The colour follows three floats, hence offset 12 and a stride of 16 bytes.
    const VertexElement elements[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        {0, 12, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
        kDeclEnd,
    };
    VertexDeclaration* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), Result::Ok);
    m_device->SetVertexDeclaration(declaration);
    // The test drops its reference before drawing, so the draw relies on the device keeping the
    // declaration alive.
    declaration->Release();
    // The world moves a unit square to the middle; an orthographic projection maps 64 x 48
    // units onto the frame with y up.
    Matrix world;
    // Scales by 8, then moves by (32, 16), with the translation in the last row as for row
    // vectors. The corner (1, 1) lands at (40, 24).
    world.m[0][0] = 8.0f;
    world.m[1][1] = 8.0f;
    world.m[3][0] = 32.0f;
    world.m[3][1] = 16.0f;
    Matrix projection;
    // Maps x from 0..64 and y from 0..48 to -1..1. For the corner (40, 24) this gives x = 40 / 32
    // - 1 = 0.25, which is frame column 40, and y = 0, which is row 24.
    projection.m[0][0] = 2.0f / 64.0f;
    projection.m[1][1] = 2.0f / 48.0f;
    projection.m[3][0] = -1.0f;
    projection.m[3][1] = -1.0f;
    m_device->SetTransform(TransformState::World, world);
    m_device->SetTransform(TransformState::Projection, projection);
    m_device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
    // The vertices carry no normal, and with lighting off their own colour is what gets drawn.
    m_device->SetRenderState(RenderState::Lighting, 0);
    const Vertex square[4] = {
        {0.0f, 0.0f, 0.5f, 0xff00ff00},
        {1.0f, 0.0f, 0.5f, 0xff00ff00},
        {0.0f, 1.0f, 0.5f, 0xff00ff00},
        {1.0f, 1.0f, 0.5f, 0xff00ff00},
    };
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, square, sizeof(Vertex)),
              Result::Ok);
    Show();
    // Units 16..24 of height 48 with y up are rows 24..32 counted from the top.
    ExpectOnlyInside(Rect{32, 24, 40, 32}, 0xff00ff00u, 0xff000000u);
}

// A whole clear fills only what was written since the last whole clear to the same value:
// draws far apart (more than the rectangles kept), part clears, a new value and the
// processor's writes through a lock must all be cleared again.
TEST_F(DrawTest, WholeClearsAfterDrawsPartClearsAndLocksLeaveOnlyTheClearedValue) {
    m_device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
    Surface* depth = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), Result::Ok);
    // Shows the frame and checks every colour pixel and every depth word against one value. It
    // expects an open scene and leaves one open, so that the steps can be chained.
    const auto expectCleared = [&](uint32_t colour, uint32_t depthWord, const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(m_device->EndScene(), Result::Ok);
        ASSERT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
        ASSERT_EQ(m_device->BeginScene(), Result::Ok);
        // The empty rectangle makes the whole frame count as outside, so each pixel must equal
        // colour.
        ExpectOnlyInside(Rect{}, 0, colour);
        int wrong = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                uint32_t word = 0;
                std::memcpy(&word, depth->Bits() + y * depth->GetPitch() + x * 4, 4);
                wrong += word != depthWord ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    };
    const uint32_t flags = ClearFlag::Target | ClearFlag::ZBuffer | ClearFlag::Stencil;
    // Spreads twelve 5 x 5 quads over the target. Quad 3, for example, starts at x = 69 % 56 = 13
    // and y = 51 % 40 = 11. The remainders keep each quad within 64 x 48, and depth 0.25 is nearer
    // than both cleared depths used here.
    const auto drawSpread = [&]() {
        for (int i = 0; i < 12; ++i) {
            const float x = static_cast<float>((i * 23) % 56);
            const float y = static_cast<float>((i * 17) % 40);
            const ScreenVertex quad[4] = {{x, y, 0.25f, 1.0f, 0xff80ff40},
                                          {x + 5.0f, y, 0.25f, 1.0f, 0xff80ff40},
                                          {x, y + 5.0f, 0.25f, 1.0f, 0xff80ff40},
                                          {x + 5.0f, y + 5.0f, 0.25f, 1.0f, 0xff80ff40}};
            ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad,
                                                sizeof(ScreenVertex)),
                      Result::Ok);
        }
    };
    ASSERT_EQ(m_device->Clear(0, nullptr, flags, 0xff000000, 1.0f, 3), Result::Ok);
    drawSpread();
    const Rect corner{50, 30, 64, 48};
    // Writes other colour, depth and stencil values into one corner, so the next whole clear has
    // to undo a part clear as well as the draws, although its own values equal those of the first
    // clear.
    ASSERT_EQ(m_device->Clear(1, &corner, flags, 0xff0000ff, 0.5f, 9), Result::Ok);
    ASSERT_EQ(m_device->Clear(0, nullptr, flags, 0xff000000, 1.0f, 3), Result::Ok);
    // Depth 1.0 and stencil 3 are stored together as 0xffffff03.
    expectCleared(0xff000000, 0xffffff03, "draws and a part clear");
    ASSERT_EQ(m_device->Clear(0, nullptr, flags, 0xff000000, 1.0f, 3), Result::Ok);
    expectCleared(0xff000000, 0xffffff03, "nothing written");
    drawSpread();
    // Here pixels that no draw touched must change too, since they still hold the previous clear
    // value. Depth 0.5 with stencil 5 gives 0x80000005.
    ASSERT_EQ(m_device->Clear(0, nullptr, flags, 0xffff0000, 0.5f, 5), Result::Ok);
    expectCleared(0xffff0000, 0x80000005, "another value");
    // Draws that keep no depth leave it as cleared; one that writes only the stencil, with
    // the depth test off, still leaves the surface to clear again.
    m_device->SetRenderState(RenderState::ZWriteEnable, 0);
    drawSpread();
    m_device->SetRenderState(RenderState::ZWriteEnable, 1);
    m_device->SetRenderState(RenderState::ZEnable, ZBufferType::False);
    m_device->SetRenderState(RenderState::StencilEnable, 1);
    // Raises the stencil where a quad is drawn, so a word 0x80000005 becomes 0x80000006 while its
    // depth stays. The next clear repeats the last values and must still bring those words back to
    // 5.
    m_device->SetRenderState(RenderState::StencilPass, static_cast<uint32_t>(StencilOp::Incr));
    drawSpread();
    ASSERT_EQ(m_device->Clear(0, nullptr, flags, 0xffff0000, 0.5f, 5), Result::Ok);
    expectCleared(0xffff0000, 0x80000005, "stencil only");
    // Puts the stencil and depth states back for the steps that follow.
    m_device->SetRenderState(RenderState::StencilEnable, 0);
    m_device->SetRenderState(RenderState::ZEnable, ZBufferType::True);

    Surface* target = nullptr;
    // A separate target is used because the next step writes to its memory through a lock.
    ASSERT_EQ(m_device->CreateRenderTarget(64, 48, Format::X8R8G8B8, true, &target), Result::Ok);
    ASSERT_EQ(m_device->SetRenderTarget(0, target), Result::Ok);
    ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, 0xff102030, 1.0f, 0), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(target->Lock(locked, nullptr, 0), Result::Ok);
    // Sixteen bytes are the first four pixels of row 5, written by the processor without any draw.
    std::memset(static_cast<uint8_t*>(locked.bits) + 5 * locked.pitch, 0x77, 16);
    ASSERT_EQ(target->Unlock(), Result::Ok);
    // Repeats the clear made before the lock, so only the lock tells that the surface no longer
    // holds this value.
    ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, 0xff102030, 1.0f, 0), Result::Ok);
    uint32_t pixel = 0;
    // Reads pixel (1, 5), one of the four overwritten. The top byte is masked off because X8R8G8B8
    // gives it no meaning.
    std::memcpy(&pixel, target->Bits() + 5 * target->GetPitch() + 4, 4);
    EXPECT_EQ(pixel & 0xffffffu, 0x102030u);
    target->Release();
    depth->Release();
}

TEST_F(DrawTest, BadDrawsAreRefusedOrSkippedWithoutTouchingMemory) {
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof kQuad, 0, Pool::Managed, &vertices), Result::Ok);
    ASSERT_EQ(m_device->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &indices),
              Result::Ok);
    void* bits = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &bits, 0), Result::Ok);
    std::memcpy(bits, kQuad, sizeof kQuad);
    vertices->Unlock();
    const uint16_t list[6] = {0, 1, 2, 2, 1, 4}; // 4 is past the four vertices
    ASSERT_EQ(indices->Lock(0, 0, &bits, 0), Result::Ok);
    std::memcpy(bits, list, sizeof list);
    indices->Unlock();
    ASSERT_EQ(m_device->SetStreamSource(0, vertices, 0, sizeof(ScreenVertex)), Result::Ok);
    ASSERT_EQ(m_device->SetIndices(indices), Result::Ok);

    // The second triangle uses index 4, while the buffer holds vertices 0..3. The calls below that
    // draw one triangle from this list use only 0, 1 and 2, so their refusals have other causes.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2),
              Result::InvalidCall);
    // Starting at index 4, a triangle needs indices 4..6, but the buffer ends at 5.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 4, 1),
              Result::InvalidCall); // indices past the buffer
    EXPECT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 1, 0, 4, 0, 1),
              Result::InvalidCall); // base vertex pushes the last vertex past the buffer
    // With base -1 the index 0 would mean a vertex before the start of the buffer.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, -1, 0, 4, 0, 1),
              Result::InvalidCall);
    // Vertices 2..4 are needed and only 0..3 exist. The strip of three triangles on the next line
    // needs five vertices.
    EXPECT_EQ(m_device->DrawPrimitive(PrimitiveType::TriangleList, 2, 1), Result::InvalidCall);
    EXPECT_EQ(m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 3), Result::InvalidCall);
    EXPECT_EQ(m_device->DrawPrimitive(static_cast<PrimitiveType>(7), 0, 1), Result::InvalidCall);
    EXPECT_EQ(m_device->DrawPrimitive(static_cast<PrimitiveType>(0), 0, 1), Result::InvalidCall);
    EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, kQuad, 8),
              Result::InvalidCall); // the stride is shorter than the declaration
    // Both the indices and the vertices come from user memory here, and index 4 still lies outside
    // the four vertices stated.
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, list,
                                               Format::Index16, kQuad, sizeof(ScreenVertex)),
              Result::InvalidCall);
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 1, list,
                                               static_cast<Format>(102), kQuad,
                                               sizeof(ScreenVertex)),
              Result::InvalidCall);

    // NaN positions and degenerate triangles are skipped by the rasteriser: nothing is drawn.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first triangle has a NaN corner. The second has its corners on one diagonal line, so its
    // area is zero.
    const ScreenVertex odd[6] = {
        {nan, 0.0f, 0.5f, 1.0f, 0xffffffff},   {16.0f, 0.0f, 0.5f, 1.0f, 0xffffffff},
        {0.0f, 16.0f, 0.5f, 1.0f, 0xffffffff}, {4.0f, 4.0f, 0.5f, 1.0f, 0xffffffff},
        {8.0f, 8.0f, 0.5f, 1.0f, 0xffffffff},  {12.0f, 12.0f, 0.5f, 1.0f, 0xffffffff},
    };
    m_device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
    // The call itself succeeds: such triangles are dropped while drawing, not treated as bad
    // arguments.
    EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, odd, sizeof(ScreenVertex)),
              Result::Ok);
    // User-memory draws leave stream 0 unbound, so a buffer draw now has no source.
    EXPECT_EQ(m_device->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::InvalidCall);
    Show();
    ExpectOnlyInside(Rect{0, 0, 0, 0}, 0, 0xff000000u);

    // Draws outside a scene and without a declaration are refused.
    EXPECT_EQ(
        m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, kQuad, sizeof(ScreenVertex)),
        Result::InvalidCall);
    vertices->Release();
    indices->Release();
}

TEST_F(DrawTest, PrimitiveTypesReadTheirDocumentedVertexCounts) {
    struct Case {
        PrimitiveType type;
        uint32_t primitives;
        uint32_t vertices;
    };
    // For n primitives the lists need n, 2n or 3n vertices, the line strip n + 1, and the triangle
    // strip and fan n + 2. Three fan triangles therefore take 5.
    const Case cases[] = {
        {PrimitiveType::PointList, 3, 3},     {PrimitiveType::LineList, 2, 4},
        {PrimitiveType::LineStrip, 2, 3},     {PrimitiveType::TriangleList, 2, 6},
        {PrimitiveType::TriangleStrip, 2, 4}, {PrimitiveType::TriangleFan, 3, 5},
    };
    ScreenVertex points[6];
    for (int i = 0; i < 6; ++i) {
        // The points stand at x = 1, 5, 9 and so on, all in row 5. Triangles made from them have
        // no area, so the pixels lit come from the points and lines.
        points[i] = ScreenVertex{static_cast<float>(4 * i + 1), 5.0f, 0.5f, 1.0f, 0xffffffff};
    }
    for (const Case& c : cases) {
        VertexBuffer* buffer = nullptr;
        // Holds exactly the vertices the case needs, which turns one vertex more into an overrun.
        ASSERT_EQ(m_device->CreateVertexBuffer(c.vertices * sizeof(ScreenVertex), 0, Pool::Managed,
                                               &buffer),
                  Result::Ok);
        void* bits = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &bits, 0), Result::Ok);
        std::memcpy(bits, points, c.vertices * sizeof(ScreenVertex));
        buffer->Unlock();
        m_device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
        const uint32_t type = static_cast<uint32_t>(c.type);
        EXPECT_EQ(m_device->DrawPrimitive(c.type, 0, c.primitives), Result::Ok) << type;
        // One primitive more would read past the buffer.
        EXPECT_EQ(m_device->DrawPrimitive(c.type, 0, c.primitives + 1), Result::InvalidCall)
            << type;
        // Starting at vertex 1 shifts the same count one vertex past the end.
        EXPECT_EQ(m_device->DrawPrimitive(c.type, 1, c.primitives), Result::InvalidCall) << type;
        buffer->Release();
    }
    // The array has six points, so the count must be refused before any vertex is read.
    EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::PointList, kMaxPrimitivesPerDraw + 1, points,
                                        sizeof(ScreenVertex)),
              Result::InvalidCall);
    // Points and lines were drawn: the first point's pixel is lit.
    Show();
    EXPECT_EQ(Pixel(1, 5), 0xffffffffu);
}

TEST_F(DrawTest, CallLogRecordsTheCallsInOrder) {
    // Logging starts after SetUp has made its calls, so the first line recorded is the render
    // state set next.
    m_device->GetCallLog().Enable(true);
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, kQuad, sizeof(ScreenVertex));
    m_device->EndScene();
    m_device->Present(nullptr, nullptr);
    const std::vector<std::string>& lines = m_device->GetCallLog().GetLines();
    // Stops the test here if lines are missing, because the checks below index 0..4 directly.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "SetRenderState(27, 0x1)");
    // The numbers are the primitive type, the primitive count and the stride of 20 bytes: four
    // floats and a colour.
    EXPECT_EQ(lines[1], "DrawPrimitiveUP(5, 2, 20)");
    // The test made no such call. Drawing from user memory unbinds stream 0, and the log shows
    // that as a line of its own.
    EXPECT_EQ(lines[2], "SetStreamSource(0, 0, 0)");
    EXPECT_EQ(lines[3], "EndScene()");
    EXPECT_EQ(lines[4], "Present()");
    EXPECT_EQ(m_device->GetCallLog().Count("Draw"), 1u);
}

} // namespace
} // namespace amv::gpu::test
