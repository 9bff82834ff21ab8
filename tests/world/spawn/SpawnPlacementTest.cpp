/*
 * Checks how animals are matched to spawn points, how the random draws and the needs bias steer
 * that choice, and which events follow. The fixture describes points and animals as property maps
 * in one collection; a SpawnPointSet gathers the points and hands each out once, and
 * EntityPlacement or an operator drives the placer with the result. The placer and the per-animal
 * listeners write to one shared log, so the order of effects is compared as a single sequence.
 * Random draws come from a script, which makes each choice predictable. The last tests cover the
 * release-and-remove messages and the predicate for buildable slots.
 */
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleDescription.h"
#include "tests/world/entities/BuildDoubles.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/RandomSource.h"
#include "world/build/BuildChoosers.h"
#include "world/spawn/SpawnPointPlacement.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using PlacementLog = std::vector<std::string>;

// An entity without a name can yield a null C string, and building a std::string from null is
// undefined, hence the "?".
std::string PlacementName(Entity& entity) {
    const char* name = entity.GetName().CStr();
    return name != nullptr ? name : "?";
}

// Raw draws from a script (0 once it runs out); the index and range forms are the core
// generator's.
class PlacementRandom final : public RandomSource {
public:
    // The upper bound is exclusive: for the range 0 to 100 a raw draw of 50 gives 50 and a raw
    // draw of 100 gives 0. An empty range returns a without using up a draw.
    int32_t RandomInt(int32_t a, int32_t b) override { return b <= a ? a : a + Rand() % (b - a); }
    int32_t Rand() override {
        // Counted before the script is looked at, so draws made after it runs out still show in
        // the total.
        ++draws;
        if (rands.empty()) {
            return 0;
        }
        const int32_t value = rands.front();
        rands.pop_front();
        return value;
    }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return 0.0f; }
    // The + 1 keeps the highest draw in range. For n = 2 the bucket is 16384, so 16383 gives 0 and
    // 32767 gives 1; with a bucket of 16383 the draw 32767 would give 2. Fewer than two choices
    // need no draw.
    int32_t RandomIndex(int32_t n) override { return n < 2 ? 0 : Rand() / (32767 / n + 1); }

    std::deque<int32_t> rands;
    int32_t draws = 0;
};

// Writes what it is asked to do; its other places are a count.
class LoggingPlacer final : public ISpawnPointPlacer {
public:
    explicit LoggingPlacer(PlacementLog& log) : m_log(log) {}
    void Place(Entity& entity, Entity& point) override {
        m_log.push_back("place " + PlacementName(entity) + " " + PlacementName(point));
    }
    void Stand(Entity& entity) override { m_log.push_back("stand " + PlacementName(entity)); }
    // An empty event leaves no trace, so a log without an "event" line means either that nothing
    // was sent or that the event was empty.
    void SendBehaviorEvent(Entity& entity, const StringToken& event) override {
        if (!event.IsEmpty()) {
            m_log.push_back("event " + PlacementName(entity) + " " + event.CStr());
        }
    }
    int32_t CountFreeOtherPlaces() override { return otherPlaces; }
    // Using a place lowers the count that CountFreeOtherPlaces reports next, so a test that reuses
    // the placer has to set otherPlaces again.
    void PlaceOther(Entity& entity) override {
        --otherPlaces;
        m_log.push_back("other " + PlacementName(entity));
    }
    int32_t otherPlaces = 0;

private:
    PlacementLog& m_log;
};

// Hears the directed "EnableAllBehaviorEvents" of one animal.
class EnableListener final : public KRUListener {
public:
    // The subscription is keyed to the animal's GUID, so each listener hears its own animal and
    // the log can tell them apart.
    EnableListener(KRMessageManager& bus, Entity& animal, PlacementLog& log)
        : KRUListener(&bus), m_bus(bus), m_guid(static_cast<int32_t>(animal.GetGUID())),
          m_name(PlacementName(animal)), m_log(log) {
        bus.SubscribeTarget(m_guid, MsgType::EnableAllBehaviorEvents, this);
    }
    // The bus must still exist here; the fixture declares it ahead of the listeners so that it is
    // destroyed after them.
    ~EnableListener() override {
        m_bus.UnsubscribeTarget(m_guid, MsgType::EnableAllBehaviorEvents, this);
    }
    void OnMessage(KRMessage*) override { m_log.push_back("enable " + m_name); }

private:
    KRMessageManager& m_bus;
    int32_t m_guid;
    std::string m_name;
    PlacementLog& m_log;
};

// Gives the same file for any name and mode, and records for each request whether it named the
// placement path and asked for a synchronous load.
class PlacementFile final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return {};
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t mode) override {
        asked.push_back(name == UnicodeStringToken(EntityPlacement::kPlacementPath) &&
                        mode == kResourceLoadSynchronous);
        return file;
    }
    // Null until the fixture's File helper fills it, which is how a test gets the case of a
    // missing placement file.
    KRIntrusivePointer<IKRPropertyContainer> file;
    std::vector<bool> asked;
};

// Installs itself as the shared error sink on construction and puts the former one back on
// destruction, so it must be created before the code whose errors it should catch, and nested ones
// must end in reverse order.
class PlacementErrors final : public IPropertyErrorSink {
public:
    PlacementErrors() : m_previous(SetPropertyErrorSink(this)) {}
    ~PlacementErrors() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};

// One element of a point's "PerceptionInfoTypeList".
struct PointType {
    int32_t type;
    // A negative value leaves out "ObjectParameters" altogether, and then the event below is not
    // written either.
    int32_t performance = -1;
    const char* event = nullptr;
};

// The helpers below only write property maps, so a test states what a point or animal says about
// itself and the code under test does the interpreting.
class SpawnPlacementTest : public ::testing::Test {
protected:
    // The map is filled before the entity is constructed from it. The kept list holds a reference,
    // so the raw pointer returned stays valid until the fixture is destroyed.
    Entity* MakeEntity(const char* name, const std::function<void(KRPropertyMap&)>& fill) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), m_nextGuid++);
        fill(*map);
        kept.emplace_back(new Entity(map.Get()));
        collection.Add(kept.back().Get());
        return kept.back().Get();
    }
    // An entry {18, 0, "Wave"} becomes an element with "PerceptionInfoType" 18 and parameters
    // holding "PerformanceType" 0 and "PerformanceEvent" Wave, while {15} becomes an element with
    // the type alone.
    Entity* Point(const char* name, std::vector<PointType> types, bool generic = false) {
        return MakeEntity(name, [&](KRPropertyMap& map) {
            KRPropertyMap::SetBool(map, StringToken("SpawnPoint"), true);
            if (generic) {
                KRPropertyMap::SetBool(map, StringToken("IncludePointInGenericPlacement"), true);
            }
            // A point without types gets no list at all, not an empty one.
            if (types.empty()) {
                return;
            }
            KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
            for (const PointType& type : types) {
                KRIntrusivePointer<KRPropertyMap> element(new KRPropertyMap());
                KRPropertyMap::SetInt(*element, StringToken("PerceptionInfoType"), type.type);
                if (type.performance >= 0) {
                    KRIntrusivePointer<KRPropertyMap> parameters(new KRPropertyMap());
                    KRPropertyMap::SetInt(*parameters, StringToken("PerformanceType"),
                                          type.performance);
                    if (type.event != nullptr) {
                        KRPropertyMap::SetStringToken(*parameters, StringToken("PerformanceEvent"),
                                                      StringToken(type.event));
                    }
                    KRPropertyMap::SetMapValue(*element, StringToken("ObjectParameters"),
                                               parameters.Get());
                }
                list->AppendValue(KRPropertyType::PropertyMap,
                                  KRPropertyValueRef::Make(new MapPropertyValue(element.Get())));
            }
            KRPropertyMap::SetObject(map, StringToken("PerceptionInfoTypeList"), list.Get());
        });
    }
    Entity* Animal(const char* name, int32_t needs, bool newlyAdded = false) {
        Entity* animal = MakeEntity(name, [&](KRPropertyMap& map) {
            KRPropertyMap::SetUnsignedIntValue(map, StringToken("PersonalityNeeds"),
                                               static_cast<uint32_t>(needs));
            KRPropertyMap::SetBool(map, StringToken("AnimalNewlyAddedToExhibit"), newlyAdded);
        });
        // The listener exists before any placement runs, so the first enable message is already
        // heard. Entities made directly through MakeEntity have none, and their enable never
        // appears in the log.
        enables.emplace_back(std::make_unique<EnableListener>(bus, *animal, log));
        return animal;
    }
    // A placement file; a negative bias leaves the key out.
    void File(int32_t bias, std::vector<std::pair<int32_t, const char*>> events) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (bias >= 0) {
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("NeedsBiasSpawnPercentage"),
                                               static_cast<uint32_t>(bias));
        }
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (const auto& event : events) {
            KRIntrusivePointer<KRPropertyMap> element(new KRPropertyMap());
            KRPropertyMap::SetInt(*element, StringToken("PerceptionInfoType"), event.first);
            KRPropertyMap::SetStringToken(*element, StringToken("EventToSend"),
                                          StringToken(event.second));
            list->AppendValue(KRPropertyType::PropertyMap,
                              KRPropertyValueRef::Make(new MapPropertyValue(element.Get())));
        }
        KRPropertyMap::SetObject(*map, StringToken("PerceptionInfoEvents"), list.Get());
        // EntityPlacement requests the file while it is being constructed, so this has to run
        // before PlaceAll; a later call does not change a placement that already exists.
        resources.file.AssignFrom(map.Get());
    }
    // Places each animal in turn over one set.
    void PlaceAll(std::initializer_list<Entity*> animals, bool entityVariables = false) {
        // The set is shared by the animals of one call, so a point taken by the first is gone for
        // the next. A new call builds a new set, and the points are free again.
        SpawnPointSet points(collection, &random);
        EntityPlacement placement(placer, &resources, &bus, entityVariables, &random);
        for (Entity* animal : animals) {
            // True is expected even for an animal that found no place.
            EXPECT_TRUE(placement.PlaceAnimal(*animal, points));
        }
    }

    // Declared first and so destroyed last: the collection and the listeners hold on to it, and
    // the listeners use it in their destructors. In the same way the log precedes the placer and
    // the listeners, which keep references to it.
    KRMessageManager bus;
    EntityCollection collection{&bus};
    std::vector<KRIntrusivePointer<Entity>> kept;
    PlacementLog log;
    std::vector<std::unique_ptr<EnableListener>> enables;
    LoggingPlacer placer{log};
    PlacementRandom random;
    PlacementFile resources;

private:
    uint32_t m_nextGuid = 100;
};

TEST_F(SpawnPlacementTest, PointsQualifyByTypeAndPerformanceFilterOnceEach) {
    Point("Drink", {{15}}, true);
    Point("Stage", {{18, 0, "Wave"}, {14}});
    Point("Ring", {{18, 4, "Juggle"}});
    // Carries the "SpawnPoint" key with the value false, so the count of 3 below shows that the
    // value decides and not the presence of the key.
    MakeEntity("NotAPoint", [](KRPropertyMap& map) {
        KRPropertyMap::SetBool(map, StringToken("SpawnPoint"), false);
    });

    // A filter of -1 means that no filter is passed. An expected "keep" says the event is
    // untouched when no point is found; an empty one says it was overwritten by a point that has
    // no event of its own.
    const struct {
        int32_t type;
        int32_t filter;
        const char* point;
        const char* event;
    } rows[] = {
        {15, -1, "Drink", ""},    {18, 0, "Stage", "Wave"}, {18, 4, "Ring", "Juggle"},
        {18, 7, nullptr, "keep"}, {14, -1, "Stage", ""},    {16, -1, nullptr, "keep"},
    };
    for (const auto& row : rows) {
        // Finding a point also takes it, so each row needs a fresh set.
        SpawnPointSet points(collection, &random);
        ASSERT_EQ(points.Count(), 3);
        StringToken event("keep");
        Entity* found =
            points.FindPointOfType(row.type, row.filter >= 0 ? &row.filter : nullptr, event);
        EXPECT_EQ(found != nullptr ? PlacementName(*found) : "", row.point ? row.point : "")
            << row.type << "/" << row.filter;
        EXPECT_STREQ(event.IsEmpty() ? "" : event.CStr(), row.event) << row.type;
    }

    // A point that lists two types goes to the first who asks, for either type.
    SpawnPointSet points(collection, &random);
    StringToken event;
    // This takes Stage through its type 18 with performance 0. Stage also lists type 14, and the
    // next search for a grazing point comes back empty because the point itself is gone.
    ASSERT_NE(points.FindPerformancePoint(SpawnPointSet::kStageFront, event), nullptr);
    EXPECT_EQ(points.FindPointOfTypeUnfiltered(SpawnPointSet::kGrazePoint), nullptr);
    EXPECT_EQ(random.draws, 0) << "single candidates are taken without a draw";
}

TEST_F(SpawnPlacementTest, TheDrawPicksAmongCandidatesByEqualBuckets) {
    // Candidates keep the order in which the points were added, so bucket 0 is DrinkA, bucket 1
    // DrinkB and bucket 2 DrinkC.
    Point("DrinkA", {{15}});
    Point("DrinkB", {{15}});
    Point("DrinkC", {{15}});
    // Three buckets of 10923: 10922 is the first, 10923 the second, 32767 the last.
    const struct {
        int32_t draw;
        const char* point;
    } rows[] = {{10922, "DrinkA"}, {10923, "DrinkB"}, {32767, "DrinkC"}};
    for (const auto& row : rows) {
        SpawnPointSet points(collection, &random);
        // Refilled for each row, because an exhausted script yields 0 and would pick DrinkA each
        // time.
        random.rands = {row.draw};
        Entity* found = points.FindPointOfTypeUnfiltered(SpawnPointSet::kDrinkPoint);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(PlacementName(*found), row.point) << row.draw;
    }
}

TEST_F(SpawnPlacementTest, NeedsBiasDecidesWhetherAnAnimalTriesItsNeeds) {
    Point("Drink", {{15}});
    Point("Spot", {}, true);
    // The roll is 50 for each; no key means 100.
    const struct {
        int32_t bias;
        const char* expected;
    } rows[] = {{0, "place A Spot|event A Idle"},
                {100, "place A Drink|event A Lap"},
                {-1, "place A Drink|event A Lap"},
                {51, "place A Drink|event A Lap"},
                {50, "place A Spot|event A Idle"}};
    Entity* animal = Animal("A", 1);
    for (const auto& row : rows) {
        log.clear();
        // Written anew in each round, before PlaceAll builds the placement that reads it.
        File(row.bias, {{15, "Lap"}, {14, "Munch"}});
        // Each kind of place has one candidate, which is taken without a draw, so the roll for the
        // needs is the sole use of the script.
        random.rands = {50};
        PlaceAll({animal});
        std::string joined;
        // Starts at 2 because the first two entries are the same for each bias and are checked
        // separately below.
        for (size_t i = 2; i < log.size(); ++i) {
            joined += (i > 2 ? "|" : "") + log[i];
        }
        // Guards the two fixed indexes that follow; a shorter log ends the test here.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "enable A") << "events are enabled before the animal stands";
        EXPECT_EQ(log[1], "stand A");
        EXPECT_EQ(joined, row.expected) << row.bias;
    }
}

TEST_F(SpawnPlacementTest, NewAnimalsTakeTheStageFrontThenFallThroughToTheirNeeds) {
    File(100, {{15, "Lap"}});
    Point("Stage", {{18, 0, "Bow"}});
    Point("Drink", {{15}});
    // First gets the stage front, and its event "Bow" comes from the point. Second finds the stage
    // taken, rolls 0 against a bias of 100 and drinks, so its event "Lap" comes from the file.
    Entity* first = Animal("First", 1, true);
    Entity* second = Animal("Second", 1, true);
    random.rands = {0};
    PlaceAll({first, second});
    EXPECT_EQ(log, (PlacementLog{"enable First", "stand First", "place First Stage",
                                 "event First Bow", "enable Second", "stand Second",
                                 "place Second Drink", "event Second Lap"}));
    EXPECT_EQ(random.draws, 1) << "the first never rolled for its needs";
}

TEST_F(SpawnPlacementTest, OneDrinkingPointServesOneAnimalTheNextGrazesOrGoesElsewhere) {
    // No rolls are scripted here, so each one is 0 and passes the bias of 100: all three animals
    // try their needs.
    File(100, {{15, "Lap"}, {14, "Munch"}});
    Point("Drink", {{15}});
    Point("Meadow", {{14}});
    Entity* a = Animal("A", 1);
    Entity* b = Animal("B", 1);
    Entity* c = Animal("C", 1);
    // The one place left for C. It found neither water nor grazing and there are no generic
    // points, so it goes to the placer's own place and idles there.
    placer.otherPlaces = 1;
    PlaceAll({a, b, c});
    const PlacementLog expected{"enable A", "stand A", "place A Drink",  "event A Lap",
                                "enable B", "stand B", "place B Meadow", "event B Munch",
                                "enable C", "stand C", "other C",        "event C Idle"};
    EXPECT_EQ(log, expected);
}

TEST_F(SpawnPlacementTest, WithNothingFreeTheAnimalStaysAndStillIdles) {
    // With no events listed, A is placed at the water without an event line. B's "Idle" therefore
    // does not depend on the file.
    File(100, {});
    Point("Taken", {{15}});
    Entity* a = Animal("A", 1);
    Entity* b = Animal("B", 1);
    // For B there is no water, no grazing, no generic point and no other place. No "place" or
    // "other" line appears for it, yet PlaceAll still expects success.
    PlaceAll({a, b});
    EXPECT_EQ(log, (PlacementLog{"enable A", "stand A", "place A Taken", "enable B", "stand B",
                                 "event B Idle"}));
}

TEST_F(SpawnPlacementTest, GenericDrawCoversSpawnPointsAndThePlacersOtherPlaces) {
    Point("G1", {}, true);
    Point("G2", {}, true);
    // Has neither a type nor the generic flag, so it must not raise the count of free generic
    // points above 2.
    Point("Plain", {});
    Entity* animal = Animal("A", 9);
    // Four places, buckets of 8192: G1, G2, then twice the placer's own.
    const struct {
        int32_t draw;
        const char* expected;
    } rows[] = {{0, "place A G1"}, {8192, "place A G2"}, {16384, "other A"}, {32767, "other A"}};
    for (const auto& row : rows) {
        log.clear();
        // Reset in each round, because a draw that lands on the placer's own places uses one up.
        placer.otherPlaces = 2;
        SpawnPointSet points(collection, &random);
        EXPECT_EQ(points.CountFreeGenericPoints(), 2);
        random.rands = {row.draw};
        points.PlaceRandomGeneric(*animal, placer);
        EXPECT_EQ(log, PlacementLog{row.expected}) << row.draw;
    }
    SpawnPointSet points(collection, &random);
    log.clear();
    // The index runs over the points that are still free: 1 is G2 at first. Once G2 is taken only
    // index 0 remains, so the same call fails and logs nothing.
    EXPECT_TRUE(points.PlaceAtGenericPoint(*animal, 1, placer));
    EXPECT_FALSE(points.PlaceAtGenericPoint(*animal, 1, placer)) << "only G1 is left";
    EXPECT_EQ(points.CountFreeGenericPoints(), 1);
    EXPECT_EQ(log, PlacementLog{"place A G2"});
}

TEST_F(SpawnPlacementTest, NeedsChooseThePointKindAndInitialBehaviourMayGoToVariables) {
    File(100, {{16, "Doze"}, {15, "Lap"}});
    Point("Ring", {{18, 4, "Juggle"}});
    Point("Den", {{16}});
    // Needs of 0 lead to a point of type 18 with performance 4. Sleeper's needs of 2 lead to type
    // 16, the den.
    Entity* player = Animal("Player", 0);
    // Made without the Animal helper, so it has no listener and its log starts with "stand".
    Entity* sleeper = MakeEntity("Sleeper", [](KRPropertyMap& map) {
        KRPropertyMap::SetUnsignedIntValue(map, StringToken("PersonalityNeeds"), 2);
        KRIntrusivePointer<KRPropertyMap> variables(new KRPropertyMap());
        KRPropertyMap::SetMapValue(map, StringToken("EntityVariables"), variables.Get());
    });
    PlaceAll({player, sleeper}, true);
    // Neither animal gets an event line. Sleeper's event is stored in its "EntityVariables"
    // instead, while Player has no such map, so the ring's "Juggle" is neither sent nor written to
    // the player itself.
    EXPECT_EQ(log, (PlacementLog{"enable Player", "stand Player", "place Player Ring",
                                 "stand Sleeper", "place Sleeper Den"}));
    KRIntrusivePointer<IKRPropertyContainer> variables =
        rule_description::ReadMap(*sleeper, StringToken("EntityVariables"));
    ASSERT_NE(variables, nullptr);
    EXPECT_EQ(
        rule_description::ReadToken(*variables, StringToken("InitialBehavior"), StringToken()),
        StringToken("Doze"));
    EXPECT_FALSE(rule_description::Has(*player, StringToken("InitialBehavior")));
}

TEST_F(SpawnPlacementTest, AMissingPlacementFileKeepsTheDefaultsAndSaysSo) {
    // Has to exist before the placement is constructed, since the missing file is reported from
    // there.
    PlacementErrors errors;
    Point("Drink", {{15}});
    Entity* animal = Animal("A", 1);
    // A roll of 99 still passes the default bias of 100, so the animal tries its needs even
    // without a file.
    random.rands = {99};
    SpawnPointSet points(collection, &random);
    EntityPlacement placement(placer, &resources, &bus, false, &random);
    // One request, made during construction, for the right path and with synchronous loading.
    EXPECT_EQ(resources.asked, std::vector<bool>{true});
    EXPECT_EQ(placement.GetNeedsBias(), 100);
    EXPECT_TRUE(placement.GetInitialEvents().empty());
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_NE(errors.texts[0].find("EntityPlacementDefault.xml"), std::string::npos);
    placement.PlaceAnimal(*animal, points);
    // The point has no event and no events were read, so nothing is sent; "Idle" does not fill in
    // at a point chosen by need.
    EXPECT_EQ(log, (PlacementLog{"enable A", "stand A", "place A Drink"}));

    // A later element of a type overwrites an earlier one.
    File(30, {{15, "Lap"}, {15, "Gulp"}});
    EntityPlacement read(placer, &resources, &bus, false, &random);
    EXPECT_EQ(read.GetNeedsBias(), 30);
    EXPECT_EQ(read.GetInitialEvents().at(15), StringToken("Gulp"));
    // Still the single error from the missing file: reading a file that is there adds none.
    EXPECT_EQ(errors.texts.size(), 1u);
}

TEST_F(SpawnPlacementTest, PerformancePlacementUsesAFreePointOfItsTypeOnly) {
    Point("Ring", {{18, 4, "Juggle"}});
    Point("Stage", {{18, 0}});
    Entity* a = Animal("A", 1);
    Entity* b = Animal("B", 1);
    SpawnPointSet points(collection, &random);
    PerformancePlacementOperator play(placer, SpawnPointSet::kPlay, &bus);
    EXPECT_TRUE(play.Apply(*a, points));
    // The only point with the play performance is taken. Stage has type 18 too, but its
    // performance is 0, so the operator refuses, and b leaves no line in the log.
    EXPECT_FALSE(play.Apply(*b, points));
    PerformancePlacementOperator stage(placer, SpawnPointSet::kStageFront, &bus);
    EXPECT_TRUE(stage.Apply(*b, points));
    // The operator places first and then enables and stands the animal, whereas EntityPlacement
    // enables and stands before it places. Stage has no event, so b's lines end with "stand".
    EXPECT_EQ(log, (PlacementLog{"place A Ring", "enable A", "stand A", "event A Juggle",
                                 "place B Stage", "enable B", "stand B"}));
}

// Records the payloads of the two messages the operator sends.
class ReleaseRecorder final : public KRUListener {
public:
    explicit ReleaseRecorder(KRMessageManager& bus) : KRUListener(&bus) {
        bus.Subscribe(MsgType::ReleaseAttachments, this);
        bus.Subscribe(MsgType::RemoveSpawnedEntity, this);
    }
    void OnMessage(KRMessage* message) override {
        // The cast relies on the two subscriptions above: both message types carry a property map.
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const uint32_t guid = rule_description::ReadUnsigned(*payload, StringToken("GUID"), 0);
        std::string line =
            message->GetTypeId() == MsgType::ReleaseAttachments ? "release " : "remove ";
        line += std::to_string(guid);
        // Only a message with an "Impulse" gets the three numbers, so a "remove" line that ends
        // after the GUID shows that the impulse was not sent along. The components are cut to
        // whole numbers to keep the text exact.
        if (const Vector3* impulse =
                KRPropertyMap::FindValue<Vector3>(*payload, StringToken("Impulse"))) {
            line += " " + std::to_string(static_cast<int>(impulse->x)) + "," +
                    std::to_string(static_cast<int>(impulse->y)) + "," +
                    std::to_string(static_cast<int>(impulse->z));
        }
        seen.push_back(line);
    }
    std::vector<std::string> seen;
};

TEST_F(SpawnPlacementTest, ReleaseAndRemoveReleasesWithTheImpulseThenRemoves) {
    ReleaseRecorder recorder(bus);
    Entity* ball = MakeEntity("Ball", [](KRPropertyMap&) {});
    KRIntrusivePointer<ReleaseAndRemoveOperator> op(new ReleaseAndRemoveOperator(&bus));
    op->Apply(*ball, Vector3(1.0f, 2.0f, -3.0f));
    // A second run on the same entity with another impulse shows that the operator carries nothing
    // over from the first.
    op->Apply(*ball, Vector3(0.0f, 4.0f, 0.0f));
    const std::string guid = std::to_string(ball->GetGUID());
    EXPECT_EQ(recorder.seen,
              (std::vector<std::string>{"release " + guid + " 1,2,-3", "remove " + guid,
                                        "release " + guid + " 0,4,0", "remove " + guid}));
}

TEST(BuildingPointSpawnPredicateTest, PassesBuildablePointsWhoseItemLacksTheTag) {
    // Declared before the world, which is constructed on it, so that it is also destroyed after
    // it.
    BuildLog buildLog;
    FakeBuildWorld world(buildLog);
    BuildableDescriptionList list(&world);
    // The only item that can be built, and its one tag is "wall".
    world.AddItem(Item("Fence", {"wall"}));
    BuildingPointPredicate evaluator(&list);
    Entity* slot = world.AddSlot(Slot("S", {"wall"}));

    KRIntrusivePointer<BuildingPointSpawnPredicate> walls(
        new BuildingPointSpawnPredicate(&evaluator, &world, StringToken("wall")));
    KRIntrusivePointer<BuildingPointSpawnPredicate> roofs(
        new BuildingPointSpawnPredicate(&evaluator, &world, StringToken("roof")));
    // A missing evaluator has to give false instead of being dereferenced.
    KRIntrusivePointer<BuildingPointSpawnPredicate> none(
        new BuildingPointSpawnPredicate(nullptr, &world, StringToken("wall")));
    EXPECT_TRUE(walls->Evaluate(*slot));
    EXPECT_FALSE(roofs->Evaluate(*slot)) << "nothing of the tag can be built there";
    EXPECT_FALSE(none->Evaluate(*slot));
    // A map that describes no slot is rejected as well, although it has no item in it.
    KRIntrusivePointer<KRPropertyMap> plain(new KRPropertyMap());
    EXPECT_FALSE(walls->Evaluate(*plain));

    // The same predicate that passed above must now refuse: the slot's spawned entity names
    // "Fence" as its description, and that item carries the tag "wall".
    KRIntrusivePointer<KRPropertyMap> item(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*item, BuildKeyDescriptionName(),
                                    BuildName("Fence").GetString());
    KRPropertyMap::SetEntityHandle(*slot, BuildKeySpawnedEntity(), world.CreateEntity(*item));
    EXPECT_FALSE(walls->Evaluate(*slot)) << "the slot already holds a wall";
}

} // namespace
