/*
 * Loads the sample data files from a folder found relative to the test fixtures and checks that
 * they fit together. Each test builds its own world and requests maps synchronously, so a map is
 * there, or null, when the call returns. One test hands the system to an InstanceDataStore through
 * a small adapter and looks at the starting instances it makes; the others compare the data maps
 * directly. Expected names, slots and paths have to change along with the sample data.
 */
#include "../../resources/system/SystemTestSupport.h"

#include "messages/KRMessageManager.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyVisitors.h"
#include "properties/rules/RuleDescription.h"
#include "tests/world/setting/StoreDoubles.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Registered while statics are initialised, before the tests run; GoogleTest takes ownership of
// the environment. The variable exists so that the call can stand at namespace scope.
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
    // Answers null for whatever name and type is asked: through this adapter a store can reach
    // property maps but no other resources.
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& /*name*/,
                                                      int32_t /*type*/) override {
        return nullptr;
    }
    void ClearEntityDescriptions() override {}
    void PurgeExpired() override {}

private:
    ResourceSystem& m_system;
};

// Climbs four levels from the fixtures, then goes down into data/data: fixtures at /a/b/c/d/e give
// /a/data/data. weakly_canonical folds the dots away and accepts a path that does not exist, so a
// missing folder does not by itself throw here.
std::string SampleDataFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(AMV_TEST_FIXTURES) / ".." / ".." / ".." / ".." / "data" / "data";
    return std::filesystem::weakly_canonical(folder).string();
}

// The canonical path ends without a separator, so one is added before it goes into the setup. The
// world is built straight in the caller's variable, with no move needed.
amv_test::SystemWorld SampleDataWorld() {
    return amv_test::SystemWorld({"Retail"}, 0, [](ResourceSystemSetup& setup) {
        setup.dataFolder = amv_test::WideText(SampleDataFolder() + "/");
    });
}

// An animal's variables are layered from the map of its personality; one the pen or the editor
// gives it (babies are made brave, adults playful) must be there, or every visit reports it.
TEST(SampleStartingInstances, TheSampleAnimalHasVariablesForEveryPersonalityItCanBeGiven) {
    amv_test::SystemWorld world = SampleDataWorld();
    const auto animal = world.system->RequestPropertyMap(
        UnicodeStringToken(u"Objects/Sample/Data/SampleAnimal.dsc"), kResourceLoadSynchronous);
    const auto pen = world.system->RequestPropertyMap(
        UnicodeStringToken(u"Settings/Sample/SamplePen.xml"), kResourceLoadSynchronous);
    ASSERT_NE(animal, nullptr);
    ASSERT_NE(pen, nullptr);
    KRIntrusivePointer<IKRPropertyContainer> own;
    animal->GetMap(own, StringToken("PersonalityVariables"));
    KRIntrusivePointer<IKRPropertyContainer> inPen;
    pen->GetMap(inPen, StringToken("SettingPersonalityVariables"));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(inPen, nullptr);

    struct Names final : IKRPropertyVisitor {
        void Visit(const StringToken& key, int32_t, KRPropertyValueRef*) override {
            names.emplace_back(key.CStr());
        }
        std::vector<std::string> names;
    } given;
    // The map is handed out as a container, and visiting is a separate interface; a map that lacks
    // it gives null and stops the test at the next line.
    auto* entries = dynamic_cast<IKRPropertyVisitable*>(inPen.Get());
    ASSERT_NE(entries, nullptr);
    entries->VisitEntries(given);
    // Added by hand so that both are checked even if the pen's table does not list them; a name in
    // both places is merely checked twice.
    given.names.emplace_back("PersonalityBrave");
    given.names.emplace_back("PersonalityPlayful");
    for (const std::string& name : given.names) {
        if (name == "zero") {
            continue; // the table's own default, for an animal that names none
        }
        KRIntrusivePointer<IKRPropertyContainer> variables;
        own->GetMap(variables, StringToken(name.c_str()));
        // EXPECT rather than ASSERT, so one run names every personality that is missing.
        EXPECT_NE(variables, nullptr) << name;
    }
}

TEST(SampleStartingInstances, GiveTheSampleExhibitItsSettingItsAnimalsAndAnEmptyGallery) {
    amv_test::SystemWorld world = SampleDataWorld();
    // The store is given plain pointers to resources, guids and bus, so these are declared before
    // it and destroyed after it; resources in turn refers to the world's system.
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
    EXPECT_EQ(store.GetInstanceDisplayName(exhibit).Compare(u"{id:UI_SAMPLE_MEADOW}"), 0);
    // The setting the boot story loads.
    const UnicodeStringToken* setting =
        store.GetInstanceData(exhibit)->GetValueOrDefault<UnicodeStringToken>(
            StringToken("Setting"), nullptr);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(*setting, UnicodeStringToken(u"Settings/Sample/SampleSetting.xml"));
    ASSERT_NE(store.GetEntityInstances(exhibit), nullptr);
    // The gallery has to exist and be empty: null here is a different result from a count of 0.
    ASSERT_NE(store.GetEntityInstances(InstanceDataStore::GetGalleryRepositoryName()), nullptr);
    EXPECT_EQ(store.GetEntityInstances(InstanceDataStore::GetGalleryRepositoryName())->Count(), 0);
    // The exhibit's two animals, each with a fresh GUID of the new game, its name, its
    // description and its place among the exhibit's slots.
    std::vector<uint32_t> animalGuids;
    store.CollectEntityGUIDs(exhibit, animalGuids);
    EXPECT_EQ(animalGuids, (std::vector<uint32_t>{1, 2}));
    const std::pair<const char*, uint32_t> animals[] = {{"SampleAnimal", 0},
                                                        {"SampleAnimalElder", 1}};
    // The GUID check above does not stop the test when it fails, so the loop is also bounded by
    // the number of GUIDs found.
    for (size_t i = 0; i < std::size(animals) && i < animalGuids.size(); ++i) {
        KRIntrusivePointer<IKRPropertyContainer> animal =
            store.FindEntityInstance(exhibit, animalGuids[i]);
        ASSERT_NE(animal, nullptr) << i;
        const StringToken none;
        // A fallback outside the expected slots 0 and 1: with 0 as the default, a first animal
        // without a SlotIndex would pass unnoticed.
        const uint32_t noSlot = 99;
        EXPECT_EQ(*animal->GetValueOrDefault<StringToken>(StringToken("Name"), &none),
                  StringToken(animals[i].first));
        const KRUnicodeString* description =
            animal->GetValueOrDefault<KRUnicodeString>(StringToken("DescriptionName"), nullptr);
        ASSERT_NE(description, nullptr) << i;
        EXPECT_EQ(description->Compare(u"Objects/Sample/Data/SampleAnimal.dsc"), 0);
        EXPECT_EQ(*animal->GetValueOrDefault<uint32_t>(StringToken("SlotIndex"), &noSlot),
                  animals[i].second);
    }
    // The elder's preferences name a perception type, whose loader the game registers over
    // this bare resource system; nothing else goes unread.
    for (const std::string& error : world.errors.texts) {
        // An empty error list passes too; the loop limits what may be reported and does not
        // require this message.
        EXPECT_EQ(error, "No property loader found for property type 'ePerceptionInfoType'.");
    }
}

// An entity whose description saves it to its exhibit on exit is spawned from the exhibit's
// store on entry: were its setting to spawn it too, each entry would add another.
TEST(SampleStartingInstances, TheSampleSettingSpawnsNothingItsExhibitSaves) {
    amv_test::SystemWorld world = SampleDataWorld();
    KRIntrusivePointer<IKRPropertyContainer> setting = world.system->RequestPropertyMap(
        UnicodeStringToken(u"Settings/Sample/SampleSetting.xml"), kResourceLoadSynchronous);
    ASSERT_NE(setting, nullptr);
    KRIntrusivePointer<KRPropertyVector> entities =
        rule_description::ReadVector(*setting, StringToken("Entities"));
    ASSERT_NE(entities, nullptr);
    int32_t described = 0;
    for (int32_t i = 0; i < entities->Count(); ++i) {
        const IKRPropertyContainer* entity = rule_description::HeldMap(entities->HolderAt(i));
        ASSERT_NE(entity, nullptr) << i;
        const KRUnicodeString* path =
            entity->GetValueOrDefault<KRUnicodeString>(StringToken("DescriptionName"), nullptr);
        ASSERT_NE(path, nullptr) << i;
        KRIntrusivePointer<IKRPropertyContainer> description = world.system->RequestPropertyMap(
            UnicodeStringToken(path->CStr()), kResourceLoadSynchronous);
        ASSERT_NE(description, nullptr) << i;
        ++described;
        KRIntrusivePointer<KRPropertyVector> saved =
            rule_description::ReadVector(*description, StringToken("SaveToInstanceData"));
        EXPECT_TRUE(saved == nullptr || saved->Count() == 0) << i;
    }
    // Without a lower bound an empty Entities list would pass, as the loop would check nothing; at
    // least 11 descriptions have to be read.
    EXPECT_GT(described, 10);
}

} // namespace
