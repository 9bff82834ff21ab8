/*
 * Checks the Direct3D shape drawing by what reaches the device: shapes go through the shape drawer
 * to a test device, and the logged draw calls are compared as text. Reading the log empties it, so
 * an expectation covers the shapes drawn since the one before. Lines are also recorded on their
 * way to the base class, which lets the grid be checked by its end points. The other tests cover
 * refused counts, the wireframe state, a lost device and the life cycle of developer text.
 */
#include "../ral/RalDeviceSupport.h"

#include "render/ral/d3d/RALShapeDrawD3D.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Keeps the end points of every line it is asked for.
class LineRecorder final : public RALShapeDrawD3D {
public:
    using RALShapeDrawD3D::RALShapeDrawD3D;
    void DrawLine(const Vector3& a, const Vector3& b, const RALColor& colorA,
                  const RALColor& colorB, bool wrap) override {
        // Recorded before the call is passed on, so a line counts here even if the base class
        // draws nothing for it.
        lines.emplace_back(a, b);
        RALShapeDrawD3D::DrawLine(a, b, colorA, colorB, wrap);
    }
    std::vector<std::pair<Vector3, Vector3>> lines;
};

class ShapeDrawTest : public RalDeviceTest {
protected:
    void SetUp() override {
        RalDeviceTest::SetUp();
        ASSERT_EQ(Open(), RALStatus::Ok);
        // The recorder gets a raw device pointer, so TearDown destroys it before the base fixture
        // cleans up. If Open fails, the assertion leaves SetUp early, m_shapes stays null and
        // GoogleTest skips the test body.
        m_shapes = std::make_unique<LineRecorder>(m_device.get());
        Log().Enable(true);
        TakeLog();
    }
    void TearDown() override {
        m_shapes.reset();
        RalDeviceTest::TearDown();
    }
    // The draw calls of the log.
    std::vector<std::string> Draws() {
        std::vector<std::string> draws;
        for (const std::string& line : TakeLog()) {
            // rfind with start 0 looks at position 0 alone, so this is a prefix test;
            // DrawPrimitiveUP and DrawIndexedPrimitiveUP both pass.
            if (line.rfind("Draw", 0) == 0) {
                draws.push_back(line);
            }
        }
        return draws;
    }

    std::unique_ptr<LineRecorder> m_shapes;
    const RALColor m_red{1.0f, 0.0f, 0.0f, 1.0f};
};

TEST_F(ShapeDrawTest, PrimitiveCountsOfTheShapes) {
    m_shapes->DrawRing(Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), m_red, false, 2);
    // The logged numbers are the Direct3D primitive type, the primitive count and the vertex
    // stride: 3 is a line strip, and 2 ring points span one line.
    EXPECT_THAT(Draws(), ElementsAre("DrawPrimitiveUP(3, 1, 16)"));
    m_shapes->DrawSphere(Vector3(0, 1, 0), 2.0f, false, m_red, 8, false);
    const std::vector<std::string> sphere = Draws();
    ASSERT_EQ(sphere.size(), 1u);
    // Eight steps give a 9 x 9 grid of 81 vertices. One strip over 8 bands of 2 x 9 indices has
    // 144 indices, and a strip draws two triangles fewer than that: 142.
    EXPECT_THAT(sphere[0], StartsWith("DrawIndexedPrimitiveUP(5, 0, 81, 142"));
    const Vector3 seven[7] = {};
    // 7 / 3 leaves two whole triangles; the seventh point is dropped.
    m_shapes->DrawTriangles(seven, 7, false, m_red, false);
    EXPECT_THAT(Draws(), ElementsAre("DrawPrimitiveUP(4, 2, 16)"));
    m_shapes->DrawSolidBox(Vector3(), 1, 2, 3, m_red, false);
    m_shapes->DrawSector(Vector3(), Vector3(1, 0, 0), Vector3(0, 0, 1), 1.0f, m_red, false);
    m_shapes->DrawSolidCylinder(Vector3(), 1, Vector3(0, 0, 2), 0.5f, m_red, false);
    m_shapes->DrawScreenRect(1, 2, 3, 4, m_red, false);
    EXPECT_THAT(Draws(), ElementsAre("DrawPrimitiveUP(5, 22, 16)", "DrawPrimitiveUP(6, 31, 16)",
                                     "DrawPrimitiveUP(4, 18, 16)", "DrawPrimitiveUP(5, 2, 20)"));
    m_shapes->DrawWireCylinder(Vector3(), 1, Vector3(0, 3, 0), 1, m_red, false);
    EXPECT_THAT(Draws(), ElementsAre("DrawPrimitiveUP(3, 14, 16)", "DrawPrimitiveUP(3, 14, 16)",
                                     "DrawPrimitiveUP(2, 15, 16)"));
    m_shapes->DrawPlane(Vector3(), Vector3(0, 0, -1), 2.0f, m_red, false, false);
    EXPECT_THAT(Draws(), ElementsAre("DrawPrimitiveUP(3, 4, 16)", "DrawPrimitiveUP(3, 1, 16)"));
}

TEST_F(ShapeDrawTest, DegenerateCountsDrawNothing) {
    m_shapes->DrawRing(Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), m_red, true, 1);
    m_shapes->DrawRing(Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), m_red, true, 0);
    m_shapes->DrawGrid(1, 0, 5.0f, m_red, true);
    m_shapes->DrawSphere(Vector3(), 1.0f, true, m_red, 0, true);
    // By the (n + 1) x (n + 1) count seen for 8 steps, 300 steps would need 90601 vertices, beyond
    // the 65536 a 16-bit index can reach.
    m_shapes->DrawSphere(Vector3(), 1.0f, true, m_red, 300, true);
    m_shapes->DrawTriangles(nullptr, 3, false, m_red, true);
    EXPECT_THAT(Draws(), IsEmpty());
    EXPECT_FALSE(m_device->IsWireframe());
}

TEST_F(ShapeDrawTest, GridLinesRunAcrossTheExtent) {
    m_shapes->DrawGrid(11, 0, 5.0f, m_red, true);
    ASSERT_EQ(m_shapes->lines.size(), 22u);
    for (uint32_t i = 0; i < 11; ++i) {
        // Eleven lines over -5 to 5 leave ten gaps of 1, so line i sits at -5 + i and the last at
        // 5. The lines come in pairs, fixed x first, then fixed z.
        const float p = -5.0f + static_cast<float>(i);
        const auto& along = m_shapes->lines[2 * i];
        const auto& across = m_shapes->lines[2 * i + 1];
        EXPECT_NEAR(along.first.x, p, 1e-5f);
        EXPECT_EQ(along.first.z, -5.0f);
        EXPECT_EQ(along.second.z, 5.0f);
        EXPECT_NEAR(across.first.z, p, 1e-5f);
        EXPECT_EQ(across.first.x, -5.0f);
        EXPECT_EQ(across.second.y, 0.0f);
    }
    EXPECT_EQ(Draws().size(), 22u);
}

TEST_F(ShapeDrawTest, WireframeSpheresLeaveTheFillAsItWas) {
    m_shapes->DrawSphere(Vector3(), 1.0f, true, m_red, 4, true);
    EXPECT_FALSE(m_device->IsWireframe());
    m_device->SetWireframe(true);
    // Wireframe is already on, so the call has to put back the earlier state rather than switch it
    // off.
    m_shapes->DrawTriangles(std::vector<Vector3>(3).data(), 3, true, m_red, false);
    EXPECT_TRUE(m_device->IsWireframe());
    m_device->SetWireframe(false);
}

TEST_F(ShapeDrawTest, NothingIsDrawnWhileLost) {
    Native()->Lose();
    ASSERT_EQ(m_device->TestCooperativeLevel(), RALStatus::DeviceLost);
    TakeLog();
    m_shapes->DrawLine(Vector3(), Vector3(1, 1, 1), m_red, m_red, true);
    m_shapes->DrawScreenRect(0, 0, 4, 4, m_red, true);
    EXPECT_THAT(Draws(), IsEmpty());
}

TEST_F(ShapeDrawTest, DeveloperTextNeedsCreating) {
    std::unique_ptr<IRALDevText> text(m_device->CreateDevText());
    EXPECT_FALSE(text->IsReady());
    EXPECT_FALSE(text->DrawText("x", m_red, 0, 0));
    EXPECT_FALSE(text->BeginText());
    ASSERT_TRUE(text->Create("Arial", 20, 0));
    ASSERT_TRUE(text->IsReady());
    ASSERT_TRUE(m_device->BeginScene());
    ASSERT_TRUE(text->BeginText());
    EXPECT_TRUE(text->DrawText(std::string(200, 'W').c_str(), m_red, 4, 4));
    EXPECT_TRUE(text->EndText());
    EXPECT_TRUE(m_device->EndScene());
    EXPECT_TRUE(text->OnLostDevice());
    EXPECT_TRUE(text->OnResetDevice());
    text->Destroy();
    EXPECT_FALSE(text->IsReady());
}

} // namespace
