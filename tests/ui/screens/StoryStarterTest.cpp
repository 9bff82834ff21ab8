/*
 * Tests two receivers of story and setting data by watching what leaves them. For the story
 * starter, a listener flattens each start request into one line of three keys. For the setting
 * setup, a setup message goes in through the bus, a fake resource requester serves property maps
 * from memory, and two fake holders record the family that comes out. The requester also logs what
 * it was asked for, so a test can tell a setting that was not found from one that was not
 * requested.
 */
#include "ScreenTestSupport.h"

#include "core/strings/StringToken.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/TokenPropertyValues.h"
#include "ui/SettingGUISetup.h"
#include "ui/StoryStarter.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Gives "-" for a key the map lacks, so a missing key stays visible in the expected lines.
std::string TokenOr(const KRPropertyMap& map, const char* key) {
    const StringToken* token = map.GetValueOrDefault<StringToken>(StringToken(key), nullptr);
    return token != nullptr ? token->CStr() : "-";
}

class StoryRequests final : public KRUListener {
public:
    explicit StoryRequests(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::StartStory, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap& map = *static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        // The three values are copied to text during delivery. Keeping the payload pointer instead
        // would be fragile, because a later start may change the same map.
        seen.push_back(TokenOr(map, "StoryID") + " " + TokenOr(map, "NextStoryID") + " " +
                       TokenOr(map, "InstanceName"));
    }
    std::vector<std::string> seen;
};

// The first start has neither extra key. Entering the exhibit sets NextStoryID and InstanceName,
// and the plain start of PlayStory still carries both. Entering the viewing pen then overwrites
// the two, so nothing of Meadow_Exhibit is left in the last line.
TEST(StoryStarter, EarlierKeysStayForLaterStarts) {
    KRMessageManager bus;
    StoryRequests requests(&bus);
    StoryStarter starter(&bus);
    starter.StartStory(StringToken("Intro"));
    starter.EnterExhibit(StringToken("Meadow_Exhibit"));
    starter.StartStory(StringToken("PlayStory"));
    starter.EnterViewingPen(StringToken("Editor"));
    EXPECT_EQ(requests.seen,
              (std::vector<std::string>{
                  "Intro - -", "TransitionToEnclosureExhibitView Exhibit Meadow_Exhibit",
                  "PlayStory Exhibit Meadow_Exhibit",
                  "TransitionToEnclosureExhibitView Editor UI_Animal_Viewing_Pen"}));
}

// Keeps every family it is given, in order, so a second or unwanted call shows up as an extra
// entry.
class Family final : public ICurrentFamilyHolder {
public:
    void SetCurrentFamily(const StringToken& family) override { families.push_back(family.CStr()); }
    std::vector<std::string> families;
};

class Settings final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return {};
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t mode) override {
        std::string narrow;
        for (const char16_t* c = name.CStr(); *c != 0; ++c) {
            narrow += static_cast<char>(*c);
        }
        // Logged before the lookup, so requests for unknown names are recorded too, together with
        // the load mode.
        asked.push_back(narrow + (mode == kResourceLoadSynchronous ? " sync" : " async"));
        const auto it = maps.find(narrow);
        // An unknown name gives an empty pointer, which plays the part of a setting that cannot be
        // loaded.
        return it != maps.end() ? KRIntrusivePointer<IKRPropertyContainer>(it->second.Get())
                                : KRIntrusivePointer<IKRPropertyContainer>();
    }
    // Registers a setting whose FamiliesForExhibit list holds the families in the given order; an
    // empty argument still stores the list, only without entries.
    void Add(const std::string& name, std::vector<const char*> families) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (const char* family : families) {
            list->AppendValue(KRPropertyType::StringToken,
                              KRPropertyValueRef::Make(new StringTokenValue(StringToken(family))));
        }
        KRPropertyMap::SetObject(*map, StringToken("FamiliesForExhibit"), list.Get());
        maps[name] = map;
    }
    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> maps;
    std::vector<std::string> asked;
};

// A null argument leaves its key out of the payload altogether, which is a different case from
// sending an empty value.
void SendSetup(KRMessageManager& bus, const char* setting, const char* instance) {
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    if (setting != nullptr) {
        KRPropertyMap::SetStringToken(*payload, StringToken("Setting"), StringToken(setting));
    }
    if (instance != nullptr) {
        KRPropertyMap::SetStringToken(*payload, StringToken("InstanceName"), StringToken(instance));
    }
    KRIntrusivePointer<KRPropertyMapMessage> message(
        new KRPropertyMapMessage(MsgType::SetupGUIForSetting, payload.Get()));
    bus.Send(message.Get());
}

TEST(SettingGUISetup, TheSettingsFirstFamilyBecomesTheEditors) {
    KRMessageManager bus;
    Settings settings;
    settings.Add("Settings/Lions.xml", {"Lion", "Zebra"});
    settings.Add("Settings/Empty.xml", {});
    Family session, info;
    // Without an instance store, the instance name cannot lead to a setting and the message's own
    // Setting is used.
    SettingGUISetup setup(&bus, nullptr, &settings, &session, &info);
    SendSetup(bus, "Settings/Lions.xml", "Unknown_Exhibit");
    SendSetup(bus, "Settings/Empty.xml", nullptr);
    SendSetup(bus, "Settings/Missing.xml", nullptr);
    // With no Setting key nothing is requested, which is why only three names are expected below.
    // Of the four messages only the first yields a family; the empty list and the missing file
    // leave both holders untouched.
    SendSetup(bus, nullptr, nullptr);
    EXPECT_EQ(session.families, std::vector<std::string>{"Lion"});
    EXPECT_EQ(info.families, std::vector<std::string>{"Lion"});
    EXPECT_EQ(settings.asked,
              (std::vector<std::string>{"Settings/Lions.xml sync", "Settings/Empty.xml sync",
                                        "Settings/Missing.xml sync"}));
}

TEST(SettingGUISetup, TheInstancesOwnSettingWins) {
    KRMessageManager bus;
    Settings settings;
    settings.Add("Settings/Lions.xml", {"Lion"});
    settings.Add("Settings/Zebras.xml", {"Zebra"});
    InstanceDataStore store(InstanceDataStore::Services{});
    // Ties the instance to the lions' setting, while both messages below name the zebras' one.
    store.AddInstance(StringToken("Lions_Exhibit"), UnicodeStringToken(u"Settings/Lions.xml"));
    Family session, info;
    SettingGUISetup setup(&bus, &store, &settings, &session, &info);
    SendSetup(bus, "Settings/Zebras.xml", "Lions_Exhibit");
    SendSetup(bus, "Settings/Zebras.xml", "Unknown_Exhibit");
    // The known instance overrides the message and gives Lion. The unknown one falls back to the
    // message's setting and gives Zebra.
    EXPECT_EQ(session.families, (std::vector<std::string>{"Lion", "Zebra"}));
    EXPECT_EQ(info.families, session.families);
}

} // namespace
