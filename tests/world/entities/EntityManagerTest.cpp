/*
 * Checks an EntityManager by the order of what it asks of its services. The fixture hands the
 * manager doubles that write into one shared string log, so a test clears the log, makes a call
 * and compares the lines as one sequence across messages, physics, volumes, navigation and store.
 * Entities come from a plan-driven builder double, enter the world, may be queued in the
 * graveyard, and are destroyed by a flush, by time-sliced deletion or with the manager. Handles
 * taken along the way show when an entity is really gone, while a stepped clock and a scripted
 * quit request steer how far a deletion run gets.
 */
#include "world/EntityManager.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/world/entities/ManagerDoubles.h"
#include "tests/world/entities/WorldDoubles.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"
#include "world/IPhysicsComponent.h"
#include "world/QuitRequest.h"
#include "world/WorldKeys.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Logs what the manager asks of an entity's physics.
class LoggingPhysics final : public NullPhysicsComponent {
public:
    // The log is kept by reference, so it must outlive the component, which lives as long as some
    // entity's property holds it.
    LoggingPhysics(std::string owner, EventLog& log) : m_owner(std::move(owner)), m_log(log) {}
    void SyncPhysicsFromEntity() override { m_log.push_back("PhysicsPlace " + m_owner); }
    // The argument is dropped, so the log compares owner and order but not the value passed.
    void AddToWorld(int32_t) override { m_log.push_back("PhysicsAdd " + m_owner); }
    void RemoveFromWorld() override { m_log.push_back("PhysicsRemove " + m_owner); }

private:
    std::string m_owner;
    EventLog& m_log;
};

class LoggingVolumes final : public IPhysicsVolumeSet {
public:
    explicit LoggingVolumes(EventLog& log) : m_log(log) {}
    void RemoveVolumesOf(uint32_t id) override { m_log.push_back("Volumes " + std::to_string(id)); }

private:
    EventLog& m_log;
};

class LoggingNavigation final : public IEntityNavigationService {
public:
    explicit LoggingNavigation(EventLog& log) : m_log(log) {}
    // Writes the parent's id before the entity's, so "NavRelease 20 21" means entity 21 was
    // released under parent 20.
    void ReleaseRepresentation(const EntityHandle& parent, const EntityHandle& entity) override {
        m_log.push_back("NavRelease " + std::to_string(parent.GetId()) + " " +
                        std::to_string(entity.GetId()));
    }
    // Registration leaves no line, so the expected creation logs need no navigation entries.
    void RegisterEntity(Entity&, bool, uint32_t) override {}
    void RegisterTree(const EntityHandle&) override {}

private:
    EventLog& m_log;
};

// Its records hold nothing but the GUID, which is enough for the save tests to tell whose record
// reached the store.
class StubRecordWriter final : public IInstanceRecordWriter {
public:
    KRIntrusivePointer<KRPropertyMap> BuildRecord(Entity& entity) override {
        KRIntrusivePointer<KRPropertyMap> record(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*record, StringToken("GUID"), entity.GetGUID());
        return record;
    }
};

// Stores the keys as a vector of string tokens. An empty key list still sets the property, so a
// test can set an empty list apart from an absent one.
void SetSaveList(IKRPropertyContainer& entity, std::initializer_list<const char*> keys) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* key : keys) {
        list->AppendValue(KRPropertyType::StringToken, MakeStringTokenValue(StringToken(key)));
    }
    KRPropertyMap::SetObject(entity, kWorldKeySaveToInstanceData, list.Get());
}

// Members are destroyed in reverse order of declaration. The manager stands last and so goes
// first, while the bus, the log and the doubles it points to still exist.
class EntityManagerTest : public ::testing::Test {
protected:
    EntityManagerTest()
        : recorder(&bus, log), store(log), volumes(log), navigation(log), attachmentSettings(log) {
        // Services carry plain addresses of fixture members. A test may change an entry and build
        // a further manager from the same struct, as the handler and quit tests do.
        services.messages = &bus;
        services.builder = &builder;
        services.attachments = &attachmentSettings;
        services.store = &store;
        services.recordWriter = &writer;
        services.settingName = StringToken("Meadow");
        // This is the address of a pointer to the service, not of the service itself, so the slot
        // has to live as long as the manager does.
        services.navigation = &navigationSlot;
        services.volumes = &volumes;
        services.clock = &clock;
        manager = std::make_unique<EntityManager>(services);
        // Constructing the manager already logs its handler registrations; clearing here lets each
        // test start from an empty log.
        log.clear();
    }

    // Builds one root with the given number of children and returns the root, or null when the
    // build is rejected. Children take the root's GUID times ten plus their index: "pen" with GUID
    // 7 gets "pen.1" as 71 and "pen.2" as 72. The returned pointer holds no reference and dangles
    // once the manager destroys the entity.
    Entity* Create(const char* name, uint32_t guid, int32_t children) {
        EntityHandle handle;
        KRIntrusivePointer<KRPropertyMap> plan = PlanMap(name, guid, children);
        manager->CreateEntity(handle, *plan, nullptr, nullptr);
        return handle.Get();
    }

    // Gives the entity an attachment component that holds the others.
    LoggingAttachments& Attach(Entity& parent, std::initializer_list<Entity*> children) {
        auto* component = new LoggingAttachments(NameOfEntity(&parent), log);
        for (Entity* child : children) {
            // Children are held as handles, which do not keep an entity alive, so a ring of
            // attachments cannot stop a deletion.
            component->attached.push_back(manager->HandleOf(child));
        }
        // The property's handle value keeps the new component alive, so the returned reference is
        // good only while the parent still has that property.
        parent.Set(kWorldKeyAttachmentComponent, AttachmentComponentValue::MakeHandle(component));
        return *component;
    }

    KRMessageManager bus;
    // Has to come before the doubles below, whose constructors take a reference to it.
    EventLog log;
    LifeMessageRecorder recorder;
    PlanBuilder builder;
    RecordingInstanceStore store;
    StubRecordWriter writer;
    LoggingVolumes volumes;
    LoggingNavigation navigation;
    IEntityNavigationService* navigationSlot = &navigation;
    LoggingAttachmentSettings attachmentSettings;
    SteppingClock clock;
    EntityManagerServices services;
    std::unique_ptr<EntityManager> manager;
};

// Builds a second manager over its own log, because the fixture has already cleared the lines of
// the first. The sequence 4, 3, 5 is not sorted, so a comparison that ignored order would miss a
// change here.
TEST_F(EntityManagerTest, TheResolverGetsItsHandlersInOrder) {
    EventLog handlers;
    LoggingAttachmentSettings settings(handlers);
    services.attachments = &settings;
    EntityManager other(services);
    EXPECT_EQ(handlers, (EventLog{"Handler 4", "Handler 3", "Handler 5"}));
}

TEST_F(EntityManagerTest, ABuildEntersTheWorldInOrderThenAttachesAndCompletes) {
    // Runs while the builder makes each entity, so the components are in place before that entity
    // enters the world and its physics can be placed and added.
    builder.onMake = [this](Entity& entity) {
        entity.Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(
                                             new LoggingPhysics(NameOfEntity(&entity), log)));
        if (NameOfEntity(&entity) == "pen") {
            auto* attachments = new LoggingAttachments("pen", log);
            entity.Set(kWorldKeyAttachmentComponent,
                       AttachmentComponentValue::MakeHandle(attachments));
        }
    };
    Entity* pen = Create("pen", 7, 2);
    ASSERT_NE(pen, nullptr);
    // Each entity passes through all its steps before the next one starts, and physics is placed
    // before it is added. Attaching happens once, for all 3 entities, after the last has entered,
    // so parents and children are both in the world by then. BuildComplete appears for the pen,
    // the one entity given an attachment component.
    EXPECT_EQ(log,
              (EventLog{"Record pen", "PhysicsPlace pen", "PhysicsAdd pen", "Added pen",
                        "Record pen.1", "PhysicsPlace pen.1", "PhysicsAdd pen.1", "Added pen.1",
                        "Record pen.2", "PhysicsPlace pen.2", "PhysicsAdd pen.2", "Added pen.2",
                        "AttachAll 3", "BuildComplete pen", "ReleaseRequests"}));
    EXPECT_EQ(manager->GetEntities().Count(), 3u);
    EXPECT_EQ(manager->FindEntityByName(StringToken("pen.2")).Get()->GetGUID(), 72u);
    // A handle made by the manager must lead back to the same entity, not just to an equal GUID.
    EXPECT_EQ(manager->ResolveHandle(manager->HandleOf(pen)), pen);
    EXPECT_FALSE(manager->FindEntityByName(StringToken("nobody")).IsValid());
}

// A null handle does not mean that nothing was made: the gate and its child are both in the world,
// hence the count of 2, and stay there until the manager deletes them.
TEST_F(EntityManagerTest, ARejectedBuildStillEntersWhatItMade) {
    builder.reject = true;
    EXPECT_EQ(Create("gate", 3, 1), nullptr);
    EXPECT_EQ(manager->GetEntities().Count(), 2u);
    EXPECT_NE(manager->FindEntityByName(StringToken("gate.1")).Get(), nullptr);
}

TEST_F(EntityManagerTest, ASecondBuildIntoOneCollectionEntersOnlyItsOwnEntities) {
    EntityCollection herd(&bus);
    EntityHandle first;
    EntityHandle second;
    manager->CreateEntityInCollection(first, *PlanMap("ewe", 1, 0), nullptr, herd, nullptr);
    log.clear();
    manager->CreateEntityInCollection(second, *PlanMap("ram", 2, 0), nullptr, herd, nullptr);
    // The collection already holds the ewe. Only the ram gets Record and Added lines, while
    // AttachAll covers both members, hence 2.
    EXPECT_EQ(log, (EventLog{"Record ram", "Added ram", "AttachAll 2", "ReleaseRequests"}));
    EXPECT_EQ(manager->GetEntities().Count(), 2u);
    // The herd belongs to the test and still exists here, yet the ewe built into it is destroyed
    // along with the manager.
    manager.reset();
    EXPECT_EQ(first.Get(), nullptr);
}

TEST_F(EntityManagerTest, DeletionRemovesAnnouncesThenDestroysAndHandlesGoNull) {
    Entity* rock = Create("rock", 5, 0);
    // Set after the rock has entered the world, so removal has to find the component at that
    // moment rather than rely on one seen at entry.
    rock->Set(kKeyPhysicsComponent,
              PhysicsComponentValue::MakeHandle(new LoggingPhysics("rock", log)));
    Attach(*rock, {});
    const EntityHandle handle = manager->HandleOf(rock);
    log.clear();
    manager->PutInGraveyard(rock);
    // Queueing takes nothing out of the world: no removal line appears before the flush.
    EXPECT_EQ(log, (EventLog{"Forget 5", "Graveyard rock"}));
    log.clear();
    // Alive until the flush.
    EXPECT_EQ(handle.Get(), rock);
    manager->FlushGraveyard();
    // Removed is announced before volumes, physics and view let go of the entity, so a listener
    // can still reach it through them. Deleting comes last, once the entity is out of the view and
    // unregistered.
    EXPECT_EQ(log, (EventLog{"Detach rock", "Removed rock", "Volumes 5", "PhysicsRemove rock",
                             "FromView rock", "Unregister rock", "Deleting rock"}));
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(manager->GetEntities().Count(), 0u);
}

// Two entities may share a GUID; the index names only the later one. Deleting either drops
// the manager's own reference to that very entity.
TEST_F(EntityManagerTest, EntitiesSharingAGuidAreEachReleasedWhenDeleted) {
    // Each pointer adds one reference to the manager's own, which gives the count of 2 and lets
    // the test read the count after the manager has let go.
    KRIntrusivePointer<Entity> ewe(Create("ewe", 9, 0));
    KRIntrusivePointer<Entity> ram(Create("ram", 9, 0));
    EXPECT_EQ(ewe->GetRefCount(), 2);
    manager->PutInGraveyard(ewe.Get());
    manager->FlushGraveyard();
    EXPECT_EQ(ewe->GetRefCount(), 1) << "only the test's own reference is left";
    EXPECT_EQ(manager->GetEntities().Count(), 1u);
    // The ram must stay resolvable after the ewe is gone, although both carry GUID 9.
    EXPECT_EQ(manager->ResolveHandle(manager->HandleOf(ram.Get())), ram.Get());
    EXPECT_EQ(ram->GetRefCount(), 2);
    manager->PutInGraveyard(ram.Get());
    manager->FlushGraveyard();
    EXPECT_EQ(ram->GetRefCount(), 1);
}

// By the third build the herd has three members but only two distinct GUIDs, so telling new
// members from old by GUID would go wrong. Only the lamb may be entered, while AttachAll still
// sees all 3.
TEST_F(EntityManagerTest, ABuildBesideTwoEntitiesOfOneGuidEntersOnlyItsOwn) {
    EntityCollection herd(&bus);
    EntityHandle made;
    manager->CreateEntityInCollection(made, *PlanMap("ewe", 9, 0), nullptr, herd, nullptr);
    manager->CreateEntityInCollection(made, *PlanMap("ram", 9, 0), nullptr, herd, nullptr);
    log.clear();
    manager->CreateEntityInCollection(made, *PlanMap("lamb", 10, 0), nullptr, herd, nullptr);
    EXPECT_EQ(log, (EventLog{"Record lamb", "Added lamb", "AttachAll 3", "ReleaseRequests"}));
    EXPECT_EQ(manager->GetEntities().Count(), 3u);
}

TEST_F(EntityManagerTest, GraveyardQueuesOnceAndAttachedEntitiesFollowTheirParent) {
    Entity* pen = Create("pen", 1, 0);
    Entity* cub = Create("cub", 2, 0);
    Entity* toy = Create("toy", 3, 0);
    Attach(*pen, {cub});
    // The cub is queued while it has no attachments. The later walk from the pen must not queue it
    // again, yet must pass through it to reach the toy.
    manager->PutInGraveyard(cub);
    // Cycle: the toy holds the pen, the pen the cub; the walk must end.
    Attach(*toy, {pen});
    Attach(*cub, {toy});
    log.clear();
    manager->PutInGraveyard(pen);
    manager->PutInGraveyard(pen);
    // The walk goes pen, cub, toy and back to the pen. The cub is skipped as already queued, and
    // the second put of the pen adds no line, which leaves three entries in the graveyard.
    EXPECT_EQ(log, (EventLog{"Forget 1", "Graveyard pen", "Forget 3", "Graveyard toy"}));
    EXPECT_EQ(manager->GraveyardSize(), 3u);
    manager->FlushGraveyard();
    EXPECT_EQ(manager->GetEntities().Count(), 0u);
}

TEST_F(EntityManagerTest, APutDuringAFlushWaitsForTheNextAndNothingIsDeletedTwice) {
    Entity* first = Create("first", 1, 0);
    Entity* second = Create("second", 2, 0);
    Entity* late = Create("late", 3, 0);
    const EntityHandle lateHandle = manager->HandleOf(late);
    manager->PutInGraveyard(first);
    manager->PutInGraveyard(second);
    // Runs for both deletions of the flush. During the second one it buries the very entity being
    // deleted, so the manager has to refuse an entity under way as well as one still waiting.
    recorder.onMessage = [&](KRMessage* message) {
        if (message->GetTypeId() == MsgType::EntityDeleting && lateHandle.Get() != nullptr) {
            // A listener buries the one still queued and one not yet queued.
            manager->PutInGraveyard(second);
            manager->PutInGraveyard(lateHandle.Get());
        }
    };
    log.clear();
    manager->FlushGraveyard();
    int deletions = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    for (const std::string& line : log) {
        deletions += line.rfind("Deleting", 0) == 0 ? 1 : 0;
    }
    // The late entity is queued during the flush but not deleted by it, which leaves it alive with
    // one entry in the graveyard.
    EXPECT_EQ(deletions, 2);
    EXPECT_NE(lateHandle.Get(), nullptr);
    EXPECT_EQ(manager->GraveyardSize(), 1u);
    // Must be cleared before the next flush. Deleting the late entity would call the listener once
    // more, and it would pass on a pointer to the destroyed second entity.
    recorder.onMessage = nullptr;
    manager->FlushGraveyard();
    EXPECT_EQ(lateHandle.Get(), nullptr);
}

TEST_F(EntityManagerTest, ADeadQueuedHandleIsSkipped) {
    Entity* gone = Create("gone", 4, 0);
    manager->PutInGraveyard(gone);
    // Taken out and destroyed behind the manager's back: its queued handle no longer resolves.
    manager->RemoveEntityFromWorld(*gone);
    // Removal from the world does not destroy the entity; the reference left over is given up here
    // by hand.
    gone->Release();
    log.clear();
    manager->FlushGraveyard();
    EXPECT_TRUE(log.empty());
}

// Covers three states of the save list: one key, an empty list and no list.
TEST_F(EntityManagerTest, SavesAndStoreRemovalsFollowTheSaveList) {
    Entity* saved = Create("saved", 11, 0);
    Entity* emptyList = Create("emptyList", 12, 0);
    Create("none", 13, 0);
    SetSaveList(*saved, {"Hunger"});
    SetSaveList(*emptyList, {});
    log.clear();
    manager->SaveEntities();
    EXPECT_EQ(log, (EventLog{"AboutToSave ", "Store Meadow"}));
    // One record for three entities: an empty list counts the same as none.
    ASSERT_EQ(store.records.size(), 1u);
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(*store.records[0], StringToken("GUID")), 11u);
    log.clear();
    manager->PutInGraveyard(saved);
    manager->PutInGraveyard(emptyList);
    // The stored instance is removed only for the entity with something to save, and before the
    // Forget line.
    EXPECT_EQ(log, (EventLog{"RemoveInstance Meadow 11", "Forget 11", "Graveyard saved",
                             "Forget 12", "Graveyard emptyList"}));
}

TEST_F(EntityManagerTest, AnEntityInTheGraveyardIsNotSavedAgain) {
    Entity* sold = Create("sold", 14, 0);
    Entity* kept = Create("kept", 15, 0);
    Entity* lastMinute = Create("lastMinute", 16, 0);
    for (Entity* entity : {sold, kept, lastMinute}) {
        SetSaveList(*entity, {"Hunger"});
    }
    // Queued after the frame's flush, and by a listener of the save itself.
    manager->PutInGraveyard(sold);
    recorder.onMessage = [&](KRMessage* message) {
        if (message->GetTypeId() == MsgType::AboutToSaveEntities) {
            manager->PutInGraveyard(lastMinute);
        }
    };
    manager->SaveEntities();
    recorder.onMessage = nullptr;
    // The sold entity was queued before the save and the last one while the announcement was going
    // out. Records must therefore be chosen after that message, which leaves only the kept entity
    // with GUID 15.
    ASSERT_EQ(store.records.size(), 1u);
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(*store.records[0], StringToken("GUID")), 15u);
}

TEST_F(EntityManagerTest, ReleasingNavigationClearsTheParentAndPassesIt) {
    Entity* child = Create("child", 21, 0);
    // No entity has GUID 20; the parent handle is passed on by its id alone.
    KRPropertyMap::SetUnsignedIntValue(*child, kWorldKeyParentGUID, 20);
    KRPropertyMap::SetBool(*child, kWorldKeyNavRep, true);
    Entity* loose = Create("loose", 22, 0);
    // Without a parent property the entity stands in as its own parent, which gives "NavRelease 22
    // 22".
    loose->Remove(kWorldKeyParentGUID);
    KRPropertyMap::SetBool(*loose, kWorldKeyNavRep, true);
    log.clear();
    manager->ReleaseNavigation(manager->HandleOf(child));
    manager->ReleaseNavigation(manager->HandleOf(loose));
    EXPECT_EQ(log, (EventLog{"NavRelease 20 21", "NavRelease 22 22"}));
    // The parent is read before it is cleared, as the logged 20 shows, and the property then stays
    // present with 0.
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(*child, kWorldKeyParentGUID), 0u);
}

TEST_F(EntityManagerTest, ProcessDeletionsIsTimeSlicedUnlessFinishing) {
    for (uint32_t i = 1; i <= 5; ++i) {
        Create("e", i, 0);
    }
    // Every reading is 50 ms after the last: start 0, then 50 after the first deletion (not
    // past 85), 100 after the second.
    clock.stepPerRead = 50;
    // False means that entities are left for a later call.
    EXPECT_FALSE(manager->ProcessDeletions(false));
    EXPECT_EQ(manager->GetEntities().Count(), 3u);
    // A slow deletion still deletes one per call.
    clock.stepPerRead = 1000;
    EXPECT_FALSE(manager->ProcessDeletions(false));
    EXPECT_EQ(manager->GetEntities().Count(), 2u);
    // When finishing, time no longer counts: both remaining entities go although each reading
    // still jumps by 1000.
    EXPECT_TRUE(manager->ProcessDeletions(true));
    EXPECT_EQ(manager->GetEntities().Count(), 0u);
}

// Answers with whatever the test last wrote, so a quit can be raised between two calls.
class ScriptedQuit final : public IQuitRequest {
public:
    bool IsQuitRequested() const override { return requested; }
    bool requested = false;
};

// Picks the names out of the "Deleting " lines in log order. The prefix is nine characters long,
// so "Deleting a" gives "a".
std::vector<std::string> Deletions(const EventLog& log) {
    std::vector<std::string> deleted;
    for (const std::string& line : log) {
        if (line.rfind("Deleting ", 0) == 0) {
            deleted.push_back(line.substr(9));
        }
    }
    return deleted;
}

// A quit asked for while a flush or a slice deletes thousands would wait for all of them: each
// stops after the deletion under way, and the teardown deletes the rest in order.
TEST_F(EntityManagerTest, AQuitEndsAFlushOrASliceAfterOneDeletionAndTheTeardownFinishes) {
    ScriptedQuit quit;
    services.quit = &quit;
    // Replaces the fixture's manager with one whose services include the quit request.
    manager = std::make_unique<EntityManager>(services);
    Entity* a = Create("a", 1, 0);
    Entity* b = Create("b", 2, 0);
    Create("c", 3, 0);
    Create("d", 4, 0);
    manager->PutInGraveyard(a);
    manager->PutInGraveyard(b);
    quit.requested = true;
    log.clear();
    manager->FlushGraveyard();
    EXPECT_EQ(Deletions(log), (std::vector<std::string>{"a"}));
    EXPECT_EQ(manager->GraveyardSize(), 1u);
    log.clear();
    EXPECT_FALSE(manager->ProcessDeletions(false));
    // The b comes from the graveyard, where the flush left it, and the c from the world's own
    // entities: each stage lets one deletion through although a quit is pending.
    EXPECT_EQ(Deletions(log), (std::vector<std::string>{"b", "c"}));
    log.clear();
    EXPECT_TRUE(manager->ProcessDeletions(true));
    EXPECT_EQ(Deletions(log), (std::vector<std::string>{"d"}));
    EXPECT_EQ(manager->GetEntities().Count(), 0u);
}

TEST_F(EntityManagerTest, TheSliceSurvivesTheClockWrapping) {
    for (uint32_t i = 1; i <= 3; ++i) {
        Create("e", i, 0);
    }
    // The start lies 16 ms before the 32-bit wrap, so the next reading is 4. Unsigned subtraction
    // still gives 20, then 40 and 60 after the later deletions, so all three fit in one slice.
    clock.milliseconds = 0xFFFFFFF0u;
    clock.stepPerRead = 20;
    EXPECT_TRUE(manager->ProcessDeletions(false));
}

TEST_F(EntityManagerTest, WithTheCollectionEmptyOtherCollectionsGoToTheGraveyard) {
    EntityCollection extra(&bus);
    // A builder of its own, so the stray is made without the manager and belongs only to the extra
    // collection.
    PlanBuilder outside;
    Entity* stray = outside.Make(extra, "stray", 40, 0);
    // Adding the collection lets the manager resolve its members but does not make it their owner.
    manager->GetCollections().AddMember(&extra);
    EXPECT_EQ(manager->ResolveHandle(manager->HandleOf(stray)), stray);
    log.clear();
    EXPECT_TRUE(manager->ProcessDeletions(false));
    EXPECT_EQ(log, (EventLog{"Forget 40", "Graveyard stray"}));
    // Destroyed here and not by the fixture, because the manager knows the address of a collection
    // that ends with this test.
    manager.reset();
    // The stray was never the manager's: its own reference remains.
    EXPECT_EQ(stray->GetRefCount(), 1);
    // Taken out before the last reference goes, so the collection is not left naming a destroyed
    // entity.
    extra.Remove(stray);
    stray->Release();
}

TEST_F(EntityManagerTest, DestroyingTheManagerDeletesEverythingAndHandlesGoNull) {
    const EntityHandle a = manager->HandleOf(Create("a", 1, 1));
    EntityHandle byId;
    // Given only an id, this handle has to ask the manager for its entity; 11 is the child "a.1"
    // of the entity with GUID 1.
    byId.Assign(11, manager.get());
    EXPECT_NE(byId.Get(), nullptr);
    manager.reset();
    EXPECT_EQ(a.Get(), nullptr);
    // The handle was last assigned the manager that is now destroyed, so it gets a null one before
    // it is asked again.
    byId.Assign(11, nullptr);
    EXPECT_EQ(byId.Get(), nullptr);
}

} // namespace
