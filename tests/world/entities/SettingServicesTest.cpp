/*
 * Exercises services that react to messages on a bus and look entities up in a ListEntityAccess: a
 * filtered entity list, messages directed by name, an operator run over all entities, and a
 * teleporter. A property comparison is tested on its own. Most tests send a message and then look
 * at the trace it left, which is a log line, a list of GUIDs or an entity's matrix. Fixtures
 * declare the bus and the world before the service, because the service is given their addresses.
 */
#include "messages/EntityMessages.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/entities/ServiceDoubles.h"
#include "world/EntityTeleporter.h"
#include "world/SettingMessageServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Logs every message a target hears, as "<guid> <type id>".
class TargetRecorder final : public KRUListener {
public:
    // Subscribes for one type and one target. The message is not asked for its target; the guid in
    // the log line is the one given here.
    TargetRecorder(KRMessageManager* bus, std::vector<std::string>& log, int32_t target,
                   int32_t type)
        : KRUListener(bus), m_log(log), m_target(target) {
        bus->SubscribeTarget(target, type, this);
    }
    void OnMessage(KRMessage* message) override {
        m_log.push_back(std::to_string(m_target) + " " + std::to_string(message->GetTypeId()));
    }

private:
    std::vector<std::string>& m_log;
    int32_t m_target;
};

KRIntrusivePointer<KRPropertyMap> NewServiceMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// A missing value counts as a value of its own kind: it equals another missing one and nothing
// else. Types must agree as well, so int 1 does not equal bool true.
TEST(PropertyEqualsTestTest, MissingValuesEqualOnlyMissingOnes) {
    const StringToken key("Colour");
    struct Case {
        const char* name;
        KRPropertyValueRef* stored;
        KRPropertyValueRef* expected;
        bool equal;
    };
    const Case cases[] = {
        {"same token", StringTokenValue::Create("Red"), StringTokenValue::Create("Red"), true},
        {"other token", StringTokenValue::Create("Red"), StringTokenValue::Create("Blue"), false},
        {"both missing", nullptr, nullptr, true},
        {"missing, a value expected", nullptr, StringTokenValue::Create("Red"), false},
        {"present, nothing expected", StringTokenValue::Create("Red"), nullptr, false},
        {"int 1 against bool true", KRPropertyValueRef::Make(new IntPropertyValue(1)),
         KRPropertyValueRef::Make(new BoolPropertyValue(true)), false},
    };
    for (const Case& c : cases) {
        ListEntityAccess world;
        Entity* entity = world.Add("crate", 1);
        // A null here means that the property is not set at all.
        if (c.stored != nullptr) {
            entity->Set(key, c.stored);
        }
        // Both constructors: the borrowed key and the copied one.
        const PropertyEqualsTest borrowed(&key, KRPropertyValueRef::Clone(c.expected));
        PropertyEqualsTest copied(StringToken("Colour"), c.expected);
        // Both ways of asking, Test and Visit, have to give the same answer for each case.
        EXPECT_EQ(borrowed.Test(*entity), c.equal) << c.name;
        EXPECT_EQ(copied.Visit(entity), c.equal) << c.name;
    }
}

class FilteredEntityListTest : public ::testing::Test {
protected:
    // Sends an entity's arrival or departure the way the list hears of it, as a handle message on
    // the bus.
    void Announce(int32_t type, Entity* entity) {
        EntityHandleMessage message(type, EntityHandle(entity, nullptr));
        bus.Send(&message);
    }
    std::vector<uint32_t> Guids() const {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < animals.Count(); ++i) {
            // A listed handle that no longer resolves shows up as 0 and keeps its place in the
            // result.
            Entity* entity = animals.At(i).Get();
            out.push_back(entity != nullptr ? entity->GetGUID() : 0);
        }
        return out;
    }

    KRMessageManager bus;
    ListEntityAccess world;
    FilteredEntityList animals{&bus, std::make_unique<TrueFlagOperator>(), 5};
};

// The rock has no flag and the statue has it set to false; neither is listed. The list does not
// look for duplicates, so the lion announced twice gives 1, 2, 1, and one removal then leaves 2,
// 1.
TEST_F(FilteredEntityListTest, KeepsFlaggedAnimalsInArrivalOrder) {
    Entity* lion = world.Add("lion", 1);
    Entity* zebra = world.Add("zebra", 2);
    Entity* rock = world.Add("rock", 3);
    Entity* statue = world.Add("statue", 4);
    KRPropertyMap::SetBool(*lion, StringToken("AnimalFlag"), true);
    KRPropertyMap::SetBool(*zebra, StringToken("AnimalFlag"), true);
    KRPropertyMap::SetBool(*statue, StringToken("AnimalFlag"), false);

    Announce(MsgType::EntityAddedToWorld, lion);
    Announce(MsgType::EntityAddedToWorld, rock);
    Announce(MsgType::EntityAddedToWorld, zebra);
    Announce(MsgType::EntityAddedToWorld, statue);
    Announce(MsgType::EntityAddedToWorld, lion);
    EXPECT_EQ(Guids(), (std::vector<uint32_t>{1, 2, 1})) << "added twice, listed twice";

    Announce(MsgType::EntityRemovedFromWorld, lion);
    EXPECT_EQ(Guids(), (std::vector<uint32_t>{2, 1})) << "one removal erases the first";
    Announce(MsgType::EntityRemovedFromWorld, rock);
    EXPECT_EQ(Guids(), (std::vector<uint32_t>{2, 1}));

    EXPECT_FALSE(animals.IsEmpty());
    // The list holds two entries here, so index 2 is the first one past the end.
    EXPECT_EQ(animals.At(2).Get(), nullptr) << "out of range gives an empty handle";
    EXPECT_EQ(animals.At(2).GetId(), 0u);
}

TEST_F(FilteredEntityListTest, AHandleThatDoesNotResolveIsNotListed) {
    EntityHandle gone;
    {
        // The inner world goes out of scope at the end of the block and takes its lion along. The
        // handle is left naming an entity that did have the flag, so the flag cannot be what keeps
        // it off the list.
        ListEntityAccess other;
        Entity* lion = other.Add("lion", 9);
        KRPropertyMap::SetBool(*lion, StringToken("AnimalFlag"), true);
        gone = EntityHandle(lion, nullptr);
    }
    EntityHandleMessage message(MsgType::EntityAddedToWorld, gone);
    bus.Send(&message);
    EXPECT_TRUE(animals.IsEmpty());
}

class DirectedMessageTest : public ::testing::Test {
protected:
    // The entity's name travels in the message itself, and the type of the message to be built
    // travels as text under "type" in the description.
    void Request(const char* entityName, const char* type) {
        KRIntrusivePointer<KRPropertyMap> description = NewServiceMap();
        KRPropertyMap::SetStringToken(*description, StringToken("type"), StringToken(type));
        EntityNameMessage request(MsgType::SendDirectedMessageByEntityName, StringToken(entityName),
                                  description.Get());
        bus.Send(&request);
    }

    KRMessageManager bus;
    ListEntityAccess world;
    DirectedMessageByName service{&bus, &world, &KRMessageFactory::Instance()};
    std::vector<std::string> log;
    // The two recorders listen on the GUIDs 11 and 12, which the tests then give to their
    // entities. The log thus tells which entity was addressed.
    TargetRecorder first{&bus, log, 11, MsgType::TeleportEntity};
    TargetRecorder second{&bus, log, 12, MsgType::TeleportEntity};
};

// Both entities share a name and both have a listener, so a second line in the log would mean that
// the message went to each of them.
TEST_F(DirectedMessageTest, ReachesOnlyTheFirstEntityOfTheName) {
    world.Add("keeper", 11);
    world.Add("keeper", 12);
    Request("keeper", "TeleportEntity");
    EXPECT_EQ(log, (std::vector<std::string>{"11 " + std::to_string(MsgType::TeleportEntity)}));
}

// Each request fails at a different step: an unknown type, a type without a prototype, an unknown
// name, and an entity without a GUID to send to. The second recorder listens on 12, yet the last
// request leaves no line there, as "nameless" was added without its GUID.
TEST_F(DirectedMessageTest, DropsWhatCannotBeBuiltOrAddressed) {
    world.Add("keeper", 11);
    world.Add("nameless", 12, false);
    Request("keeper", "NoSuchMessageType");
    // Registered, but no prototype builds it.
    Request("keeper", "ParticleStopEvent");
    Request("nobody", "TeleportEntity");
    Request("nameless", "TeleportEntity");
    EXPECT_TRUE(log.empty());
}

TEST(OperateOnEntitiesTest, RunsTheOperatorOnEveryEntityOnceInOrder) {
    KRMessageManager bus;
    ListEntityAccess world;
    world.Add("a", 1);
    world.Add("b", 2);
    world.Add("c", 3);
    OperateOnEntitiesService service(&bus, &world);
    std::vector<std::string> log;

    KRIntrusivePointer<KRPropertyMap> payload = NewServiceMap();
    // The payload has no "Operator" yet, so the service has to take a request without one and do
    // nothing.
    KRPropertyMapMessage empty(MsgType::OperateOnEntities, payload.Get());
    bus.Send(&empty);
    EXPECT_TRUE(log.empty()) << "no operator, nothing to run";

    auto* op = new LoggingOperator(log, "ran");
    payload->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(op));
    // The operator drops the payload's reference to itself on the first entity.
    op->hook = [&payload](IKRPropertyContainer&) { payload->Remove(StringToken("Operator")); };
    KRPropertyMapMessage request(MsgType::OperateOnEntities, payload.Get());
    bus.Send(&request);
    // Lines for "b" and "c" show that the run holds on to the operator after the payload has let
    // go of it on "a".
    EXPECT_EQ(log, (std::vector<std::string>{"ran a", "ran b", "ran c"}));
}

// The teleporter over a configuration naming the player-proxy point "Gate".
class TeleporterTest : public ::testing::Test {
protected:
    // The name is put into the configuration before the teleporter is built over it, since the
    // constructor is what receives the map.
    TeleporterTest() {
        KRPropertyMap::SetStringToken(*config, StringToken("PlayerProxyPointName"),
                                      StringToken("Gate"));
        teleporter = std::make_unique<EntityTeleporter>(&bus, &world, config.Get());
    }
    // A matrix that moves along x alone. The tests read that x back as element (3, 0), which makes
    // one number enough to recognise a destination.
    static Matrix44 At(float x) {
        Matrix44 m;
        m.Translation(x, 0.0f, 0.0f);
        return m;
    }

    KRMessageManager bus;
    ListEntityAccess world;
    KRIntrusivePointer<KRPropertyMap> config = NewServiceMap();
    std::unique_ptr<EntityTeleporter> teleporter;
};

TEST_F(TeleporterTest, DestinationsAreReplacedAndTheProxyPointIsKeptApart) {
    Entity* keeper = world.Add("keeper", 1);
    teleporter->SetDestination(StringToken("Pond"), At(1.0f));
    teleporter->SetDestination(StringToken("Hut"), At(2.0f));
    teleporter->SetDestination(StringToken("Pond"), At(3.0f));
    teleporter->SetDestination(StringToken("Gate"), At(9.0f));
    // Four calls leave two destinations: the second "Pond" replaces the first, and "Gate", the
    // proxy point's name, is not counted.
    EXPECT_EQ(teleporter->GetDestinationCount(), 2u);

    teleporter->TeleportToDestination(keeper, StringToken("Pond"));
    EXPECT_EQ(keeper->GetWorldMatrix().At(3, 0), 3.0f);
    EXPECT_EQ(*keeper->GetValueOrDefault<bool>(StringToken("JustTeleported"), nullptr), true);
    // The proxy point can still be reached by its name, although it is missing from the count.
    teleporter->TeleportToDestination(keeper, StringToken("Gate"));
    EXPECT_EQ(keeper->GetWorldMatrix().At(3, 0), 9.0f);
    // An unknown destination leaves the entity where it was, at 9.
    teleporter->TeleportToDestination(keeper, StringToken("Nowhere"));
    EXPECT_EQ(keeper->GetWorldMatrix().At(3, 0), 9.0f);

    // Sorted by the names' identity: the index reaches one of the two, past them nothing.
    teleporter->TeleportToDestinationIndex(keeper, 0);
    const float first = keeper->GetWorldMatrix().At(3, 0);
    // Which of the two comes first is not fixed, so both x values are accepted: 2 for "Hut" and 3
    // for "Pond". The index past the end is then checked against whichever was reached.
    EXPECT_TRUE(first == 2.0f || first == 3.0f);
    teleporter->TeleportToDestinationIndex(keeper, 2);
    EXPECT_EQ(keeper->GetWorldMatrix().At(3, 0), first);
}

TEST_F(TeleporterTest, RequestsPickTheirEntityAndDestination) {
    struct Case {
        const char* name;
        // Kept apart from the entity pointer because a key holding null and an absent key are
        // different requests; the second and third cases cover one each.
        bool entityValue;   // "Entity" present
        Entity* entity;     // what it holds (may be null)
        const char* byName; // "EntityByName", null when absent
        const char* destination;
        const char* moved; // the entity expected at the destination, null for none
    };
    Entity* lion = world.Add("lion", 1);
    Entity* zebra = world.Add("zebra", 2);
    world.Add("zebra", 3);
    teleporter->SetDestination(StringToken("Pond"), At(5.0f));
    const Case cases[] = {
        {"Entity wins over the name", true, lion, "zebra", "Pond", "lion"},
        {"an empty Entity falls back to the name", true, nullptr, "zebra", "Pond", "zebra"},
        {"the first of two alike", false, nullptr, "zebra", "Pond", "zebra"},
        {"an unknown name", false, nullptr, "okapi", "Pond", nullptr},
        {"no name at all", false, nullptr, nullptr, "Pond", nullptr},
        {"an unknown destination", true, lion, nullptr, "Moon", nullptr},
        {"no destination", true, lion, nullptr, nullptr, nullptr},
        {"the proxy point before it was set", true, lion, nullptr, "Gate", nullptr},
    };
    for (const Case& c : cases) {
        // Puts all entities back at x 0, so that a move from an earlier case is not taken for one
        // of this case.
        for (const auto& entity : world.entities) {
            entity->SetWorldMatrix(Matrix44(), false);
        }
        KRIntrusivePointer<KRPropertyMap> payload = NewServiceMap();
        if (c.entityValue) {
            KRPropertyMap::SetEntityValue(*payload, StringToken("Entity"), c.entity);
        }
        if (c.byName != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("EntityByName"),
                                          StringToken(c.byName));
        }
        if (c.destination != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("DestinationString"),
                                          StringToken(c.destination));
        }
        KRPropertyMapMessage request(MsgType::TeleportEntity, payload.Get());
        bus.Send(&request);
        // Joins the names of all entities found at x 5. Had two moved, the text would read like
        // "lion,zebra" and match no case.
        std::string moved;
        for (const auto& entity : world.entities) {
            if (entity->GetWorldMatrix().At(3, 0) == 5.0f) {
                moved += (moved.empty() ? "" : ",") + std::string(entity->GetName().CStr());
            }
        }
        EXPECT_EQ(moved, c.moved != nullptr ? c.moved : "") << c.name;
    }
    // The last case resets the positions and moves nobody, so the zebra ends at 0.
    EXPECT_EQ(zebra->GetWorldMatrix().At(3, 0), 0.0f);
}

// With no proxy name configured, the stored name is empty, and so is the destination asked for.
// The two must not be taken for a match that moves the entity.
TEST(TeleporterConfigurationTest, WithoutAProxyNameAnEmptyDestinationGoesNowhere) {
    KRMessageManager bus;
    ListEntityAccess world;
    Entity* keeper = world.Add("keeper", 1);
    KRIntrusivePointer<KRPropertyMap> blank = NewServiceMap();
    // A file without the key and one that did not load.
    for (const IKRPropertyContainer* config :
         {static_cast<const IKRPropertyContainer*>(blank.Get()),
          static_cast<const IKRPropertyContainer*>(nullptr)}) {
        EntityTeleporter teleporter(&bus, &world, config);
        EXPECT_TRUE(teleporter.GetPlayerProxyPointName().IsEmpty());
        teleporter.SetDestination(StringToken("Pond"), Matrix44());
        Matrix44 away;
        away.Translation(7.0f, 0.0f, 0.0f);
        // Parks the entity at x 7, away from both the origin and "Pond", so that an unwanted
        // teleport would show.
        keeper->SetWorldMatrix(away, false);
        teleporter.TeleportToDestination(keeper, StringToken());
        EXPECT_EQ(keeper->GetWorldMatrix().At(3, 0), 7.0f);
        // "Pond" is still kept as an ordinary destination when no proxy name is configured.
        EXPECT_EQ(teleporter.GetDestinationCount(), 1u);
    }
}

} // namespace
