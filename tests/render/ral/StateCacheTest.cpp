/*
 * Checks how RALStateCache filters and restores device states, and how RALStringToEnumConverterD3D
 * maps state names to numbers. The cache tests run on a headless device and read its call log;
 * TakeLog returns the lines and clears them, so an expectation covers just the calls since the
 * last TakeLog. The sets between two Commit calls form a batch. A state that one batch changed and
 * the next left alone returns to its default at the next batch's Commit, which is why the tests
 * often commit twice.
 */
#include "RalGpuTest.h"

#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "render/ral/d3d/RALStateCache.h"
#include "render/ral/d3d/RALStringToEnumConverterD3D.h"

#include <gmock/gmock.h>

#include <memory>

namespace {

using namespace amv::gpu;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(StateNamesTest, MapsExactNamesToTheDeviceNumbers) {
    const RALStringToEnumConverterD3D names;
    EXPECT_EQ(names.GetCount(), RALStringToEnumConverterD3D::kNameCount);
    struct Row {
        const char* name;
        int32_t value;
    };
    const Row rows[] = {
        {"D3DBLEND_SRCALPHA", 5},
        {"D3DTA_TEMP_BITOR_D3DTA_COMPLEMENT", 21},
        {"D3DTADDRESS_MIRRORONCE", 5},
        {"D3DTA_DIFFUSE", 0},
        {"D3DTOP_LERP", 26},
        {"D3DTEXF_GAUSSIANQUAD", 7},
        {"D3DBLENDOP_MAX", 5},
        {"D3DZB_USEW", 2},
        {"D3DCMP_ALWAYS", 8},
        {"D3DTTFF_PROJECTED", 256},
        {"D3DTSS_TCI_SPHEREMAP", 0x40000},
        {"D3DCOLORWRITEENABLE_OFF", 0},
        {"D3DCOLORWRITEENABLE_RGB", 7},
        {"D3DCOLORWRITEENABLE_RGBA", 15},
        {"D3DSTENCILOP_DECR", 8},
    };
    for (const Row& row : rows) {
        const StringToken name(row.name);
        // Some rows expect 0, so the presence of the name is checked apart from its value.
        EXPECT_EQ(names.GetEntries().count(name), 1u) << row.name;
        EXPECT_EQ(names.GetValue(name), row.value) << row.name;
    }
    // Names match by exact case.
    EXPECT_EQ(names.GetEntries().count(StringToken("d3dblend_srcalpha")), 0u);
}

class StateCacheTest : public RalGpuTest {
protected:
    void SetUp() override {
        ASSERT_NE(MakeLoggedDevice(), nullptr);
        m_cache = std::make_unique<RALStateCache>(m_device);
        // Drops whatever building the cache logged, so that a test starts with an empty log.
        TakeLog();
    }
    void TearDown() override {
        // The cache was built on m_device, so it has to go before the base class tears the device
        // down.
        m_cache.reset();
        RalGpuTest::TearDown();
    }

    std::unique_ptr<RALStateCache> m_cache;
};

TEST_F(StateCacheTest, ResetSendsEveryDefaultInTableOrder) {
    m_cache->Reset();
    const std::vector<std::string> log = TakeLog();
    // 78 render states, 17 per stage, 13 per sampler, then the two shaders.
    ASSERT_EQ(log.size(), 78u + 8u * 17u + 16u * 13u + 2u);
    EXPECT_EQ(log[0], "SetRenderState(7, 0x1)");
    EXPECT_EQ(log[18], "SetRenderState(37, 0x461c4000)");
    EXPECT_EQ(log[77], "SetRenderState(205, 0x0)");
    // The stage's texture coordinate index is its own number.
    EXPECT_EQ(log[78 + 5 * 17 + 16], "SetTextureStageState(5, 11, 0x5)");
    EXPECT_EQ(log[78 + 8 * 17], "SetSamplerState(0, 1, 0x1)");
    EXPECT_EQ(log[log.size() - 2], "SetVertexShader(none)");
    EXPECT_EQ(log.back(), "SetPixelShader(none)");
    EXPECT_EQ(m_device->GetTextureStageState(5, StageState::TexCoordIndex), 5u);
    EXPECT_EQ(m_device->GetRenderState(RenderState::FogEnd), 0x461c4000u);
}

// The state's default is 0. In the first case both batches set 1, so the second Commit sends
// nothing and the third, after a batch without the state, sends the 0. In the second case that
// restore comes one Commit earlier and is not repeated. In the last case the state never left its
// default, so there is nothing to restore.
TEST_F(StateCacheTest, CommitRestoresOnlyWhatThePreviousBatchAloneChanged) {
    struct Case {
        const char* what;
        uint32_t first;  // value set in batch 1
        bool setAgain;   // set in batch 2 too
        uint32_t second; // value then
        std::vector<std::string> secondCommit;
        std::vector<std::string> thirdCommit;
    };
    const uint32_t blend = RenderState::AlphaBlendEnable;
    const Case cases[] = {
        {"kept by both batches", 1, true, 1, {}, {"SetRenderState(27, 0x0)"}},
        {"changed, then dropped", 1, false, 0, {"SetRenderState(27, 0x0)"}, {}},
        {"set to its default", 0, false, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_cache->Reset();
        m_cache->SetRenderState(blend, c.first);
        m_cache->Commit();
        // Batch 1's own calls are not under test, so they are dropped along with those of Reset.
        TakeLog();
        if (c.setAgain) {
            m_cache->SetRenderState(blend, c.second);
        }
        m_cache->Commit();
        EXPECT_EQ(TakeLog(), c.secondCommit);
        m_cache->Commit();
        EXPECT_EQ(TakeLog(), c.thirdCommit);
    }
}

TEST_F(StateCacheTest, DropsRedundantSetsUnlessForced) {
    m_cache->SetRenderState(RenderState::ZEnable, 1);
    m_cache->SetSamplerState(3, SamplerState::MagFilter, 2);
    m_cache->SetTextureStageState(2, StageState::ColorOp, 1);
    // The three values equal what the cache already holds, so none reaches the device.
    EXPECT_THAT(TakeLog(), IsEmpty());
    m_cache->SetRenderState(RenderState::ZEnable, 1, true);
    m_cache->SetSamplerState(3, SamplerState::MagFilter, 1);
    m_cache->SetTextureStageState(2, StageState::ColorOp, 4);
    EXPECT_THAT(TakeLog(), ElementsAre("SetRenderState(7, 0x1)", "SetSamplerState(3, 5, 0x1)",
                                       "SetTextureStageState(2, 1, 0x4)"));
    // The first Commit closes the batch that made the changes and the second restores them. Stage
    // states go out before sampler states, whatever order they were set in. ZEnable was forced to
    // its default value, so it needs no restore.
    m_cache->Commit();
    m_cache->Commit();
    EXPECT_THAT(TakeLog(),
                ElementsAre("SetTextureStageState(2, 1, 0x1)", "SetSamplerState(3, 5, 0x2)"));
}

TEST_F(StateCacheTest, StatesWithoutDefaultAreNeverRestored) {
    const uint32_t wireframe = static_cast<uint32_t>(FillMode::Wireframe);
    m_cache->SetRenderState(RenderState::FillMode, wireframe);
    // Two commits would be enough to restore a state that has a default; the third shows that
    // nothing comes later either.
    for (int i = 0; i < 3; ++i) {
        m_cache->Commit();
    }
    EXPECT_EQ(m_device->GetRenderState(RenderState::FillMode), wireframe);
    EXPECT_EQ(m_cache->GetRenderState(RenderState::FillMode), wireframe);
}

// The numbers are the first ones past each table: 256 render states, 8 stages of 33 states, 16
// samplers of 14 states. A read past the end gives 0, not the value passed in.
TEST_F(StateCacheTest, NumbersPastTheTablesAreIgnored) {
    m_cache->SetRenderState(256, 1);
    m_cache->SetRenderState(0xffffffffu, 1);
    m_cache->SetTextureStageState(8, StageState::ColorOp, 4);
    m_cache->SetTextureStageState(0, 33, 4);
    m_cache->SetSamplerState(16, SamplerState::MagFilter, 1);
    m_cache->SetSamplerState(0, 14, 1);
    m_cache->Commit();
    m_cache->Commit();
    EXPECT_THAT(TakeLog(), IsEmpty());
    EXPECT_EQ(m_cache->GetRenderState(256), 0u);
}

TEST_F(StateCacheTest, UnbindsAShaderOnlyWhenTheNextBatchLeftItAlone) {
    // Any non-null program: the cache never looks into it.
    ShaderProgram* const program = reinterpret_cast<ShaderProgram*>(m_device);
    m_cache->MarkPixelShader(program);
    m_cache->MarkVertexShader(program);
    m_cache->Commit();
    m_cache->Commit();
    EXPECT_THAT(TakeLog(), ElementsAre("SetPixelShader(none)", "SetVertexShader(none)"));
    // Marking null counts as touching the shader, so the second Commit does not unbind it, and the
    // third finds no program left over from the batch before.
    m_cache->MarkPixelShader(program);
    m_cache->Commit();
    m_cache->MarkPixelShader(nullptr);
    m_cache->Commit();
    m_cache->Commit();
    EXPECT_THAT(TakeLog(), IsEmpty());
}

TEST_F(StateCacheTest, MovedDefaultsAreWhatCommitRestoresTo) {
    m_cache->SetRenderStateDefault(RenderState::Ambient, 0xff102030);
    m_cache->SetRenderState(RenderState::Ambient, 0xff000000);
    m_cache->Commit();
    m_cache->Commit();
    EXPECT_EQ(m_device->GetRenderState(RenderState::Ambient), 0xff102030u);
    // Reset also brings back the built-in defaults, here 0 for Ambient.
    m_cache->Reset();
    EXPECT_EQ(m_cache->GetRenderStateDefault(RenderState::Ambient), 0u);
}

} // namespace
