/*
 * Tests the services behind a setting: play modes, behavior map layering, updatable objects,
 * tracked entity groups and percent chances. Most tests build small property maps or doubles,
 * drive the service by a message or a direct call, and compare the outcome. For play modes and
 * updatables that outcome is one shared string log, so the order of effects is checked along with
 * their presence. The log has to be cleared before each part whose lines are compared alone.
 * Several services sit in an inner scope, because what their destructors do is part of the test.
 */
#include "world/SettingServices.h"
#include "messages/EntityMessages.h"
#include "messages/MessageTypeIds.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "tests/world/controllers/SettingDoubles.h"
#include "world/WorldKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the operator list in the form a mode's activate and deactivate keys take. Callers let go
// of their own pointers soon after, so the handles in the list are what keep the operators alive.
KRIntrusivePointer<KRPropertyVector>
OperatorList(const std::vector<KRIntrusivePointer<SettingRecordingOperator>>& ops) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& op : ops) {
        list->AppendValue(op->TypeCode(), OperatorObjectValue::MakeHandle(op.Get()));
    }
    return list;
}

// A play mode whose activation and deactivation log "<name>+" and "<name>-".
KRIntrusivePointer<KRPropertyMap> PlayMode(uint32_t id, const char* name,
                                           std::vector<std::string>& log) {
    KRIntrusivePointer<KRPropertyMap> mode(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*mode, kWorldKeyPlayModeID, id);
    KRPropertyMap::SetStringToken(*mode, StringToken("Name"), StringToken(name));
    // The suffix is part of the operator's name, so applying the activation list of "dig" logs
    // "dig+" and its deactivation list logs "dig-".
    KRIntrusivePointer<SettingRecordingOperator> on(
        new SettingRecordingOperator(&log, std::string(name) + "+"));
    KRIntrusivePointer<SettingRecordingOperator> off(
        new SettingRecordingOperator(&log, std::string(name) + "-"));
    KRPropertyMap::SetObject(*mode, kWorldKeyActivate, OperatorList({on}).Get());
    KRPropertyMap::SetObject(*mode, kWorldKeyDeactivate, OperatorList({off}).Get());
    return mode;
}

// Keeps the modes in the given order, duplicates included, because which of two equal ids wins is
// for SettingPlayModes to decide.
KRIntrusivePointer<KRPropertyMap>
SettingWithModes(const std::vector<KRIntrusivePointer<KRPropertyMap>>& modes) {
    KRIntrusivePointer<KRPropertyMap> setting(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& mode : modes) {
        list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(mode.Get())));
    }
    KRPropertyMap::SetObject(*setting, kWorldKeyPlayModes, list.Get());
    return setting;
}

// Sends "RequestSettingPlayMode" for the id.
void RequestPlayMode(KRMessageManager& messages, uint32_t id) {
    // Payload and message are locals and callers read the log right after this returns, so the
    // whole switch has to happen inside Send.
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*payload, kWorldKeyPlayModeID, id);
    KRPropertyMapMessage request(MsgType::RequestSettingPlayMode, payload.Get());
    messages.Send(&request);
}

// Logs "changed <name>" into the shared log as each "SettingPlayModeChanged" arrives.
class PlayModeChangeLog final : public KRUListener {
public:
    PlayModeChangeLog(KRMessageManager& messages, std::vector<std::string>& log)
        : KRUListener(&messages), m_log(log) {
        messages.Subscribe(MsgType::SettingPlayModeChanged, this);
    }
    // A message without a payload or a "Name" is logged as "changed (empty)" and not skipped, so
    // an announcement that should not have been sent makes the log comparison fail.
    void OnMessage(KRMessage* message) override {
        auto* changed = dynamic_cast<KRPropertyMapMessage*>(message);
        const StringToken* name = changed != nullptr && changed->GetPayload() != nullptr
                                      ? changed->GetPayload()->GetValueOrDefault<StringToken>(
                                            StringToken("Name"), nullptr)
                                      : nullptr;
        m_log.push_back(std::string("changed ") + (name != nullptr ? name->CStr() : "(empty)"));
    }

private:
    std::vector<std::string>& m_log;
};

// Shares one manager, one log and one change listener among the play mode tests. Operators and
// listener write to the same log, which is how the tests see whether an announcement came before
// or after an activation.
class PlayModesTest : public ::testing::Test {
protected:
    PlayModesTest() : changes(messages, log) {
        // Mode 2 appears twice: the second replaces the first.
        setting = SettingWithModes({PlayMode(2, "old", log), PlayMode(3, "race", log),
                                    PlayMode(2, "dig", log), PlayMode(1, "one", log)});
    }

    // The declaration order matters: `changes` is built from `messages` and `log`, so both must
    // come first. Members are destroyed in reverse, so the setting and the listener go before the
    // log and manager they refer to.
    KRMessageManager messages;
    std::vector<std::string> log;
    PlayModeChangeLog changes;
    KRIntrusivePointer<KRPropertyMap> setting;
};

// Walks one SettingPlayModes through a chain of requests, then lets it go out of scope to see how
// the last mode is ended.
TEST_F(PlayModesTest, RequestsSwitchModesInOrderAndDestructionDeactivates) {
    {
        SettingPlayModes modes(&messages, *setting);
        // 0 and 1 exist first; the listed 1 replaces the empty entry.
        EXPECT_EQ(modes.Count(), 4u);
        // Entry 0 is counted but holds no map, so looking it up gives null. The four entries are
        // 0, 1, 2 and 3, the two listed 2s sharing one.
        EXPECT_EQ(modes.FindMode(0), nullptr);
        ASSERT_NE(modes.FindMode(1), nullptr);

        struct Step {
            uint32_t id;
            std::vector<std::string> expected;
        };
        // The steps build on each other, each starting from the mode the one before left current.
        // Going from 2 to 3 shows the full order: the old mode's deactivation (dig-), the
        // announcement (changed race), then the new mode's activation (race+).
        const Step steps[] = {
            {2, {"changed dig", "dig+"}},
            {2, {}}, // the current mode again: nothing
            {3, {"dig-", "changed race", "race+"}},
            {7, {"race-"}}, // unknown: becomes current, sends nothing
            {0, {}},        // 7 has no mode to deactivate; 0 activates nothing
            {1, {"changed one", "one+"}},
            {0, {"one-"}},
            {3, {"changed race", "race+"}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.id);
            // Clearing here leaves only the lines of this one switch, so an empty expected list
            // means that nothing at all happened.
            log.clear();
            RequestPlayMode(messages, step.id);
            EXPECT_EQ(log, step.expected);
            EXPECT_EQ(modes.GetCurrent(), step.id);
        }
        // Emptied just before the scope ends, so that what follows comes from the destructor
        // alone.
        log.clear();
    }
    // The last step left 3 current, so destruction logs its deactivation and announces no new
    // mode.
    EXPECT_EQ(log, std::vector<std::string>{"race-"});
}

// Covers entries without a map: mode 1 when the setting does not list it, and a setting with no
// mode list at all.
TEST_F(PlayModesTest, AnEmptyReservedEntrySendsNothingAndASettingWithoutModesStaysIdle) {
    KRIntrusivePointer<KRPropertyMap> onlyThree = SettingWithModes({PlayMode(3, "race", log)});
    SettingPlayModes modes(&messages, *onlyThree);
    RequestPlayMode(messages, 3);
    log.clear();
    // Entry 1 exists here but holds no map. Leaving 3 still logs "race-", and 1 becomes current
    // without a "changed" line.
    RequestPlayMode(messages, 1);
    EXPECT_EQ(log, std::vector<std::string>{"race-"});
    EXPECT_EQ(modes.GetCurrent(), 1u);

    KRPropertyMap bare;
    SettingPlayModes idle(&messages, bare);
    // Without a mode list even the entries 0 and 1 are not made, unlike in a setting that lists
    // some mode.
    EXPECT_EQ(idle.Count(), 0u);
    // Both objects listen on the same manager, so this one request reaches both. `idle` stays at
    // 0, while `modes` goes from 1 back to 3.
    RequestPlayMode(messages, 3);
    EXPECT_EQ(idle.GetCurrent(), 0u);
    EXPECT_EQ(modes.GetCurrent(), 3u);
}

// Logs its name and asks for another play mode, as data that chains modes does.
class RequestingOperator final : public IPropertyMapOperator {
public:
    RequestingOperator(KRMessageManager& messages, std::vector<std::string>& log, std::string name,
                       uint32_t next)
        : m_messages(messages), m_log(log), m_name(std::move(name)), m_next(next) {}
    // The name is logged before the request goes out, so its line stands ahead of anything the
    // request causes. The request arrives while the switch that applied this operator is still
    // under way, which is the case the chaining tests need.
    bool Apply(IKRPropertyContainer&) override {
        m_log.push_back(m_name);
        RequestPlayMode(m_messages, m_next);
        return true;
    }

private:
    KRMessageManager& m_messages;
    std::vector<std::string>& m_log;
    std::string m_name;
    uint32_t m_next;
};

// Mode `id` logging "<name>+"/"<name>-"; one of its lists asks for `next` instead.
KRIntrusivePointer<KRPropertyMap> ChainingMode(KRMessageManager& messages, uint32_t id,
                                               const char* name, std::vector<std::string>& log,
                                               bool onActivate, uint32_t next) {
    // Starts from an ordinary mode and then sets one of its two lists anew. The requesting
    // operator logs the same "+" or "-" text as the one it replaces, so expected logs read alike
    // for chained and plain modes.
    KRIntrusivePointer<KRPropertyMap> mode = PlayMode(id, name, log);
    KRIntrusivePointer<RequestingOperator> asks(
        new RequestingOperator(messages, log, std::string(name) + (onActivate ? "+" : "-"), next));
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    list->AppendValue(asks->TypeCode(), OperatorObjectValue::MakeHandle(asks.Get()));
    KRPropertyMap::SetObject(*mode, onActivate ? kWorldKeyActivate : kWorldKeyDeactivate,
                             list.Get());
    return mode;
}

// A request made from inside a switch has to wait until that switch is complete. Otherwise the
// lines of the two switches would be mixed.
TEST_F(PlayModesTest, AModeThatAsksForAnotherIsSwitchedWholeFirst) {
    struct Case {
        const char* name;
        std::vector<KRIntrusivePointer<KRPropertyMap>> modes;
        std::vector<uint32_t> requests;
        std::vector<std::string> expected;
        uint32_t current;
    };
    // In the first case, request 4 ends dig, whose deactivation asks for 3. The switch to 4 is
    // still finished (changed swim, swim+), and only then is 3 served (swim-, changed race,
    // race+). In the second case, dig asks for 3 during its own activation and is ended in the
    // usual way before race starts.
    const Case cases[] = {
        {"a deactivation asks for a fallback",
         {ChainingMode(messages, 2, "dig", log, false, 3), PlayMode(3, "race", log),
          PlayMode(4, "swim", log)},
         {2, 4},
         {"changed dig", "dig+", "dig-", "changed swim", "swim+", "swim-", "changed race", "race+"},
         3},
        {"an activation chains on",
         {ChainingMode(messages, 2, "dig", log, true, 3), PlayMode(3, "race", log)},
         {2},
         {"changed dig", "dig+", "dig-", "changed race", "race+"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        KRIntrusivePointer<KRPropertyMap> chained = SettingWithModes(c.modes);
        {
            SettingPlayModes modes(&messages, *chained);
            for (const uint32_t id : c.requests) {
                RequestPlayMode(messages, id);
            }
            EXPECT_EQ(log, c.expected);
            EXPECT_EQ(modes.GetCurrent(), c.current);
            // Drops the lines of the switches, so the size checked after the scope counts only
            // what the destructor adds.
            log.clear();
        }
        EXPECT_EQ(log.size(), 1u) << "the last mode is ended once, and starts nothing";
    }
}

// Mode 2 asks for 3 when activated and 3 asks for 2, so a single request would go on forever
// without a limit.
TEST_F(PlayModesTest, ModesThatAskForEachOtherStopAfterTheMostChainedSwitches) {
    KRIntrusivePointer<KRPropertyMap> ring =
        SettingWithModes({ChainingMode(messages, 2, "dig", log, true, 3),
                          ChainingMode(messages, 3, "race", log, true, 2)});
    SettingPlayModes modes(&messages, *ring);
    RequestPlayMode(messages, 2);
    // Counts started modes by the closing "+". The "changed dig" and "changed race" lines end in a
    // letter, so they enter neither this count nor the one for "-".
    const auto started = std::count_if(log.begin(), log.end(),
                                       [](const std::string& line) { return line.back() == '+'; });
    const auto ended = std::count_if(log.begin(), log.end(),
                                     [](const std::string& line) { return line.back() == '-'; });
    // The first start is dig and the two take turns, so the sixteenth is race, and its request for
    // 2 is no longer followed. Fifteen modes were ended by then. The counts are taken while
    // `modes` is alive, since destroying it would end one more.
    EXPECT_EQ(started, 16) << "the most switches one request may chain through";
    EXPECT_EQ(ended, started - 1) << "every mode but the current one was ended";
}

// Hands out the maps it was given by file name, and counts the loads.
class MapFileLoader final : public IResourceRequester {
public:
    // Returns a null resource, as the behavior map tests need property maps only.
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return {};
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& file,
                                                                int32_t mode) override {
        // Checked inside the double, so a load asked for in another mode fails the test that
        // caused it.
        EXPECT_EQ(mode, kResourceLoadSynchronous);
        ++loads;
        // The lookup goes through a u16string, so names match by their characters and not by token
        // or pointer.
        const auto found = files.find(std::u16string(file.CStr()));
        // An unknown name gives a null pointer, which is how the tests play a file that does not
        // load.
        return found != files.end() ? KRIntrusivePointer<IKRPropertyContainer>(found->second.Get())
                                    : KRIntrusivePointer<IKRPropertyContainer>();
    }
    std::map<std::u16string, KRIntrusivePointer<KRPropertyMap>> files;
    int loads = 0;
};

// Applies the service with different keys to a setting whose behavior map names a file for "Day"
// and one for "Night". Only Day.xml is known to the loader.
TEST(SettingBehaviorMapTest, LayersTheKeysFileOnlyWhenItLoads) {
    MapFileLoader loader;
    KRIntrusivePointer<KRPropertyMap> day(new KRPropertyMap());
    KRPropertyMap::SetFloat(*day, StringToken("Sun"), 1.0f);
    loader.files[u"Day.xml"] = day;

    struct Case {
        const char* key;
        bool hasBehaviorMap;
        bool layered;
    };
    const Case cases[] = {
        {"Day", true, true},
        {"Night", true, false}, // the file does not load
        {"Dusk", true, false},  // no entry for the key
        {"Day", false, false},  // no "SettingBehaviorMap"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Built anew for each case, because a successful Apply adds a parent that would otherwise
        // carry over into the next.
        LayeredPropertyMap setting(UnicodeStringToken(u"Setting"));
        KRIntrusivePointer<KRPropertyMap> behaviors(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*behaviors, StringToken("Day"),
                                        KRUnicodeString(u"Day.xml"));
        KRPropertyMap::SetUnicodeString(*behaviors, StringToken("Night"),
                                        KRUnicodeString(u"Night.xml"));
        if (c.hasBehaviorMap) {
            // The service sees `behaviors` only through the setting, yet the test later reads a
            // value the service wrote into it. The setting must therefore refer to this same map.
            KRPropertyMap::SetMapValue(setting, kWorldKeySettingBehaviorMap, behaviors.Get());
        }
        SettingBehaviorMapService service(&loader, StringToken(c.key));
        EXPECT_EQ(service.Apply(setting), c.layered);
        EXPECT_EQ(setting.GetParentCount(), c.layered ? 1 : 0);
        // "Sun" is set only in the day map, so finding it through the setting shows that the
        // lookup reaches the new parent.
        EXPECT_EQ(setting.GetValueOrDefault<float>(StringToken("Sun"), nullptr) != nullptr,
                  c.layered);
        // After a successful load the behavior map also holds the name of the file that was
        // layered. When nothing was layered, the key must stay absent.
        const auto* loaded =
            behaviors->GetValueOrDefault<KRUnicodeString>(kWorldKeyLoadedSettingFile, nullptr);
        ASSERT_EQ(loaded != nullptr, c.layered);
        if (loaded != nullptr) {
            // Both sides are compared as text; comparing the raw character pointers would compare
            // addresses.
            EXPECT_EQ(std::u16string(loaded->CStr()), u"Day.xml");
        }
    }
}

// The same path can be stored under the key as a KRUnicodeString, a UnicodeStringToken or a narrow
// KRString. Each has to reach the loader as the u"Day.xml" it is filed under.
TEST(SettingBehaviorMapTest, TheFileNameIsReadInEachTextTypeDataWritesPathsIn) {
    MapFileLoader loader;
    // An empty map is enough, since this test looks only at whether a parent was added.
    loader.files[u"Day.xml"] = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    const std::function<void(KRPropertyMap&)> forms[] = {
        [](KRPropertyMap& map) {
            KRPropertyMap::SetUnicodeString(map, StringToken("Day"), KRUnicodeString(u"Day.xml"));
        },
        [](KRPropertyMap& map) {
            map.Set(StringToken("Day"),
                    KRPropertyValueRef::Make(
                        new UnicodeStringTokenPropertyValue(UnicodeStringToken(u"Day.xml"))));
        },
        [](KRPropertyMap& map) {
            KRPropertyMap::SetString(map, StringToken("Day"), KRString("Day.xml"));
        },
    };
    for (size_t i = 0; i < std::size(forms); ++i) {
        SCOPED_TRACE(i);
        LayeredPropertyMap setting(UnicodeStringToken(u"Setting"));
        KRIntrusivePointer<KRPropertyMap> behaviors(new KRPropertyMap());
        // Each pass writes the path in one form into a fresh map, so no earlier form can stand in
        // for it.
        forms[i](*behaviors);
        KRPropertyMap::SetMapValue(setting, kWorldKeySettingBehaviorMap, behaviors.Get());
        SettingBehaviorMapService service(&loader, StringToken("Day"));
        EXPECT_TRUE(service.Apply(setting));
        EXPECT_EQ(setting.GetParentCount(), 1);
    }
}

// Logs its bare name on each update and "~" with the name when destroyed. The log is held by
// reference and must outlive the object.
class NamedUpdatable final : public IKRUpdatable {
public:
    NamedUpdatable(std::vector<std::string>& log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    ~NamedUpdatable() override { m_log.push_back("~" + m_name); }
    void Update() override { m_log.push_back(m_name); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// Makes the objects through one helper that logs "make <name>" first, so creation, updates and
// destruction end up in a single sequence. The managers passed in are ignored, which lets the test
// hand over null.
class NamedUpdatableMaker final : public ISettingUpdatableMaker {
public:
    explicit NamedUpdatableMaker(std::vector<std::string>& log) : m_log(log) {}
    std::unique_ptr<IKRUpdatable> MakeChallengeTimer(KRMessageManager*) override {
        return Make("timer");
    }
    std::unique_ptr<IKRUpdatable> MakeChallengeScore(KRMessageManager*) override {
        return Make("score");
    }
    std::unique_ptr<IKRUpdatable> MakeChallengeProgress(KRMessageManager*) override {
        return Make("progress");
    }
    std::unique_ptr<IKRUpdatable> MakePlaysetPanel(KRMessageManager*,
                                                   IKRPropertyContainer* map) override {
        // Remembered so that the test can check that the panel is given the setting's own map and
        // not another one.
        panelMap = map;
        return Make("panel");
    }
    IKRPropertyContainer* panelMap = nullptr;

private:
    std::unique_ptr<IKRUpdatable> Make(const char* name) {
        m_log.push_back(std::string("make ") + name);
        return std::make_unique<NamedUpdatable>(m_log, name);
    }
    std::vector<std::string>& m_log;
};

// Follows the objects from creation to destruction through one log, with the list in an inner
// scope so that its destructor runs before the comparison.
TEST(SettingUpdatableListTest, UpdatesChallengeObjectsBeforeThePanelAndDestroysInOrder) {
    std::vector<std::string> log;
    NamedUpdatableMaker maker(log);
    KRPropertyMap setting;
    {
        SettingUpdatableList list(maker, nullptr, &setting);
        EXPECT_EQ(maker.panelMap, &setting);
        list.UpdateAll();
        // A second round shows that the order holds on every pass and that updating does not use
        // the objects up.
        list.UpdateAll();
    }
    // Sixteen lines: four made, two rounds of four updates, four destroyed. Destruction runs in
    // creation order, timer first, whereas plain C++ members would go in reverse.
    EXPECT_EQ(log, (std::vector<std::string>{"make timer", "make score", "make progress",
                                             "make panel", "timer", "score", "progress", "panel",
                                             "timer", "score", "progress", "panel", "~timer",
                                             "~score", "~progress", "~panel"}));
    // This maker supplies no objects. The list then counts 0, and updating it must still work.
    NullSettingUpdatableMaker none;
    SettingUpdatableList empty(none, nullptr, &setting);
    empty.UpdateAll();
    EXPECT_EQ(empty.Count(), 0u);
}

// Entities whose GUID is even belong.
class EvenGuidTest final : public IEntityMembershipTest {
public:
    bool Test(Entity& entity) override { return entity.GetGUID() % 2 == 0; }
};

// The type decides whether the entity is announced as added or removed. The message is a local, so
// the groups have to act on it within Send.
void SendWorldChange(KRMessageManager& messages, int32_t type, Entity* entity) {
    EntityHandleMessage change(type, EntityHandle(entity, nullptr));
    messages.Send(&change);
}

// Follows a group with room for two through arrivals, a refusal, a repeat and removals.
TEST(TrackedEntityGroupTest, KeepsPassingEntitiesUpToCapacityAndDropsRemovedOnes) {
    KRMessageManager messages;
    TrackedEntityGroup group(&messages, std::make_unique<EvenGuidTest>(), 2);
    std::vector<KRIntrusivePointer<Entity>> entities;
    // Guids 2, 3, 4 and 6 land at indexes 0 to 3, which the checks below use to name the entities.
    for (uint32_t guid : {2u, 3u, 4u, 6u}) {
        entities.push_back(MakeControllerOwner(guid));
    }
    for (const auto& entity : entities) {
        SendWorldChange(messages, MsgType::EntityAddedToWorld, entity.Get());
    }
    // 3 fails the test; 6 finds no room.
    ASSERT_EQ(group.Count(), 2);
    EXPECT_EQ(group.GetMember(0).Get(), entities[0].Get());
    // Members stand in order of arrival with no gap for a failed one: 3 was turned away, so 4
    // takes the second place.
    EXPECT_EQ(group.GetMember(1).Get(), entities[2].Get());
    // The same entity twice is kept once.
    SendWorldChange(messages, MsgType::EntityRemovedFromWorld, entities[0].Get());
    SendWorldChange(messages, MsgType::EntityAddedToWorld, entities[2].Get());
    ASSERT_EQ(group.Count(), 1);
    // The entity with guid 6 was refused while the group was full and did not move in when 2 left,
    // as the count of 1 above shows. It gets in only because it is announced again.
    SendWorldChange(messages, MsgType::EntityAddedToWorld, entities[3].Get());
    EXPECT_EQ(group.Count(), 2);
    // Removing both remaining members brings the count back to zero.
    SendWorldChange(messages, MsgType::EntityRemovedFromWorld, entities[2].Get());
    SendWorldChange(messages, MsgType::EntityRemovedFromWorld, entities[3].Get());
    EXPECT_TRUE(group.IsEmpty());
}

// Accepts any entity for "Foliage" and none for other groups, and records each group name it is
// asked about. The second argument is ignored.
class GroupRoster final : public IEntityGroupRoster {
public:
    bool Contains(const StringToken& group, const KRUnicodeString&) override {
        asked.push_back(group.CStr());
        return group == StringToken("Foliage");
    }
    std::vector<std::string> asked;
};

// Checks that the set of groups knows "Foliage" but not "Rocks", and that the roster decides who
// belongs.
TEST(TrackedEntityGroupTest, SettingHoldsFoliageByTheRosterAndNothingElse) {
    KRMessageManager messages;
    GroupRoster roster;
    TrackedEntityGroups groups(&messages, &roster);
    EXPECT_EQ(groups.Find(StringToken("Rocks")), nullptr);
    TrackedEntityGroup* foliage = groups.Find(StringToken("Foliage"));
    ASSERT_NE(foliage, nullptr);
    const auto bush = MakeControllerOwner(8);
    SendWorldChange(messages, MsgType::EntityAddedToWorld, bush.Get());
    EXPECT_EQ(foliage->Count(), 1);
    // One arrival led to exactly one question, so no other group put the entity to the roster.
    EXPECT_EQ(roster.asked, std::vector<std::string>{"Foliage"});

    // Without a roster nothing belongs.
    TrackedEntityGroups bare(&messages, nullptr);
    // The first set listens on the same manager and hears this too, so the roster's questions are
    // checked before this point.
    SendWorldChange(messages, MsgType::EntityAddedToWorld, bush.Get());
    EXPECT_TRUE(bare.Find(StringToken("Foliage"))->IsEmpty());
}

// The chance passes when the drawn number is below the percentage: at 50, a draw of 49 passes and
// 50 does not. At 0 or a negative percentage even a draw of 0 fails, while 100 still passes on 99.
TEST(PercentChanceTest, PassesBelowThePercentage) {
    ScriptedRandom random;
    struct Case {
        int32_t percentage;
        int32_t drawn;
        bool passes;
    };
    for (const Case& c : {Case{0, 0, false}, Case{50, 49, true}, Case{50, 50, false},
                          Case{100, 99, true}, Case{-5, 0, false}}) {
        // The scripted source is reset to this case's single number, so no draw is left over from
        // the case before.
        random.ints = {c.drawn};
        EXPECT_EQ(PercentChanceTest(&random, c.percentage).Test(), c.passes)
            << c.percentage << " " << c.drawn;
    }
}

} // namespace
