#include "../../resources/system/SystemTestSupport.h"

#include "messages/KRMessageManager.h"
#include "tests/world/setting/StoreDoubles.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

[[maybe_unused]] ::testing::Environment* const kStoreFileServices =
    ::testing::AddGlobalTestEnvironment(new amv_test::FileServicesEnvironment());

// The resource system's synchronous property maps, as the setting change asks them.
class SystemResources final : public ISettingResources {
public:
    explicit SystemResources(ResourceSystem& system) : m_system(system) {}
    bool RunLoadStep() override { return true; }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override {
        return m_system.RequestPropertyMap(name, kResourceLoadSynchronous);
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& /*name*/,
                                                      int32_t /*type*/) override {
        return nullptr;
    }
    void ClearEntityDescriptions() override {}
    void PurgeExpired() override {}

private:
    ResourceSystem& m_system;
};

std::string SampleDataFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(AMV_TEST_FIXTURES) / ".." / ".." / ".." / ".." / "data" / "data";
    return std::filesystem::weakly_canonical(folder).string();
}

TEST(SampleStartingInstances, GiveTheSampleExhibitItsSettingAndAnEmptyGallery) {
    amv_test::SystemWorld world({"Retail"}, 0, [](ResourceSystemSetup& setup) {
        setup.dataFolder = amv_test::WideText(SampleDataFolder() + "/");
    });
    SystemResources resources(*world.system);
    KRMessageManager bus;
    CountingGuids guids(1);
    InstanceDataStore::Services services;
    services.resources = &resources;
    services.guids = &guids;
    services.messages = &bus;
    InstanceDataStore store(services);

    ASSERT_TRUE(store.LoadStartingInstances());
    const StringToken exhibit("SampleMeadow_Exhibit");
    ASSERT_NE(store.GetInstanceData(exhibit), nullptr);
    EXPECT_EQ(store.GetInstanceDisplayName(exhibit).Compare(u"Sample Meadow"), 0);
    // The setting the boot story loads.
    const UnicodeStringToken* setting =
        store.GetInstanceData(exhibit)->GetValueOrDefault<UnicodeStringToken>(
            StringToken("Setting"), nullptr);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(*setting, UnicodeStringToken(u"Settings/Sample/SampleSetting.xml"));
    ASSERT_NE(store.GetEntityInstances(exhibit), nullptr);
    ASSERT_NE(store.GetEntityInstances(InstanceDataStore::GetGalleryRepositoryName()), nullptr);
    EXPECT_EQ(store.GetEntityInstances(InstanceDataStore::GetGalleryRepositoryName())->Count(), 0);
    EXPECT_TRUE(world.errors.texts.empty());
}

} // namespace
