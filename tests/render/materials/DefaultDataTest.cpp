#include "../../resources/database/DatabaseTestSupport.h"
#include "../ral/RalDeviceSupport.h"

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
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Effects come from the sample data, materials and rigs from the fixtures until the sample
// data has its own.
std::string ReadFile(const std::string& path) {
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
        ASSERT_EQ(Open(), RALStatus::Ok);
        // The sample effects sit in the folders of the one SKU, where the game looks for them.
        const std::string effects =
            std::string(AMV_TEST_FIXTURES) + "/../../../../data/data/Retail/Effects/Retail/";
        const std::string fixtures = std::string(AMV_TEST_FIXTURES) + "/";
        for (const auto& [file, name] :
             {std::pair{effects + "Default.fx", "Effects/Default.fx"},
              std::pair{effects + "Common.fxh", "Effects/Common.fxh"},
              std::pair{effects + "ParamTrans.trn", "Effects/ParamTrans.trn"},
              std::pair{fixtures + "Materials/default.krmat", "Materials/default.krmat"},
              std::pair{fixtures + "Lighting/default.lightrig", "Lighting/default.lightrig"}}) {
            std::string stored = name;
            std::transform(stored.begin(), stored.end(), stored.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const std::string text = ReadFile(file);
            ASSERT_FALSE(text.empty()) << name;
            m_db.package->Add(stored, text);
        }
        m_device->SetResourceDatabase(m_db.database.get());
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
        m_device->SetResourceDatabase(nullptr);
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
        m_lights.reset();
        m_placeholder.reset();
        RalDeviceTest::TearDown();
    }

    KRMessageManager m_bus;
    ParamBlockIdAllocator m_ids;
    SceneParameters m_scene{nullptr};
    NullTextureAnimationFactory m_animations;
    std::unique_ptr<PlaceholderTextureRef> m_placeholder;
    std::unique_ptr<LightRigManager> m_lights;
    amv_test::DatabaseFixture m_db;
};

TEST_F(DefaultDataTest, TheDefaultMaterialAndLightRigLoad) {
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
    ParamValueRef value{diffuse, 16};
    material->FindParam("MaterialDiffuse")->Read(value);
    EXPECT_EQ(diffuse[0], 0.5f);
    EffectInstance* effect = material->GetEffect();
    EXPECT_GE(effect->GetSemanticIndex(EffectInstance::kWorldViewProjection), 0);
    EXPECT_EQ(effect->Begin(), 1u);
    effect->End();

    ResourceHandle rigHandle = m_db.Request(u"Lighting/default.lightrig", true, 7);
    auto* rig = dynamic_cast<LightRig*>(rigHandle.AsResource());
    ASSERT_NE(rig, nullptr);
    ASSERT_EQ(rig->GetHandles().size(), 1u);
    m_lights->PushLightRig(rig);
    EXPECT_TRUE(Native()->IsLightEnabled(static_cast<uint32_t>(rig->GetHandles()[0]->index)));
    EXPECT_FLOAT_EQ(m_lights->GetLightRigBlock()[6], 0.9f);
    m_lights->PopLightRig();
}

} // namespace
