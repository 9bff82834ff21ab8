/*
 * Drives a ParticleService through a real message bus, particle manager and attachment manager,
 * with one entity of GUID 5 standing at x = 3. The tests send trigger, stop, attach, surface and
 * register messages, then read three places where the service leaves its traces: the manager's
 * instance count, the entity's "StoppableParticleSystems" vector and its attachment records. Time
 * moves when a test calls Frame, which updates the particles before the attachments. The fixture
 * tears down in a fixed order, since the same system can be held by a record, the manager, the
 * list and the service at once.
 */
#include "world/ParticleService.h"
#include "../../resources/database/DatabaseTestSupport.h"
#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "tests/world/entities/ServiceDoubles.h"
#include "world/SurfaceTypeTable.h"
#include "world/WorldKeys.h"
#include "world/attach/AttachmentManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A clock whose frame length is whatever the test last stored in step. It stays at 0 until Frame
// writes it, so particles do not advance between frames on their own.
class ParticleStepClock final : public FrameClock {
public:
    ParticleStepClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return step; }
    float step = 0.0f;
};

// Reads a trigger's "Transform" after the service has seen the message.
class TransformReader final : public KRUListener {
public:
    // The test creates this reader after the fixture has made the service, which makes it the
    // later subscriber of the two.
    explicit TransformReader(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* request = dynamic_cast<KRPropertyMapMessage*>(message);
        // The matrix is copied out of the payload, so the test can compare it after Send has
        // returned.
        seen.Copy(
            *request->GetPayload()->GetValueOrDefault<Matrix44>(StringToken("Transform"), nullptr));
    }
    Matrix44 seen;
};

class ParticleServiceTest : public ::testing::Test {
protected:
    ParticleServiceTest() {
        // The loader has to be registered before a test asks the database for a .psys entry.
        RegisterParticleSystemLoader(*db.database);
        // Emits from where the system is placed.
        db.package->Add("effects/puff.psys", "<layer><emitter name=\"Cone\"><param id=\"4\">0"
                                             "</param><param id=\"5\">0</param><param id=\"8\">"
                                             "5</param></emitter><renderer name=\"Basic\"/>"
                                             "</layer>");
        // The struct holds plain pointers to fixture members, so those members must outlive the
        // service built from it.
        ParticleService::Services services;
        services.messages = &bus;
        services.particles = &particles;
        services.entities = &world;
        services.database = db.database.get();
        services.attachments = &attachments;
        services.surfaceTypes = &surfaces;
        service = std::make_unique<ParticleService>(services);
        animal = world.Add("animal", 5);
        // The attachment tests read their records back from this component through
        // FindOwnAttachmentComponent.
        animal->Set(kWorldKeyAttachmentComponent,
                    AttachmentComponentValue::MakeHandle(new AttachmentComponent()));
        Matrix44 place;
        // Translation ends up in row 3 of the matrix, so a system placed at the animal shows x as
        // At(3, 0) == 3.
        place.Translation(3.0f, 0.0f, 0.0f);
        animal->SetWorldMatrix(place, false);
    }
    // Goes from the holders to what they hold: attachments first, with an Update after RemoveAll,
    // then the service, and last the database, which is asked to drop its entries once the others
    // have let go.
    ~ParticleServiceTest() override {
        attachments.RemoveAll(animal);
        attachments.Update();
        service.reset();
        db.database->ReleaseUnreferenced();
    }

    // Sends the trigger the way game data would: as a property map. The GUID need not belong to an
    // entity, and an empty bone name asks for the entity itself. Tests check results right after
    // the call, so delivery has to happen inside Send.
    void Trigger(int32_t guid, const char* bone, bool stoppable) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("GUID"), guid);
        KRPropertyMap::SetStringToken(*payload, StringToken("BoneName"), StringToken(bone));
        KRPropertyMap::SetStringToken(*payload, StringToken("ParticleSystem"),
                                      StringToken("effects/puff.psys"));
        KRPropertyMap::SetBool(*payload, StringToken("Stoppable"), stoppable);
        KRPropertyMapMessage message(MsgType::ParticleTriggerEvent, payload.Get());
        bus.Send(&message);
    }
    void Stop(int32_t guid) {
        GuidMessage message(MsgType::ParticleStopEvent, guid);
        bus.Send(&message);
    }
    // The request is fixed to GUID 5, the animal; the test for an unknown entity builds its own
    // request.
    void Attach(const char16_t* system, bool stoppable) {
        ParticleAttachRequest request(5, UnicodeStringToken(system), StringToken(), stoppable);
        bus.Send(&request);
    }
    // The step is stored first because the particle manager reads it from the clock during its
    // Update.
    void Frame(float seconds) {
        clock.step = seconds;
        particles.Update();
        attachments.Update();
    }
    // Null means the entity has no list yet; a list that was emptied is a vector with Count() 0,
    // and the tests tell the two apart. The pointer is borrowed: the local reference ends with the
    // return, so the entity's property has to keep the vector alive.
    KRPropertyVector* Stoppables() const {
        KRIntrusivePointer<KRPropertyVector> list;
        KRPropertyMap::GetObjectRef(*animal, StringToken("StoppableParticleSystems"), list);
        return list.Get();
    }
    // Particles are counted per layer, so the total is the sum over the layers; puff.psys has one.
    static uint32_t LiveParticles(const ParticleSystemInstance& instance) {
        uint32_t live = 0;
        for (const ParticleLayer* layer : instance.GetLayers()) {
            live += layer->GetParticleCount();
        }
        return live;
    }

    amv_test::DatabaseFixture db;
    KRMessageManager bus;
    ParticleStepClock clock;
    // Built with the address of the clock, which is declared above it and so is constructed
    // earlier and destroyed later.
    ParticleManager particles{&clock};
    AttachmentManager attachments{&bus};
    ListEntityAccess world;
    Entity* animal = nullptr;
    SurfaceTypeTable surfaces;
    // Declared last: even without the reset in the destructor it would be destroyed before the
    // members its Services pointers refer to.
    std::unique_ptr<ParticleService> service;
};

TEST_F(ParticleServiceTest, AnUnknownBoneStartsTheSystemAtTheEntity) {
    Trigger(5, "NoSuchBone", false);
    // No entity has GUID 6. Had this trigger started a system too, the count below would be 2.
    Trigger(6, "", false);
    ASSERT_EQ(particles.GetInstanceCount(), 1u) << "an unknown GUID starts nothing";
    ParticleSystemInstance* started = service->Spawn(StringToken("effects/puff.psys"), Matrix44());
    ASSERT_NE(started, nullptr);
    // The returned pointer is a raw one and adds no reference of its own, so the count shows just
    // the two holders.
    EXPECT_EQ(started->GetRefCount(), 2)
        << "the particle manager and the service, until its setting ends, hold a spawned system";
    EXPECT_TRUE(started->IsEnabled());
    // The trigger was not stoppable, so the list is not even created.
    EXPECT_EQ(Stoppables(), nullptr);
    EXPECT_EQ(service->Spawn(StringToken("effects/none.psys"), Matrix44()), nullptr);
}

TEST_F(ParticleServiceTest, OneStopClearsEveryStoppableSystemOfTheEntity) {
    Trigger(5, "", true);
    Trigger(5, "", true);
    ASSERT_NE(Stoppables(), nullptr);
    ASSERT_EQ(Stoppables()->Count(), 2);
    // Owning pointers keep both instances alive after the stop, so their particle counts can still
    // be read then.
    std::vector<KRIntrusivePointer<ParticleSystemInstance>> listed;
    for (int32_t i = 0; i < 2; ++i) {
        listed.emplace_back(
            PayloadAs<StoppableParticleValue>(Stoppables()->HolderAt(i)->GetValue())->Get());
        // An empty bone name places the system at the entity, whose x is 3.
        EXPECT_EQ(listed.back()->GetWorldMatrix().At(3, 0), 3.0f);
    }
    // Half a second lets particles be born. Without living particles here, the zero counts after
    // the stop would prove nothing.
    Frame(0.5f);
    for (const auto& instance : listed) {
        ASSERT_GT(LiveParticles(*instance), 0u);
    }
    Stop(6);
    EXPECT_EQ(Stoppables()->Count(), 2) << "another entity's stop";
    Stop(5);
    EXPECT_EQ(Stoppables()->Count(), 0);
    for (const auto& instance : listed) {
        EXPECT_EQ(LiveParticles(*instance), 0u);
    }
    // Stopping an entity whose list is already empty must pass quietly.
    Stop(5);
}

TEST_F(ParticleServiceTest, ForceIdentityPlacesACopyAndLeavesThePayloadToLaterListeners) {
    TransformReader later(&bus);
    // A quarter turn about y with a translation of (4, 5, 0). Rotation and translation both differ
    // from the identity, so the test can see which of them is dropped.
    Matrix44 turned;
    turned.SetIdentity();
    turned.At(0, 0) = 0.0f;
    turned.At(0, 2) = 1.0f;
    turned.At(2, 0) = -1.0f;
    turned.At(2, 2) = 0.0f;
    turned.At(3, 0) = 4.0f;
    turned.At(3, 1) = 5.0f;
    ParticleTriggerAtTransformEventMessage message(UnicodeStringToken(u"effects/puff.psys"), turned,
                                                   true);
    bus.Send(&message);
    ASSERT_EQ(particles.GetInstanceCount(), 1u);
    // Forcing the identity must work on a copy: the listener that comes after the service still
    // finds the turned matrix in the payload.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(later.seen.m[i], turned.m[i]) << i;
    }
    const Matrix44 placed = ParticleService::TriggerTransform(*message.GetPayload());
    // The forced placement keeps the translation (4, 5, 0) and replaces the rotation by the
    // identity.
    Matrix44 expected;
    expected.At(3, 0) = 4.0f;
    expected.At(3, 1) = 5.0f;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(placed.m[i], expected.m[i]) << i;
    }
    // With the flag off, the same payload gives its own rotation back, so At(0, 2) is 1 again.
    KRPropertyMap::SetBool(*message.GetPayload(), StringToken("ForceIdentity"), false);
    EXPECT_EQ(ParticleService::TriggerTransform(*message.GetPayload()).At(0, 2), 1.0f);
    // Without a "Transform" entry the result has 1 on its diagonal instead of failing.
    const KRPropertyMap empty;
    EXPECT_EQ(ParticleService::TriggerTransform(empty).At(0, 0), 1.0f);
}

TEST_F(ParticleServiceTest, AStoppableAttachmentStaysListedUntilItsSystemFinishes) {
    Attach(u"effects/puff.psys", false);
    Attach(u"effects/puff.psys", true);
    attachments.Update();
    ASSERT_NE(Stoppables(), nullptr);
    ASSERT_EQ(Stoppables()->Count(), 1) << "only the stoppable one is listed";
    ASSERT_EQ(FindOwnAttachmentComponent(animal)->GetAttachments().size(), 2u);
    // A reference to the component's own container, in the order of the requests: records[0] is
    // the plain attachment and records[1] the stoppable one.
    const auto& records = FindOwnAttachmentComponent(animal)->GetAttachments();
    ParticleSystemInstance* plain =
        dynamic_cast<ParticleAttachmentRecord*>(records[0])->GetInstance();
    ParticleSystemInstance* stoppable =
        dynamic_cast<ParticleAttachmentRecord*>(records[1])->GetInstance();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(stoppable, nullptr);
    EXPECT_EQ(stoppable->GetRefCount(), 3) << "the record, the manager and the list";

    // While the manager still runs both systems, a frame leaves both records in place.
    Frame(0.1f);
    EXPECT_EQ(FindOwnAttachmentComponent(animal)->GetAttachments().size(), 2u);
    // The particle manager lets go of a finished system.
    particles.RemoveInstance(stoppable);
    // This frame notices the finished system and drops its record together with its list entry.
    // With the manager's reference gone as well, none of the three holders is left, so the raw
    // pointer stoppable is not read after this.
    Frame(0.1f);
    ASSERT_EQ(FindOwnAttachmentComponent(animal)->GetAttachments().size(), 1u);
    EXPECT_EQ(Stoppables()->Count(), 0);
    particles.RemoveInstance(plain);
    Frame(0.1f);
    EXPECT_TRUE(FindOwnAttachmentComponent(animal)->GetAttachments().empty());
}

TEST_F(ParticleServiceTest, AStoppedAttachmentStillFinishes) {
    Attach(u"effects/puff.psys", true);
    attachments.Update();
    const auto& records = FindOwnAttachmentComponent(animal)->GetAttachments();
    ASSERT_EQ(records.size(), 1u);
    ParticleSystemInstance* instance =
        dynamic_cast<ParticleAttachmentRecord*>(records[0])->GetInstance();
    // The stop takes the system off the stoppable list but leaves the record, which waits for the
    // manager to let go. If the record depended on the list, it would stay for good or leave too
    // early.
    Stop(5);
    Frame(0.1f);
    EXPECT_EQ(records.size(), 1u) << "the manager still runs it";
    particles.RemoveInstance(instance);
    Frame(0.1f);
    EXPECT_TRUE(records.empty());
}

TEST_F(ParticleServiceTest, AnAttachmentWhoseSystemDoesNotLoadLeavesAtOnce) {
    Attach(u"effects/none.psys", true);
    // The record is made although the system cannot be loaded; with no instance to stop, no list
    // is created. The next frame then finds nothing to wait for and removes the record.
    ASSERT_EQ(FindOwnAttachmentComponent(animal)->GetAttachments().size(), 1u);
    EXPECT_EQ(Stoppables(), nullptr);
    Frame(0.1f);
    EXPECT_TRUE(FindOwnAttachmentComponent(animal)->GetAttachments().empty());
    // Unknown entity: nothing is made.
    ParticleAttachRequest stray(99, UnicodeStringToken(u"effects/puff.psys"), StringToken(), true);
    bus.Send(&stray);
    EXPECT_EQ(particles.GetInstanceCount(), 0u);
}

TEST_F(ParticleServiceTest, SurfaceEffectsComeFromTheSurfacesOwnValue) {
    KRIntrusivePointer<KRPropertyMap> file(new KRPropertyMap());
    // Both surfaces carry the same effect, so if surface 0 were looked up like the others, its
    // case would start a system and fail.
    for (const char* name : {"Invalid", "Dirt"}) {
        KRIntrusivePointer<KRPropertyMap> surface(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*surface, StringToken("ImpactParticles"),
                                      StringToken("effects/puff.psys"));
        KRPropertyMap::SetMapValue(*file, StringToken(name), surface.Get());
    }
    NullSurfaceSoundReceiver receiver;
    surfaces.SetSurfaceProperties(file.Get(), receiver);
    struct Case {
        const char* key;
        int32_t surface;
        size_t started;
    };
    // "Invalid" (0) has none; surface 2 has no map; the key must be the surface's own.
    const Case cases[] = {{"ImpactParticles", 1, 1},
                          {"ImpactParticles", 0, 0},
                          {"ImpactParticles", 2, 0},
                          {"SlideParticles", 1, 0}};
    // Surface 1 has "ImpactParticles" and starts one system. The same surface asked for
    // "SlideParticles" starts none: its map exists but lacks that key, and no other key stands in
    // for it.
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("PropertyKey"), StringToken(c.key));
        KRPropertyMap::SetInt(*payload, StringToken("SurfaceType"), c.surface);
        Matrix44 at;
        at.Translation(0.0f, 0.0f, 6.0f);
        KRPropertyMap::SetTransform(*payload, StringToken("Transform"), at);
        KRPropertyMapMessage message(MsgType::TriggerSurfaceParticlesAtTransform, payload.Get());
        bus.Send(&message);
        EXPECT_EQ(particles.GetInstanceCount(), c.started) << c.key << " " << c.surface;
        // RemoveInstance changes the container this loop walks, so the loop must end right after
        // it. One pass is enough, as a case starts at most one system, and clearing it lets the
        // next case count from zero.
        for (const auto& instance : particles.GetInstances()) {
            EXPECT_EQ(instance->GetWorldMatrix().At(3, 2), 6.0f);
            particles.RemoveInstance(instance.Get());
            break;
        }
    }
}

TEST_F(ParticleServiceTest, RegisteredSystemsReachTheParticleManager) {
    // The test's own reference keeps the instance alive after the manager has dropped it.
    KRIntrusivePointer<ParticleSystemInstance> made(new ParticleSystemInstance(u"made"));
    ObjectPointerMessage add(MsgType::RegisterParticleSystem, made.Get());
    bus.Send(&add);
    EXPECT_EQ(particles.GetInstanceCount(), 1u);
    ObjectPointerMessage remove(MsgType::UnregisterParticleSystem, made.Get());
    bus.Send(&remove);
    EXPECT_EQ(particles.GetInstanceCount(), 0u);
    // Payloads missing their keys are ignored.
    KRPropertyMapMessage bare(MsgType::TriggerSurfaceParticlesAtTransform);
    bus.Send(&bare);
    KRPropertyMapMessage noGuid(MsgType::ParticleTriggerEvent);
    bus.Send(&noGuid);
    EXPECT_EQ(particles.GetInstanceCount(), 0u);
}

// What the setting started leaves the manager with it, though it still runs; what others
// registered is theirs to take away.
TEST_F(ParticleServiceTest, TheSystemsTheServiceStartedLeaveWithIt) {
    KRIntrusivePointer<ParticleSystemInstance> made(new ParticleSystemInstance(u"made"));
    ObjectPointerMessage add(MsgType::RegisterParticleSystem, made.Get());
    bus.Send(&add);
    // Holding a reference here means the count of 1 below comes from the service leaving the
    // manager, not from the instance being destroyed.
    KRIntrusivePointer<ParticleSystemInstance> started(
        service->Spawn(StringToken("effects/puff.psys"), Matrix44()));
    ASSERT_NE(started, nullptr);
    ASSERT_EQ(particles.GetInstanceCount(), 2u);
    // Two systems run before this. The spawned one leaves with the service and the one registered
    // by message stays, so the count falls from 2 to 1.
    service.reset();
    ASSERT_EQ(particles.GetInstanceCount(), 1u);
    EXPECT_EQ(particles.GetInstances().front().Get(), made.Get());
    ObjectPointerMessage remove(MsgType::UnregisterParticleSystem, made.Get());
    bus.Send(&remove);
}

} // namespace
