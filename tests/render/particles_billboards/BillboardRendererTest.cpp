/*
 * Tests the renderers that turn particles into camera-facing, turned or stretched quads. A Fixture
 * binds a renderer to a data block, after which a test writes attributes straight into the block
 * and either reads the vertices from FillVertices or calls Render and inspects the batches.
 * Parameters are changed through the pointers the renderer declares, and the tile size follows
 * from them once Link has run. The later tests add a camera to check culling and distance sorting,
 * and a material, without which no batches are made.
 */
#include "render/particles/BillboardRenderer.h"
#include "render/particles/ParticleAttribute.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleParam.h"
#include "render/scene/RenderCamera.h"
#include "tests/render/scene/SceneDoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using scene_test::Log;
using scene_test::RecordingMaterial;

// Mirrors the 24-byte vertex that FillVertices writes through an untyped pointer, so the order and
// size of the fields must match it.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// A renderer bound to a block of count particles at the given positions.
struct Fixture {
    // Takes ownership of the renderer passed in; null selects a plain BasicRenderer.
    explicit Fixture(uint32_t count, BasicRenderer* made = nullptr)
        : renderer(made != nullptr ? made : new BasicRenderer()) {
        // Bind runs again after the requests, when the fixture's attributes are in the block.
        // Layout follows for the given count, and values are written after that.
        EXPECT_TRUE(renderer->Bind(&block));
        position = block.RequestVector("position");
        color = block.RequestColor("color");
        tileU = block.RequestByte("tileu");
        tileV = block.RequestByte("tilev");
        EXPECT_TRUE(renderer->Bind(&block));
        EXPECT_TRUE(block.Layout(count));
        for (uint32_t i = 0; i < count; ++i) {
            // Opaque white, so a test that doesn't care about colour can leave it alone.
            float* c = color->Floats(i);
            c[0] = c[1] = c[2] = c[3] = 1.0f;
        }
    }
    // Writes into the renderer's own parameter through the declared pointer. Use it for integer
    // and float parameters, as a type other than kUInt32 is written as a float. An unknown label
    // changes nothing.
    void SetParam(const char* label, const char* text) {
        ParticleParamDeclList decls;
        renderer->DeclareParams(decls);
        for (uint32_t i = 0; i < decls.Count(); ++i) {
            if (std::strcmp(decls[i].label, label) == 0) {
                if (decls[i].type == ParticleParamType::kUInt32) {
                    *static_cast<uint32_t*>(decls[i].value) = static_cast<uint32_t>(atoi(text));
                } else {
                    *static_cast<float*>(decls[i].value) = static_cast<float>(atof(text));
                }
            }
        }
    }
    std::vector<Vertex> Fill(uint32_t first, uint32_t count) {
        std::vector<Vertex> out(count * 4);
        renderer->FillVertices(first, count, out.data(), nullptr);
        return out;
    }

    ParticleDataBlock block;
    std::unique_ptr<BasicRenderer> renderer;
    ParticleAttribute* position = nullptr;
    ParticleAttribute* color = nullptr;
    ParticleAttribute* tileU = nullptr;
    ParticleAttribute* tileV = nullptr;
};

TEST(BillboardRendererTest, ColoursRoundAndClamp) {
    const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    // The channels are packed as alpha, red, green, blue. 0.5 x 255 = 127.5 rounds up to 0x80 and
    // 0.25 x 255 = 63.75 to 0x40.
    EXPECT_EQ(PackParticleColor(colour), 0x40FF8000u);
    const float outside[4] = {1.2f, -0.2f, 0.999f, 1.0f};
    // 1.2 clamps to 0xFF and -0.2 to 0, while 0.999 x 255 = 254.7 rounds to 0xFF where cutting off
    // would give 0xFE.
    EXPECT_EQ(PackParticleColor(outside), 0xFFFF00FFu);
}

TEST(BillboardRendererTest, OneBasicParticleWritesItsCornersUvsAndIndices) {
    Fixture f(1);
    f.SetParam("numtilesu", "4");
    f.SetParam("numtilesv", "2");
    // The tile sizes 1 / 4 and 1 / 2 are checked after Link, so the counts have to be set before
    // it.
    f.renderer->Link(nullptr);
    EXPECT_FLOAT_EQ(f.renderer->GetTileWidth(), 0.25f);
    EXPECT_FLOAT_EQ(f.renderer->GetTileHeight(), 0.5f);
    f.position->Floats(0)[0] = 1.0f;
    f.position->Floats(0)[1] = 2.0f;
    f.position->Floats(0)[2] = 3.0f;
    // Column 3 of 4 spans u from 0.75 to 1, and row 1 of 2 spans v from 0.5 to 1.
    f.tileU->Byte(0) = 3;
    f.tileV->Byte(0) = 1;
    float* c = f.color->Floats(0);
    c[0] = 1.0f;
    c[1] = 0.5f;
    c[2] = 0.0f;
    c[3] = 0.25f;
    const std::vector<Vertex> v = f.Fill(0, 1);
    // Corners run bottom left, bottom right, top right, top left, one unit either way from (1, 2,
    // 3). The bottom corners take the larger v, as v grows downwards in the texture.
    const float expected[4][5] = {{0, 1, 3, 0.75f, 1.0f},
                                  {2, 1, 3, 1.0f, 1.0f},
                                  {2, 3, 3, 1.0f, 0.5f},
                                  {0, 3, 3, 0.75f, 0.5f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[k].x, expected[k][0]) << k;
        EXPECT_FLOAT_EQ(v[k].y, expected[k][1]) << k;
        EXPECT_FLOAT_EQ(v[k].z, expected[k][2]) << k;
        EXPECT_FLOAT_EQ(v[k].u, expected[k][3]) << k;
        EXPECT_FLOAT_EQ(v[k].v, expected[k][4]) << k;
        EXPECT_EQ(v[k].color, 0x40FF8000u);
    }
    uint16_t indices[12];
    f.renderer->FillIndices(0, 2, 8, indices);
    // Starting at vertex 8, the first quad uses 8 to 11 and the second adds 4 to each index.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12),
              (std::vector<uint16_t>{9, 10, 8, 8, 10, 11, 13, 14, 12, 12, 14, 15}));
}

TEST(BillboardRendererTest, ZeroTilesCountAsOne) {
    Fixture f(1);
    f.SetParam("numtilesu", "0");
    f.SetParam("numtilesv", "0");
    f.renderer->Link(nullptr);
    // A count of zero must not reach the division that gives the tile size.
    EXPECT_FLOAT_EQ(f.renderer->GetTileWidth(), 1.0f);
    EXPECT_FLOAT_EQ(f.renderer->GetTileHeight(), 1.0f);
}

TEST(BillboardRendererTest, OrientedQuadsTurnAndScale) {
    Fixture f(1, new OrientedRenderer());
    // The fixture does not request angle and size; they are in the block because binding the
    // OrientedRenderer put them there.
    ParticleAttribute* angle = f.block.FindAttribute("angle");
    ParticleAttribute* size = f.block.FindAttribute("size");
    ASSERT_NE(angle, nullptr);
    ASSERT_NE(size, nullptr);
    ASSERT_TRUE(f.block.Layout(1));
    // A quarter turn in radians.
    angle->Float(0) = 1.5707963f;
    size->Float(0) = 2.0f;
    const std::vector<Vertex> v = f.Fill(0, 1);
    // Turned a quarter: X = 2 x up, Y = -2 x right; q0 = -X - Y = (2, -2).
    EXPECT_NEAR(v[0].x, 2.0f, 1e-5f);
    EXPECT_NEAR(v[0].y, -2.0f, 1e-5f);
}

TEST(BillboardRendererTest, AStretchedParticleAtRestIsWidthByHeight) {
    Fixture f(1, new VelocityRenderer(nullptr, false));
    ASSERT_TRUE(f.block.Layout(1));
    f.renderer->Update(0.5f);
    const std::vector<Vertex> v = f.Fill(0, 1);
    // Corner 2 is the top right one. With no motion to follow, the quad keeps its plain extent,
    // 0.1 from the centre both ways.
    EXPECT_NEAR(v[2].x, 0.1f, 1e-3f);
    EXPECT_NEAR(v[2].y, 0.1f, 1e-3f);
    EXPECT_STREQ(f.renderer->DefaultMaterialName(), "Materials/velocity_particle");
}

TEST(BillboardRendererTest, AMovingAlignedParticleStretchesAlongItsMotion) {
    Fixture f(1, new VelocityRenderer(nullptr, true));
    ParticleAttribute* velocity = f.block.FindAttribute("velocity");
    ASSERT_NE(velocity, nullptr);
    ASSERT_TRUE(f.block.Layout(1));
    // Moving at 2 along y for a step of 0.5 covers 1 unit, which makes up most of the length S
    // below.
    velocity->Floats(0)[1] = 2.0f;
    f.renderer->Update(0.5f);
    const std::vector<Vertex> v = f.Fill(0, 1);
    // S = (0, 1.005, 0); S' = S x (1 + 0.05 / 1.005): the quad's top is 1.055 up.
    EXPECT_NEAR(v[2].y, 1.055f, 2e-3f);
    // Across the motion the quad is not stretched: the corner stays 0.05 from the axis.
    EXPECT_NEAR(v[2].x, 0.05f, 1e-3f);
}

TEST(BillboardRendererTest, ParticlesSplitIntoBatchesOf2000) {
    Log log;
    RecordingMaterial material(&log, "smoke");
    // 4500 leaves a partial last batch, while 20000 and 30000 are exact multiples of 2000.
    for (uint32_t count : {4500u, 20000u, 30000u}) {
        Fixture f(count);
        f.renderer->SetMaterial(&material);
        f.renderer->Render(nullptr, nullptr, nullptr, count);
        const auto& batches = f.renderer->GetBatches();
        ASSERT_EQ(batches.size(), (count + 1999) / 2000);
        // For 4500 the last batch starts at 4499 / 2000 x 2000 = 4000 and holds 500. Subtracting
        // one first makes 20000 end in a full batch from 18000, not in an empty one from 20000.
        EXPECT_EQ(batches.back().GetFirstParticle(), (count - 1) / 2000 * 2000);
        EXPECT_EQ(batches.back().GetParticleCount(), count - (count - 1) / 2000 * 2000);
        EXPECT_EQ(batches.front().GetVertexCount(), 8000u);
    }
}

// Looks from (0, 0, -10) at the origin.
struct Camera {
    Camera() {
        camera.LookAt(Vector3(0, 0, -10), Vector3(0, 0, 0), Vector3(0, 1, 0), true);
        camera.Apply();
    }
    PerspectiveRenderCamera camera;
};

TEST(BillboardRendererTest, BatchesOutsideTheViewAreSkippedAndTurnedLayersStayVisible) {
    Log log;
    RecordingMaterial material(&log, "smoke");
    Camera view;
    Fixture f(1);
    f.renderer->SetMaterial(&material);
    f.position->Floats(0)[0] = 10.0f; // far to the side of the view
    f.renderer->Render(nullptr, &view.camera, nullptr, 1);
    // A culled batch stays in the list with a count of zero, so batch indices keep their meaning.
    EXPECT_EQ(f.renderer->GetBatches()[0].GetParticleCount(), 0u) << "culled";

    // A local layer turned so that its x axis points along the view: the particle lies
    // 20 ahead of the eye.
    Matrix44 turn;
    // The rows hold the images of the axes: x maps to (0, 0, 1), so the particle at (10, 0, 0)
    // lands at (0, 0, 10), in front of the eye at z = -10. Culling has to use the turned position,
    // as the untransformed one was rejected above.
    turn.At(0, 0) = 0.0f;
    turn.At(0, 2) = 1.0f;
    turn.At(2, 0) = -1.0f;
    turn.At(2, 2) = 0.0f;
    f.renderer->Render(nullptr, &view.camera, &turn, 1);
    EXPECT_EQ(f.renderer->GetBatches()[0].GetParticleCount(), 1u) << "visible";
}

TEST(BillboardRendererTest, SortedParticlesAreDrawnFarthestFirst) {
    Log log;
    RecordingMaterial material(&log, "smoke");
    Camera view;
    Fixture f(3);
    f.renderer->SetMaterial(&material);
    ParticleParamDeclList decls;
    f.renderer->DeclareParams(decls);
    for (uint32_t i = 0; i < decls.Count(); ++i) {
        if (std::strcmp(decls[i].label, "sortbydistance") == 0) {
            *static_cast<bool*>(decls[i].value) = true;
        }
    }
    EXPECT_TRUE(f.renderer->AllowsReorder());
    const float distances[3] = {1.0f, 3.0f, 2.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        // The eye is at z = -10, so the distances 1, 3, 2 put the particles at z = -9, -7, -8.
        f.position->Floats(i)[2] = -10.0f + distances[i];
    }
    f.renderer->Render(nullptr, &view.camera, nullptr, 3);
    // Render reorders the records in the block itself, so the positions read back here come out
    // farthest first.
    EXPECT_FLOAT_EQ(f.position->Floats(0)[2], -7.0f);
    EXPECT_FLOAT_EQ(f.position->Floats(1)[2], -8.0f);
    EXPECT_FLOAT_EQ(f.position->Floats(2)[2], -9.0f);
}

TEST(BillboardRendererTest, WithoutAnyMaterialNothingIsSubmittedAndTheDefaultIsTried) {
    Fixture f(10);
    f.renderer->Render(nullptr, nullptr, nullptr, 10);
    EXPECT_TRUE(f.renderer->GetBatches().empty());
    // The default's name stays set although no material came of it, and no batch is made.
    EXPECT_STREQ(f.renderer->GetMaterialName().CStr(), "Materials/default_particle");
}

} // namespace
