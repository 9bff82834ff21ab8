/*
 * Loads particle system files from a test package through the resource database and checks what a
 * ParticleSystemCache hands out. Each test adds XML text under a path, then asks for that path;
 * the loader registered in SetUp turns the text into a ParticleSystemDef, and the cache returns
 * instances made from it.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"

#include <gtest/gtest.h>

namespace {

class ParticleSystemLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterParticleSystemLoader(*m_db.database); }
    // Handles and caches are locals of the test body and already gone here, so their resources can
    // be released before the database itself is destroyed.
    void TearDown() override {
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
    }

    ParticleManager m_manager{nullptr};
    amv_test::DatabaseFixture m_db;
};

TEST_F(ParticleSystemLoaderTest, LayersLoadInFileOrderAndEachGetIsANewInstance) {
    m_db.package->Add("effects/smoke.psys",
                      "<layer handle=\"5\"><emitter name=\"Cone\"/></layer><!-- not a layer -->"
                      "<layer><emitter name=\"Manual\"/><emitter name=\"Cone\"/></layer>");
    ResourceHandle handle =
        m_db.Request(u"effects/smoke.psys", true, ParticleSystemDef::kResourceType);
    auto* definition = dynamic_cast<ParticleSystemDef*>(handle.AsResource());
    ASSERT_NE(definition, nullptr);
    ASSERT_EQ(definition->GetLayers().size(), 2u);
    EXPECT_EQ(definition->GetLayers()[0]->GetHandle(), 5u);
    EXPECT_EQ(definition->GetLayers()[1]->GetEmitters().size(), 2u);

    ParticleSystemCache cache(m_db.database.get());
    KRIntrusivePointer<ParticleSystemInstance> first = cache.Get("effects/smoke.psys");
    KRIntrusivePointer<ParticleSystemInstance> second = cache.Get("effects/smoke.psys");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(first->GetLayers().size(), 2u);
    // Numbering starts at 0 and goes through a layer's elements before the next layer: first layer
    // 0, its emitter 1, second layer 2. The handle 5 from the file stays in the definition.
    EXPECT_EQ(first->GetLayers()[1]->GetHandle(), 2u) << "the template numbers afresh";
}

TEST_F(ParticleSystemLoaderTest, NamesAreDecodedAsUtf8) {
    // The package holds the name as code points: "caf" and U+00E9.
    std::string stored = "effects/caf";
    stored += static_cast<char>(0xE9);
    m_db.package->Add(stored + ".psys", "<layer><emitter name=\"Cone\"/></layer>");
    ParticleSystemCache cache(m_db.database.get());
    // The two bytes C3 A9 decode to the single code point E9, so this finds the stored name.
    EXPECT_TRUE(cache.Get("effects/caf\xC3\xA9.psys"));
    EXPECT_FALSE(cache.IsMissing("effects/caf\xC3\xA9.psys"));
}

TEST_F(ParticleSystemLoaderTest, AMissingNameIsRequestedOnce) {
    ParticleSystemCache cache(m_db.database.get());
    // The failed lookup is what puts the name on the missing list.
    EXPECT_FALSE(cache.Get("effects/none.psys"));
    EXPECT_TRUE(cache.IsMissing("effects/none.psys"));
    // Even once the file is there, the name stays missing.
    m_db.package->Add("effects/none.psys", "<layer/>");
    EXPECT_FALSE(cache.Get("effects/none.psys"));
}

} // namespace
