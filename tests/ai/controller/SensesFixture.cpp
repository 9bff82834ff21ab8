/*
 * Builds the small world in which an animal's senses are tested: entities marked with perception
 * types, an entity source that makes them from descriptions, a listener that tallies messages, and
 * the fixture joining these. The fixture's constructor prepares one animal and fills the services
 * with pointers to its own members. Build then creates the senses from that animal and those
 * services, so changes to either before Build are what the senses start from.
 */
#include "tests/ai/controller/SensesFixture.h"

#include "ai/attention/AttentionController.h"
#include "messages/ValueMessages.h"

namespace {

// The same key serves a type set directly on an entity and a type inside a list entry.
const StringToken kTypeKey("PerceptionInfoType");

KRIntrusivePointer<KRPropertyMap> TypeEntry(int32_t type) {
    KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
    KRPropertyMap::SetInt(*entry, kTypeKey, type);
    return entry;
}

} // namespace

// Without asList only the first type is written: {10, 24} leaves 10 on the entity, while asList
// writes one entry for each. With no types the entity gets the Perceivable flag alone.
KRIntrusivePointer<Entity> Perceivable(const char* name, uint32_t guid,
                                       const std::vector<int32_t>& types, bool asList) {
    KRIntrusivePointer<Entity> entity = MakeEntity(name, guid);
    KRPropertyMap::SetBool(*entity, StringToken("Perceivable"), true);
    if (!asList && !types.empty()) {
        KRPropertyMap::SetInt(*entity, kTypeKey, types.front());
    } else if (!types.empty()) {
        std::vector<KRIntrusivePointer<KRPropertyMap>> entries;
        for (int32_t type : types) {
            entries.push_back(TypeEntry(type));
        }
        KRPropertyMap::SetObject(*entity, StringToken("PerceptionInfoTypeList"),
                                 MapList(entries).Get());
    }
    return entity;
}

Entity* SensesWorld::CreateEntity(IKRPropertyContainer& description) {
    std::string name;
    if (const KRUnicodeString* text =
            KRPropertyMap::FindValue<KRUnicodeString>(description, StringToken("Description"))) {
        // Narrowing each unit to a char keeps ASCII text intact, which the name matching below
        // depends on.
        for (const char16_t* c = text->CStr(); c != nullptr && *c != 0; ++c) {
            name.push_back(static_cast<char>(*c));
        }
    }
    // Records the description's text even when a Name is given, and an empty string when there is
    // no description.
    spawned.push_back(name);
    const uint32_t guid = nextGuid++;
    std::vector<int32_t> types;
    if (name.find("PointOfInterestProxy") != std::string::npos) {
        types = {24};
    } else if (name.find("LocomotionStartPointProxy") != std::string::npos) {
        types = {27};
    } else if (name.find("ActiveCameraProxy") != std::string::npos) {
        types = {29};
    }
    // Named as asked, else after the description.
    const StringToken given =
        rule_description::ReadToken(description, StringToken("Name"), StringToken());
    // The name does not affect the type, which was already chosen from the description:
    // "ActiveCameraProxy" named "Cam" still gets 29.
    const std::string entityName = given.IsEmpty() ? name : given.CStr();
    KRIntrusivePointer<Entity> entity = types.empty()
                                            ? MakeEntity(entityName.c_str(), guid)
                                            : Perceivable(entityName.c_str(), guid, types);
    if (const Matrix44* at =
            KRPropertyMap::FindValue<Matrix44>(description, StringToken("Transform"))) {
        entity->SetWorldMatrix(*at, false);
    }
    return Add(entity);
}

SensesHeard::SensesHeard(KRMessageManager* messages, int32_t type, int32_t target)
    : KRUListener(messages) {
    // Target 0 means listening to the type without a target, so a guid of 0 cannot be listened to
    // here.
    if (target != 0) {
        messages->SubscribeTarget(target, type, this);
    } else {
        messages->Subscribe(type, this);
    }
}

// Each message raises count, but only one with a payload adds an event. Two payload messages and
// one plain one give count 3 and two events; -1 is the fallback for a missing event type.
void SensesHeard::OnMessage(KRMessage* message) {
    ++count;
    if (!message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload != nullptr) {
        events.push_back(
            rule_description::ReadInt(*payload, StringToken("AttentionEventType"), -1));
    }
}

SensesTest::SensesTest() {
    clock.Set(100.0f, 1.0f / 30.0f);
    KRIntrusivePointer<Entity> made = MakeEntity("Otter", kAnimalGuid);
    animal = made.Get();
    KRPropertyMap::SetBool(*animal, StringToken("Perceivable"), true);
    KRPropertyMap::SetObject(*animal, StringToken("PerceptionInfoTypeList"),
                             MapList({[] {
                                 KRIntrusivePointer<KRPropertyMap> e(new KRPropertyMap());
                                 KRPropertyMap::SetInt(*e, StringToken("PerceptionInfoType"), 10);
                                 return e;
                             }()})
                                 .Get());
    KRPropertyMap::SetMapValue(*animal, StringToken("VariableTable"), table.Get());
    animal->Set(StringToken("BehaviorComponent"),
                BehaviorComponentValue::MakeHandle(behavior.Get()));
    // These factories are locals, so their addresses are good only until the constructor returns.
    PerceptionInfoContainerFactory perception;
    HeadlookInfoFactory headlook;
    MovementInfoFactory movement;
    TouchReactionInfoFactory touch;
    AnimalInfoFactories factories;
    factories.perception = &perception;
    factories.headlook = &headlook;
    factories.movement = &movement;
    factories.touch = &touch;
    AddAnimalInfoObjects(*animal, factories);
    // Written out so that lookups find a stored false instead of the reader's own fallback.
    for (const char* key :
         {"OtherAnimalInMagicMoment", "InMagicMoment", "InTransition", "InWater", "Falling"}) {
        KRPropertyMap::SetBool(*table, StringToken(key), false);
    }
    KRPropertyMap::SetFloat(*table, StringToken("PartialPathCountdown"), 0.0f);
    world.Add(made);

    AnimalAIController::Services& c = services.controller;
    c.messages = &messages;
    c.world = &world;
    c.entities = &world;
    c.camera = &camera;
    c.spawner = &spawns;
    c.caster = &caster;
    c.attachments = &attachments;
    c.poop = &poop;
    c.clock = &clock;
    c.random = &random;
    c.log = &log;
    services.interactions = &interactions;
}

// The senses go first, while the members their services point to still exist, whatever order the
// members are declared in.
SensesTest::~SensesTest() {
    senses.reset();
}

// A failed assertion returns from Build only; the calling test runs on with null senses unless it
// checks for the failure.
void SensesTest::Build() {
    senses = AnimalSensesFactory(services).Create(EntityHandle(animal, nullptr), nullptr);
    ASSERT_NE(senses, nullptr);
}
