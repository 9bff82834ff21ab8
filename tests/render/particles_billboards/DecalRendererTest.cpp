/*
 * Tests decals, which are quads laid flat against a surface given by a normal, and the water wakes
 * built on them. The fixture supplies a material and unit sizes, then a test changes the block or
 * the normal, calls Render and looks at the batches or at the vertices from FillVertices. Render
 * has to come before the fill, because it settles the normal and, for wakes, picks the particles
 * that will be drawn.
 */
#include "render/particles/DecalRenderer.h"
#include "render/particles/ParticleAttribute.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleParam.h"
#include "render/particles/ParticleServices.h"
#include "tests/render/scene/SceneDoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using scene_test::Log;
using scene_test::RecordingMaterial;

// Same field order as the vertices FillVertices writes through an untyped pointer.
struct DecalVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Binds a renderer it owns to a block of count white particles with size and texture scale 1. The
// log is declared before the material, which takes its address.
struct DecalFixture {
    explicit DecalFixture(uint32_t count, DecalRenderer* made = nullptr)
        : renderer(made != nullptr ? made : new DecalRenderer()), material(&log, "decal") {
        EXPECT_TRUE(renderer->Bind(&block));
        uvScale = block.RequestFloat("uvscale");
        size = block.RequestFloat("size");
        color = block.RequestColor("color");
        EXPECT_TRUE(renderer->Bind(&block));
        EXPECT_TRUE(block.Layout(count));
        // Looked up and not requested: binding the renderer already put the position into the
        // block.
        position = block.FindAttribute("position");
        for (uint32_t i = 0; i < count; ++i) {
            size->Float(i) = 1.0f;
            uvScale->Float(i) = 1.0f;
            float* c = color->Floats(i);
            c[0] = c[1] = c[2] = c[3] = 1.0f;
        }
        renderer->SetMaterial(&material);
    }
    // Points at the renderer's own three floats, so a write here takes effect at the next Render
    // and the value Render settles on can be read back. Null if the parameter is not declared.
    float* Normal() {
        ParticleParamDeclList decls;
        renderer->DeclareParams(decls);
        for (uint32_t i = 0; i < decls.Count(); ++i) {
            if (std::strcmp(decls[i].label, "decalnormal") == 0) {
                return static_cast<float*>(decls[i].value);
            }
        }
        return nullptr;
    }
    std::vector<DecalVertex> Fill(uint32_t first, uint32_t count) {
        std::vector<DecalVertex> out(count * 4);
        renderer->FillVertices(first, count, out.data(), nullptr);
        return out;
    }

    Log log;
    ParticleDataBlock block;
    std::unique_ptr<DecalRenderer> renderer;
    RecordingMaterial material;
    ParticleAttribute* position = nullptr;
    ParticleAttribute* uvScale = nullptr;
    ParticleAttribute* size = nullptr;
    ParticleAttribute* color = nullptr;
};

TEST(DecalRendererTest, BatchesHalveUntilTheirIndicesFit) {
    // At six indices per particle 10000 fit in 16 bits but 11250 do not, being 67500 indices. The
    // remainder is halved until it fits: 30000 goes to 15000, then 7500. The 22500 left go to
    // 11250, then 5625, and the 16875 left split into 8437 and 8438.
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> cases = {
        {20000, {10000, 10000}}, {30000, {7500, 5625, 8437, 8438}}, {5, {5}}};
    for (const auto& [count, sizes] : cases) {
        DecalFixture f(count);
        f.renderer->Render(nullptr, nullptr, nullptr, count);
        std::vector<uint32_t> got;
        for (const ParticleRenderBatch& batch : f.renderer->GetBatches()) {
            got.push_back(batch.GetParticleCount());
        }
        EXPECT_EQ(got, sizes) << count;
    }
}

TEST(DecalRendererTest, AZeroNormalLaysDecalsOnTheGroundAndIsWrittenBack) {
    DecalFixture f(1);
    float* normal = f.Normal();
    ASSERT_NE(normal, nullptr);
    // A zero vector has no direction to normalise, so Render must replace it with straight up.
    normal[0] = normal[1] = normal[2] = 0.0f;
    f.renderer->Render(nullptr, nullptr, nullptr, 1);
    // Normalised with the fast estimate.
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_NEAR(normal[1], 1.0f, 1e-3f);
    EXPECT_EQ(normal[2], 0.0f);

    f.position->Floats(0)[0] = 1.0f;
    f.position->Floats(0)[1] = 2.0f;
    f.position->Floats(0)[2] = 3.0f;
    f.uvScale->Float(0) = 2.0f;
    const std::vector<DecalVertex> v = f.Fill(0, 1);
    // The quad lies level at y = 2, one unit around (1, 3) in x and z. The texture scale of 2
    // stretches the coordinates over -2 to 0.
    const float expected[4][5] = {
        {0, 2, 4, 0, -2}, {2, 2, 4, 0, 0}, {2, 2, 2, -2, 0}, {0, 2, 2, -2, -2}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(v[k].x, expected[k][0], 1e-5f) << k;
        EXPECT_NEAR(v[k].y, expected[k][1], 1e-5f) << k;
        EXPECT_NEAR(v[k].z, expected[k][2], 1e-5f) << k;
        EXPECT_NEAR(v[k].u, expected[k][3], 1e-6f) << k;
        EXPECT_NEAR(v[k].v, expected[k][4], 1e-6f) << k;
        EXPECT_EQ(v[k].color, 0xFFFFFFFFu);
    }
    uint16_t indices[6];
    f.renderer->FillIndices(0, 1, 4, indices);
    // The shared diagonal runs from corner 1 to corner 3, unlike the billboards, which split from
    // 0 to 2.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6),
              (std::vector<uint16_t>{4, 5, 7, 5, 6, 7}));
}

// A file may give the normal as "nan" or "inf": the decals lie on the ground as for a zero one
// instead of vanishing in quads of no number.
TEST(DecalRendererTest, ANormalOfNoNumberCountsAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad component spoils the whole vector: the last case must not keep its valid z of 2.
    const float cases[][3] = {{nan, 1.0f, 0.0f}, {0.0f, inf, 0.0f}, {-inf, 0.0f, 2.0f}};
    for (const auto& given : cases) {
        DecalFixture f(1);
        float* normal = f.Normal();
        ASSERT_NE(normal, nullptr);
        std::memcpy(normal, given, sizeof(given));
        f.renderer->Render(nullptr, nullptr, nullptr, 1);
        EXPECT_EQ(normal[0], 0.0f) << given[0] << " " << given[1] << " " << given[2];
        EXPECT_NEAR(normal[1], 1.0f, 1e-3f);
        EXPECT_EQ(normal[2], 0.0f);
        const std::vector<DecalVertex> v = f.Fill(0, 1);
        // Corner 1 lies at plus x and plus z. EXPECT_NEAR fails on NaN, so this also proves that
        // the quad has real coordinates.
        EXPECT_NEAR(v[1].x, 1.0f, 1e-5f);
        EXPECT_NEAR(v[1].z, 1.0f, 1e-5f);
    }
}

TEST(DecalRendererTest, WithoutMaterialNothingIsBatched) {
    DecalFixture f(3);
    // Takes away the material the fixture set.
    f.renderer->SetMaterial(nullptr);
    f.renderer->Render(nullptr, nullptr, nullptr, 3);
    EXPECT_TRUE(f.renderer->GetBatches().empty());
}

TEST(DecalRendererTest, WakesDrawOnlyTheParticlesOnTheWater) {
    // Declared before the fixture, so it outlives the renderer that holds a pointer to it.
    FlatWaterSurface water;
    DecalFixture f(4, new WaterWakeRenderer(nullptr, &water));
    for (uint32_t i = 0; i < 4; ++i) {
        f.position->Floats(i)[0] = static_cast<float>(i) * 10.0f;
        // The surface is at height 0, so particles 0 and 2 touch it while 1 and 3 are 5 above.
        f.position->Floats(i)[1] = i % 2 == 0 ? 0.0f : 5.0f; // on, off, on, off
    }
    f.renderer->Render(nullptr, nullptr, nullptr, 4);
    ASSERT_EQ(f.renderer->GetBatches().size(), 1u);
    EXPECT_EQ(f.renderer->GetBatches()[0].GetParticleCount(), 2u);
    // After Render, the range counts through the picked particles and not through the block: entry
    // 1 is particle 2.
    const std::vector<DecalVertex> v = f.Fill(0, 2);
    EXPECT_NEAR(v[1].x, 1.0f, 1e-5f) << "particle 0";
    // Vertex 5 is corner 1 of the second quad: x = 20 + 1.
    EXPECT_NEAR(v[5].x, 21.0f, 1e-5f) << "particle 2";

    for (uint32_t i = 0; i < 4; ++i) {
        f.position->Floats(i)[1] = 5.0f;
    }
    f.renderer->Render(nullptr, nullptr, nullptr, 4);
    // The selection is made anew in each Render, so the batch from the previous call must be gone.
    EXPECT_TRUE(f.renderer->GetBatches().empty()) << "all off the water";
}

} // namespace
