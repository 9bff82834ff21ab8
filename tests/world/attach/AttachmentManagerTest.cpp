/*
 * Checks how attachment records become active, get updated, are found and go away. The first tests
 * drive the update list directly; the others go through the manager, with a real message bus and a
 * factory that makes logging records. Additions and removals are queued and reach the active list
 * at a flush, which the manager's Update does both before and after it calls the records. That is
 * why many tests run one Update before they look a record up. Results are read from the shared
 * log, the active list and the parent's attachment component.
 */
#include "world/attach/AttachmentManager.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyValueRef.h"
#include "tests/world/attach/AttachDoubles.h"
#include "world/attach/AttachmentUpdateList.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Step = std::function<void(AttachmentUpdateList&, IAttachment*)>;

// One row of the table: the steps to run, then the state expected after a closing flush. The count
// covers only the record under test, so it is 0 or 1; the check adds one for the neighbour that is
// active in each case.
struct ListCase {
    const char* name;
    std::vector<Step> steps;
    bool activeAfterFlush;
    size_t activeCount;
};

// Additions go first, so "added then removed" ends inactive: the flush puts the record on the list
// and then takes it off. In the last case both queues are used as well, yet the record must stay,
// so the later addition has to cancel the queued removal.
TEST(AttachmentUpdateListTest, FlushAppliesAdditionsThenRemovals) {
    const auto add = [](AttachmentUpdateList& list, IAttachment* a) { list.AddDeferred(a); };
    const auto remove = [](AttachmentUpdateList& list, IAttachment* a) { list.RemoveDeferred(a); };
    const auto flush = [](AttachmentUpdateList& list, IAttachment*) { list.Flush(); };
    const ListCase cases[] = {
        {"added twice", {add, add}, true, 1},
        {"added then removed", {add, remove}, false, 0},
        {"removed while not active", {remove}, false, 0},
        {"removed after it was active", {add, flush, remove}, false, 0},
        // A record made where a deleted one lived is new: the old removal must not drop it.
        {"removed then added at the same address", {add, flush, remove, add}, true, 1},
    };
    for (const ListCase& c : cases) {
        AttachLog log;
        AttachmentUpdateList list;
        // A neighbour that is active before the steps start. It must still be at the front
        // afterwards, which shows that removing an absent record does not take out another one.
        ProbeRecord other(nullptr, log, IAttachment::kKindParticle, "other");
        list.AddDeferred(&other);
        list.Flush();
        // Built without a list, because a constructor that queued it would turn "removed while not
        // active" into "added then removed".
        ProbeRecord record(nullptr, log, IAttachment::kKindEntity, "record");
        for (const Step& step : c.steps) {
            step(list, &record);
        }
        list.Flush();
        const auto& active = list.GetActiveList();
        const bool found = std::find(active.begin(), active.end(), &record) != active.end();
        EXPECT_EQ(found, c.activeAfterFlush) << c.name;
        EXPECT_EQ(active.size(), c.activeCount + 1) << c.name;
        EXPECT_EQ(active.front(), &other) << c.name;
        // Even a removal that found nothing to remove must not stay queued, or it could hit a
        // later record.
        EXPECT_EQ(list.GetPendingAdditionCount() + list.GetPendingRemovalCount(), 0u) << c.name;
    }
}

// All three records share id 7, so only kind, order and a queued removal can decide which one is
// found. The list and log are declared before the records and therefore outlive them.
TEST(AttachmentUpdateListTest, FindActiveTakesEntityRecordsNotWaitingForRemoval) {
    AttachLog log;
    AttachmentUpdateList list;
    ProbeRecord particle(&list, log, IAttachment::kKindParticle, "particle");
    particle.id = 7;
    ProbeRecord first(&list, log, IAttachment::kKindEntity, "first");
    first.id = 7;
    ProbeRecord second(&list, log, IAttachment::kKindEntity, "second");
    second.id = 7;
    EXPECT_EQ(list.FindActive(7), nullptr) << "nothing is active before a flush";
    list.Flush();
    // The particle was queued first and has the same id, so getting the entity record proves that
    // the kind is checked.
    EXPECT_EQ(list.FindActiveById(7), &first);
    // No flush follows: the queued removal alone must hide the first record and let the lookup go
    // on to the second.
    list.RemoveDeferred(&first);
    EXPECT_EQ(list.FindActive(7), &second);
    EXPECT_EQ(list.FindActive(8), nullptr);
}

// Member order matters. The log comes first because the factory and the records refer to it, and
// the manager comes last because it holds pointers to the bus and the factory. Entities are locals
// of the tests, so their records are deleted while the log and the manager still exist.
class AttachmentManagerTest : public ::testing::Test {
protected:
    AttachmentManagerTest() : factory(log), manager(&bus, &factory) {}

    // The constructor queues the record for updates, and AddToEntity hands it to the parent's
    // component, which then owns it. The returned pointer is only borrowed and dangles once the
    // record is removed with deletion or the parent dies.
    ProbeRecord* AddRecord(Entity& parent, int32_t kind, const char* name) {
        auto* record = new ProbeRecord(manager.GetUpdateList(), log, kind, name);
        record->parent = &parent;
        manager.AddToEntity(record, &parent);
        return record;
    }
    std::vector<std::string> Updates() {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            // True only when the line starts with "update ", so deletions and other notifications
            // are left out. The result covers everything since the log was last cleared.
            if (line.rfind("update ", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    AttachLog log;
    KRMessageManager bus;
    RecordingEntityAttachments factory;
    AttachmentManager manager;
};

TEST_F(AttachmentManagerTest, RecordMadeDuringUpdateIsActiveInTheSameFrame) {
    auto parent = MakeAttachEntity("Parent", 1);
    ProbeRecord* maker = AddRecord(*parent, IAttachment::kKindParticle, "maker");
    ProbeRecord* made = nullptr;
    maker->onUpdate = [&] {
        // Without this check the maker would add another record in each frame and the counts below
        // would not hold.
        if (made == nullptr) {
            made = AddRecord(*parent, IAttachment::kKindParticle, "made");
        }
    };
    manager.Update();
    ASSERT_NE(made, nullptr);
    const auto& active = manager.GetUpdateList()->GetActiveList();
    EXPECT_EQ(active.size(), 2u);
    EXPECT_EQ(active.back(), made);
    // The new record is already on the active list, but its own first update waits for the next
    // frame.
    EXPECT_EQ(Updates(), (std::vector<std::string>{"update maker"}));
    manager.Update();
    // The log was not cleared: one line from the first frame plus two from the second make three.
    EXPECT_EQ(Updates(), (std::vector<std::string>{"update maker", "update maker", "update made"}));
}

TEST_F(AttachmentManagerTest, RecordDeletedByAnotherRecordsUpdateIsNotCalled) {
    auto holder = MakeAttachEntity("Holder", 1);
    auto victim = MakeAttachEntity("Victim", 2);
    ProbeRecord* trigger = AddRecord(*holder, IAttachment::kKindParticle, "trigger");
    AddRecord(*victim, IAttachment::kKindParticle, "gone");
    AddRecord(*victim, IAttachment::kKindEvent, "alsoGone");
    // The trigger was added first, so it runs before the victim's two records and deletes them
    // while the update pass still has them ahead of it.
    trigger->onUpdate = [&] { manager.RemoveAll(victim.Get()); };
    manager.Update();
    // Under AddressSanitizer a call into a deleted record fails the run.
    EXPECT_EQ(Updates(), (std::vector<std::string>{"update trigger"}));
    // The flush at the end of the same Update has already dropped both deleted pointers.
    EXPECT_EQ(manager.GetUpdateList()->GetActiveList(), (std::vector<IAttachment*>{trigger}));
    EXPECT_TRUE(FindOwnAttachmentComponent(victim.Get())->GetAttachments().empty());
}

// The last argument of MakeAttachEntity is the motion type. Types 1 and 2 reach the factory with
// variants 1 and 2; type 4 has no provider here and the null child is ignored, so four calls to
// Attach make two records.
TEST_F(AttachmentManagerTest, AttachPicksTheProviderByMotionTypeAndDropsFailedRecords) {
    auto parent = MakeAttachEntity("Parent", 1);
    auto walker = MakeAttachEntity("Walker", 2, 1);
    auto swimmer = MakeAttachEntity("Swimmer", 3, 2);
    auto fixed = MakeAttachEntity("Fixed", 4, 4);
    Matrix44 offset;
    offset.Translation(1.0f, 2.0f, 3.0f);
    manager.Attach(walker.Get(), parent.Get(), StringToken("Hand"), offset);
    manager.Attach(swimmer.Get(), parent.Get(), StringToken(), offset);
    manager.Attach(fixed.Get(), parent.Get(), StringToken(), offset);
    manager.Attach(nullptr, parent.Get(), StringToken(), offset);
    EXPECT_EQ(factory.variants, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(factory.bones, (std::vector<std::string>{"Hand", ""}));
    // The translation sits in row 3 of the matrix, so column 1 holds its y value, 2.0.
    EXPECT_FLOAT_EQ(factory.offsets[0].At(3, 1), 2.0f);
    AttachmentComponent* component = FindOwnAttachmentComponent(parent.Get());
    ASSERT_EQ(component->GetAttachments().size(), 2u);
    std::vector<EntityHandle> children;
    component->GetAttachedEntities(children);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].Get(), walker.Get());

    // A record whose initialisation fails is deleted and nothing is added or updated.
    factory.initializes = false;
    auto loose = MakeAttachEntity("Loose", 5, 1);
    manager.Attach(loose.Get(), parent.Get(), StringToken("NoSuchBone"), offset);
    EXPECT_EQ(component->GetAttachments().size(), 2u);
    // The deletion happens inside Attach, not at a later flush, and is the last thing logged.
    EXPECT_EQ(log.back(), "~Loose");
    manager.Update();
    // The failed record had been queued by its constructor, so its deletion must also undo that;
    // otherwise this Update would call into freed memory.
    EXPECT_EQ(Updates(), (std::vector<std::string>{"update Walker", "update Swimmer"}));

    // Without a model component there is no record to make.
    parent->Set(kWorldKeyModelComponent, ModelComponentValue::MakeHandle(nullptr));
    // Initialisation works again, so the absent model component is the only thing that can stop
    // this attach.
    factory.initializes = true;
    manager.Attach(loose.Get(), parent.Get(), StringToken(), offset);
    // Walker, Swimmer and the failed Loose make three; the last call stopped before it reached the
    // factory.
    EXPECT_EQ(factory.variants.size(), 3u);
}

// The third argument of Remove says whether the record is deleted as well. A refused call returns
// false and leaves the record on its component.
TEST_F(AttachmentManagerTest, RemoveTakesEntityAndParticleRecordsOnly) {
    auto parent = MakeAttachEntity("Parent", 1);
    ProbeRecord* sound = AddRecord(*parent, IAttachment::kKindSound, "sound");
    ProbeRecord* event = AddRecord(*parent, IAttachment::kKindEvent, "event");
    ProbeRecord* particle = AddRecord(*parent, IAttachment::kKindParticle, "particle");
    ProbeRecord* kept = AddRecord(*parent, IAttachment::kKindParticle, "kept");
    // Makes all four records active, so the removals below act on records that are already being
    // updated.
    manager.Update();
    EXPECT_FALSE(manager.Remove(parent.Get(), sound, true));
    EXPECT_FALSE(manager.Remove(parent.Get(), event, true));
    EXPECT_FALSE(manager.Remove(parent.Get(), nullptr, true));
    EXPECT_TRUE(manager.Remove(parent.Get(), particle, true));
    // Taken off the component but not deleted: still updated every frame.
    EXPECT_TRUE(manager.Remove(parent.Get(), kept, false));
    EXPECT_EQ(FindOwnAttachmentComponent(parent.Get())->GetAttachments(),
              (std::vector<IAttachment*>{sound, event}));
    log.clear();
    manager.Update();
    EXPECT_EQ(Updates(), (std::vector<std::string>{"update sound", "update event", "update kept"}));
    // Without a parent nothing happens even though deletion is asked for, so the record is still
    // there to be deleted below.
    EXPECT_FALSE(manager.Remove(nullptr, kept, true));
    // Removing it without deletion left no component to own it, so the test has to free it. The
    // manager's list still exists at this point.
    delete kept;
}

TEST_F(AttachmentManagerTest, LookupsByNameChildAndKey) {
    auto parent = MakeAttachEntity("Parent", 1);
    auto child = MakeAttachEntity("Child", 2);
    manager.Attach(child.Get(), parent.Get(), StringToken(), Matrix44());
    ProbeRecord* sound = AddRecord(*parent, IAttachment::kKindSound, "sound");
    sound->key = 42;
    EXPECT_EQ(manager.FindEntityAttachment(child.Get()), nullptr) << "not active before a flush";
    manager.Update();
    IAttachment* record = manager.FindEntityAttachment(child.Get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(manager.FindByKey(42), sound);
    EXPECT_EQ(manager.FindByKey(43), nullptr);
    // The name is the child's, since the factory names the record after it. The component loses
    // the record at once, while the active list waits for the next flush.
    manager.DetachByName(parent.Get(), StringToken("Child"));
    EXPECT_EQ(FindOwnAttachmentComponent(parent.Get())->FindFirstOfKind(IAttachment::kKindEntity),
              nullptr);
    manager.Update();
    EXPECT_EQ(manager.FindEntityAttachment(child.Get()), nullptr);
    // The sound record is still active here, so the list really has something to clear.
    manager.ClearActive();
    EXPECT_TRUE(manager.GetUpdateList()->GetActiveList().empty());
}

// Records deleted since the last flush are still on the active list until the next one: the
// lookups must not touch them (under AddressSanitizer a read of one fails the run).
TEST_F(AttachmentManagerTest, LookupsSkipRecordsDeletedSinceTheLastFlush) {
    auto parent = MakeAttachEntity("Parent", 1);
    auto child = MakeAttachEntity("Child", 2);
    manager.Attach(child.Get(), parent.Get(), StringToken(), Matrix44());
    ProbeRecord* sound = AddRecord(*parent, IAttachment::kKindSound, "sound");
    sound->key = 42;
    manager.Update();
    ASSERT_NE(manager.FindEntityAttachment(child.Get()), nullptr);
    manager.RemoveAll(parent.Get());
    // Confirms the setup: the child's record and the sound are deleted, yet both pointers are
    // still listed, so the lookups below do meet stale entries.
    ASSERT_EQ(manager.GetUpdateList()->GetActiveList().size(), 2u);
    EXPECT_EQ(manager.FindEntityAttachment(child.Get()), nullptr);
    EXPECT_EQ(manager.FindByKey(42), nullptr);
    manager.Update();
    EXPECT_TRUE(manager.GetUpdateList()->GetActiveList().empty());
}

// The manager hears of the departure through the bus given to its constructor. Send delivers at
// once, as the component is checked straight afterwards with no Update between.
TEST_F(AttachmentManagerTest, ChildLeavingTheWorldIsDetachedAndDeletedOnce) {
    auto parent = MakeAttachEntity("Parent", 1);
    auto child = MakeAttachEntity("Child", 2);
    manager.Attach(child.Get(), parent.Get(), StringToken(), Matrix44());
    manager.Update();
    EntityHandleMessage left(MsgType::EntityRemovedFromWorld, EntityHandle(child.Get(), nullptr));
    bus.Send(&left);
    EXPECT_TRUE(FindOwnAttachmentComponent(parent.Get())->GetAttachments().empty());
    // A repeated message must find nothing left to delete; the count of "~Child" below would
    // otherwise be 2.
    bus.Send(&left);
    manager.Update();
    EXPECT_EQ(std::count(log.begin(), log.end(), "~Child"), 1);
    EXPECT_TRUE(manager.GetUpdateList()->GetActiveList().empty());

    // An entity that is not attached is left alone.
    auto other = MakeAttachEntity("Other", 3);
    manager.Attach(other.Get(), parent.Get(), StringToken(), Matrix44());
    manager.Update();
    // The factory set this mark when it made the record. With it cleared the manager ignores the
    // message, so the record stays on the parent although the child has left.
    KRPropertyMap::SetBool(*other, kWorldKeyAttached, false);
    EntityHandleMessage otherLeft(MsgType::EntityRemovedFromWorld,
                                  EntityHandle(other.Get(), nullptr));
    bus.Send(&otherLeft);
    EXPECT_EQ(FindOwnAttachmentComponent(parent.Get())->GetAttachments().size(), 1u);
}

TEST_F(AttachmentManagerTest, ComponentNotifiesItsRecordsInOrder) {
    auto parent = MakeAttachEntity("Parent", 1);
    AddRecord(*parent, IAttachment::kKindParticle, "a");
    AddRecord(*parent, IAttachment::kKindEvent, "b");
    AttachmentComponent* component = FindOwnAttachmentComponent(parent.Get());
    // Drops whatever adding the records logged, so that the comparison below can be exact.
    log.clear();
    component->NotifyBuildComplete();
    // Detach tells the records that they left the world but keeps them on the component, which is
    // why "b" can still be found afterwards.
    component->Detach();
    EXPECT_EQ(log, (AttachLog{"built a", "built b", "removed a", "removed b"}));
    EXPECT_EQ(component->FindByName(StringToken("b"))->GetKind(), IAttachment::kKindEvent);
    EXPECT_EQ(component->FindFirstOfKind(IAttachment::kKindSound), nullptr);
}

// An entity's property map may outlive it (the animal editor keeps its pen animal's): the
// records of its attachment component go with the entity, not with the map.
TEST_F(AttachmentManagerTest, RecordsGoWithTheirEntityWhenItsMapLivesOn) {
    auto parent = MakeAttachEntity("Parent", 1);
    // This extra reference keeps the property map alive after the entity is gone.
    KRIntrusivePointer<IKRPropertyContainer> kept(parent->GetPropertyMap());
    ProbeRecord* record = AddRecord(*parent, IAttachment::kKindSound, "voice");
    record->onUpdate = [&] { log.push_back(parent->GetName().CStr()); };
    manager.Update();
    log.clear();
    // The callback reads the name through the local pointer, which is about to become null, so it
    // must not stay in place.
    record->onUpdate = nullptr;
    // Releases the entity. Its component's records are deleted right here, before any Update,
    // which the single "~voice" line shows.
    parent = nullptr;
    EXPECT_EQ(log, (AttachLog{"~voice"}));
    manager.Update();
    EXPECT_TRUE(Updates().empty());
    EXPECT_TRUE(manager.GetUpdateList()->GetActiveList().empty());
    // The surviving map still has the entry for the component, but the entry no longer holds a
    // value, so nobody can reach the old component through the map.
    EXPECT_FALSE(kept->Get(kWorldKeyAttachmentComponent)->HasValue());
}

} // namespace
