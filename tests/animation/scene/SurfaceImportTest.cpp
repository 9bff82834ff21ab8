/*
 * Runs one real scene file from disk through the importer and checks how its meshes are split
 * between the model and the water. The bytes are read whole, wrapped in a stream and loaded into a
 * container, which the importer then turns into a render model. Stubs answer for modifiers and
 * materials, while the bounds provider and the surface collector are the real classes, so the
 * checks rest on the scene data and on those two.
 */
#include "ByteVectorStream.h"
#include "animation/scene/HkxSceneImporter.h"
#include "animation/scene/MeshInstance.h"
#include "animation/scene/MeshRenderModel.h"
#include "physics/scene/SceneBounds.h"
#include "physics/scene/SurfaceNodeCollector.h"
#include "properties/rules/IPropertyOperatorFactory.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/RenderMaterial.h"
#include "resources/database/KitAssetLoaders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class PondRollovers final : public IPropertyOperatorFactory {
public:
    TransformModifier* Create(int32_t, const float*) override { return nullptr; }
};

class PondMaterials final : public IMaterialSource {
public:
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char*) override { return nullptr; }
};

// Builds a new material on each call, so a default exists even though PondMaterials never supplies
// one.
class PondDefaults final : public ModelMaterialDefaults {
public:
    KRIntrusivePointer<IRenderMaterial> MakeDefault() override {
        return KRIntrusivePointer<IRenderMaterial>(
            new RenderMaterial(UnicodeStringToken(u"default"), nullptr, nullptr));
    }
    ITextureResource* MissingTexture() override { return nullptr; }
};

} // namespace

// The sample pond's water surface leaves the model for the water, with the bounds its mesh
// channel gives; the basin stays in the model.
TEST(SurfaceImportTest, TheSamplePondsSurfaceIsClaimedAndBounded) {
    // The four parent steps are folded in the text alone, without asking the file system.
    const std::filesystem::path model =
        std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..").lexically_normal() /
        "data/data/Retail/Objects/SamplePond/Retail/SamplePond.hkx";
    std::ifstream in(model, std::ios::binary);
    ASSERT_TRUE(in) << model;
    // Stream buffer iterators skip no whitespace, so every byte of the binary file arrives
    // unchanged.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    ByteVectorStream stream(bytes);
    KRIntrusivePointer<HkxContainerResource> container(
        new HkxContainerResource(UnicodeStringToken(u"Objects/SamplePond/SamplePond")));
    ASSERT_TRUE(container->Load(stream));

    SectionBoundsProvider bounds;
    PondRollovers rollovers;
    SurfaceNodeCollector surfaces;
    PondMaterials materials;
    PondDefaults defaults;
    HkxSceneImporter importer(bounds, rollovers, surfaces, materials, defaults, nullptr);
    KRIntrusivePointer<MeshRenderModel> pond(new MeshRenderModel(UnicodeStringToken(u"pond")));
    importer.Import(*pond, u"Objects/SamplePond/SamplePond", *container);

    // The count is 2 although one mesh has been claimed, so IsShown, not the count, tells what the
    // model still draws.
    ASSERT_EQ(pond->MeshCount(), 2u);
    ASSERT_EQ(surfaces.GetEntries().size(), 1u);
    auto* surface = dynamic_cast<MeshInstance*>(surfaces.GetEntries()[0].mesh.Get());
    ASSERT_NE(surface, nullptr);
    EXPECT_FALSE(pond->IsShown(*surface));
    // Compared exactly, so the value must come through the import unrounded; the extent below may
    // differ by a few units in the last place.
    EXPECT_EQ(surfaces.GetEntries()[0].nodeTransform.At(3, 1), 0.43f);
    ASSERT_NE(surface->GetBounds(), nullptr);
    EXPECT_EQ(surface->GetBounds()->GetBoxes().size(), 1u);
    EXPECT_FLOAT_EQ(surface->GetBounds()->GetMaxExtent(), 3.25f);
    auto* basin = dynamic_cast<MeshInstance*>(pond->GetMesh(0).Get());
    ASSERT_NE(basin, nullptr);
    EXPECT_TRUE(pond->IsShown(*basin));
    EXPECT_EQ(basin->GetBounds(), nullptr);
}
