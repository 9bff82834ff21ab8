/*
 * Loads the sample data's real effects, materials, textures and light rig through the renderer's
 * own loaders and checks that what the renderer asks of them is there. SetUp copies the files from
 * disk into an in-memory package under the names the game requests, then builds the placeholder
 * texture and light rig manager that the loaders point to. Each test requests a resource by name
 * and type number, casts it to its concrete class and inspects it while the handle keeps it alive.
 * TearDown takes this apart in dependency order, with the device last.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "../ral/RalDeviceSupport.h"

#include "core/strings/KRString.h"
#include "messages/KRMessageManager.h"
#include "render/lighting/LightRig.h"
#include "render/lighting/LightRigManager.h"
#include "render/ral/IRALEffect.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderLoaders.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/TextureLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The sample data's own files, as the game reads them.
std::string ReadFile(const std::string& path) {
    // Binary mode keeps the bytes of the .dds images intact. A file that cannot be opened yields
    // an empty string, which SetUp reports by name.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The game's stand-in files, loaded through the loaders the renderer registers.
class DefaultDataTest : public RalDeviceTest {
protected:
    void SetUp() override {
        RalDeviceTest::SetUp();
        // A fatal failure in SetUp skips the test body, but TearDown still runs, so it has to cope
        // with members that were never created.
        ASSERT_EQ(Open(), RALStatus::Ok);
        // Each file sits in its folder's one SKU, where the game looks for it.
        const std::string data =
            std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../../data/data/Retail/")
                .lexically_normal()
                .string();
        // The first path is where the file lies on disk, inside its Retail folder; the second is
        // the name it gets in the package, without that folder.
        for (const auto& [file, name] :
             {std::pair{"Effects/Retail/Default.fx", "Effects/Default.fx"},
              std::pair{"Effects/Retail/DefaultDirt.fx", "Effects/DefaultDirt.fx"},
              std::pair{"Textures/Retail/Clear.dds", "Textures/Clear.dds"},
              std::pair{"Actors/SampleAnimal/Model/Retail/sampleanimal.krmat",
                        "Actors/SampleAnimal/Model/sampleanimal.krmat"},
              std::pair{"Effects/Retail/Common.fxh", "Effects/Common.fxh"},
              std::pair{"Effects/Retail/ParamTrans.trn", "Effects/ParamTrans.trn"},
              std::pair{"Effects/Retail/ShadowDepthMap.fx", "Effects/ShadowDepthMap.fx"},
              std::pair{"Effects/Retail/BlurXY.fx", "Effects/BlurXY.fx"},
              std::pair{"Effects/Retail/WaterOcclusion.fx", "Effects/WaterOcclusion.fx"},
              std::pair{"Effects/Retail/Particle.fx", "Effects/Particle.fx"},
              std::pair{"Materials/Retail/default.krmat", "Materials/default.krmat"},
              std::pair{"Materials/Retail/shadows_depthmap.krmat",
                        "Materials/shadows_depthmap.krmat"},
              std::pair{"Materials/Retail/blurXY.krmat", "Materials/blurXY.krmat"},
              std::pair{"Materials/Retail/water_occlusion.krmat",
                        "Materials/water_occlusion.krmat"},
              std::pair{"Materials/Retail/default_particle.krmat",
                        "Materials/default_particle.krmat"},
              std::pair{"Environments/Lights/Data/Retail/default.lightrig",
                        "Environments/Lights/Data/default.lightrig"}}) {
            std::string stored = name;
            // Package names are stored in lower case, while the tests ask in mixed case. Taking an
            // unsigned char keeps tolower defined for bytes above 127.
            std::transform(stored.begin(), stored.end(), stored.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const std::string text = ReadFile(data + file);
            ASSERT_FALSE(text.empty()) << file;
            m_db.package->Add(stored, text);
        }
        m_device->SetResourceDatabase(m_db.database.get());
        // The placeholder and the light rig manager must exist before the loaders are registered,
        // because the services carry plain pointers to them.
        m_placeholder = std::make_unique<PlaceholderTextureRef>(m_device.get(), &m_bus);
        m_lights = std::make_unique<LightRigManager>(m_device.get(), &m_ids, &m_scene);
        m_lights->Init();
        RenderLoaderServices services;
        services.device = m_device.get();
        services.messages = &m_bus;
        services.placeholder = m_placeholder.get();
        services.animations = &m_animations;
        services.lightRigs = m_lights.get();
        RegisterRenderLoaders(*m_db.database, services);
    }
    void TearDown() override {
        // The device forgets the database before it is destroyed. Unreferenced resources go next,
        // while the manager and placeholder they may use still live; those two follow the
        // database, and the device closes last.
        m_device->SetResourceDatabase(nullptr);
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
        m_lights.reset();
        m_placeholder.reset();
        RalDeviceTest::TearDown();
    }

    KRMessageManager m_bus;
    // The light rig manager keeps working with the addresses of this allocator and of m_scene, so
    // both are declared before it and are destroyed after it.
    ParamBlockIdAllocator m_ids;
    SceneParameters m_scene{nullptr};
    NullTextureAnimationFactory m_animations;
    std::unique_ptr<PlaceholderTextureRef> m_placeholder;
    std::unique_ptr<LightRigManager> m_lights;
    amv_test::DatabaseFixture m_db;
};

TEST_F(DefaultDataTest, TheDefaultMaterialAndLightRigLoad) {
    // The last argument is the resource type, which selects the loader: 8 for materials, 7 for the
    // light rig further down. The raw pointer taken from the handle is good only while the handle
    // lives.
    ResourceHandle handle = m_db.Request(u"Materials/default.krmat", true, 8);
    auto* material = dynamic_cast<RenderMaterial*>(handle.AsResource());
    ASSERT_NE(material, nullptr);
    EXPECT_FALSE(material->IsEffectMissing());
    EXPECT_EQ(material->GetMaterialName(), StringToken("Default"));
    EXPECT_EQ(material->GetTexture(material->FindTextureSlot("DiffuseMap")),
              m_placeholder->GetTexture())
        << "Textures/Default.dds is not in the data";
    // "DiffuseColor" reaches the effect's material colour through the translation file.
    float diffuse[4] = {};
    // The reference pairs the buffer with its size in bytes: four floats make 16.
    ParamValueRef value{diffuse, 16};
    material->FindParam("MaterialDiffuse")->Read(value);
    EXPECT_EQ(diffuse[0], 0.5f);
    EffectInstance* effect = material->GetEffect();
    EXPECT_GE(effect->GetSemanticIndex(EffectInstance::kWorldViewProjection), 0);
    // Begin returns the number of passes to draw, one here, and has to be matched by End.
    EXPECT_EQ(effect->Begin(), 1u);
    effect->End();

    // Asked for without an extension, though it is stored as default.lightrig, so the lookup must
    // find it from the bare name and the type.
    ResourceHandle rigHandle = m_db.Request(u"Environments/Lights/Data/default", true, 7);
    auto* rig = dynamic_cast<LightRig*>(rigHandle.AsResource());
    ASSERT_NE(rig, nullptr);
    ASSERT_EQ(rig->GetHandles().size(), 1u);
    // Pushing the rig switches its lights on in the native device, where the handle's index is the
    // light's number. The pop below takes the rig off the manager before its handle goes out of
    // scope.
    m_lights->PushLightRig(rig);
    EXPECT_TRUE(Native()->IsLightEnabled(static_cast<uint32_t>(rig->GetHandles()[0]->index)));
    EXPECT_FLOAT_EQ(m_lights->GetLightRigBlock()[6], 1.0f);
    m_lights->PopLightRig();
}

// The animal's material carries the dirt layer, clean until its dirt map is bound; the default
// material has no dirt map to bind, so its meshes keep the plain program.
TEST_F(DefaultDataTest, OnlyTheAnimalsMaterialTakesADirtMap) {
    ResourceHandle animalHandle =
        m_db.Request(u"Actors/SampleAnimal/Model/sampleanimal.krmat", true, 8);
    auto* animal = dynamic_cast<RenderMaterial*>(animalHandle.AsResource());
    ASSERT_NE(animal, nullptr);
    ASSERT_FALSE(animal->IsEffectMissing());
    const int32_t slot = animal->FindTextureSlot(StringToken("BlendAlphaMap"));
    ASSERT_GE(slot, 0);
    // A slot whose file is missing still returns a texture, the shared placeholder. A non-null
    // check is therefore not enough, and the pointer is compared as well.
    ITextureResource* clean = animal->GetTexture(slot);
    ASSERT_NE(clean, nullptr);
    EXPECT_NE(clean, m_placeholder->GetTexture()) << "Textures/Clear.dds is not in the data";
    EXPECT_GE(animal->FindParameter(StringToken("DirtColor")), 0);
    EXPECT_EQ(animal->GetEffect()->Begin(), 1u);
    animal->GetEffect()->End();

    ResourceHandle plainHandle = m_db.Request(u"Materials/default.krmat", true, 8);
    auto* plain = dynamic_cast<RenderMaterial*>(plainHandle.AsResource());
    ASSERT_NE(plain, nullptr);
    // Slots count from 0, so -1 can only mean that the effect declares no such texture.
    EXPECT_EQ(plain->FindTextureSlot(StringToken("BlendAlphaMap")), -1);
}

// The scene renderer's own materials: each loads with its effect, one pass, and the slots and
// parameters the renderer looks up by name are there.
TEST_F(DefaultDataTest, TheSceneRenderersMaterialsLoadWithWhatTheyAreAskedFor) {
    // A null texture means that no slot is checked, and an empty list that no parameters are.
    struct Case {
        const char16_t* name;
        const char* texture;
        std::vector<const char*> params;
        bool alphaSorted;
    };
    // Names appear with and without their extension, so both ways of asking are covered. Of the
    // four, the particle material alone must be sorted as transparent.
    const Case cases[] = {
        {u"Materials/shadows_depthmap", nullptr, {}, false},
        {u"Materials/blurXY", "SourceTexture", {"UVOffset", "BlurStrength"}, false},
        {u"Materials/water_occlusion.krmat", nullptr, {"WaterOcclusionColor"}, false},
        {u"Materials/default_particle", nullptr, {}, true},
    };
    for (const Case& c : cases) {
        KRString narrow;
        // The trace needs a narrow string, since the test names are UTF-16.
        narrow.AssignWide(c.name);
        SCOPED_TRACE(narrow.CStr());
        ResourceHandle handle = m_db.Request(c.name, true, 8);
        auto* material = dynamic_cast<RenderMaterial*>(handle.AsResource());
        ASSERT_NE(material, nullptr);
        ASSERT_FALSE(material->IsEffectMissing());
        EffectInstance* effect = material->GetEffect();
        // One pass is required: a count of 0 would mean the effect draws nothing.
        EXPECT_EQ(effect->Begin(), 1u);
        effect->End();
        if (c.texture != nullptr) {
            EXPECT_GE(material->FindTextureSlot(StringToken(c.texture)), 0);
        }
        for (const char* param : c.params) {
            EXPECT_GE(material->FindParameter(StringToken(param)), 0) << param;
        }
        EXPECT_EQ(material->IsAlphaSorted(), c.alphaSorted);
    }
}

} // namespace
