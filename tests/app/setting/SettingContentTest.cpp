/*
 * Follows a SettingContent through its life: creation of its members, taking the setting's map,
 * loading entities, activation and unloading in phases. The property maps are real, while a
 * recording world, fake resources and a message recorder note what the content asks of them. The
 * usual order is to adjust the map and the services, call Make, then SetSettingMap and
 * LoadEntities, and compare the records. Tests about order use a second world that also logs
 * events.
 */
#include "SettingDoubles.h"

#include "boot/camera/PhotoCaptureBoot.h"
#include "camera/SettingPhotoCaptureListener.h"
#include "core/math/Vector3.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/RuleDescription.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace setting_test {
namespace {

class SettingContentTest : public ::testing::Test {
protected:
    SettingContentTest() : recorder(&bus, events) {
        // The world gets the address of the vector, so a test may fill entityMaps later and the
        // world still sees it.
        world.entities = &entityMaps;
        services.dispatcher = &bus;
        services.resources = &resources;
        services.world = &world;
        settingMap = NewMap();
        KRPropertyMap::SetStringToken(*settingMap, StringToken("SettingID"), StringToken("Meadow"));
        SetPath(*settingMap, "Backdrop", u"Backdrops/Hills.xml");
    }

    std::unique_ptr<SettingContent> Make() {
        SettingContentFactory factory(services);
        // Reads services as they stand now, so a test must swap in its own world before calling
        // Make. "Pen" names the instance; the setting's own id, "Meadow", comes from the map.
        return factory.CreateContent(nullptr, nullptr, nullptr, StringToken("Pen"), StringToken(),
                                     nullptr, nullptr);
    }

    // An inventory file with the given lists of item templates; a negative cap means none.
    KRIntrusivePointer<KRPropertyMap> Inventory(const std::vector<const char*>& food,
                                                const std::vector<const char*>& toys,
                                                int32_t ownCapOfFirstToy) {
        KRIntrusivePointer<KRPropertyMap> inventory = NewMap();
        auto makeList = [](const std::vector<const char*>& names, int32_t firstCap) {
            KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
            for (size_t i = 0; i < names.size(); ++i) {
                KRIntrusivePointer<KRPropertyMap> item = NewMap();
                item->Set(StringToken("PlayerInventoryItemTemplate"),
                          KRPropertyValueRef::Make(new StringPropertyValue(KRString(names[i]))));
                // Just the first item can get a cap of its own. A negative number leaves the entry
                // out, so the file's default applies, whereas 0 would be written as a real cap of
                // zero.
                if (i == 0 && firstCap >= 0) {
                    KRPropertyMap::SetInt(*item, StringToken("InstanceCap"), firstCap);
                }
                AppendMap(*list, item.Get());
            }
            return list;
        };
        // Food is passed -1 and so has no caps of its own. The total and default caps are left out
        // as well; a test that needs them adds them to the returned map.
        KRPropertyMap::SetObject(*inventory, StringToken("PlayerInventoryFood"),
                                 makeList(food, -1).Get());
        KRPropertyMap::SetObject(*inventory, StringToken("PlayerInventoryToys"),
                                 makeList(toys, ownCapOfFirstToy).Get());
        return inventory;
    }

    Events events;
    KRMessageManager bus;
    MessageRecorder recorder;
    // The order of these fields matters: events has to exist before resources, and record before
    // world, because each is handed to the other's constructor.
    FakeResources resources{events};
    WorldRecord record;
    std::vector<KRIntrusivePointer<KRPropertyMap>> entityMaps;
    // The null means this world logs no events. Tests that check order make their own world with
    // an event list and the same record.
    RecordingWorld world{nullptr, record};
    SettingContent::Services services;
    KRIntrusivePointer<KRPropertyMap> settingMap;
};

TEST_F(SettingContentTest, WaterOcclusionDefaultsToOnAndDeepBlue) {
    std::unique_ptr<SettingContent> content = Make();
    content->SetSettingMap(settingMap.Get());
    content->LoadEntities();
    EXPECT_TRUE(record.waterEnabled);
    EXPECT_TRUE(record.physicsWaterEnabled);
    // Copies the four floats into a vector so that a single comparison covers them all.
    EXPECT_EQ(std::vector<float>(record.colour, record.colour + 4),
              (std::vector<float>{0.0f, 0.0f, 0.8f, 1.0f}));
}

TEST_F(SettingContentTest, WaterOcclusionFollowsTheSetting) {
    KRPropertyMap::SetBool(*settingMap, StringToken("WaterOcclusionEnabled"), false);
    // The setting gives three components; the fourth, expected as 1.0 below, is added by the
    // content.
    KRPropertyMap::SetVector3(*settingMap, StringToken("WaterOcclusionColor"),
                              Vector3{0.1f, 0.2f, 0.3f});
    std::unique_ptr<SettingContent> content = Make();
    content->SetSettingMap(settingMap.Get());
    content->LoadEntities();
    EXPECT_FALSE(record.waterEnabled);
    // One flag in the setting switches both the occlusion and the physics water.
    EXPECT_FALSE(record.physicsWaterEnabled);
    EXPECT_EQ(std::vector<float>(record.colour, record.colour + 4),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
}

// A kind's counts are named by the item's unlockable, or by its template when it has none.
TEST_F(SettingContentTest, InventoryWithoutCapsUsesTwentyAndThreeAndCategories) {
    KRIntrusivePointer<KRPropertyMap> inventory =
        Inventory({"Apple", "Carrot"}, {"Ball", "Rope"}, 7);
    KRIntrusivePointer<KRPropertyVector> toys =
        rule_description::ReadVector(*inventory, StringToken("PlayerInventoryToys"));
    ASSERT_NE(toys, nullptr);
    // Index 1 is "Rope". The map is edited in place inside the inventory, so the file registered
    // below carries the change.
    IKRPropertyContainer* rope = rule_description::HeldMap(toys->HolderAt(1));
    ASSERT_NE(rope, nullptr);
    KRPropertyMap::SetStringToken(*rope, StringToken("UnlockableID"), StringToken("RopeUnlock"));
    // The fake resources find files by path, so this key has to match the path written into the
    // setting on the next line.
    resources.files["Inventory/Pen.xml"] = inventory;
    SetPath(*settingMap, "InventoryResource", u"Inventory/Pen.xml");
    std::unique_ptr<SettingContent> content = Make();
    content->SetSettingMap(settingMap.Get());
    content->LoadEntities();
    EXPECT_EQ(record.totalCap, 20);
    // Each entry reads template, count name, list and cap, with list 0 for food and 1 for toys.
    // Ball keeps its own cap of 7, Rope is counted under RopeUnlock, and items without a cap fall
    // back to 3.
    EXPECT_EQ(record.items, (std::vector<std::string>{"Apple/Apple/0/3", "Carrot/Carrot/0/3",
                                                      "Ball/Ball/1/7", "Rope/RopeUnlock/1/3"}));
}

TEST_F(SettingContentTest, InventoryCapsComeFromTheFileAndAMissingFileChangesNothing) {
    KRIntrusivePointer<KRPropertyMap> inventory = Inventory({"Apple"}, {}, -1);
    KRPropertyMap::SetInt(*inventory, StringToken("PlayerInventoryTotalInstanceCap"), 12);
    KRPropertyMap::SetInt(*inventory, StringToken("PlayerInventoryDefaultInstanceCap"), 5);
    resources.files["Inventory/Pen.xml"] = inventory;
    SetPath(*settingMap, "InventoryResource", u"Inventory/Pen.xml");
    std::unique_ptr<SettingContent> content = Make();
    content->SetSettingMap(settingMap.Get());
    content->LoadEntities();
    // The file's 12 and 5 take the place of the built-in 20 and 3.
    EXPECT_EQ(record.totalCap, 12);
    EXPECT_EQ(record.items, (std::vector<std::string>{"Apple/Apple/0/5"}));

    // A fresh record keeps the first content's caps and items from hiding what the second one
    // does.
    WorldRecord other;
    RecordingWorld otherWorld{nullptr, other};
    services.world = &otherWorld;
    SetPath(*settingMap, "InventoryResource", u"Inventory/Missing.xml");
    std::unique_ptr<SettingContent> second = Make();
    second->SetSettingMap(settingMap.Get());
    second->LoadEntities();
    // With the file missing, not even the built-in total of 20 is applied, and no items are added.
    EXPECT_EQ(other.totalCap, -1);
    EXPECT_TRUE(other.items.empty());
}

TEST_F(SettingContentTest, BackdropAndSettingIdGoToTheEnvironment) {
    std::unique_ptr<SettingContent> content = Make();
    content->SetSettingMap(settingMap.Get());
    EXPECT_STREQ(content->GetSettingID().CStr(), "Meadow");
    // All three calls come from SetSettingMap, in this order; LoadEntities has not run.
    EXPECT_EQ(record.backdrop, (std::vector<std::string>{"backdrop Meadow Backdrops/Hills.xml",
                                                         "environment Meadow", "lightrig Meadow"}));
}

TEST_F(SettingContentTest, EntitiesAreCreatedInOrderAndThoseMadeArePlaced) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* name : {"Fox", "", "Owl"}) {
        KRIntrusivePointer<KRPropertyMap> entity = NewMap();
        // An empty name leaves the Name entry out altogether, which gives an entity that cannot be
        // made.
        if (name[0] != 0) {
            KRPropertyMap::SetStringToken(*entity, StringToken("Name"), StringToken(name));
        }
        AppendMap(*list, entity.Get());
    }
    KRPropertyMap::SetObject(*settingMap, StringToken("Entities"), list.Get());
    KRIntrusivePointer<KRPropertyVector> types(new KRPropertyVector());
    types->AppendValue(5, StringTokenValue::Create(StringToken("Nursery")));
    KRPropertyMap::SetObject(*settingMap, StringToken("ExhibitTypes"), types.Get());
    Events memberEvents;
    // Logs its events to memberEvents but writes to the fixture's record, so the counts below can
    // still be read from there.
    RecordingWorld loud{&memberEvents, record};
    services.world = &loud;
    std::unique_ptr<SettingContent> content = Make();
    content->SetSettingMap(settingMap.Get());
    content->LoadEntities();
    EXPECT_EQ(record.nursery, 1);
    // Three entities are asked for, but the nameless one yields nothing to place, so two are
    // placed.
    EXPECT_EQ(record.placed, 2);
    std::vector<std::string> created;
    // The log also holds other events. rfind with position 0 matches at the start of the string
    // alone, so this keeps just the creation calls, in their order.
    std::copy_if(memberEvents.begin(), memberEvents.end(), std::back_inserter(created),
                 [](const std::string& e) { return e.rfind("CreateEntity", 0) == 0; });
    EXPECT_EQ(created,
              (std::vector<std::string>{"CreateEntity Fox", "CreateEntity ", "CreateEntity Owl"}));
}

// What the world's accessor says wins over the content's own reading of its map.
class SaysNurseryWorld final : public DelegatingSettingWorldFactory {
public:
    class Accessor final : public ISettingDataAccessor {
    public:
        explicit Accessor(KRIntrusivePointer<KRPropertyMap> inventory) : m_inventory(inventory) {}
        bool IsNursery() override { return true; }
        KRIntrusivePointer<IKRPropertyContainer> RequestResource(const StringToken& key) override {
            // Keeps each key asked for, so the test can tell that the inventory was requested here
            // and not from the resources.
            asked.emplace_back(key.CStr());
            return KRIntrusivePointer<IKRPropertyContainer>(m_inventory.Get());
        }
        std::vector<std::string> asked;

    private:
        KRIntrusivePointer<KRPropertyMap> m_inventory;
    };
    SaysNurseryWorld(ISettingWorldFactory& rest, KRIntrusivePointer<KRPropertyMap> inventory)
        : DelegatingSettingWorldFactory(rest), m_inventory(inventory) {}
    std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind kind,
                                                 const SettingWorldContext& context) override {
        // Replaces this one member and passes every other kind on to the wrapped world.
        if (kind == SettingMemberKind::SettingDataAccessor) {
            return std::make_unique<Accessor>(m_inventory);
        }
        return DelegatingSettingWorldFactory::CreateMember(kind, context);
    }

private:
    KRIntrusivePointer<KRPropertyMap> m_inventory;
};

TEST_F(SettingContentTest, TheNurseryTestAndTheInventoryGoThroughTheSettingsAccessor) {
    KRIntrusivePointer<KRPropertyVector> none(new KRPropertyVector());
    KRPropertyMap::SetObject(*settingMap, StringToken("Entities"), none.Get());
    // The setting itself gets neither an exhibit type nor an inventory path in this test, so the
    // nursery answer and the apple can come just from the accessor.
    SaysNurseryWorld saying(world, Inventory({"Apple"}, {}, -1));
    services.world = &saying;
    std::unique_ptr<SettingContent> content = Make();
    // The cast confirms that the content's setting data is the object this world made. The content
    // owns it, so the pointer is good while content lives.
    auto* accessor = dynamic_cast<SaysNurseryWorld::Accessor*>(content->GetSettingData());
    ASSERT_NE(accessor, nullptr);
    content->SetSettingMap(settingMap.Get());
    content->LoadEntities();
    EXPECT_EQ(record.nursery, 1);
    EXPECT_EQ(record.items, (std::vector<std::string>{"Apple/Apple/0/3"}));
    EXPECT_EQ(accessor->asked, (std::vector<std::string>{"InventoryResource"}));
    // The content must not go around the accessor and load the inventory itself.
    EXPECT_TRUE(resources.requested.empty());
}

// Each content makes its own photo listener, which the content asks whether the setting is a
// nursery and for its inventory, and which goes with the content.
TEST_F(SettingContentTest, ItsPhotoListenerAnswersForItsSettingAndGoesWithIt) {
    KRIntrusivePointer<KRPropertyVector> types(new KRPropertyVector());
    types->AppendValue(5, StringTokenValue::Create(StringToken("Nursery")));
    KRPropertyMap::SetObject(*settingMap, StringToken("ExhibitTypes"), types.Get());
    KRPropertyMap::SetUnicodeString(*settingMap, StringToken("DisplayName"),
                                    KRUnicodeString(u"Hill Pen"));
    KRIntrusivePointer<KRPropertyVector> none(new KRPropertyVector());
    KRPropertyMap::SetObject(*settingMap, StringToken("Entities"), none.Get());
    resources.files["Inventory/Pen.xml"] = Inventory({"Apple"}, {}, -1);
    SetPath(*settingMap, "InventoryResource", u"Inventory/Pen.xml");
    PhotoSettingWorldFactory photos(world, &resources);
    services.world = &photos;
    // Counted once the setting is complete but before the content exists, as the figure to return
    // to after the content has gone.
    const int32_t holders = settingMap->GetRefCount();

    std::unique_ptr<SettingContent> content = Make();
    auto* listener = dynamic_cast<SettingPhotoCaptureListener*>(content->GetSettingData());
    ASSERT_NE(listener, nullptr);
    // Before the map arrives it answers as outside an exhibit.
    EXPECT_EQ(listener->GetListener().GetCurrentExhibit(), nullptr);
    EXPECT_FALSE(listener->IsNursery());
    content->SetSettingMap(settingMap.Get());
    content->LoadEntities();
    EXPECT_EQ(record.nursery, 1);
    EXPECT_EQ(record.items, (std::vector<std::string>{"Apple/Apple/0/3"}));
    // Checked before the direct calls further down, so it covers the load's own request: one, for
    // the inventory.
    EXPECT_EQ(resources.requested, (std::vector<std::string>{"Inventory/Pen.xml"}));
    // Refers to an object inside the content's listener, so it must not be used after the content
    // is reset below.
    const PhotoCaptureListener& facts = listener->GetListener();
    EXPECT_EQ(facts.GetCurrentExhibit(), settingMap.Get());
    // This is the instance name given to Make, not the setting id "Meadow".
    EXPECT_STREQ(facts.GetCurrentSettingName().CStr(), "Pen");
    EXPECT_EQ(std::u16string(facts.GetDisplayName().GetData()), u"Hill Pen");
    EXPECT_TRUE(facts.IsNursery());
    // Compares pointers: the listener hands out the very map the resources hold, not a copy.
    EXPECT_EQ(facts.RequestResource(StringToken("InventoryResource")).Get(),
              resources.files["Inventory/Pen.xml"].Get());
    EXPECT_EQ(facts.RequestResource(StringToken("StatResource")).Get(), nullptr);

    // Gone with the content: nothing of it holds the setting's map any more.
    content.reset();
    // A higher count would mean that the listener or another part of the content had outlived it
    // or leaked its reference.
    EXPECT_EQ(settingMap->GetRefCount(), holders);
}

TEST_F(SettingContentTest, ActivationAnnouncesTheSettingAndClearsOnlyPresentFlags) {
    KRIntrusivePointer<KRPropertyMap> flagged = NewMap();
    KRPropertyMap::SetBool(*flagged, StringToken("AnimalNewlyAddedToExhibit"), true);
    KRIntrusivePointer<KRPropertyMap> plain = NewMap();
    // One entity carries the flag and the other lacks it, which separates clearing a flag from
    // writing false everywhere.
    entityMaps = {flagged, plain};
    std::unique_ptr<SettingContent> content = Make();
    content->SetSettingMap(settingMap.Get());
    content->LoadEntities();
    EXPECT_FALSE(content->IsActive());
    content->Activate(&bus);
    EXPECT_TRUE(content->IsActive());
    // The list holds the announcement alone, so making and loading the content added nothing to
    // it.
    EXPECT_EQ(events, (Events{"SettingActivated Meadow"}));
    // Null here would mean that the flag was removed; it has to stay in the map with the value
    // false.
    const bool* cleared =
        KRPropertyMap::FindValue<bool>(*flagged, StringToken("AnimalNewlyAddedToExhibit"));
    ASSERT_NE(cleared, nullptr);
    EXPECT_FALSE(*cleared);
    // Find still returns something to ask when the entry is absent. Having no value shows that
    // activation did not add the flag.
    EXPECT_EQ(plain->Find(StringToken("AnimalNewlyAddedToExhibit"))->HasValue(), false);
}

TEST_F(SettingContentTest, UnloadTakesFourStepsOrOneCallAllAtOnce) {
    // Each waiting deletion takes up one call of the stepwise unload.
    world.pendingDeletions = 3;
    std::unique_ptr<SettingContent> stepwise = Make();
    stepwise->SetSettingMap(settingMap.Get());
    stepwise->LoadEntities();
    stepwise->Activate(&bus);
    // Starts at 1 because the last call, which returns true, ends the loop without being counted:
    // 1 + 1 + 3 + 1 gives 6. The limit of 20 stops an unload that does not finish.
    int32_t calls = 1;
    while (!stepwise->UnloadStep(false)) {
        ++calls;
        ASSERT_LT(calls, 20);
    }
    // Phases 0 and 1, three deletion slices in phase 2, and phase 3.
    EXPECT_EQ(calls, 6);
    EXPECT_FALSE(stepwise->IsActive());
    EXPECT_EQ(stepwise->GetEntityManager(), nullptr);

    std::unique_ptr<SettingContent> atOnce = Make();
    // This content is neither loaded nor activated, and unloading it must still finish in the one
    // call.
    atOnce->SetSettingMap(settingMap.Get());
    EXPECT_TRUE(atOnce->UnloadStep(true));
}

TEST_F(SettingContentTest, MembersAreMadeAndDestroyedInTheirOrder) {
    Events memberEvents;
    RecordingWorld loud{&memberEvents, record};
    services.world = &loud;
    std::unique_ptr<SettingContent> content = Make();
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_GE(memberEvents.size(), 4u);
    EXPECT_EQ(memberEvents[0], "create EntityDeletion");
    EXPECT_EQ(memberEvents[1], "create member 2");
    EXPECT_EQ(memberEvents[2], "create PhysicsWater");
    content->SetSettingMap(settingMap.Get());
    content->LoadEntities();
    // Drops what making and loading logged, so the positions below refer to phase 0 alone.
    memberEvents.clear();
    content->UnloadStep(false);
    // Phase 0 saves the entities once the water and build services are gone.
    const auto save = std::find(memberEvents.begin(), memberEvents.end(), "SaveEntities");
    ASSERT_NE(save, memberEvents.end());
    EXPECT_EQ(memberEvents.front(), "destroy member 36");
    // Counted from the start up to the save: the water occlusion has to be gone by then.
    EXPECT_EQ(std::count(memberEvents.begin(), save, "destroy WaterOcclusion"), 1);
    // Counted from the save onwards: the entity manager has just been used for saving and stays on
    // for the later phases.
    EXPECT_EQ(std::count(save, memberEvents.end(), "destroy EntityManager"), 0);
    memberEvents.clear();
    // Destroys a content whose unload stopped after phase 0, so the destructor has to take down
    // everything that is left, in the right order.
    content.reset();
    // What phase 3 leaves comes first, the embedded members after it.
    ASSERT_FALSE(memberEvents.empty());
    EXPECT_EQ(memberEvents.front(), "destroy EntityManager");
    EXPECT_EQ(memberEvents.back(), "destroy member 8");
}

TEST_F(SettingContentTest, EarlyMembersGetTheEntityManagerAndWakesFollowThePhysicsWater) {
    class Member final : public ISettingMember {
    public:
        explicit Member(std::vector<int32_t>& given, int32_t kind) : m_given(given), m_kind(kind) {}
        void SetEntityManager(IEntityManager* entities) override {
            // A null manager is not noted, so the list shows which kinds were handed a real one,
            // in the order it happened.
            if (entities != nullptr) {
                m_given.push_back(m_kind);
            }
        }

    private:
        std::vector<int32_t>& m_given;
        int32_t m_kind;
    };
    // Passes the creation of services on to the fixture's world and makes a Member for every
    // member kind, so that any kind given the manager shows up in the list.
    class World final : public ISettingWorldFactory {
    public:
        explicit World(RecordingWorld& inner) : m_inner(inner) {}
        std::unique_ptr<IEntityDeletionService>
        CreateEntityDeletion(const SettingWorldContext& c) override {
            return m_inner.CreateEntityDeletion(c);
        }
        std::unique_ptr<IPhysicsWaterService>
        CreatePhysicsWater(const SettingWorldContext& c) override {
            return m_inner.CreatePhysicsWater(c);
        }
        std::unique_ptr<IEntityBuilder> CreateEntityBuilder(const SettingWorldContext& c) override {
            return m_inner.CreateEntityBuilder(c);
        }
        std::unique_ptr<IEntityManager> CreateEntityManager(const SettingWorldContext& c) override {
            return m_inner.CreateEntityManager(c);
        }
        std::unique_ptr<ISettingEnvironment>
        CreateEnvironment(const SettingWorldContext& c) override {
            return m_inner.CreateEnvironment(c);
        }
        std::unique_ptr<IInstanceCapPool>
        CreateInstanceCapPool(const SettingWorldContext& c) override {
            return m_inner.CreateInstanceCapPool(c);
        }
        std::unique_ptr<ISpawner> CreateSpawner(const SettingWorldContext& c) override {
            return m_inner.CreateSpawner(c);
        }
        std::unique_ptr<IWaterOcclusionSettings>
        CreateWaterOcclusion(const SettingWorldContext& c) override {
            return m_inner.CreateWaterOcclusion(c);
        }
        std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind kind,
                                                     const SettingWorldContext& /*c*/) override {
            // The members refer to this world's list, so the world must outlive the content. The
            // test declares it first for that reason.
            return std::make_unique<Member>(given, static_cast<int32_t>(kind));
        }
        std::vector<int32_t> given;

    private:
        RecordingWorld& m_inner;
    };
    class Wakes final : public ISettingWaterWakes {
    public:
        // Nulls are kept too, because being told that the water has gone is part of what the test
        // checks.
        void SetPhysicsWater(IPhysicsWaterService* water) override { seen.push_back(water); }
        std::vector<IPhysicsWaterService*> seen;
    };
    class Display final : public ISettingInstanceDisplay {
    public:
        void ShowInstance(const StringToken& instance) override {
            shown.push_back(instance.CStr());
        }
        std::vector<std::string> shown;
    };
    World handing(world);
    Wakes wakes;
    Display display;
    services.world = &handing;
    services.waterWakes = &wakes;
    services.instanceDisplay = &display;
    std::unique_ptr<SettingContent> content = Make();
    // The particle events, the attachment clean-up and the entity assets are made before the
    // entity manager.
    EXPECT_EQ(handing.given, (std::vector<int32_t>{5, 6, 7}));
    // One call while the content is being made, with the same water the content reports as its
    // own.
    ASSERT_EQ(wakes.seen.size(), 1u);
    EXPECT_EQ(wakes.seen[0], content->GetPhysicsWater());
    EXPECT_NE(wakes.seen[0], nullptr);
    EXPECT_EQ(display.shown, (std::vector<std::string>{"Pen"}));
    content->UnloadStep(true);
    ASSERT_EQ(wakes.seen.size(), 2u);
    // The unload passes null, so the wakes are not left pointing at water that has been destroyed.
    EXPECT_EQ(wakes.seen[1], nullptr);
}

TEST_F(SettingContentTest, TeleportPointsAreRegisteredBetweenTheEntitiesAndTheBuildEscape) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    KRIntrusivePointer<KRPropertyMap> gate = NewMap();
    KRPropertyMap::SetStringToken(*gate, StringToken("Name"), StringToken("Gate"));
    AppendMap(*list, gate.Get());
    KRPropertyMap::SetObject(*settingMap, StringToken("Entities"), list.Get());
    Events memberEvents;
    RecordingWorld loud{&memberEvents, record};
    services.world = &loud;
    std::unique_ptr<SettingContent> content = Make();
    content->SetSettingMap(settingMap.Get());
    // Leaves just the events of LoadEntities, so that members made earlier do not count in the
    // positions.
    memberEvents.clear();
    content->LoadEntities();
    // Built from the enumerator, so the test still matches if the kinds are renumbered.
    const std::string escape =
        "create member " + std::to_string(static_cast<int32_t>(SettingMemberKind::BuildEscape));
    const auto at = [&](const std::string& event) {
        // Gives the position of the first match, or the size of the list when the event is
        // missing.
        return std::find(memberEvents.begin(), memberEvents.end(), event) - memberEvents.begin();
    };
    // Without this check a missing registration would get the end position and pass the next
    // comparison, as it would seem to follow the entity.
    ASSERT_LT(at("RegisterTeleportPoints"), static_cast<ptrdiff_t>(memberEvents.size()));
    EXPECT_LT(at("CreateEntity Gate"), at("RegisterTeleportPoints"));
    EXPECT_LT(at("RegisterTeleportPoints"), at(escape));
}

} // namespace
} // namespace setting_test
