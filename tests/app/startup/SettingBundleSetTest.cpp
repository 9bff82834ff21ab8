/*
 * Checks which package names a SettingBundleSet gathers and what it sends for them. Collect reads
 * a setting and the saved instances, AddAll sends the add and block messages with purges between
 * them, and RemoveAll undoes the adds. ResourceSide plays the receiver and writes messages and
 * purges into one list, so the tests can compare their order across both channels. The set must
 * have collected before AddAll has anything to send.
 */
#include "app/boot/SettingBundleSet.h"
#include "app/flow/SettingInterfaces.h"
#include "app/flow/StoryDataReads.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/StringPropertyValues.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Brings a wide name down to a std::string, so expected lists can be plain literals.
std::string Narrow(const UnicodeStringToken& name) {
    KRString text;
    text.AssignWide(name.CStr());
    return text.CStr();
}

// What the resource system hears, in order: "add X", "remove X", "block X", and the purges
// between two packages.
class ResourceSide final : public KRUListener, public ISettingResources {
public:
    // Subscribes to exactly the three types that OnMessage tells apart.
    explicit ResourceSide(KRMessageManager* manager) : KRUListener(manager) {
        for (int32_t type : {MsgType::AddResourceBundle, MsgType::RemoveResourceBundle,
                             MsgType::BlockUntilResourceBundleLoaded}) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        // Add and remove arrive in the same message class, so the type id decides the word. The
        // block request carries a property map and fails this cast, which leads to the second
        // branch.
        if (const auto* named = dynamic_cast<const UnicodeStringTokenMessage*>(message)) {
            heard.push_back(
                (message->GetTypeId() == MsgType::AddResourceBundle ? "add " : "remove ") +
                Narrow(named->GetValue()));
        } else if (const auto* block = dynamic_cast<KRPropertyMapMessage*>(message)) {
            // Stays empty when there is no payload or no "ResourceName" in it; the entry then
            // reads "block " and the comparison fails visibly.
            KRUnicodeString name;
            if (block->GetPayload() != nullptr) {
                story_data::WideTextAt(*block->GetPayload(), StringToken("ResourceName"), name);
            }
            KRString text;
            text.AssignWide(name.CStr());
            heard.push_back(std::string("block ") + text.CStr());
        }
    }
    // This and the request methods are only there to satisfy the interface: the load step reports
    // true and requests answer null.
    bool RunLoadStep() override { return true; }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken&) override {
        return nullptr;
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken&, int32_t) override {
        return nullptr;
    }
    void ClearEntityDescriptions() override {}
    // Goes into the same list as the messages, which makes the place of a purge between two adds
    // checkable.
    void PurgeExpired() override { heard.push_back("purge"); }
    std::vector<std::string> heard;
};

// Counts how often the set lets the setting change go on.
class Continues final : public ISettingLoadCallback {
public:
    void Continue() override { ++count; }
    int count = 0;
};

// Builds a list of wide string values in the order given, the form in which "PackfileList" is
// stored.
KRIntrusivePointer<KRPropertyVector> Names(std::initializer_list<const char16_t*> names) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char16_t* name : names) {
        list->AppendValue(6, UnicodeStringValue::Create(KRUnicodeString(name)));
    }
    return list;
}

// Makes a map whose single entry is the list under key.
KRIntrusivePointer<KRPropertyMap> WithList(const char* key,
                                           const KRIntrusivePointer<KRPropertyVector>& list) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetObject(*map, StringToken(key), list.Get());
    return map;
}

void AppendMap(KRPropertyVector& list, IKRPropertyContainer* map) {
    list.AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(map)));
}

TEST(SettingBundleSet, AddsTheSettingsAndTheSavedInstancesPackagesOnceAndWaitsForTheLast) {
    KRMessageManager manager;
    ResourceSide resources(&manager);
    SettingBundleSet set(&manager, &resources);
    Continues callback;
    set.SetLoadCallback(&callback);

    KRIntrusivePointer<KRPropertyMap> setting =
        WithList("PackfileList", Names({u"Meadow.pkg", u"Shared.pkg"}));
    // The category selects the group: of an instance's "PackfileListGroups", only the entry called
    // "Exhibit" applies to this setting.
    KRPropertyMap::SetStringToken(*setting, StringToken("SettingCategory"), StringToken("Exhibit"));
    // One instance with its own list, one with groups (its category's list counts, its own
    // does not), one with groups but none for the category.
    KRIntrusivePointer<KRPropertyVector> saved(new KRPropertyVector());
    // Shared.pkg is named by the setting as well, so this instance contributes only Fox.pkg.
    KRIntrusivePointer<KRPropertyMap> own =
        WithList("PackfileList", Names({u"Shared.pkg", u"Fox.pkg"}));
    AppendMap(*saved, own.Get());
    KRIntrusivePointer<KRPropertyMap> groups(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> exhibit = WithList("PackfileList", Names({u"Owl.pkg"}));
    KRPropertyMap::SetMapValue(*groups, StringToken("Exhibit"), exhibit.Get());
    KRIntrusivePointer<KRPropertyMap> grouped = WithList("PackfileList", Names({u"Never.pkg"}));
    KRPropertyMap::SetMapValue(*grouped, StringToken("PackfileListGroups"), groups.Get());
    AppendMap(*saved, grouped.Get());
    KRIntrusivePointer<KRPropertyMap> otherGroups(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> elsewhere = WithList("PackfileList", Names({u"Gallery.pkg"}));
    KRPropertyMap::SetMapValue(*otherGroups, StringToken("Gallery"), elsewhere.Get());
    KRIntrusivePointer<KRPropertyMap> unmatched(new KRPropertyMap());
    KRPropertyMap::SetMapValue(*unmatched, StringToken("PackfileListGroups"), otherGroups.Get());
    AppendMap(*saved, unmatched.Get());

    // Collecting only gathers names; nothing may be sent before AddAll.
    set.Collect(*setting, saved.Get());
    EXPECT_TRUE(resources.heard.empty());
    ASSERT_TRUE(set.AddAll());
    // Four names give four adds with three purges between them. After the last add comes a block
    // for that package instead of a purge, so only Owl.pkg is waited for.
    EXPECT_EQ(resources.heard,
              (std::vector<std::string>{"add Meadow.pkg", "purge", "add Shared.pkg", "purge",
                                        "add Fox.pkg", "purge", "add Owl.pkg", "block Owl.pkg"}));

    // Any package's notice lets the change go on.
    UnicodeStringTokenMessage loaded(MsgType::SettingBundleLoaded, UnicodeStringToken(u"Owl.pkg"));
    // The set itself must be listening on the manager, since the notice reaches the callback only
    // through it.
    manager.Send(&loaded);
    EXPECT_EQ(callback.count, 1);

    resources.heard.clear();
    set.RemoveAll();
    // Removal keeps the order of adding and purges nothing. The list is empty afterwards, so the
    // set no longer names packages it has given up.
    EXPECT_EQ(resources.heard, (std::vector<std::string>{"remove Meadow.pkg", "remove Shared.pkg",
                                                         "remove Fox.pkg", "remove Owl.pkg"}));
    EXPECT_TRUE(set.GetNames().empty());
}

// A setting without packages sends nothing: the change goes on without waiting.
TEST(SettingBundleSet, WithoutPackagesNothingIsSent) {
    KRMessageManager manager;
    ResourceSide resources(&manager);
    SettingBundleSet set(&manager, &resources);
    KRIntrusivePointer<KRPropertyMap> setting(new KRPropertyMap());
    // Null stands for no saved instances and is accepted.
    set.Collect(*setting, nullptr);
    // False tells the caller that there is nothing to wait for. No callback is set here either.
    EXPECT_FALSE(set.AddAll());
    set.RemoveAll();
    EXPECT_TRUE(resources.heard.empty());
}

} // namespace
