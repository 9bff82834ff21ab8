/*
 * Drives SettingBundleList with property maps and a message manager, and checks which package
 * names it gathers and which messages it sends. The usual course is Collect, which reads the
 * setting and the saved instances, then AddAll or MountBundles, which announce the packages and
 * end with a request to wait for the last, then RemoveAll. The SettingBundleLoaded notice that
 * answers the wait calls the continuation. One test stops after Collect and reads the names alone.
 */
#include "world/setting/SettingBundleList.h"

#include "properties/schema/PropertyKeySchema.h"
#include "tests/world/setting/SetLoadDoubles.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

KRIntrusivePointer<KRPropertyMap> BundleListMap(const char* key,
                                                const KRIntrusivePointer<KRPropertyVector>& list) {
    KRIntrusivePointer<KRPropertyMap> map = NewLoadMap();
    SetLoadList(*map, key, list);
    return map;
}

TEST(SettingBundleList, AddsTheSettingsAndTheSavedInstancesPackagesOnceAndWaitsForTheLast) {
    // Declared first, so it outlives the listener and the list that are given its address.
    KRMessageManager manager;
    BundleTraffic resources(&manager);
    TypedLoadResources queue;
    // The queue writes its steps into the traffic list, so the expected text below shows messages
    // and steps in one sequence.
    queue.stepJournal = &resources.heard;
    SettingBundleList set(&manager, nullptr, &queue);
    CountingContinuation callback;
    set.SetLoadCallback(&callback);

    KRIntrusivePointer<KRPropertyMap> setting =
        BundleListMap("PackfileList", LoadNames({u"Meadow.pkg", u"Shared.pkg"}));
    KRPropertyMap::SetStringToken(*setting, StringToken("SettingCategory"), StringToken("Exhibit"));
    // One instance with its own list, one with groups (its category's list counts, its own
    // does not), one with groups but none for the category.
    KRIntrusivePointer<KRPropertyVector> saved(new KRPropertyVector());
    KRIntrusivePointer<KRPropertyMap> own =
        BundleListMap("PackfileList", LoadNames({u"Shared.pkg", u"Fox.pkg"}));
    AppendLoadMap(*saved, own.Get());
    KRIntrusivePointer<KRPropertyMap> groups(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> exhibit =
        BundleListMap("PackfileList", LoadNames({u"Owl.pkg"}));
    KRPropertyMap::SetMapValue(*groups, StringToken("Exhibit"), exhibit.Get());
    // Never.pkg is the instance's own list, which must give way to Owl.pkg from the Exhibit group.
    KRIntrusivePointer<KRPropertyMap> grouped =
        BundleListMap("PackfileList", LoadNames({u"Never.pkg"}));
    KRPropertyMap::SetMapValue(*grouped, StringToken("PackfileListGroups"), groups.Get());
    AppendLoadMap(*saved, grouped.Get());
    KRIntrusivePointer<KRPropertyMap> otherGroups(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> elsewhere =
        BundleListMap("PackfileList", LoadNames({u"Gallery.pkg"}));
    KRPropertyMap::SetMapValue(*otherGroups, StringToken("Gallery"), elsewhere.Get());
    KRIntrusivePointer<KRPropertyMap> unmatched(new KRPropertyMap());
    KRPropertyMap::SetMapValue(*unmatched, StringToken("PackfileListGroups"), otherGroups.Get());
    AppendLoadMap(*saved, unmatched.Get());

    // The names come out as Meadow, Shared, Fox, Owl: the setting's first, then those of the
    // instances in saved order, with the second Shared.pkg left out and nothing from the unmatched
    // groups. Collecting sends no message.
    set.Collect(*setting, saved.Get());
    EXPECT_TRUE(resources.heard.empty());
    // Four packages give four adds and three steps; the last add is followed by the block request
    // in place of a step. True tells the caller that there is a notice to wait for.
    ASSERT_TRUE(set.AddAll());
    EXPECT_EQ(
        resources.heard,
        (std::vector<std::string>{"add Meadow.pkg", "step", "add Shared.pkg", "step", "add Fox.pkg",
                                  "step", "add Owl.pkg", "block Owl.pkg -> SettingBundleLoaded"}));

    // Any package's notice lets the change go on.
    UnicodeStringTokenMessage loaded(MsgType::SettingBundleLoaded, UnicodeStringToken(u"Owl.pkg"));
    manager.Send(&loaded);
    EXPECT_EQ(callback.count, 1);

    // Emptied so that the removals are compared by themselves. They follow the order of adding,
    // and the names are forgotten afterwards.
    resources.heard.clear();
    set.RemoveAll();
    EXPECT_EQ(resources.heard, (std::vector<std::string>{"remove Meadow.pkg", "remove Shared.pkg",
                                                         "remove Fox.pkg", "remove Owl.pkg"}));
    EXPECT_TRUE(set.GetNames().empty());
}

// A setting without packages sends nothing: the change goes on without waiting.
TEST(SettingBundleList, WithoutPackagesNothingIsSent) {
    KRMessageManager manager;
    BundleTraffic resources(&manager);
    TypedLoadResources queue;
    SettingBundleList set(&manager, nullptr, &queue);
    KRIntrusivePointer<KRPropertyMap> setting(new KRPropertyMap());
    set.Collect(*setting, nullptr);
    // False means that no notice will come, so a caller must not wait for the continuation.
    EXPECT_FALSE(set.AddAll());
    set.RemoveAll();
    EXPECT_TRUE(resources.heard.empty());
    EXPECT_TRUE(queue.asked.empty());
}

} // namespace

namespace {

// One package is added and waited for; of three, the first two are only added, each followed
// by one step of the load queue.
TEST(SettingBundleList, OnlyTheLastPackageIsWaitedFor) {
    // The arrays behind names last as long as cases, because the cases are initialised in place; a
    // Case copied out of this scope would be left with a dangling list.
    struct Case {
        std::initializer_list<const char16_t*> names;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {{u"One.pkg"}, {"add One.pkg", "block One.pkg -> SettingBundleLoaded"}},
        {{u"A.pkg", u"B.pkg", u"C.pkg"},
         {"add A.pkg", "step", "add B.pkg", "step", "add C.pkg",
          "block C.pkg -> SettingBundleLoaded"}},
    };
    for (const Case& c : cases) {
        KRMessageManager manager;
        BundleTraffic traffic(&manager);
        TypedLoadResources queue;
        queue.stepJournal = &traffic.heard;
        SettingBundleList list(&manager, nullptr, &queue);
        KRIntrusivePointer<KRPropertyMap> setting = NewLoadMap();
        SetLoadList(*setting, "PackfileList", LoadNames(c.names));
        list.Collect(*setting, nullptr);
        // MountBundles is called directly here and yields the same pattern of messages as AddAll
        // in the first test: one package gives no step, three give two.
        ASSERT_TRUE(list.MountBundles());
        EXPECT_EQ(traffic.heard, c.heard);
    }
}

// An animal without groups of its own takes its family's; the category chooses among them and
// its own list is not read. Without a category no group applies.
TEST(SettingBundleList, AnimalsTakeTheirFamilysPackageGroups) {
    TableFamilyCatalog catalog;
    KRIntrusivePointer<KRPropertyMap> family = NewLoadMap();
    KRIntrusivePointer<KRPropertyMap> groups = NewLoadMap();
    KRIntrusivePointer<KRPropertyMap> exhibit = NewLoadMap();
    SetLoadList(*exhibit, "PackfileList", LoadNames({u"ZebraExhibit.pkg"}));
    KRPropertyMap::SetMapValue(*groups, StringToken("Exhibit"), exhibit.Get());
    KRPropertyMap::SetMapValue(*family, StringToken("PackfileListGroups"), groups.Get());
    // FindFamilyData looks the family up by this key, so it has to match the zebra's AnimalFamily
    // token.
    catalog.data["Zebra"] = KRIntrusivePointer<IKRPropertyContainer>(family.Get());
    PropertyKeySchema schema;
    EntityInstancePreparerFactory families(nullptr, &schema, &catalog);

    KRIntrusivePointer<KRPropertyMap> zebra = NewLoadMap();
    KRPropertyMap::SetStringToken(*zebra, StringToken("AnimalFamily"), StringToken("Zebra"));
    SetLoadList(*zebra, "PackfileList", LoadNames({u"Never.pkg"}));
    KRIntrusivePointer<KRPropertyMap> stranger = NewLoadMap();
    KRPropertyMap::SetStringToken(*stranger, StringToken("AnimalFamily"), StringToken("Yeti"));
    SetLoadList(*stranger, "PackfileList", LoadNames({u"Yeti.pkg"}));
    KRIntrusivePointer<KRPropertyVector> saved = LoadMapList({zebra.Get(), stranger.Get()});

    for (const char* category : {"Exhibit", ""}) {
        KRMessageManager manager;
        // No queue is needed, as this test goes no further than Collect.
        SettingBundleList list(&manager, &families, nullptr);
        KRIntrusivePointer<KRPropertyMap> setting = NewLoadMap();
        // In the second round the setting has no SettingCategory at all. The zebra still has its
        // family's groups, so its own list stays unread and it adds nothing, which leaves
        // Yeti.pkg.
        if (category[0] != 0) {
            KRPropertyMap::SetStringToken(*setting, StringToken("SettingCategory"),
                                          StringToken(category));
        }
        list.Collect(*setting, saved.Get());
        std::vector<std::string> names;
        for (const UnicodeStringToken& name : list.GetNames()) {
            names.push_back(NarrowLoadName(name.CStr()));
        }
        // A family the catalog does not know has no groups: its own list counts.
        const std::vector<std::string> expected =
            category[0] != 0 ? std::vector<std::string>{"ZebraExhibit.pkg", "Yeti.pkg"}
                             : std::vector<std::string>{"Yeti.pkg"};
        EXPECT_EQ(names, expected) << category;
    }
}

// The loaded notice with no continuation set (or one that arrives when nothing waits) goes
// nowhere.
TEST(SettingBundleList, ANoticeWithoutAContinuationIsIgnored) {
    KRMessageManager manager;
    SettingBundleList list(&manager, nullptr, nullptr);
    UnicodeStringTokenMessage loaded(MsgType::SettingBundleLoaded, UnicodeStringToken(u"X.pkg"));
    // Sent before a callback was ever set: the check is that this returns without calling through
    // a null pointer.
    manager.Send(&loaded);
    CountingContinuation continuation;
    list.SetLoadCallback(&continuation);
    // Setting null takes the continuation away again, so the second notice leaves its count at 0.
    list.SetLoadCallback(nullptr);
    manager.Send(&loaded);
    EXPECT_EQ(continuation.count, 0);
}

} // namespace
