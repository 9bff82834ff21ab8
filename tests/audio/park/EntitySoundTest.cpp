// An entity's own sound: its emitter, its bus and the animal's voice switches.
#include "ParkSoundTestSupport.h"

#include "audio/EntitySoundController.h"
#include "audio/SoundEmitterManager.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/MessageTypeIds.h"
#include "messages/SoundMessages.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityComponents.h"
#include "world/WorldKeys.h"
#include "world/attach/AttachmentManager.h"
#include "world/attach/AttachmentResolver.h"
#include "world/attach/IAttachment.h"
#include "world/controllers/ControllerBuildingBlocks.h"

#include <algorithm>
#include <memory>

namespace {

using namespace park_test;

// A model with one node, "Mouth": two units up and turned a quarter about y, so that its own
// forward axis is not the entity's.
class MouthModel final : public IModelComponent {
public:
    // The output is reset before the name is compared, so a failed lookup leaves an empty
    // reference and not a stale one. Names other than "Mouth" fail, which is what sends the "Tail"
    // case below back to the entity itself.
    bool ResolveNode(const StringToken& name, NodeReference& out) override {
        out = NodeReference{};
        return name == StringToken("Mouth");
    }
    bool GetNodeTransform(const NodeReference&, Matrix44& out) override {
        // The quarter turn takes the node's z axis onto the x axis. A controller that took its
        // direction from the node would therefore fail the later checks for x 0 and z 1. Row 3 of
        // the matrix holds the translation, so with the entity at (5,0,0) the mouth ends up at
        // (5,2,0).
        out.RotationAxis(1.5707964f, Vector3(0.0f, 1.0f, 0.0f));
        out.At(3, 1) = 2.0f;
        return true;
    }
    // Refusing here leaves the node lookup as the one way to find a named point on this model.
    bool GetAttachPoint(const StringToken&, Matrix44&) override { return false; }
};

// Controllers made by this fixture share one message manager, one recording sound system and one
// emitter manager. A test drives a controller directly or by a message to target 77, then reads
// the effect from the emitter manager or from the lines in sound.calls.
class EntitySound : public ::testing::Test {
protected:
    EntitySound() : sound(&messages) {
        // Built in the body, after the plain members exist, because it is given pointers to five
        // of them. The services struct then carries the same objects, so controllers and tests
        // look into the same emitter manager.
        emitters = std::make_unique<SoundEmitterManager>(&sound, &messages, &ids, &factory, &clock);
        services.messages = &messages;
        services.factory = &factory;
        services.system = &sound;
        services.emitters = emitters.get();
        services.ids = &ids;
    }
    // The bus is fixed to "Vocal" and the owner to 77, which together with the description's
    // "Voice" gives the emitter name "Voice-Vocal-77" that the tests look up. The entity map may
    // be null for tests that need no animal properties.
    std::unique_ptr<EntitySoundController> Make(bool defaultBus, KRPropertyMap* entity) {
        KRIntrusivePointer<KRPropertyMap> description = NewMap();
        KRPropertyMap::SetStringToken(*description, StringToken("Type"),
                                      StringToken("SpotEmitter"));
        KRPropertyMap::SetStringToken(*description, StringToken("Name"), StringToken("Voice"));
        KRPropertyMap::SetBool(*description, StringToken("DefaultBus"), defaultBus);
        return std::make_unique<EntitySoundController>(services, "Vocal", *description, entity, 77);
    }
    // The message is addressed to 77 and sent, not queued, so its effects can be checked as soon
    // as this returns. The second name carries the bus.
    void Play(const char* name, const char* bus) {
        PlaySoundFromEntityMessage message(StringToken(name), 77);
        message.SetSecondName(StringToken(bus));
        message.SendTo(messages);
    }
    // Swapping with an empty vector hands over the log and clears it in one step, so the next
    // check sees only the lines written after this call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(sound.calls);
        return out;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // emitter manager goes while the sound system, messages, factory, ids and clock it points to
    // still exist. The sound system likewise needs the messages to be there before it.
    KRMessageManager messages;
    RecordingSoundSystem sound;
    SoundEmitterFactory factory;
    CountingIds ids;
    StepClock clock;
    EntitySoundServices services;
    std::unique_ptr<SoundEmitterManager> emitters;
};

TEST_F(EntitySound, TheEmitterIsNamedAndGroupedByTheEntityAndGoesWithIt) {
    std::unique_ptr<EntitySoundController> controller = Make(true, nullptr);
    ASSERT_TRUE(controller->IsValid());
    EXPECT_TRUE(emitters->IsEmitterInGroup("Voice-Vocal-77", "77"));
    controller->SetPosition(Vector3(4, 0, 2));
    controller->SetDirection(Vector3(1, 0, 0));
    EXPECT_EQ(controller->GetEmitter()->GetDirection(), Vector3(1, 0, 0));
    controller->SetActive(1);
    EXPECT_TRUE(controller->GetEmitter()->IsActive());
    // Destroying the controller has to take its emitter out of the manager. Pointers obtained from
    // GetEmitter must not be used after this.
    controller.reset();
    EXPECT_EQ(emitters->FindEmitter("Voice-Vocal-77"), nullptr);
}

// Two sounds of one bus on one entity (or an entity made again while the old one's sound is
// still there) name their emitters alike; each keeps its own.
TEST_F(EntitySound, TwoControllersOfOneBusOnOneEntityKeepTheirOwnEmitters) {
    // Both calls use the same name, bus and owner, so both ask for "Voice-Vocal-77". The checks
    // below read each emitter's name back with GetName, since the second one may hold a different
    // name from the one it asked for.
    std::unique_ptr<EntitySoundController> first = Make(true, nullptr);
    std::unique_ptr<EntitySoundController> second = Make(true, nullptr);
    ASSERT_TRUE(first->IsValid() && second->IsValid());
    EXPECT_NE(first->GetEmitter(), second->GetEmitter());
    first->SetPosition(Vector3(1, 0, 0));
    second->SetPosition(Vector3(2, 0, 0));
    EXPECT_EQ(first->GetEmitter()->GetPosition(), Vector3(1, 0, 0));
    EXPECT_EQ(emitters->FindEmitter(second->GetEmitter()->GetName()), second->GetEmitter());
    // The first controller must remove its own emitter and not whatever is found under the shared
    // base name, or the second would be left with a dangling pointer.
    first.reset();
    EXPECT_EQ(emitters->FindEmitter(second->GetEmitter()->GetName()), second->GetEmitter());
    second->SetActive(1);
    EXPECT_TRUE(second->GetEmitter()->IsActive());
    second.reset();
    // The group may be gone or merely empty once both emitters have left. The null test comes
    // first because GetGroup can answer null, which must not be dereferenced.
    EXPECT_EQ(emitters->GetGroup("77") == nullptr || emitters->GetGroup("77")->empty(), true);
}

TEST_F(EntitySound, MessagesWithoutABusNeedTheDefaultBusAndOthersNeedTheirOwn) {
    struct Case {
        bool defaultBus;
        const char* bus;
        bool plays;
    };
    // The last row is the subtle one: accepting messages without a bus does not make a controller
    // accept those for another bus, so "Steps" stays silent on a "Vocal" controller even with the
    // default flag set.
    const Case cases[] = {
        {false, "", false}, {true, "", true}, {false, "Vocal", true}, {true, "Steps", false}};
    for (const Case& c : cases) {
        // The controller lives for one pass of the loop. If one stayed alive into the next case,
        // it would also hear messages for 77 and the count of played sounds would be wrong.
        std::unique_ptr<EntitySoundController> controller = Make(c.defaultBus, nullptr);
        // Drops whatever was logged while the controller was made, so the count below belongs to
        // this one message.
        sound.calls.clear();
        Play("Play_Hello", c.bus);
        EXPECT_EQ(sound.With("entity").size(), c.plays ? 1u : 0u) << c.defaultBus << c.bus;
    }
}

TEST_F(EntitySound, AnAnimalsVoiceSwitchesComeBeforeEachOfItsSounds) {
    KRIntrusivePointer<KRPropertyMap> animal = NewMap();
    KRPropertyMap::SetStringToken(*animal, StringToken("AnimalFamily"), StringToken("Lion"));
    KRPropertyMap::SetInt(*animal, StringToken("PersonalityAudio"), 2);
    std::unique_ptr<EntitySoundController> controller = Make(true, animal.Get());
    // The id is read from the emitter because it comes from the counting source; the tests compare
    // against it and do not assume a fixed number.
    const std::string id = std::to_string(controller->GetEmitter()->GetId());
    Play("Play_Roar", "");
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "switch Animal_Type=Lion " + id, "switch Animal_Age=Adult " + id,
                          "switch VocalPersonality_Type=VocalPersonality_High " + id,
                          "entity Play_Roar " + id}));

    // The live map is edited and the controller is kept, so the expected change shows that the
    // animal's properties are read again at each sound. Both values change together, so the
    // missing personality line is not tied to one of them.
    KRPropertyMap::SetBool(*animal, StringToken("IsBabyAnimal"), true);
    KRPropertyMap::SetInt(*animal, StringToken("PersonalityAudio"), 3);
    Play("Play_Roar", "");
    EXPECT_EQ(Take(), (std::vector<std::string>{"switch Animal_Type=Lion " + id,
                                                "switch Animal_Age=Young " + id,
                                                "entity Play_Roar " + id}));

    // Not an animal: no voice switches, whatever its personality.
    animal->Remove(StringToken("AnimalFamily"));
    // The baby flag and the personality number are still in the map, so it is the family alone
    // that decides whether switches are sent.
    Play("Play_Creak", "");
    EXPECT_EQ(Take(), (std::vector<std::string>{"entity Play_Creak " + id}));

    // Properties: a number is a parameter.
    SetSoundPropertyMessage property(StringToken("Mood"), 0.25f);
    messages.SendToTarget(77, &property);
    EXPECT_EQ(Take(), (std::vector<std::string>{"parameter Mood=0.25 " + id}));
}

// The sound attachment the world asks for follows the entity, or the named point's position with
// the entity's own forward axis; a point the entity lacks leaves it at the entity.
TEST_F(EntitySound, TheWorldsSoundAttachmentFollowsTheEntityOrItsNamedPoint) {
    KRIntrusivePointer<KRPropertyMap> description = NewMap();
    KRPropertyMap::SetStringToken(*description, StringToken("Type"), StringToken("SpotEmitter"));
    KRPropertyMap::SetStringToken(*description, StringToken("Name"), StringToken("Voice"));
    struct Case {
        const char* point;
        Vector3 position;
    };
    // Worked out from the entity at (5,0,0): no point gives that place, "Mouth" adds the node's
    // two units of height, and "Tail" fails in ResolveNode and falls back to the entity.
    const Case cases[] = {
        {"", Vector3(5, 0, 0)}, {"Mouth", Vector3(5, 2, 0)}, {"Tail", Vector3(5, 0, 0)}};
    for (const Case& c : cases) {
        // Each case gets its own entity and attachment. The attachment is declared after the
        // entity and so is destroyed first, and the next case can look up "Voice-Vocal-77" without
        // meeting the emitter of the last one.
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 77);
        KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
        entity->Set(StringToken("ModelComponent"),
                    ModelComponentValue::MakeHandle(new MouthModel()));
        Matrix44 world;
        world.Translation(5.0f, 0.0f, 0.0f);
        entity->SetWorldMatrix(world, false);

        SoundAttachmentFactory attachments(services, nullptr, nullptr);
        std::unique_ptr<IAttachment> attachment(
            attachments.Create(StringToken("Vocal"), StringToken(c.point), *description, *entity));
        ASSERT_NE(attachment, nullptr) << c.point;
        // No attachment manager drives this attachment, so the test makes the one update that
        // moves the emitter to its place.
        attachment->Update();
        const SoundEmitter* emitter = emitters->FindEmitter("Voice-Vocal-77");
        ASSERT_NE(emitter, nullptr) << c.point;
        const Vector3 position = emitter->GetPosition();
        EXPECT_NEAR(position.x, c.position.x, 1e-5f) << c.point;
        EXPECT_NEAR(position.y, c.position.y, 1e-5f) << c.point;
        EXPECT_NEAR(position.z, c.position.z, 1e-5f) << c.point;
        const Vector3 direction = emitter->GetDirection();
        // Forward is the entity's z axis, as its matrix only translates. The same direction is
        // expected for all three points, including the turned mouth.
        EXPECT_NEAR(direction.x, 0.0f, 1e-5f) << c.point;
        EXPECT_NEAR(direction.z, 1.0f, 1e-5f) << c.point;
    }
}

// An entity's sound from its description: its loop starts once it is attached and stops when the
// entity's attachments go.
TEST_F(EntitySound, AnAttachedSoundPlaysItsActivateEventsAndItsDeactivateEventsWhenItGoes) {
    KRIntrusivePointer<KRPropertyMap> description = NewMap();
    // This number selects the handler, so it must equal the one given to RegisterHandler below;
    // otherwise the sound factory is not the one asked for this description.
    KRPropertyMap::SetInt(*description, kWorldKeyAttachmentType, 4);
    KRPropertyMap::SetStringToken(*description, kWorldKeyAttachmentName, StringToken("Vocal"));
    KRPropertyMap::SetStringToken(*description, StringToken("Type"), StringToken("SpotEmitter"));
    KRPropertyMap::SetStringToken(*description, StringToken("Name"), StringToken("Hum"));
    // The first letter of the key picks the event: "ActivateEvents" begins with A and gets
    // Play_Hum, the other gets Stop_Hum.
    for (const char* key : {"ActivateEvents", "DeactivateEvents"}) {
        KRIntrusivePointer<KRPropertyVector> events(new KRPropertyVector());
        events->AppendValue(
            KRPropertyType::StringToken,
            MakeStringTokenValue(StringToken(key[0] == 'A' ? "Play_Hum" : "Stop_Hum")));
        KRPropertyMap::SetObject(*description, StringToken(key), events.Get());
    }
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(description.Get()));

    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 77);
    KRIntrusivePointer<Entity> hut(new Entity(map.Get()));
    KRPropertyMap::SetObject(*hut, kWorldKeyAttachmentDescriptionList, list.Get());
    // The entity needs both parts: the description list says what to attach, and this component is
    // where its attachments are kept.
    hut->Set(kWorldKeyAttachmentComponent,
             AttachmentComponentValue::MakeHandle(new AttachmentComponent()));
    Matrix44 placed;
    placed.Translation(5.0f, 0.0f, 0.0f);
    hut->SetWorldMatrix(placed, false);
    // Position lines are off by default; here they are needed to compare the moment of placing
    // with the moment of playing.
    sound.logPositions = true;

    // The manager and registry are declared before the resolver, whose handler points to them, so
    // they outlive it.
    AttachmentManager attachments(&messages);
    EntitySoundRegistry registry;
    AttachmentResolver resolver(&attachments, nullptr);
    resolver.RegisterHandler(4, new SoundAttachmentFactory(services, &attachments, &registry));
    EntityCollection build(&messages);
    build.Add(hut.Get());
    // The result is thrown away on purpose: it clears lines from the setup, so that those below
    // come from attaching.
    Take();
    // The entity is recorded first, because AttachAll works from what was recorded for the
    // entities in the collection.
    resolver.Record(*hut);
    resolver.AttachAll(build);
    resolver.Release();
    const SoundEmitter* emitter = emitters->FindEmitter("Hum-Vocal-77");
    ASSERT_NE(emitter, nullptr);
    EXPECT_TRUE(emitter->IsActive());
    std::vector<std::string> calls = Take();
    const std::string play = "entity Play_Hum " + std::to_string(emitter->GetId());
    // Exactly one start is wanted: none would leave the hut silent, and two would lay the loop
    // over itself.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), play), 1) << ::testing::PrintToString(calls);
    // The loop starts where the entity stands, not where a new emitter begins.
    const auto placedAt = std::find_if(calls.begin(), calls.end(), [&](const std::string& line) {
        return line.rfind("position " + std::to_string(emitter->GetId()) + " (5,", 0) == 0;
    });
    // If no such position was logged, placedAt is the end of the list, its index is the full size,
    // and the comparison fails. A missing placement is therefore caught as well as a late one.
    EXPECT_LT(placedAt - calls.begin(), std::find(calls.begin(), calls.end(), play) - calls.begin())
        << ::testing::PrintToString(calls);

    // Copied now because the emitter is removed with the attachment, and the pointer must not be
    // read afterwards to build the expected stop line.
    const uint32_t id = emitter->GetId();
    attachments.RemoveAll(hut.Get());
    EXPECT_EQ(emitters->FindEmitter("Hum-Vocal-77"), nullptr);
    calls = Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "entity Stop_Hum " + std::to_string(id)), 1)
        << ::testing::PrintToString(calls);
    // One more update after the removal, to run the manager when the hut's attachment is already
    // gone.
    attachments.Update();
}

} // namespace
