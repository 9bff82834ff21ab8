#include "render/lighting/ShadowParamBlock.h"
#include "render/lighting/ShadowCamera.h"
#include "render/ral/IRALEffect.h"
#include "render/ral/IRALLighting.h"
#include "render/scene/IRenderMaterial.h"
#include "render/util/BoundingVolume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

class FixedShadowMap final : public IRALShadowMap {
public:
    bool Begin() override { return true; }
    void End() override {}
    int32_t GetSize() const override { return size; }
    void OnDeviceLostOrReset(IRALDevice* /*device*/, bool /*lost*/) override {}
    // The address of the size field serves as a distinct, non-null texture pointer. No texture
    // lives there, so it may be compared but must not be dereferenced.
    IRALTexture* GetTexture() override { return reinterpret_cast<IRALTexture*>(&size); }
    const RALTextureDesc& GetDesc() const override { return desc; }
    float* GetParams() override { return params; }

    int32_t size = 1024;
    RALTextureDesc desc;
    float params[2] = {1.0f, 1.0f};
};

// Records what blocks write: values by parameter index, textures by slot.
class RecordingMaterial final : public IRenderMaterial, public IParamBlockMaterial {
public:
    RecordingMaterial() : IRenderMaterial(UnicodeStringToken(u"m"), 8) {}
    void SetParameterValue(const ParamBlockBinding& binding, const void* data) override {
        // The entry is created only on a write, so a count of zero for an index proves that
        // nothing was written to it. The binding's size is in bytes: 64 gives 16 floats, and the
        // data must be at least that long.
        std::vector<float>& value = values[binding.parameterIndex];
        value.resize(binding.size / 4);
        std::memcpy(value.data(), data, binding.size);
    }
    void SetTexture(int32_t slot, ITextureResource* texture) override { textures[slot] = texture; }

    // The rest of the interface gives fixed answers and records nothing, so the two maps are
    // filled by the overrides above alone.
    IEffectInstance* GetEffect() const override { return nullptr; }
    bool IsEffectMissing() const override { return true; }
    bool IsAlphaSorted() const override { return false; }
    float GetSortPriority() const override { return 0; }
    bool UsesAlpha() const override { return false; }
    int32_t FindTextureSlot(const StringToken& /*name*/) const override { return -1; }
    ITextureResource* GetTexture(int32_t /*slot*/) const override { return nullptr; }
    IRenderMaterial* GetModeMaterial(int32_t /*modeId*/) const override { return nullptr; }
    void SetModeMaterial(int32_t /*modeId*/, IRenderMaterial* /*material*/) override {}
    ParamBlock* GetParamBlock(ParamBlockIdAllocator* /*allocator*/) override { return nullptr; }
    IRenderMaterial* Clone() const override { return nullptr; }
    bool BindBlocks(const ParamBlockSet& /*blocks*/, const Matrix44* /*world*/) override {
        return false;
    }
    void Commit() override {}
    int32_t FindParameter(const StringToken& /*name*/) override { return -1; }
    bool SetParameterValue(int32_t /*index*/, const void* /*data*/, uint32_t /*size*/) override {
        return false;
    }

    std::map<uint32_t, std::vector<float>> values;
    std::map<int32_t, ITextureResource*> textures;
};

TEST(ShadowParamBlockTest, PublishesMatricesTexelSizeOffsetsAndTextures) {
    ParamBlockIdAllocator ids;
    SceneParameters scene(nullptr);
    FixedShadowMap map;
    ShadowCamera camera;
    Vector3 corners[8];
    AABox({0, 0, 0}, 10, 10, 10).Corners(corners);
    // The corners and the light's direction are set before the projection is fitted, and the same
    // matrix is passed to both calls.
    camera.GetPoints().SetCorners(corners);
    Matrix44 world;
    camera.LookFromDirection({0, -1, 0}, world);
    camera.FitProjection(world, map.params, 10, 10, 990, 1010);

    KRIntrusivePointer<KRRRALTextureWrapper> ramp(new KRRRALTextureWrapper(nullptr));
    {
        // The block has a scope of its own so that its destruction can be checked below. The scene
        // is declared outside and outlives it, as the block takes itself off the scene's list when
        // it ends.
        ShadowParamBlock block(&ids, &scene);
        block.Init(&camera, &map, ramp.Get());
        EXPECT_EQ(scene.GetSceneBlocks().GetBlocks().size(), 1u);
        ASSERT_EQ(block.GetParamNames().size(), 7u);
        EXPECT_EQ(block.GetParamNames()[3], MakeParamName("pcftransform0"));
        ASSERT_EQ(block.GetTextureNames().size(), 2u);

        // Parameter i lands at index 10 + i; the uv matrix and the ramp map are not bound.
        std::vector<ParamBlockBinding> params(7);
        for (uint32_t i = 0; i < 7; ++i) {
            // Each binding holds an index, a size in bytes and whether it is bound. Parameter 2 is
            // a single float of 4 bytes and the others are matrices of 64, so i = 2 gives index
            // 12, size 4, bound.
            params[i] = {10 + i, i == 2 ? 4u : 64u, i != 0};
        }
        std::vector<ParamBlockBinding> textures = {{3, 0, true}, {4, 0, false}};
        RecordingMaterial material;
        ParamBlockContext context;
        context.material = &material;
        // The context points into the vectors, so they must not be resized while it is in use. It
        // also means that later changes to the binding sizes are seen without setting it again.
        context.params = params.data();
        context.paramCount = params.size();
        context.textures = textures.data();
        context.textureCount = textures.size();
        block.Update(context);

        EXPECT_EQ(material.values.count(10), 0u) << "an unbound parameter is left alone";
        EXPECT_EQ(material.values[11][0], camera.GetShadowViewProjection().m[0]);
        EXPECT_EQ(material.values[12], std::vector<float>{1.0f / 1024});
        // Three quarters of a texel: 0.75 / 1024 = 0.000732421875. The value is exact in binary,
        // so it can be compared without a tolerance. It appears with either sign in elements 12
        // and 13 of the four offset matrices, which hold the x and y translation.
        const float o = 0.000732421875f;
        EXPECT_EQ(material.values[13][12], o);
        EXPECT_EQ(material.values[13][13], -o);
        EXPECT_EQ(material.values[14][12], -o);
        EXPECT_EQ(material.values[15][13], o);
        EXPECT_EQ(material.values[16][12], -o);
        EXPECT_EQ(material.values[16][14], 0.0f);
        ASSERT_EQ(material.textures.count(3), 1u);
        // The slot receives a texture resource, not the map's texture itself, so the comparison
        // goes through GetTexture.
        EXPECT_EQ(material.textures[3]->GetTexture(), map.GetTexture());
        EXPECT_EQ(material.textures.count(4), 0u);

        // A map made again at another size moves the offsets with it.
        map.size = 2048;
        // Init is not called again, so the new texel size shows that Update reads the map's size
        // each time.
        block.Update(context);
        EXPECT_EQ(material.values[12], std::vector<float>{1.0f / 2048});

        // Declared larger than the values, the parameters get the values and zeros.
        for (ParamBlockBinding& binding : params) {
            binding.size *= 4;
        }
        // A fresh material, so that the values of the last update stay in the first one for
        // comparison.
        RecordingMaterial larger;
        context.material = &larger;
        block.Update(context);
        EXPECT_EQ(larger.values[12], (std::vector<float>{1.0f / 2048, 0.0f, 0.0f, 0.0f}));
        for (uint32_t i = 11; i <= 16; ++i) {
            // Index 12 grew from one float to four and was checked just above. The matrices grew
            // from 16 floats to 64, so each is expected as its earlier 16 values followed by 48
            // zeros.
            if (i == 12) {
                continue;
            }
            std::vector<float> expected = material.values[i];
            expected.resize(64, 0.0f);
            EXPECT_EQ(larger.values[i], expected) << i;
        }
    }
    EXPECT_TRUE(scene.GetSceneBlocks().GetBlocks().empty()) << "unregistered when destroyed";
}

} // namespace
