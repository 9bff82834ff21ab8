/*
 * Checks what happens to things standing where a building goes up, and how named teleport points
 * are registered. The fixture joins a real BuildEscapeService and message bus to doubles that log
 * to one list of strings, so a test can compare both the effects and their order. Build sends an
 * "EntityBuilt" message; the service asks the footprint double what is underneath, then uses the
 * graveyard, the teleporter and "EntityBuiltOn" messages. A test sets up escape points and animals
 * first and builds last. TeleportPointsTest needs no bus and calls RegisterTeleportPoints
 * directly.
 */
#include "world/BuildEscape.h"
#include "core/math/Matrix44.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/world/entities/ManagerDoubles.h"
#include "tests/world/entities/ServiceDoubles.h"
#include "world/EntityTeleporter.h"
#include "world/NullWorldServices.h"
#include "world/TeleportPoints.h"
#include "world/WorldKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// The registry is shared by the whole process, so the name is looked up first and registered only
// when no ID (0) is found. Repeated fixtures then get the same number.
int32_t EscapeMessageId(const char* text) {
    const StringToken name(text);
    int32_t id = KRMessageTypeRegistry::Instance().FindIdByName(name);
    if (id == 0) {
        id = KRMessageTypeRegistry::Instance().Register(name);
    }
    return id;
}

// Height is fixed at 0. The offsets land in row 3 of the matrix, which is where the tests read
// them back: At(3, 0) is x and At(3, 2) is z.
Matrix44 At(float x, float z) {
    Matrix44 place;
    place.Translation(x, 0.0f, z);
    return place;
}

// Gives the entity an "EscapePointsList" with a point at each (x, z) and its event name.
void GiveEscapePoints(Entity& entity,
                      const std::vector<std::pair<std::pair<float, float>, const char*>>& points) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& point : points) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetTransform(*map, StringToken("Transform"),
                                    At(point.first.first, point.first.second));
        // A null name leaves "EventName" off the point, which is not the same as an empty one.
        if (point.second != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("EventName"),
                                          StringToken(point.second));
        }
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    }
    // The list sits one level down: the entity's "EscapePointsList" is a map whose "EscapePoints"
    // is the vector. Calling this again puts a new list in place of the old one, and an empty
    // argument gives an empty list.
    KRIntrusivePointer<KRPropertyMap> holder(new KRPropertyMap());
    KRPropertyMap::SetObject(*holder, StringToken("EscapePoints"), list.Get());
    KRPropertyMap::SetMapValue(entity, StringToken("EscapePointsList"), holder.Get());
}

// The teleporter's moves as "teleport <name> <x> <z>", its destinations by name.
class LoggingTeleporter final : public IEntityTeleporter {
public:
    explicit LoggingTeleporter(std::vector<std::string>& log) : m_log(log) {}
    void SetDestination(const StringToken& name, const Matrix44& transform) override {
        destinations[name.CStr()] = transform;
    }
    void TeleportToDestination(Entity*, const StringToken&) override {}
    void TeleportEntity(Entity* entity, const Matrix44& transform) override {
        char line[96];
        // %g drops trailing zeros, so 3.0f is logged as "3" and the expected strings stay short.
        // Height is not logged.
        std::snprintf(line, sizeof(line), "teleport %s %g %g", NameOfEntity(entity).c_str(),
                      static_cast<double>(transform.At(3, 0)),
                      static_cast<double>(transform.At(3, 2)));
        m_log.push_back(line);
        // Moves the entity as well, so that tests can check its position and not just the log.
        entity->SetWorldMatrix(transform, false);
    }
    size_t GetDestinationCount() const override { return destinations.size(); }
    void TeleportToDestinationIndex(Entity*, size_t) override {}
    std::map<std::string, Matrix44> destinations;

private:
    std::vector<std::string>& m_log;
};

// Logs the request and leaves the entity in the world, so pointers held by a test stay usable.
class LoggingGraveyard final : public IEntityGraveyard {
public:
    explicit LoggingGraveyard(std::vector<std::string>& log) : m_log(log) {}
    void PutInGraveyard(Entity* entity) override {
        m_log.push_back("graveyard " + NameOfEntity(entity));
    }

private:
    std::vector<std::string>& m_log;
};

// The footprint as the physics side would measure it: the entities it is told.
class ListedFootprint final : public IBuildFootprintScan {
public:
    // Records who asked before answering. An empty asked list therefore proves that the service
    // stopped before it scanned.
    void CollectPortables(Entity& built, std::vector<Entity*>& out) override {
        asked.push_back(&built);
        out.insert(out.end(), under.begin(), under.end());
    }
    std::vector<Entity*> under;
    std::vector<Entity*> asked;
};

// Writes "builtOn <name> <event>" for each "EntityBuiltOn" sent to one entity.
class BuiltOnRecorder final : public KRUListener {
public:
    BuiltOnRecorder(KRMessageManager* bus, int32_t type, Entity* entity,
                    std::vector<std::string>& log)
        : KRUListener(bus), m_name(NameOfEntity(entity)), m_log(log) {
        // Subscribes under the entity's GUID, so a recorder hears messages aimed at its own
        // entity. The name was copied above and is not read again.
        bus->SubscribeTarget(static_cast<int32_t>(entity->GetGUID()), type, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* event = dynamic_cast<StringTokenMessage*>(message);
        // A message of another class shows as "?". A token with null text adds nothing, which
        // leaves a trailing space, as in "builtOn fox ".
        const char* text = event != nullptr ? event->GetValue().CStr() : "?";
        m_log.push_back("builtOn " + m_name + " " + (text != nullptr ? text : ""));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Members are destroyed in reverse order, so the service and the recorders go before the bus and
// the log they use. Keep them declared after those.
class BuildEscapeTest : public ::testing::Test {
protected:
    BuildEscapeTest()
        : entityBuilt(EscapeMessageId("EntityBuilt")),
          entityBuiltOn(EscapeMessageId("EntityBuiltOn")), teleporter(log), graveyard(log) {
        // These two must be added first: the table test cuts the entity list back to its first two
        // entries and relies on them being backdrop and hut.
        backdrop = world.Add("backdrop", 1);
        hut = world.Add("hut", 2);
    }
    // Made on first use, so a test can arrange the world before the service exists. After
    // service.reset() the next call makes a new one.
    BuildEscapeService& Service() {
        if (service == nullptr) {
            BuildEscapeService::Services services;
            services.messages = &bus;
            services.entities = &world;
            services.graveyard = &graveyard;
            services.teleporter = &teleporter;
            services.footprint = &footprint;
            service = std::make_unique<BuildEscapeService>(services);
        }
        return *service;
    }
    // Sets up all that an escaping animal needs: the flag that sets it apart from a plain
    // portable, a position, a recorder for "EntityBuiltOn" and a place in the footprint.
    Entity* Animal(const char* name, uint32_t guid, float x, float z) {
        Entity* animal = world.Add(name, guid);
        KRPropertyMap::SetBool(*animal, StringToken("AnimalFlag"), true);
        animal->SetWorldMatrix(At(x, z), false);
        recorders.push_back(std::make_unique<BuiltOnRecorder>(&bus, entityBuiltOn, animal, log));
        footprint.under.push_back(animal);
        return animal;
    }
    void Build(Entity* built) {
        // The service has to exist before the message goes out, or nothing would be listening.
        Service();
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetEntityHandle(*payload, StringToken("EntityHandle"),
                                       EntityHandle(built, nullptr));
        // The message lives on the stack and the tests read the log right after this call, so they
        // count on Send delivering before it returns.
        KRPropertyMapMessage message(entityBuilt, payload.Get());
        bus.Send(&message);
    }

    int32_t entityBuilt;
    int32_t entityBuiltOn;
    KRMessageManager bus;
    ListEntityAccess world;
    std::vector<std::string> log;
    LoggingTeleporter teleporter;
    LoggingGraveyard graveyard;
    ListedFootprint footprint;
    std::vector<std::unique_ptr<BuiltOnRecorder>> recorders;
    std::unique_ptr<BuildEscapeService> service;
    Entity* backdrop = nullptr;
    Entity* hut = nullptr;
};

// The fox at x = 1 is 2 from the hut's point and 19 from the backdrop's, so it goes to x = 3. The
// crate has no AnimalFlag and goes to the graveyard. The exact log also fixes the order: portables
// first, then the move, then the message with the point's event name.
TEST_F(BuildEscapeTest, PortablesGoToTheGraveyardAndAnimalsEscapeThenHearOfIt) {
    GiveEscapePoints(*backdrop, {{{20.0f, 0.0f}, "FarGate"}});
    GiveEscapePoints(*hut, {{{3.0f, 0.0f}, "HutDoor"}});
    Entity* crate = world.Add("crate", 5);
    footprint.under.push_back(crate);
    Animal("fox", 10, 1.0f, 0.0f);
    Build(hut);
    EXPECT_EQ(footprint.asked, std::vector<Entity*>{hut});
    EXPECT_EQ(log, (std::vector<std::string>{"graveyard crate", "teleport fox 3 0",
                                             "builtOn fox HutDoor"}));
}

TEST_F(BuildEscapeTest, NothingHappensUnderABuildingMarkedNoBuildEscape) {
    GiveEscapePoints(*hut, {{{3.0f, 0.0f}, "HutDoor"}});
    KRPropertyMap::SetBool(*hut, StringToken("NoBuildEscape"), true);
    footprint.under.push_back(world.Add("crate", 5));
    Animal("fox", 10, 1.0f, 0.0f);
    Build(hut);
    // Not even the footprint is asked, so the flag is tested before any scan.
    EXPECT_TRUE(footprint.asked.empty());
    EXPECT_TRUE(log.empty());
}

// The footprint reports the new bench itself, the cushion attached to it and a loose crate. Just
// the crate may go; otherwise building a portable item would throw away that very item.
TEST_F(BuildEscapeTest, APortableBuiltItemKeepsItselfAndWhatHangsFromIt) {
    Entity* bench = world.Add("bench", 3);
    Entity* cushion = world.Add("cushion", 4);
    Entity* crate = world.Add("crate", 5);
    auto* attachments = new LoggingAttachments("bench", log);
    attachments->attached.push_back(EntityHandle(cushion, nullptr));
    bench->Set(kWorldKeyAttachmentComponent, AttachmentComponentValue::MakeHandle(attachments));
    footprint.under = {bench, cushion, crate};
    Build(bench);
    EXPECT_EQ(log, (std::vector<std::string>{"graveyard crate"}));
}

// With no points on the hut or the backdrop the identity matrix is the fallback, so both animals
// land at 0 0.
TEST_F(BuildEscapeTest, WithoutEscapePointsEveryAnimalGoesToTheIdentity) {
    Animal("fox", 10, 1.0f, 2.0f);
    Animal("hare", 11, -1.0f, 4.0f);
    Build(hut);
    ASSERT_EQ(log.size(), 4u);
    // Counts lines instead of comparing the whole log, so the order of the two animals is left
    // open. The trailing space in the last string stands for an event with no name.
    EXPECT_EQ(std::count(log.begin(), log.end(), "teleport fox 0 0"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "teleport hare 0 0"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "builtOn fox "), 1);
}

// Points by index: the hut's come first (indexed after the backdrop's), then the backdrop's.
TEST_F(BuildEscapeTest, AnimalsTakeTheNearestFreePointsNearestPairFirst) {
    // In the first row "near" is 1 from A while "far" is 3 from A and 7 from B, so "near" takes A
    // and "far" gets B, though "far" was added first. In the second row both points are 2 away and
    // the hut's wins.
    const struct {
        const char* what;
        // In the third row the nearest distances are 1 for a, 2 for b and 5 for c, which sets the
        // order. Once a has P1, b's next is P3 at about 10.2, and b still goes ahead of c at 5.
        // That leaves c with P2, about 40 away.
        std::vector<std::pair<std::pair<float, float>, const char*>> hutPoints;
        std::vector<std::pair<std::pair<float, float>, const char*>> backdropPoints;
        // In the last row all six animals stand at the origin, and with equal distances the one
        // added last is served first. By a1's turn the points at 1 to 5 are taken. The point at 9
        // is free but was not among its five candidates, so a1 goes to the identity.
        std::vector<std::pair<const char*, std::pair<float, float>>> animals;
        // Expected moves in the order they are made, which shows who was served first.
        std::vector<std::string> teleports;
    } rows[] = {
        {"the animal nearer a shared point takes it; the other its next",
         {{{0.0f, 0.0f}, "A"}, {{10.0f, 0.0f}, "B"}},
         {},
         {{"far", {3.0f, 0.0f}}, {"near", {1.0f, 0.0f}}},
         {"teleport near 0 0", "teleport far 10 0"}},
        {"equal distances keep the earlier point: the hut's before the backdrop's",
         {{{2.0f, 0.0f}, "HutSide"}},
         {{{-2.0f, 0.0f}, "BackdropSide"}},
         {{"fox", {0.0f, 0.0f}}},
         {"teleport fox 2 0"}},
        {"lists are never sorted again once a point is struck",
         {{{0.0f, 0.0f}, "P1"}, {{-30.0f, 0.0f}, "P2"}, {{10.0f, 0.0f}, "P3"}},
         {},
         {{"c", {10.0f, 5.0f}}, {"b", {0.0f, 2.0f}}, {"a", {0.0f, 1.0f}}},
         // b keeps its place behind c though c is now nearer to P3 than b.
         {"teleport a 0 0", "teleport b 10 0", "teleport c -30 0"}},
        {"each animal keeps five candidates: the sixth finds its five taken",
         {{{1.0f, 0.0f}, nullptr},
          {{2.0f, 0.0f}, nullptr},
          {{3.0f, 0.0f}, nullptr},
          {{4.0f, 0.0f}, nullptr},
          {{5.0f, 0.0f}, nullptr},
          {{9.0f, 0.0f}, nullptr}},
         {},
         {{"a1", {0.0f, 0.0f}},
          {"a2", {0.0f, 0.0f}},
          {"a3", {0.0f, 0.0f}},
          {"a4", {0.0f, 0.0f}},
          {"a5", {0.0f, 0.0f}},
          {"a6", {0.0f, 0.0f}}},
         {"teleport a6 1 0", "teleport a5 2 0", "teleport a4 3 0", "teleport a3 4 0",
          "teleport a2 5 0", "teleport a1 0 0"}},
    };
    // Runs on across rows, so no two animals share a GUID and a message for one row's animal
    // cannot be aimed at another's.
    uint32_t guid = 100;
    for (const auto& row : rows) {
        log.clear();
        // Keeps backdrop and hut and drops the animals of the row before. The recorders and the
        // footprint list are emptied too, since the list holds plain pointers to those animals.
        world.entities.resize(2);
        recorders.clear();
        footprint.under.clear();
        service.reset();
        // Called even for empty lists, because the entities are shared between rows and would
        // otherwise keep the last row's points.
        GiveEscapePoints(*hut, row.hutPoints);
        GiveEscapePoints(*backdrop, row.backdropPoints);
        for (const auto& animal : row.animals) {
            Animal(animal.first, guid++, animal.second.first, animal.second.second);
        }
        Build(hut);
        std::vector<std::string> teleports;
        // Leaves out the "builtOn" lines and keeps the order of the moves.
        std::copy_if(log.begin(), log.end(), std::back_inserter(teleports),
                     [](const std::string& line) { return line.rfind("teleport", 0) == 0; });
        EXPECT_EQ(teleports, row.teleports) << row.what;
    }
}

TEST_F(BuildEscapeTest, TeleportAgentSendsAnEntityToTheBackdropsFirstPoint) {
    Entity* fox = Animal("fox", 10, 5.0f, 5.0f);
    Service();
    // The value is the fox's GUID. The same message is sent again after the points are added.
    GuidMessage lost(MsgType::TeleportAgent, 10);
    bus.Send(&lost);
    EXPECT_EQ(fox->GetWorldMatrix().At(3, 0), 5.0f) << "the backdrop has no points";

    // The service is made anew once the points are in place, so the second half does not rest on
    // what the first one saw.
    service.reset();
    // The fox at (5, 5) is about 5.7 from the second point and 9.2 from the first, yet it goes to
    // the first: this message goes by list order, not by distance.
    GiveEscapePoints(*backdrop, {{{-4.0f, 7.0f}, "Gate"}, {{9.0f, 9.0f}, "Other"}});
    Service();
    bus.Send(&lost);
    EXPECT_EQ(fox->GetWorldMatrix().At(3, 0), -4.0f);
    EXPECT_EQ(fox->GetWorldMatrix().At(3, 2), 7.0f);
}

// Node transforms of a model, by name.
class NodePhysics final : public NullPhysicsComponent {
public:
    bool GetNodeTransform(const StringToken& name, Matrix44& out) override {
        const auto found = nodes.find(name.CStr());
        if (found == nodes.end()) {
            // Leaves out untouched for an unknown name.
            return false;
        }
        out = found->second;
        return true;
    }
    std::map<std::string, Matrix44> nodes;
};

TEST(TeleportPointsTest, TheTeleporterEntitysNamedNodesBecomeDestinations) {
    ListEntityAccess world;
    std::vector<std::string> log;
    Entity* gate = world.Add("gate", 1);
    world.Add("statue", 2);
    KRIntrusivePointer<NodePhysics> physics(new NodePhysics());
    Matrix44 scaled;
    // Scales the axes unevenly and then writes the translation, so the checks below can tell
    // whether the scale was removed and the position kept.
    scaled.Scaling(2.0f, 3.0f, 0.5f);
    scaled.At(3, 0) = 4.0f;
    scaled.At(3, 2) = -1.0f;
    physics->nodes["North"] = scaled;
    physics->nodes["South"] = At(0.0f, -9.0f);
    gate->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));

    // Builds the setting for one row. Without a teleporter the map stays empty and entityName is
    // ignored; a null entityName leaves "EntityName" out.
    const auto settingWith = [](const char* entityName, bool withTeleporter) {
        KRIntrusivePointer<KRPropertyMap> setting(new KRPropertyMap());
        if (!withTeleporter) {
            return setting;
        }
        KRIntrusivePointer<KRPropertyMap> teleporter(new KRPropertyMap());
        if (entityName != nullptr) {
            KRPropertyMap::SetStringToken(*teleporter, StringToken("EntityName"),
                                          StringToken(entityName));
        }
        KRIntrusivePointer<KRPropertyVector> points(new KRPropertyVector());
        // The gate's physics has no node called "Missing", so three names give two destinations.
        // The call is still expected to return true.
        for (const char* node : {"North", "Missing", "South"}) {
            points->AppendValue(KRPropertyType::StringToken, MakeTokenValue(StringToken(node)));
        }
        KRPropertyMap::SetObject(*teleporter, StringToken("TeleportPoints"), points.Get());
        KRPropertyMap::SetMapValue(*setting, StringToken("Teleporter"), teleporter.Get());
        return setting;
    };
    // A setting with no teleporter counts as success with nothing to do. One that names no entity,
    // an unknown entity or an entity without physics returns false and registers nothing.
    const struct {
        const char* what;
        const char* entityName;
        bool withTeleporter;
        bool result;
        size_t registered;
    } rows[] = {
        {"no teleporter", nullptr, false, true, 0},
        {"no entity name", nullptr, true, false, 0},
        {"an unknown entity", "nobody", true, false, 0},
        {"an entity without physics", "statue", true, false, 0},
        {"the gate", "gate", true, true, 2},
    };
    for (const auto& row : rows) {
        // A new teleporter for each row, so the count starts at zero.
        LoggingTeleporter teleporter(log);
        EXPECT_EQ(RegisterTeleportPoints(world, teleporter,
                                         *settingWith(row.entityName, row.withTeleporter)),
                  row.result)
            << row.what;
        EXPECT_EQ(teleporter.destinations.size(), row.registered) << row.what;
        // Stops here because operator[] below would add an entry for a name that was not
        // registered.
        if (row.registered == 0) {
            continue;
        }
        const Matrix44& north = teleporter.destinations["North"];
        for (int axis = 0; axis < 3; ++axis) {
            // Each of the first three rows is an axis of the matrix. The node's axes had lengths
            // 2, 3 and 0.5; a length of 1 on each shows that the scale was taken out.
            const float length = std::sqrt(north.At(axis, 0) * north.At(axis, 0) +
                                           north.At(axis, 1) * north.At(axis, 1) +
                                           north.At(axis, 2) * north.At(axis, 2));
            EXPECT_NEAR(length, 1.0f, 1e-3f) << axis;
        }
        // Position must come through as it was, at 4 and -1, not divided by the scale.
        EXPECT_EQ(north.At(3, 0), 4.0f);
        EXPECT_EQ(north.At(3, 2), -1.0f);
        EXPECT_EQ(teleporter.destinations["South"].At(3, 2), -9.0f);
    }
}

} // namespace
