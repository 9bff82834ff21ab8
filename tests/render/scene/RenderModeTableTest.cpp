/*
 * Checks how a table of render modes swaps a material for the one that the active mode draws with.
 * A test registers modes, pushes one, then passes a source material through Translate, which
 * returns the replacement and points an out parameter at the parameter blocks to draw with. Those
 * block sets come from a pool that ResetPool rewinds, so resetting and translating belong in that
 * order within a frame. Clones made for alpha materials are kept on the source material.
 */
#include "SceneDoubles.h"

#include "render/scene/RenderModeTable.h"

#include <gtest/gtest.h>

namespace {

using namespace scene_test;

class ModeFixture : public ::testing::Test {
protected:
    // The null "texture0" slot makes depth cloneable per alpha material: a clone has a place to
    // take the source's diffuse texture.
    ModeFixture() {
        mode = modes.RegisterMode("ShadowDepthMap");
        depth.slotNames = {"texture0"};
        depth.textures = {nullptr};
        modes.SetModeMaterial(mode, &depth);
    }

    Log log;
    RecordingEffect fx{&log, "fx"};
    RecordingMaterial depth{&log, "depth", &fx};
    // Declared after depth, so the table is destroyed first and lets go of the material while it
    // still exists.
    RenderModeTable modes;
    int32_t mode = -1;
    ParamBlockIdAllocator ids;
};

TEST_F(ModeFixture, NamesAreLowerCasedAndNumberedInOrder) {
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(modes.RegisterMode("shadowdepthmap"), 0);
    EXPECT_EQ(modes.RegisterMode("Glow"), 1);
    EXPECT_EQ(modes.RegisterMode("aaa"), 2);
    EXPECT_EQ(modes.FindMode("GLOW"), 1);
    EXPECT_EQ(modes.FindMode("none"), -1);
    EXPECT_EQ(modes.GetModeMaterial(0), &depth);
    EXPECT_EQ(modes.GetModeMaterial(1), nullptr);
    // Indices 0 to 2 are registered by now, so 3 is the first one out of range.
    EXPECT_FALSE(modes.SetModeMaterial(3, &depth));
    EXPECT_FALSE(modes.SetModeMaterial(-1, &depth));
}

TEST_F(ModeFixture, StackOfActiveModes) {
    EXPECT_FALSE(modes.IsModeActive());
    modes.PopMode();
    EXPECT_EQ(modes.GetActiveMode(), -1);
    modes.PushMode(mode);
    // Mode 7 was never registered; the stack takes the number unchecked.
    modes.PushMode(7);
    EXPECT_EQ(modes.GetActiveMode(), 7);
    modes.PopMode();
    EXPECT_EQ(modes.GetActiveMode(), mode);
    modes.PopMode();
    EXPECT_FALSE(modes.IsModeActive());
}

TEST_F(ModeFixture, WithoutAnActiveModeMaterialsStayAsTheyAre) {
    RecordingMaterial plain(&log, "plain", &fx);
    ParamBlockSet blocks;
    const ParamBlockSet* out = nullptr;
    // With no mode pushed, out is the caller's own set and the pool is not used.
    EXPECT_EQ(modes.Translate(&plain, &blocks, out, &ids), &plain);
    EXPECT_EQ(out, &blocks);
    modes.PushMode(mode);
    EXPECT_EQ(modes.Translate(nullptr, &blocks, out, &ids), nullptr);
}

TEST_F(ModeFixture, AlphaMaterialsWithADiffuseTextureGetOneCloneEach) {
    RecordingTexture leaves;
    RecordingMaterial fern(&log, "fern", &fx);
    fern.usesAlpha = true;
    fern.slotNames = {"NormalMap", "DiffuseMap"};
    fern.textures = {nullptr, &leaves};
    modes.PushMode(mode);
    modes.ResetPool(2);

    const ParamBlockSet* out = nullptr;
    IRenderMaterial* first = modes.Translate(&fern, nullptr, out, &ids);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &depth);
    // The texture moves by slot name, not index: "DiffuseMap" is slot 1 of fern but fills slot 0
    // of the clone.
    EXPECT_EQ(first->GetTexture(0), &leaves);
    IRenderMaterial* second = modes.Translate(&fern, nullptr, out, &ids);
    EXPECT_EQ(second, first);
    EXPECT_EQ(depth.cloneCount, 1);
    EXPECT_EQ(fern.GetModeMaterial(mode), first);
}

TEST_F(ModeFixture, OpaqueAndTexturelessMaterialsShareThePlainModeMaterial) {
    RecordingMaterial rock(&log, "rock", &fx);
    rock.slotNames = {"texture0"};
    rock.textures = {nullptr};
    RecordingMaterial cutout(&log, "cutout", &fx);
    cutout.usesAlpha = true;
    cutout.slotNames = {"MaskMap"};
    cutout.textures = {nullptr};
    modes.PushMode(mode);
    const ParamBlockSet* out = nullptr;
    EXPECT_EQ(modes.Translate(&rock, nullptr, out, &ids), &depth);
    EXPECT_EQ(modes.Translate(&cutout, nullptr, out, &ids), &depth);
    EXPECT_EQ(depth.cloneCount, 0);
    EXPECT_EQ(cutout.GetModeMaterial(mode), &depth);
    // Storing the result here, as for cutout, would make depth hold itself and keep its count from
    // reaching zero.
    EXPECT_EQ(modes.Translate(&depth, nullptr, out, &ids), &depth) << "drawn in its own mode";
    EXPECT_EQ(depth.GetModeMaterial(mode), nullptr) << "no counted reference to itself";

    // A mode material without a "texture0" slot is used as it is.
    RecordingMaterial flat(&log, "flat", &fx);
    const int32_t other = modes.RegisterMode("flat");
    modes.SetModeMaterial(other, &flat);
    modes.PushMode(other);
    RecordingMaterial fern(&log, "fern", &fx);
    fern.usesAlpha = true;
    fern.slotNames = {"texture0"};
    fern.textures = {nullptr};
    // A clone is made, but with no slot for fern's texture the shared material is returned
    // instead.
    EXPECT_EQ(modes.Translate(&fern, nullptr, out, &ids), &flat);
    EXPECT_EQ(flat.cloneCount, 1);
    modes.SetModeMaterial(other, nullptr); // flat goes before the table
}

TEST_F(ModeFixture, TranslationCarriesTheSourceValuesInAPooledSet) {
    NamedBlock own(&ids);
    NamedBlock item(&ids);
    RecordingMaterial glass(&log, "glass", &fx);
    glass.ownBlock = &own;
    ParamBlockSet itemBlocks;
    itemBlocks.Add(&item);
    modes.PushMode(mode);
    modes.ResetPool(1);
    const ParamBlockSet* out = nullptr;
    EXPECT_EQ(modes.Translate(&glass, &itemBlocks, out, &ids), &depth);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, &itemBlocks);
    // One block of glass plus one of the item; the merge leaves the caller's set at one.
    EXPECT_EQ(out->GetBlocks().size(), 2u);
    EXPECT_EQ(itemBlocks.GetBlocks().size(), 1u);

    // Past the reserved count the pool grows; earlier sets stay where they are.
    const ParamBlockSet* kept = out;
    const ParamBlockSet* next = nullptr;
    RecordingMaterial plain(&log, "plain", &fx);
    modes.Translate(&plain, nullptr, next, &ids);
    EXPECT_NE(next, kept);
    EXPECT_TRUE(next->IsEmpty());
    EXPECT_EQ(kept->GetBlocks().size(), 2u);

    // The next frame reuses the pool from the start, emptied.
    modes.ResetPool(1);
    modes.Translate(&plain, nullptr, next, &ids);
    // A set returned by Translate therefore holds its values just until the next ResetPool.
    EXPECT_EQ(next, kept);
    EXPECT_TRUE(next->IsEmpty());
}

} // namespace
