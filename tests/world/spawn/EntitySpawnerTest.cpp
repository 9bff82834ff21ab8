/*
 * Tests the entity spawner mostly by sending it bus messages and reading what the doubles
 * recorded. The fixture joins a bus, an entity store, a pool of capped kinds and several recorders
 * in one set of services; a test builds a spawner from these, sends a message and checks the
 * outcome straight after Send returns. Entity creation, operators, the graveyard and group effects
 * write to one shared log, so its order is the order of the steps, while capped builds appear in
 * the builder's own lists. The last test needs no spawner: it joins a particle effect action to a
 * pool of its own.
 */
#include "world/EntitySpawner.h"
#include "core/math/Matrix44.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/ParticleEffectAction.h"
#include "world/RandomSource.h"
#include "world/spawn/InstanceCapPool.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using SpawnerLog = std::vector<std::string>;

// An entity without a "Name" is told by its GUID in decimal, and one with neither comes out as
// "0".
std::string SpawnerName(const IKRPropertyContainer& entity) {
    const StringToken name =
        rule_description::ReadToken(entity, StringToken("Name"), StringToken());
    if (!name.IsEmpty()) {
        return name.CStr();
    }
    return std::to_string(rule_description::ReadUnsigned(entity, StringToken("GUID"), 0));
}

// The setting's entities: made from the map's "Name", GUIDs from 500 up; the graveyard is a
// log line.
class SpawnerEntities final : public ISpawnerEntities {
public:
    SpawnerEntities(KRMessageManager& bus, SpawnerLog& log) : collection(&bus), m_log(log) {}

    Entity* CreateEntity(IKRPropertyContainer& description) override {
        // A test sets this flag to see what follows a failed creation; no GUID is used up and no
        // line is logged.
        if (refuse) {
            return nullptr;
        }
        // Only the name is taken over from the description. Operators or other entries in a
        // request therefore never reach the new entity by way of this double.
        return Add(rule_description::ReadToken(description, StringToken("Name"), StringToken("x")),
                   [](KRPropertyMap&) {});
    }
    void PutInGraveyard(Entity* entity) override {
        m_log.push_back("graveyard " + SpawnerName(*entity));
    }
    Entity* FindByGUID(uint32_t guid) override { return collection.FindByGUID(guid); }
    void CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) override {
        for (Entity* entity = collection.First(); entity != nullptr; entity = collection.Next()) {
            if (predicate.Evaluate(*entity)) {
                out.push_back(entity);
            }
        }
    }
    IEntityCollection& GetCollection() override { return collection; }

    // Makes, keeps and registers an entity in one go. The fill callback runs after "Name" and
    // "GUID" are set and before the entity is built on the map, so it can add entries or overwrite
    // those two.
    Entity* Add(const StringToken& name, const std::function<void(KRPropertyMap&)>& fill) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), name);
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), m_next++);
        fill(*map);
        // This reference is the one the tests give up to let an entity go; the pointers handed out
        // are bare.
        kept.emplace_back(new Entity(map.Get()));
        collection.Add(kept.back().Get());
        m_log.push_back(std::string("create ") + name.CStr());
        return kept.back().Get();
    }

    EntityCollection collection;
    std::vector<KRIntrusivePointer<Entity>> kept;
    bool refuse = false;

private:
    SpawnerLog& m_log;
    uint32_t m_next = 500;
};

// Writes the name and GUID of every map it is applied to, and with a builder how many builds
// came before.
class NamingOperator final : public IPropertyMapOperator {
public:
    explicit NamingOperator(SpawnerLog& log, const RecordingBuilder* builder = nullptr)
        : m_log(log), m_builder(builder) {}
    bool Apply(IKRPropertyContainer& container) override {
        std::string line =
            "operator " + SpawnerName(container) + "/" +
            std::to_string(rule_description::ReadUnsigned(container, StringToken("GUID"), 0));
        // The count is read while the operator runs, not when it is made, so it tells whether
        // building had finished by then: " after 2" means two builds were already done.
        if (m_builder != nullptr) {
            line += " after " + std::to_string(m_builder->builtX.size());
        }
        m_log.push_back(line);
        return true;
    }

private:
    SpawnerLog& m_log;
    const RecordingBuilder* m_builder;
};

// Group effects by the first GUID of the group.
class SpawnerEffectLog final : public ISpawnGroupOperation {
public:
    explicit SpawnerEffectLog(SpawnerLog& log) : m_log(log) {}
    void Run(GuidGroup& group, IEntityBuildServices&) override {
        // The first GUID is read without a check, so the group must not be empty.
        m_log.push_back("effect " + std::to_string(group.GetGuids().front()));
    }

private:
    SpawnerLog& m_log;
};

class SpawnerIndexRandom final : public RandomSource {
public:
    // The range draws return their lower bound, which makes them the same on each run; RandomIndex
    // is the one draw a test can steer.
    int32_t RandomInt(int32_t a, int32_t) override { return a; }
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t n) override {
        asked.push_back(n);
        // With fewer than two choices the answer is 0 whatever the test has set, so an index of 1
        // meant for a list of two cannot run past a list of one. For longer lists the test must
        // keep the index below n.
        return n < 2 ? 0 : index;
    }
    int32_t index = 0;
    std::vector<int32_t> asked;
};

class SpawnerReport final : public IMemoryReportSink {
public:
    // Each Write becomes a line of its own, as EndLine does nothing.
    void Write(const char* text) override { lines.emplace_back(text); }
    void EndLine() override {}
    std::vector<std::string> lines;
};

// Plays two parts: a requester that finds no file, and the sink that collects the errors reported
// while the fixture lives. Tests read the errors both for the missing placement file and for the
// cap on live entities.
class NoPlacementFile final : public IResourceRequester, public IPropertyErrorSink {
public:
    NoPlacementFile() : m_previous(SetPropertyErrorSink(this)) {}
    ~NoPlacementFile() override { SetPropertyErrorSink(m_previous); }
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return {};
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken&,
                                                                int32_t) override {
        return {};
    }
    void ReportPropertyError(const char* text) override { errors.emplace_back(text); }
    std::vector<std::string> errors;

private:
    IPropertyErrorSink* m_previous;
};

// A null description leaves the key out altogether, and so does a negative x for "Transform". An x
// of 0 still writes a transform, so the two cases stay apart.
KRIntrusivePointer<KRPropertyMap> Entry(const char* description, float x = -1.0f) {
    KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
    if (description != nullptr) {
        KRPropertyMap::SetStringToken(*entry, StringToken("Description"), StringToken(description));
    }
    if (x >= 0.0f) {
        Matrix44 at;
        at.Translation(x, 0.0f, 0.0f);
        KRPropertyMap::SetTransform(*entry, StringToken("Transform"), at);
    }
    return entry;
}

// Returns a bare pointer to a new list; the caller has to put it in an intrusive pointer, as both
// callers here do at once.
KRPropertyVector* EntryList(std::vector<KRIntrusivePointer<KRPropertyMap>> entries) {
    auto* list = new KRPropertyVector();
    for (auto& entry : entries) {
        list->AppendValue(KRPropertyType::PropertyMap,
                          KRPropertyValueRef::Make(new MapPropertyValue(entry.Get())));
    }
    return list;
}

class EntitySpawnerTest : public ::testing::Test {
protected:
    EntitySpawnerTest() {
        // The kind most tests spawn. Its last number, 5, leaves room for the largest test, which
        // has five balls from two requests alive together.
        pool.SetKind(StringToken("Ball"), StringToken("BallId"), 0, 5);
        services.messages = &bus;
        services.entities = &entities;
        services.pool = &pool;
        services.resources = &noFile;
        services.random = &random;
        services.log = &report;
    }

    // The intrusive pointer holds the message while the bus delivers it and releases it on return.
    void Send(int32_t type, KRPropertyMap* payload) {
        KRIntrusivePointer<KRPropertyMapMessage> message(new KRPropertyMapMessage(type, payload));
        bus.Send(message.Get());
    }
    // A capped request: "IsRandom" over the groups, or the request as the entry.
    KRIntrusivePointer<KRPropertyMap>
    Request(std::vector<std::vector<KRIntrusivePointer<KRPropertyMap>>> groups, bool isRandom,
            int32_t propagate /* -1 absent, 0 without "Transform", 1 with x = 9 */) {
        KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        // "Descriptions" becomes a list of lists, one inner list for each group. With no groups
        // the key is still there and holds an empty list.
        for (auto& group : groups) {
            KRIntrusivePointer<KRPropertyVector> entries(EntryList(group));
            list->AppendValue(KRPropertyType::PropertyVector,
                              KRPropertyValueRef::Make(new VectorPropertyValue(entries.Get())));
        }
        KRPropertyMap::SetObject(*request, StringToken("Descriptions"), list.Get());
        KRPropertyMap::SetBool(*request, StringToken("IsRandom"), isRandom);
        // The flag and the transform are set apart, so that 0 gives a request that asks for
        // propagation but has nothing to propagate.
        if (propagate >= 0) {
            KRPropertyMap::SetBool(*request, StringToken("PropagateTransform"), true);
        }
        if (propagate == 1) {
            Matrix44 at;
            at.Translation(9.0f, 0.0f, 0.0f);
            KRPropertyMap::SetTransform(*request, StringToken("Transform"), at);
        }
        // Each request carries an operator that knows the builder, so its log lines end in " after
        // N". A test that needs another operator sets this key again.
        request->Set(StringToken("PropertyMapOperators"),
                     OperatorObjectValue::MakeHandle(new NamingOperator(log, &builder)));
        return request;
    }

    // Members are built in this order and destroyed in reverse. The bus, builder, clock and effect
    // must come before the pool, which takes pointers to them, and the log before the members that
    // write to it.
    KRMessageManager bus;
    SpawnerLog log;
    SpawnTestClock clock;
    RecordingBuilder builder{&bus};
    KRIntrusivePointer<SpawnerEffectLog> effect{new SpawnerEffectLog(log)};
    InstanceCapPool pool{&bus, &builder, &clock, effect.Get()};
    SpawnerEntities entities{bus, log};
    SpawnerIndexRandom random;
    SpawnerReport report;
    NoPlacementFile noFile;
    EntitySpawnerServices services;
};

TEST_F(EntitySpawnerTest, SpawnsRemovesAndRunsTheOperatorsOnTheNewEntity) {
    EntitySpawner spawner(services);
    KRIntrusivePointer<KRPropertyMap> ball(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*ball, StringToken("Name"), StringToken("Ball"));
    Send(MsgType::SpawnEntity, ball.Get());
    ball->Set(StringToken("PropertyMapOperators"),
              OperatorObjectValue::MakeHandle(new NamingOperator(log)));
    // This ball gets GUID 501, the second from the store; the operator line carries that number,
    // which the request itself does not have.
    Send(MsgType::SpawnEntityWithOperators, ball.Get());
    // With creation refused there is no entity to work on, so this request must add neither a
    // "create" nor an "operator" line.
    entities.refuse = true;
    Send(MsgType::SpawnEntityWithOperators, ball.Get());
    EXPECT_EQ(spawner.Spawn(nullptr), nullptr);

    KRIntrusivePointer<GuidMessage> remove(new GuidMessage(MsgType::RemoveSpawnedEntity, 500));
    bus.Send(remove.Get());
    // No entity has GUID 77, so sending the same message again must leave the log as it is; so
    // must removing null.
    remove->SetGUID(77);
    bus.Send(remove.Get());
    spawner.Remove(nullptr);
    EXPECT_EQ(log,
              (SpawnerLog{"create Ball", "create Ball", "operator Ball/501", "graveyard Ball"}))
        << "the operators see the entity, not the request";
}

// A ball whose delayed effect spawns two balls doubles without end: the spawner keeps at most
// its cap alive, says so once, and again only after half of them have gone.
TEST_F(EntitySpawnerTest, SpawnsStopAtTheCapOfLiveSpawnedEntities) {
    services.maxLiveSpawned = 4;
    EntitySpawner spawner(services);
    KRIntrusivePointer<KRPropertyMap> ball(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*ball, StringToken("Name"), StringToken("Ball"));
    const auto spawn = [&](int times) {
        for (int i = 0; i < times; ++i) {
            Send(MsgType::SpawnEntity, ball.Get());
        }
    };
    const auto drop = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            // The entity leaves the collection while kept still holds it, so the pointer passed to
            // Remove is valid. The oldest goes first.
            entities.collection.Remove(entities.kept.front().Get());
            entities.kept.erase(entities.kept.begin());
        }
    };
    const std::string full =
        "Spawned entities: the setting holds 4, the most it may; further spawns are left out.";
    // Six requests against a cap of 4: four entities are made and two are left out, with one error
    // for both. The direct Spawn below is held to the same cap and adds no error.
    spawn(6);
    EXPECT_EQ(entities.kept.size(), 4u);
    EXPECT_EQ(spawner.Spawn(ball.Get()), nullptr);
    EXPECT_EQ(noFile.errors, (std::vector<std::string>{full}));

    // One gone makes room for one; the cap is not reported again.
    drop(1);
    // Three are alive, so the first request fills the cap and the second is left out.
    spawn(2);
    EXPECT_EQ(entities.kept.size(), 4u);
    EXPECT_EQ(noFile.errors.size(), 1u);

    // Down to half, the next time the cap is met is reported again.
    drop(2);
    ball->Set(StringToken("PropertyMapOperators"),
              OperatorObjectValue::MakeHandle(new NamingOperator(log)));
    // Spawns with operators count towards the cap too. Two alive plus this one makes 3; of the
    // next three requests one is made and two are refused, which brings the second report.
    Send(MsgType::SpawnEntityWithOperators, ball.Get());
    spawn(3);
    EXPECT_EQ(entities.kept.size(), 4u);
    EXPECT_EQ(noFile.errors, (std::vector<std::string>{full, full}));
    EXPECT_EQ(spawner.CountLiveSpawned(), 4u);
}

TEST_F(EntitySpawnerTest, CappedSpawnsChooseEntriesAndRunOperatorsOnceEachAfterAll) {
    EntitySpawner spawner(services);
    // A row gives the request's form and the group index to draw, then the x of each expected
    // build and the number of operator runs. An unsuitable entry is left out without stopping
    // those after it.
    const struct {
        const char* name;
        bool isRandom;
        int32_t propagate;
        int32_t index;
        std::vector<float> builtX;
        int32_t operators;
    } rows[] = {
        // The second group: its entry without "Description" and the one of an unknown group
        // spawn nothing; the propagated transform replaces the entries' own.
        {"random, propagated", true, 1, 1, {9.0f, 9.0f}, 2},
        // "PropagateTransform" without "Transform" keeps the entries' own.
        {"random, nothing to propagate", true, 0, 1, {3.0f, 4.0f}, 2},
        {"random, first group", true, -1, 0, {1.0f}, 1},
        // Not random: the request is the entry, and it has no "Description".
        {"request as entry", false, 1, 0, {}, 0},
    };
    for (const auto& row : rows) {
        // The log is emptied before the pool, so a line written while clearing would upset the
        // count below. Clearing the pool keeps one row's balls from using up the room of the next.
        log.clear();
        builder.builtX.clear();
        pool.ClearAll();
        random.index = row.index;
        KRIntrusivePointer<KRPropertyMap> request = Request(
            {{Entry("Ball", 1.0f)},
             {Entry("Ball", 3.0f), Entry(nullptr, 5.0f), Entry("Kite", 6.0f), Entry("Ball", 4.0f)}},
            row.isRandom, row.propagate);
        Send(MsgType::SpawnInstanceCappedEntityWithOperators, request.Get());
        EXPECT_EQ(builder.builtX, row.builtX) << row.name;
        // This must stop the test on a mismatch, and a log with fewer or more lines than operators
        // would make the loop below prove little.
        ASSERT_EQ(static_cast<int32_t>(log.size()), row.operators) << row.name;
        for (const std::string& line : log) {
            // Every entity is built before the first operator runs.
            EXPECT_EQ(line.substr(line.find(" after ")),
                      " after " + std::to_string(row.builtX.size()))
                << row.name;
        }
    }
    // One draw for each of the three random rows, between the two groups. Entries inside the
    // chosen group are not drawn, and the row that is not random asks for nothing.
    EXPECT_EQ(random.asked, (std::vector<int32_t>{2, 2, 2}));

    // The request is the entry when it names the group, here in wide text.
    log.clear();
    builder.builtX.clear();
    // No groups are given, so the transform at x = 9 on the request itself is what the build has
    // to show.
    KRIntrusivePointer<KRPropertyMap> request = Request({}, false, 1);
    KRPropertyMap::SetUnicodeString(*request, StringToken("Description"), KRUnicodeString(u"Ball"));
    Send(MsgType::SpawnInstanceCappedEntityWithOperators, request.Get());
    EXPECT_EQ(builder.builtX, std::vector<float>{9.0f});
    EXPECT_EQ(log.size(), 1u);
}

// An operator that sends a capped spawn of its own the first time it runs, and counts its runs.
class CappedSpawnOperator final : public IPropertyMapOperator {
public:
    CappedSpawnOperator(KRMessageManager& bus, KRPropertyMap* request)
        : m_bus(bus), m_request(request) {}
    bool Apply(IKRPropertyContainer&) override {
        // The counter goes up before the message is sent, so a run caused by that very send would
        // not send again and the recursion ends.
        if (runs++ == 0) {
            KRIntrusivePointer<KRPropertyMapMessage> message(new KRPropertyMapMessage(
                MsgType::SpawnInstanceCappedEntityWithOperators, m_request.Get()));
            m_bus.Send(message.Get());
        }
        return true;
    }
    int runs = 0;

private:
    KRMessageManager& m_bus;
    // Holds a reference, so the inner request lives as long as the operator does.
    KRIntrusivePointer<KRPropertyMap> m_request;
};

// Checks that a request sent from inside an operator does not disturb the outer one, which still
// has entities waiting for their operators.
TEST_F(EntitySpawnerTest, AnOperatorThatSpawnsAgainLeavesTheOuterSpawnsTheirOperators) {
    EntitySpawner spawner(services);
    random.index = 1;
    KRIntrusivePointer<KRPropertyMap> inner =
        Request({{Entry("Ball", 1.0f)}, {Entry("Ball", 6.0f), Entry("Ball", 7.0f)}}, true, -1);
    KRIntrusivePointer<KRPropertyMap> outer = Request(
        {{Entry("Ball", 1.0f)}, {Entry("Ball", 3.0f), Entry("Ball", 4.0f), Entry("Ball", 5.0f)}},
        true, -1);
    KRIntrusivePointer<CappedSpawnOperator> spawnsAgain(new CappedSpawnOperator(bus, inner.Get()));
    // Replaces the naming operator that Request put in. The inner request keeps its own, so log
    // lines can come from that request alone.
    outer->Set(StringToken("PropertyMapOperators"),
               OperatorObjectValue::MakeHandle(spawnsAgain.Get()));
    Send(MsgType::SpawnInstanceCappedEntityWithOperators, outer.Get());
    // The outer 3, 4 and 5 are all built before its operator first runs; that run then sends the
    // inner request, which adds 6 and 7.
    EXPECT_EQ(builder.builtX, (std::vector<float>{3.0f, 4.0f, 5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(spawnsAgain->runs, 3) << "once on each entity the outer request spawned";
    EXPECT_EQ(log.size(), 2u) << "the inner request's operators ran on its own two";
}

TEST_F(EntitySpawnerTest, AnEmptyRandomListSpawnsAndReplacesNothing) {
    EntitySpawner spawner(services);
    KRIntrusivePointer<KRPropertyMap> request = Request({}, true, 1);
    // The request now names a group and has a transform, so it could serve as an entry. As it is
    // random with an empty list, it must not be used as one.
    KRPropertyMap::SetStringToken(*request, StringToken("Description"), StringToken("Ball"));
    Send(MsgType::SpawnInstanceCappedEntityWithOperators, request.Get());
    // Spawned directly through the pool to have something to replace; this is the single build
    // counted at the end.
    Entity* old = pool.Spawn(StringToken("Ball"), *Entry("Ball"));
    ASSERT_NE(old, nullptr);
    KRPropertyMap::SetUnsignedIntValue(*request, StringToken("GUID"), old->GetGUID());
    Send(MsgType::ReplaceEntity, request.Get());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(builder.builtX.size(), 1u);
    EXPECT_TRUE(builder.deleted.empty());
}

TEST_F(EntitySpawnerTest, ReplacementSwapsTheGroupHoldingTheGuidForTheCandidates) {
    EntitySpawner spawner(services);
    KRIntrusivePointer<KRPropertyMap> first = Entry("Ball", 1.0f);
    KRPropertyMap::SetUnicodeString(*first, StringToken("DescriptionName"),
                                    KRUnicodeString(u"Ball"));
    Entity* old = pool.Spawn(StringToken("Ball"), *first);
    ASSERT_NE(old, nullptr);
    const uint32_t oldGuid = old->GetGUID();
    KRIntrusivePointer<KRPropertyMap> stranger = Entry("Ball", 2.0f);
    // A second ball from a separate spawn, so the test can tell whether the swap touches anything
    // beyond the group that holds the GUID.
    ASSERT_NE(pool.Spawn(StringToken("Ball"), *stranger), nullptr);

    // Without "IsRandom" the whole list is the candidates.
    KRIntrusivePointer<KRPropertyMap> request = Request({}, false, -1);
    // A flat list of entries, not a list of groups as Request makes. Setting it below replaces the
    // empty list that is already there.
    KRIntrusivePointer<KRPropertyVector> candidates(
        EntryList({Entry("Ball", 7.0f), Entry("Ball", 8.0f)}));
    KRPropertyMap::SetObject(*request, StringToken("Descriptions"), candidates.Get());
    // A GUID in no group changes nothing.
    KRPropertyMap::SetUnsignedIntValue(*request, StringToken("GUID"), 999);
    Send(MsgType::ReplaceEntity, request.Get());
    EXPECT_TRUE(builder.deleted.empty());
    // The two builds are the two direct spawns above, so the unknown GUID has built nothing.
    EXPECT_EQ(builder.builtX.size(), 2u);

    builder.description.AssignFrom(first.Get());
    KRPropertyMap::SetUnsignedIntValue(*request, StringToken("GUID"), oldGuid);
    Send(MsgType::ReplaceEntity, request.Get());
    // The effect runs once, for the replaced ball. The exact match also shows that the request's
    // naming operator does not run on a replacement.
    EXPECT_EQ(log, (SpawnerLog{"effect " + std::to_string(oldGuid)}));
    EXPECT_EQ(builder.deleted, std::vector<uint32_t>{oldGuid});
    // The candidates go to the kind of the entity's description, as one group.
    ASSERT_EQ(builder.builtX.size(), 2u + 2u);
    // Three balls remain, at 2, 7 and 8, but the count is 2: the tracker counts groups, here the
    // stranger's and the one made of both candidates.
    EXPECT_EQ(pool.FindTracker(StringToken("Ball"))->Count(), 2);
}

TEST_F(EntitySpawnerTest, DestinationsAreEntitiesThatNameOneAndAreNotPlacedAtPoints) {
    EntitySpawner spawner(services);
    // A null destination leaves the key out, while an empty string writes it with an empty name;
    // neither may count as a destination.
    auto named = [&](const char* name, const char* destination, bool atPoint) {
        return entities.Add(StringToken(name), [&](KRPropertyMap& map) {
            if (destination != nullptr) {
                KRPropertyMap::SetStringToken(map, StringToken("DestinationString"),
                                              StringToken(destination));
            }
            KRPropertyMap::SetBool(map, StringToken("CanSpawnAtInteractionPoint"), atPoint);
        });
    };
    // Only Gate passes here: Den is placed at points, Blank has an empty name and Rock has none.
    std::vector<Entity*> made{named("Gate", "North", false), named("Den", "South", true),
                              named("Blank", "", false), named("Rock", nullptr, false)};
    // Data writes a name as a token or as an 8-bit string.
    made.push_back(entities.Add(StringToken("Post"), [](KRPropertyMap& map) {
        KRPropertyMap::SetString(map, StringToken("DestinationString"), KRString("East"));
    }));
    spawner.PlaceNewEntities(made);
    ASSERT_EQ(spawner.GetDestinations().Count(), 2u);
    // The order follows the list of entities given. Post has no "CanSpawnAtInteractionPoint" at
    // all, which counts the same as false.
    EXPECT_EQ(spawner.GetDestinations().NameAt(0), StringToken("North"));
    EXPECT_EQ(spawner.GetDestinations().NameAt(1), StringToken("East"));
}

TEST_F(EntitySpawnerTest, ADeletedDestinationEntityIsNoPlaceAnyMore) {
    DestinationRegistry destinations;
    Entity* gate = entities.Add(StringToken("Gate"), [](KRPropertyMap&) {});
    Matrix44 north;
    north.Translation(-6.0f, 0.0f, 0.0f);
    gate->SetWorldMatrix(north, false);
    destinations.Register(*gate, StringToken("North"));
    {
        KRIntrusivePointer<KRPropertyMap> door(new KRPropertyMap());
        // The last reference ends with this block, so the registry is left with an entry whose
        // entity is gone.
        KRIntrusivePointer<Entity> doomed(new Entity(door.Get()));
        destinations.Register(*doomed, StringToken("Gone"));
    }
    // A plain map, not an entity: a place can be registered from either, and this one's position
    // comes from its "Transform".
    KRIntrusivePointer<KRPropertyMap> marker = Entry(nullptr, 2.0f);
    destinations.Register(*marker, StringToken("Marker"));
    destinations.Register(*gate, StringToken("Gate"));
    // Three entries are Gate, the deleted door and Marker. The door still counts here, and the
    // second registration of Gate changes its name instead of adding a fourth.
    ASSERT_EQ(destinations.Count(), 3u);
    EXPECT_EQ(destinations.NameAt(0), StringToken("Gate")) << "registered again, renamed";

    DestinationPlacer placer(destinations, &report);
    // The deleted door drops out here, which leaves Gate and Marker.
    EXPECT_EQ(placer.CountFreeOtherPlaces(), 2);
    Entity* animal = entities.Add(StringToken("A"), [](KRPropertyMap&) {});
    // One try more than there are places; the third finds none free and adds no line to the
    // report.
    for (int i = 0; i < 3; ++i) {
        placer.PlaceOther(*animal);
    }
    EXPECT_EQ(placer.CountFreeOtherPlaces(), 0);
    EXPECT_EQ(report.lines, (std::vector<std::string>{"placed A at Gate (-6.00, 0.00, 0.00)",
                                                      "placed A at Marker (2.00, 0.00, 0.00)"}));
}

TEST_F(EntitySpawnerTest, ResetsAndChallengesPlaceTheAnimalsAtInteractionPointsInOrder) {
    EntitySpawner spawner(services);
    // Writes the map's "Transform" entry, which is apart from the world matrix that SetWorldMatrix
    // sets later on the built entity.
    auto at = [](KRPropertyMap& map, float x) {
        Matrix44 transform;
        transform.Translation(x, 0.0f, 0.0f);
        KRPropertyMap::SetTransform(map, StringToken("Transform"), transform);
    };
    auto animal = [&](const char* name, bool atPoints) {
        return entities.Add(StringToken(name), [&](KRPropertyMap& map) {
            KRPropertyMap::SetBool(map, StringToken("AnimalFlag"), true);
            KRPropertyMap::SetBool(map, StringToken("CanSpawnAtInteractionPoint"), atPoints);
        });
    };
    Entity* first = animal("First", true);
    // An animal not meant for interaction points; it stands between the other two in the
    // collection and must be passed over.
    Entity* stray = animal("Stray", false);
    Entity* point = entities.Add(StringToken("Spot"), [&](KRPropertyMap& map) {
        KRPropertyMap::SetBool(map, StringToken("SpawnPoint"), true);
        KRPropertyMap::SetBool(map, StringToken("IncludePointInGenericPlacement"), true);
    });
    Matrix44 spot;
    spot.Translation(4.0f, 0.0f, 1.0f);
    point->SetWorldMatrix(spot, false);
    Entity* second = animal("Second", true);
    Entity* gate = entities.Add(StringToken("Gate"), [&](KRPropertyMap& map) {
        KRPropertyMap::SetStringToken(map, StringToken("DestinationString"), StringToken("North"));
        // The entry says x = 0 while the world matrix set below says -6. Second ends up at -6, so
        // the world matrix is what counts for an entity.
        at(map, 0.0f);
    });
    Matrix44 north;
    north.Translation(-6.0f, 0.0f, 2.0f);
    gate->SetWorldMatrix(north, false);
    spawner.RegisterDestinations({gate});

    KRIntrusivePointer<BoolMessage> reset(new BoolMessage(MsgType::ExhibitPlayReset, false));
    bus.Send(reset.Get());
    // Row 3 of the matrix holds the translation, so At(3, 0) is x. First was added before Second
    // and so gets the spawn point.
    EXPECT_EQ(first->GetWorldMatrix().At(3, 0), 4.0f) << "the only spawn point";
    EXPECT_EQ(second->GetWorldMatrix().At(3, 0), -6.0f) << "the destination, the one place left";
    EXPECT_EQ(stray->GetWorldMatrix().At(3, 0), 0.0f);
    EXPECT_TRUE(rule_description::ReadBool(*first, StringToken("JustTeleported"), false));
    EXPECT_EQ(report.lines,
              (std::vector<std::string>{"placed First at Spot (4.00, 0.00, 1.00)",
                                        "placed Second at North (-6.00, 0.00, 2.00)"}));
    EXPECT_EQ(noFile.errors.size(), 1u) << "the missing placement file is told";

    // A challenge without a performance type is ignored; with one, only matching points.
    report.lines.clear();
    KRIntrusivePointer<KRPropertyMap> challenge(new KRPropertyMap());
    Send(MsgType::SetupAnimalsForChallenge, challenge.Get());
    // Spot has no performance type and so does not match 4. The report staying empty also shows
    // that the destination is not used in its place.
    KRPropertyMap::SetInt(*challenge, StringToken("PerformanceType"), 4);
    Send(MsgType::SetupAnimalsForChallenge, challenge.Get());
    EXPECT_TRUE(report.lines.empty());
}

TEST_F(EntitySpawnerTest, TheToolWellEmptiesThePool) {
    EntitySpawner spawner(services);
    ASSERT_NE(pool.Spawn(StringToken("Ball"), *Entry("Ball")), nullptr);
    KRIntrusivePointer<KRMessage> empty(new KRMessage(MsgType::ToolWellRemoveAll));
    bus.Send(empty.Get());
    EXPECT_EQ(pool.FindTracker(StringToken("Ball"))->Count(), 0);
    // The tracker's count alone would not show that the entity itself is gone, so the builder's
    // live entities are checked too.
    EXPECT_TRUE(builder.live.empty()) << "the ball leaves the park";
}

// Hears the effects the action plays.
class EffectRecorder final : public KRUListener {
public:
    explicit EffectRecorder(KRMessageManager& bus) : KRUListener(&bus) {
        bus.Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        // The cast is unchecked and holds for the one type subscribed to, which carries a property
        // map. Subscribing to a type with another message class would break it.
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        std::string line =
            rule_description::ReadToken(*payload, StringToken("ParticleSystem"), StringToken())
                .CStr();
        if (const Matrix44* at =
                KRPropertyMap::FindValue<Matrix44>(*payload, StringToken("Transform"))) {
            // The x is cut to a whole number, which keeps the expected text short; a payload
            // without a transform has no x part.
            line += " x" + std::to_string(static_cast<int>(at->At(3, 0)));
        }
        // The number of entries shows how much was copied into the payload, including keys the
        // line does not name.
        line += " keys " + std::to_string(payload->Count());
        seen.push_back(line);
    }
    std::vector<std::string> seen;
};

TEST_F(EntitySpawnerTest, TheRemovalEffectPlaysAtEachEvictedInstanceWithOnlyItsTransform) {
    EffectRecorder effects(bus);
    KRIntrusivePointer<ParticleEffectAction> impact =
        ParticleEffectAction::AtTransform(&bus, StringToken("particles/Impact_Touch.psys"));
    InstanceCapPool capped(&bus, &builder, &clock, impact.Get());
    // Room for one, so the second spawn has to push out the first.
    capped.SetKind(StringToken("Ball"), StringToken("BallId"), 0, 1);
    KRIntrusivePointer<KRPropertyMap> first = Entry("Ball", 3.0f);
    // The two extra entries are there to show what gets copied. "Count" also makes the one spawn
    // yield two balls, hence two effects later.
    KRPropertyMap::SetInt(*first, StringToken("Count"), 2);
    KRPropertyMap::SetInt(*first, StringToken("Extra"), 1);
    ASSERT_NE(capped.Spawn(StringToken("Ball"), *first), nullptr);
    // Puts each live ball at the entry's x = 3, the position the effects must report.
    for (auto& entry : builder.live) {
        entry.second->SetWorldMatrix(
            *KRPropertyMap::FindValue<Matrix44>(*first, StringToken("Transform")), false);
    }
    ASSERT_NE(capped.Spawn(StringToken("Ball"), *Entry("Ball", 6.0f)), nullptr);
    // Two keys are "ParticleSystem" and "Transform"; "Description", "Count" and "Extra" stay
    // behind.
    EXPECT_EQ(effects.seen, (std::vector<std::string>{"particles/Impact_Touch.psys x3 keys 2",
                                                      "particles/Impact_Touch.psys x3 keys 2"}));

    // Copying everything takes the map's other entries as well.
    KRIntrusivePointer<KRPropertyMap> effect(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*effect, StringToken("ParticleSystem"), StringToken("Puff"));
    KRIntrusivePointer<ParticleEffectAction> all(new ParticleEffectAction(&bus, *effect, {}, true));
    effects.seen.clear();
    all->Play(*first);
    // Five keys are "ParticleSystem" from the effect, plus "Description", "Transform", "Count" and
    // "Extra" from the map played.
    EXPECT_EQ(effects.seen, std::vector<std::string>{"Puff x3 keys 5"});
}

} // namespace
