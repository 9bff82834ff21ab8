/*
 * Drives attachment building end to end: a test writes a list of descriptions onto an entity, the
 * resolver records that entity, attaches everything in one pass over a collection of entities, and
 * is then released. Descriptions of type 1 look for a child entity by name, while a type with a
 * registered factory gets its record from that factory. Several doubles append to one shared log,
 * so the order of calls across different objects can be compared as a single list of strings. The
 * tests of the particle and event factories and of the sound attachment leave the resolver out and
 * work directly on an AttachmentManager, calling its Update to move a frame on.
 */
#include "world/attach/AttachmentResolver.h"
#include "../../resources/database/DatabaseTestSupport.h"
#include "app/flow/StoryDataReads.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "tests/world/attach/AttachDoubles.h"
#include "world/EntityCollection.h"
#include "world/attach/EntityAttachment.h"
#include "world/attach/SoundAttachment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Copies each report into a string of its own, so the caller's text need not outlive the call and
// the reports can be compared in order afterwards.
class LineLog final : public IEntityLog {
public:
    void Line(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Records what it is asked to make and makes a particle-kind probe.
class RecordingFactory final : public IAttachmentFactory {
public:
    RecordingFactory(AttachmentUpdateList* list, AttachLog& log, bool* deleted,
                     int32_t kind = IAttachment::kKindParticle)
        : m_list(list), m_log(log), m_deleted(deleted), m_kind(kind) {}
    // Lets a test see, once the object itself is gone, that clearing the resolver destroyed its
    // factories.
    ~RecordingFactory() override { *m_deleted = true; }
    // Logs "create <name> at <bone> on <entity>". A token without text is logged as nothing, so an
    // entry with neither name nor bone on Hut reads "create  at  on Hut", with two spaces in each
    // gap.
    IAttachment* Create(const StringToken& name, const StringToken& bone, IKRPropertyContainer&,
                        Entity& entity) override {
        m_log.push_back(std::string("create ") + (name.CStr() ? name.CStr() : "") + " at " +
                        (bone.CStr() ? bone.CStr() : "") + " on " + entity.GetName().CStr());
        auto* record = new ProbeRecord(m_list, m_log, m_kind, name.CStr());
        // Taken over at creation time: a hook set on the factory later does not reach records that
        // were already made, so a test must assign it before the resolver runs.
        record->onEnable = onEnable;
        return record;
    }

    std::function<void()> onEnable;

private:
    AttachmentUpdateList* m_list;
    AttachLog& m_log;
    bool* m_deleted;
    int32_t m_kind;
};

// Counts both directions, because a body that was taken out and put back (1 and 1) ends up in the
// same place as one that was never touched (0 and 0).
class CountingPhysics final : public NullPhysicsComponent {
public:
    void RemoveFromWorld() override { ++removals; }
    void AddToWorld(int32_t) override { ++additions; }
    int removals = 0;
    int additions = 0;
};

// One entry of a description list. The tests use type 1 for child entities, 3 for particles, 4 for
// sounds and 5 for events.
struct Description {
    int32_t type;
    const char* name;
    const char* bone = nullptr;
    bool removeFromPhysics = false;
};

// Builds a vector of property maps and stores it on the entity, where the resolver finds it. A
// null name, a null bone or a false flag writes no key at all, so the code under test meets a
// missing value and not an empty one.
void SetDescriptions(Entity& entity, std::initializer_list<Description> descriptions) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const Description& d : descriptions) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, kWorldKeyAttachmentType, d.type);
        if (d.name != nullptr) {
            KRPropertyMap::SetStringToken(*map, kWorldKeyAttachmentName, StringToken(d.name));
        }
        if (d.bone != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("BoneName"), StringToken(d.bone));
        }
        if (d.removeFromPhysics) {
            KRPropertyMap::SetBool(*map, StringToken("RemoveFromPhysics"), true);
        }
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    }
    KRPropertyMap::SetObject(entity, kWorldKeyAttachmentDescriptionList, list.Get());
}

// Sets the resolver on a real manager, but with a recording double in place of the entity
// attachment factory, so the bone and offset chosen for each child can be read back.
class AttachmentResolverTest : public ::testing::Test {
protected:
    AttachmentResolverTest()
        : entityRecords(log), manager(&bus, &entityRecords), build(&bus),
          resolver(&manager, &lines) {}

    // Besides joining the build, the entity gets a second owner in `kept`, so the raw pointers in
    // `entities` and in the expectations stay valid even if the test drops the returned pointer.
    KRIntrusivePointer<Entity> Add(const char* name, uint32_t guid) {
        KRIntrusivePointer<Entity> entity = MakeAttachEntity(name, guid);
        build.Add(entity.Get());
        kept.push_back(entity);
        return entity;
    }
    // Records every entity before anything is attached, since a description may name an entity
    // that comes later in the build. Call it once per test: `entities` is not emptied, so a second
    // call would record the earlier entities again.
    void Run() {
        // First and Next keep their position inside the collection, so the walk is finished before
        // the resolver is given any entity.
        for (Entity* entity = build.First(); entity != nullptr; entity = build.Next()) {
            entities.push_back(entity);
        }
        for (Entity* entity : entities) {
            resolver.Record(*entity);
        }
        resolver.AttachAll(build);
        resolver.Release();
    }
    // Lists children in the order the component reports them. The parent must have its own
    // attachment component, as the result of the lookup is used without a check.
    std::vector<Entity*> ChildrenOf(Entity& parent) {
        std::vector<EntityHandle> handles;
        FindOwnAttachmentComponent(&parent)->GetAttachedEntities(handles);
        std::vector<Entity*> out;
        for (const EntityHandle& handle : handles) {
            out.push_back(handle.Get());
        }
        return out;
    }

    // The order of these members matters: they are constructed from top to bottom, and the log,
    // the bus and the recording factory must exist before the manager and resolver that take their
    // addresses. Destruction runs the other way, so the resolver goes before the manager.
    AttachLog log;
    LineLog lines;
    KRMessageManager bus;
    RecordingEntityAttachments entityRecords;
    AttachmentManager manager;
    EntityCollection build;
    AttachmentResolver resolver;
    std::vector<KRIntrusivePointer<Entity>> kept;
    std::vector<Entity*> entities;
};

TEST_F(AttachmentResolverTest, ChildrenAreTheFirstUnattachedOfTheirNameAndMissingOnesAreReported) {
    auto hut = Add("Hut", 1);
    auto firstPost = Add("Post", 2);
    auto secondPost = Add("Post", 3);
    // Two posts face three requests. The first entry takes guid 2, the third entry takes guid 3
    // because guid 2 is attached by then, and the last entry finds no free post.
    SetDescriptions(*hut, {{1, "Post"}, {1, "Ghost"}, {1, "Post"}, {1, "Post"}});
    Run();
    EXPECT_EQ(ChildrenOf(*hut), (std::vector<Entity*>{firstPost.Get(), secondPost.Get()}));
    // Both the missing name and the third post (all attached by then) are reported; the build
    // goes on past them.
    EXPECT_EQ(lines.lines, (std::vector<std::string>{"Failed to parentAttachment 'Ghost'!",
                                                     "Failed to parentAttachment 'Post'!"}));
    // None of the entries asks for RemoveFromPhysics, so the flag comes from the attaching itself.
    EXPECT_TRUE(story_data::ReadBool(*firstPost, kWorldKeyPhysicsDisabled, false));
}

TEST_F(AttachmentResolverTest, BoneGivesIdentityOffsetAndNoBoneTheChildsPlacement) {
    auto hut = Add("Hut", 1);
    auto door = Add("Door", 2);
    auto flag = Add("Flag", 3);
    Matrix44 placed;
    placed.Translation(4.0f, 5.0f, 6.0f);
    door->SetWorldMatrix(placed, false);
    flag->SetWorldMatrix(placed, false);
    auto physics = KRIntrusivePointer<CountingPhysics>(new CountingPhysics());
    // Only the door is given a counting component. The flag's entry asks for removal as well, but
    // the count expected below is one, the door's.
    door->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
    SetDescriptions(*hut, {{1, "Door", nullptr, true}, {1, "Flag", "Mast", true}});
    Run();
    // Asserted and not merely expected, because the offsets are read by index right after it.
    ASSERT_EQ(entityRecords.bones, (std::vector<std::string>{"", "Mast"}));
    // Row 3 holds the translation. The door has no bone, so its own x of 4 becomes the offset; the
    // flag stands in the same place but hangs from a bone, so its offset is the identity, with 0
    // in the translation and 1 on the diagonal.
    EXPECT_FLOAT_EQ(entityRecords.offsets[0].At(3, 0), 4.0f);
    EXPECT_FLOAT_EQ(entityRecords.offsets[1].At(3, 0), 0.0f);
    EXPECT_FLOAT_EQ(entityRecords.offsets[1].At(0, 0), 1.0f);
    EXPECT_EQ(physics->removals, 1);
}

// A child that ends up unattached (its parent's model lacks the bone, or the child moves in no
// way an attachment can carry) gets its physics back: it would hang where it is, out of the
// physics world and bound to nothing.
TEST_F(AttachmentResolverTest, AChildLeftUnattachedKeepsItsPhysics) {
    // `initializes` is the answer the recording double gives when a record is set up, so false
    // stands for a bone the model does not have. The motion type case sets it to true, which
    // leaves the motion type as the only reason to refuse.
    struct Case {
        const char* label;
        int32_t motionType;
        bool initializes;
        // The physics-disabled flag must return to this value, not simply to false: a jar that was
        // already disabled before the attempt stays disabled after it.
        bool disabledBefore;
    };
    const Case cases[] = {
        {"unknown bone", 1, false, false},
        {"motion type 0", 0, true, false},
        {"already disabled", 1, false, true},
    };
    // Runs on through all cases, so no two entities made here share a guid.
    uint32_t guid = 1;
    for (const Case& c : cases) {
        entityRecords.initializes = c.initializes;
        auto shelf = Add("Shelf", guid++);
        auto jar = MakeAttachEntity("Jar", guid++, c.motionType);
        build.Add(jar.Get());
        kept.push_back(jar);
        if (c.disabledBefore) {
            KRPropertyMap::SetBool(*jar, kWorldKeyPhysicsDisabled, true);
        }
        auto physics = KRIntrusivePointer<CountingPhysics>(new CountingPhysics());
        jar->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
        SetDescriptions(*shelf, {{1, "Jar", "Top", true}});
        // Recorded by hand, since Run would walk the whole build and keep adding to `entities`.
        // Releasing at the end of the round lets the next case start without these requests.
        resolver.Record(*shelf);
        resolver.AttachAll(build);
        resolver.Release();
        EXPECT_TRUE(ChildrenOf(*shelf).empty()) << c.label;
        // One removal and one addition show that the body was taken out for the attachment and put
        // back when that failed. A resolver that refused before touching physics would give 0 and
        // 0.
        EXPECT_EQ(physics->removals, 1) << c.label;
        EXPECT_EQ(physics->additions, 1) << c.label;
        EXPECT_EQ(story_data::ReadBool(*jar, kWorldKeyPhysicsDisabled, false), c.disabledBefore)
            << c.label;
        // Both names come back in the next round. This jar is still unattached, so if it stayed in
        // the build it would be the first free "Jar" and would be chosen in place of the next
        // case's one.
        build.Remove(shelf.Get());
        build.Remove(jar.Get());
    }
}

TEST_F(AttachmentResolverTest, FactoriesGetTheirTypesAndOnlyTheFirstSoundIsTaken) {
    bool particleGone = false;
    bool soundGone = false;
    // The resolver takes over the factory, which is why nothing here deletes it and why Clear is
    // expected to set the flag.
    resolver.RegisterHandler(3, new RecordingFactory(manager.GetUpdateList(), log, &particleGone));
    resolver.RegisterHandler(4, new RecordingFactory(manager.GetUpdateList(), log, &soundGone));
    auto hut = Add("Hut", 1);
    auto crate = Add("Crate", 2);
    // Wind is dropped because the hut already has Creak, and type 5 has no factory, so three
    // records remain on the hut. Both factories here make particle-kind probes, so the limit of
    // one sound follows the type number in the description and not the kind of the record.
    SetDescriptions(
        *hut, {{4, "Creak"}, {3, "Smoke", "Chimney"}, {4, "Wind"}, {5, "Lights"}, {3, nullptr}});
    // The limit on sounds counts per entity: the crate still gets its Rattle, which brings the
    // active list to 3 + 1 = 4.
    SetDescriptions(*crate, {{4, "Rattle"}});
    Run();
    EXPECT_EQ(log, (AttachLog{"create Creak at  on Hut", "create Smoke at Chimney on Hut",
                              "create  at  on Hut", "create Rattle at  on Crate"}));
    EXPECT_EQ(FindOwnAttachmentComponent(hut.Get())->GetAttachments().size(), 3u);
    manager.Update();
    EXPECT_EQ(manager.GetUpdateList()->GetActiveList().size(), 4u);

    // Clearing drops the factories and also empties the manager's active list, with no Update
    // needed in between.
    resolver.Clear();
    EXPECT_TRUE(particleGone);
    EXPECT_TRUE(soundGone);
    EXPECT_EQ(resolver.GetFactoryCount(), 0u);
    EXPECT_TRUE(manager.GetUpdateList()->GetActiveList().empty());
}

// A build whose entities share a name, or name each other: the child is never the parent itself
// nor an entity the parent hangs from, so no ring forms and nothing drifts frame after frame.
TEST(AttachmentResolverRingTest, AChildIsNeitherItsParentNorAnEntityAboveIt) {
    KRMessageManager bus;
    // Uses the real entity attachments and not the recording double, because the world matrices
    // checked at the end have to be moved by actual updates.
    AttachmentManager manager(&bus, &GetEntityAttachmentFactory());
    LineLog lines;
    AttachmentResolver resolver(&manager, &lines);
    EntityCollection build(&bus);
    auto lower = MakeAttachEntity("Crate", 1);
    auto upper = MakeAttachEntity("Crate", 2);
    auto a = MakeAttachEntity("A", 3);
    auto b = MakeAttachEntity("B", 4);
    Matrix44 placed;
    placed.Translation(1.0f, 0.0f, 0.0f);
    for (Entity* entity : {lower.Get(), upper.Get(), a.Get(), b.Get()}) {
        entity->SetWorldMatrix(placed, false);
        build.Add(entity);
    }
    // Traced in order: lower skips itself and takes upper; upper can take neither itself nor
    // lower, which it now hangs from, so "Crate" is reported. In the same way A takes B, and B's
    // request for A is refused and reported as "A".
    SetDescriptions(*lower, {{1, "Crate"}});
    SetDescriptions(*upper, {{1, "Crate"}});
    SetDescriptions(*a, {{1, "B"}});
    SetDescriptions(*b, {{1, "A"}});
    for (Entity* entity : {lower.Get(), upper.Get(), a.Get(), b.Get()}) {
        resolver.Record(*entity);
    }
    resolver.AttachAll(build);
    resolver.Release();
    // Several frames are run because a ring would not show in one: its members would move each
    // other again at every update, and the x values below would keep growing.
    for (int frame = 0; frame < 4; ++frame) {
        manager.Update();
    }
    // Does the same as the fixture's ChildrenOf, which a plain TEST has no access to.
    auto childrenOf = [](Entity& parent) {
        std::vector<EntityHandle> handles;
        FindOwnAttachmentComponent(&parent)->GetAttachedEntities(handles);
        std::vector<Entity*> out;
        for (const EntityHandle& handle : handles) {
            out.push_back(handle.Get());
        }
        return out;
    };
    EXPECT_EQ(childrenOf(*lower), (std::vector<Entity*>{upper.Get()}));
    EXPECT_TRUE(childrenOf(*upper).empty());
    EXPECT_EQ(childrenOf(*a), (std::vector<Entity*>{b.Get()}));
    EXPECT_TRUE(childrenOf(*b).empty());
    EXPECT_FALSE(story_data::ReadBool(*lower, kWorldKeyAttached, false));
    EXPECT_FALSE(story_data::ReadBool(*a, kWorldKeyAttached, false));
    EXPECT_EQ(lines.lines, (std::vector<std::string>{"Failed to parentAttachment 'Crate'!",
                                                     "Failed to parentAttachment 'A'!"}));
    // The children keep their offset from a parent that stays where it was put.
    EXPECT_FLOAT_EQ(lower->GetWorldMatrix().At(3, 0), 1.0f);
    EXPECT_FLOAT_EQ(a->GetWorldMatrix().At(3, 0), 1.0f);
    // The offset is the child's world placement taken as it stands, not its distance from the
    // parent, which would be 0 here. An offset of 1 on a parent at 1 gives 2, and it is still 2
    // after four updates.
    EXPECT_FLOAT_EQ(upper->GetWorldMatrix().At(3, 0), 2.0f);
    EXPECT_FLOAT_EQ(b->GetWorldMatrix().At(3, 0), 2.0f);
}

// Nothing else switches an entity's sound or event lists on; a particle record starts itself.
TEST_F(AttachmentResolverTest, SoundAndEventRecordsAreSwitchedOnOnceAttached) {
    bool gone[3] = {};
    // The kinds given here decide who is switched on. Where type 4 makes particle-kind probes, as
    // in the test of the factory types, no enable is logged.
    resolver.RegisterHandler(3, new RecordingFactory(manager.GetUpdateList(), log, &gone[0]));
    resolver.RegisterHandler(
        4, new RecordingFactory(manager.GetUpdateList(), log, &gone[1], IAttachment::kKindSound));
    resolver.RegisterHandler(
        5, new RecordingFactory(manager.GetUpdateList(), log, &gone[2], IAttachment::kKindEvent));
    auto hut = Add("Hut", 1);
    // "Second" is another sound on the same hut and is dropped, which leaves three records.
    SetDescriptions(*hut, {{3, "Smoke"}, {4, "Hum"}, {5, "Lights"}, {4, "Second"}});
    Run();
    // Once the whole build is attached: what they start may build further entities. The sound
    // is put at its entity first.
    EXPECT_EQ(log,
              (AttachLog{"create Smoke at  on Hut", "create Hum at  on Hut",
                         "create Lights at  on Hut", "update Hum", "enable Hum", "enable Lights"}));
    EXPECT_EQ(FindOwnAttachmentComponent(hut.Get())->GetAttachments().size(), 3u);
}

// An event list switched on may send a message that builds more entities at once: that build
// runs the same resolver, and the first build's requests must neither vanish under it nor be
// attached twice.
TEST_F(AttachmentResolverTest, ABuildStartedBySwitchingOnAttachesOnlyItsOwnRequests) {
    bool gone = false;
    // Kept as a raw pointer so that the hook can be set once `barn` and `second` exist; the
    // resolver owns the factory after registration.
    auto* events =
        new RecordingFactory(manager.GetUpdateList(), log, &gone, IAttachment::kKindEvent);
    resolver.RegisterHandler(5, events);
    bool particlesGone = false;
    resolver.RegisterHandler(3, new RecordingFactory(manager.GetUpdateList(), log, &particlesGone));
    auto hut = Add("Hut", 1);
    SetDescriptions(*hut, {{5, "Bell"}, {3, "Smoke"}});
    // Made without Add, so it is not in `build` and Run does not record it. Only the hook brings
    // it to the resolver.
    auto barn = MakeAttachEntity("Barn", 2);
    // Five requests against the two of the first build. If both builds shared one growing list,
    // the outer pass could be left reading storage that had moved.
    SetDescriptions(*barn, {{3, "Dust1"}, {3, "Dust2"}, {3, "Dust3"}, {3, "Dust4"}, {3, "Dust5"}});
    EntityCollection second(&bus);
    second.Add(barn.Get());
    bool nested = false;
    // Runs inside the outer AttachAll, when Bell is enabled. The inner Release therefore comes
    // before the outer pass has finished and must leave the outer requests alone. The guard keeps
    // a further call of the hook from starting the build again.
    events->onEnable = [&]() {
        if (nested) {
            return;
        }
        nested = true;
        resolver.Record(*barn);
        resolver.AttachAll(second);
        resolver.Release();
    };
    Run();
    EXPECT_EQ(log, (AttachLog{"create Bell at  on Hut", "create Smoke at  on Hut", "enable Bell",
                              "create Dust1 at  on Barn", "create Dust2 at  on Barn",
                              "create Dust3 at  on Barn", "create Dust4 at  on Barn",
                              "create Dust5 at  on Barn"}));
    EXPECT_EQ(FindOwnAttachmentComponent(hut.Get())->GetAttachments().size(), 2u);
    EXPECT_EQ(FindOwnAttachmentComponent(barn.Get())->GetAttachments().size(), 5u);
}

// Takes the place of the entity manager's graveyard.
class RecordingGraveyard final : public IEntityGraveyard {
public:
    // Only notes the pointer. The hut stays usable, so its attachments can still be looked at
    // after it has been "buried".
    void PutInGraveyard(Entity* entity) override { buried.push_back(entity); }
    std::vector<Entity*> buried;
};

TEST(ParticleAttachmentFactoryTest, SelfDestructChoosesTheRecordAndItLeavesWithoutParticles) {
    KRMessageManager bus;
    AttachmentManager manager(&bus);
    RecordingGraveyard graveyard;
    // The services take the address of this pointer and not the graveyard itself, so the variable
    // has to stay in place for as long as they are used.
    IEntityGraveyard* graveyardSlot = &graveyard;
    AttachmentFactoryServices services;
    services.manager = &manager;
    services.graveyard = &graveyardSlot;
    ParticleAttachmentFactory factory(services);
    auto hut = MakeAttachEntity("Hut", 1);

    struct Case {
        bool selfDestruct;
        bool destroyParent;
        bool stoppable;
    };
    // The first case asks for DestroyParent without SelfDestruct, which must have no effect. The
    // second buries the hut, and the third leaves without burying it, so exactly one burial is
    // expected.
    const Case cases[] = {{false, true, true}, {true, true, false}, {true, false, true}};
    std::vector<IAttachment*> made;
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
        KRPropertyMap::SetBool(*description, StringToken("SelfDestruct"), c.selfDestruct);
        KRPropertyMap::SetBool(*description, StringToken("DestroyParent"), c.destroyParent);
        KRPropertyMap::SetBool(*description, StringToken("Stoppable"), c.stoppable);
        // Create returns a record even when the name leads to no particle system. The failure only
        // takes effect later, at the record's first update.
        IAttachment* record = factory.Create(StringToken("Particles/None.psys"),
                                             StringToken("Chimney"), *description, *hut);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetKind(), IAttachment::kKindParticle);
        EXPECT_EQ(record->GetName(), StringToken("Particles/None.psys"));
        // Both classes report the particle kind, so the cast is what tells them apart.
        auto* selfDestructing = dynamic_cast<SelfDestructingParticleAttachment*>(record);
        EXPECT_EQ(selfDestructing != nullptr, c.selfDestruct);
        if (selfDestructing != nullptr) {
            EXPECT_EQ(selfDestructing->GetDestroyParent(), c.destroyParent);
            EXPECT_EQ(selfDestructing->IsStoppable(), c.stoppable);
        }
        manager.AddToEntity(record, hut.Get());
        // Two of these records have left the hut after the update, so only made[0] is used from
        // then on.
        made.push_back(record);
    }
    // No system could be loaded: the self-destructing records go at their first update, the
    // first of them sending the hut to the graveyard; the plain one stays.
    manager.Update();
    EXPECT_EQ(FindOwnAttachmentComponent(hut.Get())->GetAttachments(),
              (std::vector<IAttachment*>{made[0]}));
    EXPECT_EQ(graveyard.buried, (std::vector<Entity*>{hut.Get()}));
    EXPECT_EQ(manager.GetUpdateList()->GetActiveList(), (std::vector<IAttachment*>{made[0]}));
}

TEST(SelfDestructingParticleTest, StoppableStopsEmittingAndRecordsGoWhenTheirParticlesDo) {
    amv_test::DatabaseFixture db;
    RegisterParticleSystemLoader(*db.database);
    // Fifty particles a second, each living 0.2 s.
    db.package->Add("effects/burst.psys",
                    "<layer><emitter name=\"Cone\"><param id=\"8\">50</param></emitter>"
                    "<modifier name=\"Age\"><param id=\"0\">0.2</param><param id=\"1\">0.2"
                    "</param></modifier><renderer name=\"Basic\"/></layer>");
    {
        KRMessageManager bus;
        StepClock clock;
        // Each update stands for 0.05 s, so the four frames before the message cover 0.2 s, the
        // life of one particle.
        clock.step = 0.05f;
        ParticleManager particles(&clock);
        AttachmentManager manager(&bus);
        AttachmentFactoryServices services;
        services.manager = &manager;
        services.database = db.database.get();
        services.particles = &particles;
        services.messages = &bus;
        ParticleAttachmentFactory factory(services);
        auto hut = MakeAttachEntity("Hut", 31);
        auto shed = MakeAttachEntity("Shed", 32);
        // Both entities run the same system and differ only in Stoppable. Their guids, 31 and 32,
        // are the message targets further down.
        for (auto& [entity, stoppable] :
             {std::pair{hut.Get(), true}, std::pair{shed.Get(), false}}) {
            KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
            KRPropertyMap::SetBool(*description, StringToken("SelfDestruct"), true);
            KRPropertyMap::SetBool(*description, StringToken("Stoppable"), stoppable);
            manager.AddToEntity(factory.Create(StringToken("effects/burst.psys"), StringToken(),
                                               *description, *entity),
                                entity);
        }
        // Looks the record up afresh on every call, because an update may have removed it. With no
        // particle record left, the cast of a null pointer yields null, which is what the checks
        // and the loop rely on.
        const auto recordOf = [](Entity& entity) {
            return dynamic_cast<ParticleAttachmentRecord*>(
                FindOwnAttachmentComponent(&entity)->FindFirstOfKind(IAttachment::kKindParticle));
        };
        for (int frame = 0; frame < 4; ++frame) {
            // The particles move on first, so the records' update sees the state of the current
            // frame.
            particles.Update();
            manager.Update();
        }
        ASSERT_NE(recordOf(*hut), nullptr);
        ASSERT_NE(recordOf(*shed), nullptr);
        ASSERT_NE(recordOf(*hut)->GetInstance(), nullptr);

        BoolMessage off(MsgType::EnableParticleAttachments, false);
        bus.SendToTarget(31, &off);
        bus.SendToTarget(32, &off);
        EXPECT_NE(recordOf(*hut)->GetInstance(), nullptr) << "a stoppable system stays";
        EXPECT_EQ(recordOf(*shed)->GetInstance(), nullptr) << "a plain one is dropped";
        // The message takes away only the shed's system. The record itself goes at the next
        // update, just as one whose system never loaded does.
        manager.Update();
        EXPECT_EQ(recordOf(*shed), nullptr);
        ASSERT_NE(recordOf(*hut), nullptr);

        // No new particles: once the last one has lived its 0.2 s the record goes.
        for (int frame = 0; frame < 8 && recordOf(*hut) != nullptr; ++frame) {
            particles.Update();
            manager.Update();
        }
        // Eight frames of 0.05 s allow 0.4 s, twice the life of the last particle, and the loop
        // ends early once the record has gone.
        EXPECT_EQ(recordOf(*hut), nullptr);
        EXPECT_TRUE(manager.GetUpdateList()->GetActiveList().empty());
    }
    // Comes after the inner scope has closed: the records and the particle manager are destroyed
    // by then and no longer use the loaded system.
    db.database->ReleaseUnreferenced();
}

// A registered factory replaces the built-in child handling altogether. Although a "Door" is in
// the build, it is neither looked up nor attached, and its physics flag stays unset.
TEST_F(AttachmentResolverTest, ChildTypeGoesThroughItsFactoryWhenOneIsRegistered) {
    bool gone = false;
    resolver.RegisterHandler(1, new RecordingFactory(manager.GetUpdateList(), log, &gone));
    auto hut = Add("Hut", 1);
    auto door = Add("Door", 2);
    SetDescriptions(*hut, {{1, "Door", "Hinge"}});
    Run();
    EXPECT_EQ(log, (AttachLog{"create Door at Hinge on Hut"}));
    EXPECT_TRUE(entityRecords.variants.empty());
    EXPECT_FALSE(story_data::ReadBool(*door, kWorldKeyPhysicsDisabled, false));
}

TEST(EventAttachmentFactoryTest, MakesANamedEventRecordOnTheList) {
    KRMessageManager bus;
    AttachmentManager manager(&bus);
    AttachmentFactoryServices services;
    services.manager = &manager;
    services.messages = &bus;
    EventAttachmentFactory factory(services);
    auto hut = MakeAttachEntity("Hut", 41);
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    // The record is never added to an entity, so the test owns it and must delete it.
    std::unique_ptr<IAttachment> record(
        factory.Create(StringToken("Lights"), StringToken("Ignored"), *description, *hut));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetKind(), IAttachment::kKindEvent);
    EXPECT_EQ(record->GetName(), StringToken("Lights"));
    record->Enable();
    record->Disable();
    manager.Update();
    EXPECT_EQ(manager.GetUpdateList()->GetActiveList().size(), 1u);
    // Deleting the record is enough to take it off the list, and no call to the manager announces
    // it. The list is read after another update, as it was when the record was new.
    record.reset();
    manager.Update();
    EXPECT_TRUE(manager.GetUpdateList()->GetActiveList().empty());
}

// Logs one whole-number component of each vector, x for position and z for direction, which are
// the ones FixedPlacement fills in.
class RecordingEmitter final : public ISoundAttachmentEmitter {
public:
    explicit RecordingEmitter(AttachLog& log) : m_log(log) {}
    void SetPosition(const Vector3& p) override {
        m_log.push_back("position " + std::to_string(static_cast<int>(p.x)));
    }
    void SetDirection(const Vector3& d) override {
        m_log.push_back("direction " + std::to_string(static_cast<int>(d.z)));
    }
    void SetActive(int32_t on) override { m_log.push_back("active " + std::to_string(on)); }
    // Deletes nothing: the emitter lives on the test's stack and serves two sounds in turn.
    void Release() override { m_log.push_back("release"); }

private:
    AttachLog& m_log;
};

class FixedPlacement final : public AttachPoint {
public:
    explicit FixedPlacement(AttachLog& log) : m_log(log) {}
    ~FixedPlacement() override { m_log.push_back("source deleted"); }
    bool GetPoint(Vector3& position, Vector3& direction) const override {
        position = Vector3(7.0f, 0.0f, 0.0f);
        // Deliberately not of unit length: "direction 2" in the log shows that the vector is
        // passed on unchanged.
        direction = Vector3(0.0f, 0.0f, 2.0f);
        return true;
    }

private:
    AttachLog& m_log;
};

class RecordingSoundRegistry final : public ISoundAttachmentRegistry {
public:
    explicit RecordingSoundRegistry(AttachLog& log) : m_log(log) {}
    void Unregister(IAttachment* attachment) override {
        // Asks for the kind while the attachment is being destroyed. Virtual calls then reach only
        // the class whose destructor is running, so "unregister" appears only if the sound class
        // itself makes the call, before its base is torn down.
        m_log.push_back(attachment->GetKind() == IAttachment::kKindSound ? "unregister" : "?");
    }

private:
    AttachLog& m_log;
};

TEST(SoundAttachmentTest, FollowsItsSourceSwitchesAndTearsDownInOrder) {
    AttachLog log;
    KRMessageManager bus;
    AttachmentManager manager(&bus);
    RecordingEmitter emitter(log);
    RecordingSoundRegistry registry(log);
    auto* sound = new SoundAttachment(manager.GetUpdateList(), &bus, &emitter,
                                      std::make_unique<FixedPlacement>(log), &registry, 9,
                                      StringToken("Bell"), StringToken("Ding"), 77);
    manager.Update();
    sound->Enable();
    sound->Disable();
    EXPECT_EQ(manager.FindByKey(77), sound);
    delete sound;
    // There is just one "active 0": Disable has already switched the emitter off, so deleting the
    // sound does not do it again.
    EXPECT_EQ(log, (AttachLog{"position 7", "direction 2", "active 1", "active 0", "source deleted",
                              "unregister", "release"}));
    manager.Update();
    EXPECT_EQ(manager.FindByKey(77), nullptr);

    // One still switched on when it goes switches its emitter off first, so a loop it started
    // hears its deactivate events.
    log.clear();
    sound = new SoundAttachment(manager.GetUpdateList(), &bus, &emitter,
                                std::make_unique<FixedPlacement>(log), &registry, 9,
                                StringToken("Bell"), StringToken("Ding"), 78);
    // No update comes before this, so the second log has no position or direction lines.
    sound->Enable();
    delete sound;
    EXPECT_EQ(log, (AttachLog{"active 1", "active 0", "source deleted", "unregister", "release"}));
}

} // namespace
