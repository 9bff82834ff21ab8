#include "../../resources/system/SystemTestSupport.h"

#include "app/flow/BackdropLoadingMessage.h"
#include "app/flow/BackdropManager.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "resources/registry/EntityDescriptionRegistry.h"

#include <gtest/gtest.h>

namespace {

using namespace amv_test;

[[maybe_unused]] ::testing::Environment* const g_files =
    ::testing::AddGlobalTestEnvironment(new FileServicesEnvironment());

// Description files under the data folder, a registry over them and a manager on a bus.
struct BackdropWorld {
    BackdropWorld() : registry(world.Database()), manager(&registry, &bus) {
        for (const char* name : {"Rock", "Tree", "Fence"}) {
            world.folder.Write(std::string("data/US/Scenery/US/") + name + ".dsc",
                               IntMapXml("Size", 1));
        }
    }

    // "LoadingNewBackdropThroughPropertyMap" of the backdrop; without ids the map has no
    // "Descriptions" at all.
    void Load(const char* name, const std::vector<std::string>& ids, bool withList = true) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (withList) {
            auto* list = new KRPropertyVector();
            for (const std::string& id : ids) {
                list->AppendValue(KRPropertyType::UnicodeStringToken,
                                  MakeHeldObjectValue(Name(id)));
            }
            KRPropertyMap::SetObject(*map, StringToken("Descriptions"), list);
        }
        BackdropLoadingMessage message(MsgType::LoadingNewBackdropThroughPropertyMap, map.Get(),
                                       StringToken(name));
        bus.Send(&message);
    }
    void Unload(const char* name) {
        StringTokenMessage message(MsgType::UnloadingBackdrop, StringToken(name));
        bus.Send(&message);
    }
    bool Holds(const char* id) const { return registry.Holds(Name(id)); }

    SystemWorld world;
    KRMessageManager bus;
    EntityDescriptionRegistry registry;
    BackdropManager manager;
};

TEST(BackdropManager, DescriptionsAreLoadedWithTheBackdropAndRemovedWithIt) {
    BackdropWorld w;
    w.Load("Hills", {"Scenery/Rock", "Scenery/Tree", "Scenery/Missing"});
    EXPECT_TRUE(w.Holds("Scenery/Rock"));
    EXPECT_TRUE(w.Holds("Scenery/Tree"));
    EXPECT_FALSE(w.Holds("Scenery/Fence"));
    const auto* record = w.manager.FindRecord(StringToken("Hills"));
    ASSERT_NE(record, nullptr);
    // An id that cannot be loaded is still recorded.
    EXPECT_EQ(record->descriptions->Count(), 3);

    // Another backdrop listing the same description: unloading the first removes it anyway.
    w.Load("Valley", {"Scenery/Tree", "Scenery/Fence"});
    EXPECT_EQ(w.manager.GetRecordCount(), 2u);
    w.Unload("Hills");
    EXPECT_FALSE(w.Holds("Scenery/Rock"));
    EXPECT_FALSE(w.Holds("Scenery/Tree"));
    EXPECT_TRUE(w.Holds("Scenery/Fence"));
    EXPECT_EQ(w.manager.FindRecord(StringToken("Hills")), nullptr);

    // Unknown backdrops, and a second unloading, do nothing.
    w.Unload("Hills");
    w.Unload("Nowhere");
    EXPECT_TRUE(w.Holds("Scenery/Fence"));
    EXPECT_EQ(w.manager.GetRecordCount(), 1u);
}

TEST(BackdropManager, ReloadingKeepsOneRecordWithTheLaterList) {
    BackdropWorld w;
    w.Load("Hills", {"Scenery/Rock", "Scenery/Tree"});
    w.Load("Hills", {"Scenery/Fence"});
    EXPECT_EQ(w.manager.GetRecordCount(), 1u);
    w.Unload("Hills");
    EXPECT_FALSE(w.Holds("Scenery/Fence"));
    // The earlier list's descriptions are someone else's to remove now.
    EXPECT_TRUE(w.Holds("Scenery/Rock"));
    EXPECT_TRUE(w.Holds("Scenery/Tree"));
}

TEST(BackdropManager, WithoutDescriptionsThereIsNoRecordAndOthersKeepTheirs) {
    {
        BackdropWorld w;
        w.Load("Bare", {}, false);
        EXPECT_EQ(w.manager.GetRecordCount(), 0u);
        w.Unload("Bare");

        // Records stay sorted whatever the order names arrive in.
        for (const char* name : {"C", "A", "B", "D"}) {
            w.Load(name, {"Scenery/Rock"});
        }
        for (const char* name : {"A", "B", "C", "D"}) {
            EXPECT_NE(w.manager.FindRecord(StringToken(name)), nullptr) << name;
        }
        EXPECT_EQ(w.manager.GetRecordCount(), 4u);

        // A plain message of the loading type carries no backdrop.
        KRMessage plain(MsgType::LoadingNewBackdropThroughPropertyMap);
        w.bus.Send(&plain);
        EXPECT_EQ(w.manager.GetRecordCount(), 4u);
    }
    // Destroying the manager leaves the descriptions in the registry.
    SystemWorld world;
    world.folder.Write("data/US/Scenery/US/Rock.dsc", IntMapXml("Size", 1));
    KRMessageManager bus;
    EntityDescriptionRegistry registry(world.Database());
    {
        BackdropManager manager(&registry, &bus);
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        auto* list = new KRPropertyVector();
        list->AppendValue(KRPropertyType::UnicodeStringToken,
                          MakeHeldObjectValue(Name("Scenery/Rock")));
        KRPropertyMap::SetObject(*map, StringToken("Descriptions"), list);
        BackdropLoadingMessage message(MsgType::LoadingNewBackdropThroughPropertyMap, map.Get(),
                                       StringToken("Hills"));
        bus.Send(&message);
    }
    EXPECT_TRUE(registry.Holds(Name("Scenery/Rock")));
    // And the manager is gone from the bus.
    StringTokenMessage unload(MsgType::UnloadingBackdrop, StringToken("Hills"));
    bus.Send(&unload);
    EXPECT_TRUE(registry.Holds(Name("Scenery/Rock")));
}

} // namespace
