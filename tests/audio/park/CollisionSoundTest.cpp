// Collision and impact sounds: their names, their silence and the memory of recent pairs.
#include "ParkSoundTestSupport.h"

#include "audio/CollisionSoundManager.h"
#include "audio/SoundEmitterManager.h"
#include "core/math/Matrix44.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "properties/PropertyValueMakers.h"
#include "world/Entity.h"

#include <bit>
#include <map>
#include <memory>

namespace {

using namespace park_test;

// An entity of the GUID, with its own sound surface when one is given.
KRIntrusivePointer<Entity> MakeEntity(uint32_t guid, const char* material = nullptr) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    if (material != nullptr) {
        // The surface sits in the second of two maps, so reading it means looking past a first map
        // that lacks the key.
        KRIntrusivePointer<KRPropertyMap> other = NewMap();
        KRIntrusivePointer<KRPropertyMap> data = NewMap();
        KRPropertyMap::SetStringToken(*data, StringToken("SoundMaterial"), StringToken(material));
        SetMaps(*map, "EntitySoundData", {other, data});
    }
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

// Owns the entities it answers with; an unknown GUID gives an empty handle.
class Lookup final : public ISoundEntityLookup {
public:
    EntityHandle FindEntity(uint32_t guid) override {
        auto found = entities.find(guid);
        return found != entities.end() ? EntityHandle(found->second.Get(), nullptr)
                                       : EntityHandle();
    }
    std::map<uint32_t, KRIntrusivePointer<Entity>> entities;
};

// Wires the collision manager to a recording sound system, a lookup the test fills and a clock it
// steps. Contacts travel through the message manager as messages, and tests judge the result by
// the calls the sound system recorded.
class Collisions : public ::testing::Test {
protected:
    Collisions() : sound(&messages), factory(nullptr) {
        sound.finishAtOnce = false;
        emitters = std::make_unique<SoundEmitterManager>(&sound, &messages, &ids, &factory, &clock);
        collisions = std::make_unique<CollisionSoundManager>(&messages, &sound, emitters.get(),
                                                             &lookup, &clock);
    }
    // The material counts only on the first call for a GUID; later calls return the entity already
    // stored.
    EntityHandle Handle(uint32_t guid, const char* material = nullptr) {
        if (lookup.entities.count(guid) == 0) {
            lookup.entities[guid] = MakeEntity(guid, material);
        }
        return lookup.FindEntity(guid);
    }
    void Contact(uint32_t a, uint32_t b, int32_t materialA, int32_t materialB, float speed,
                 uint32_t kind = 0) {
        TwoEntityMessage message(MsgType::CollisionDetected);
        message.GetFirstBody().entity = Handle(a);
        message.GetSecondBody().entity = Handle(b);
        // Slot 1 of each body's properties carries its surface number. Extra word 0 holds the
        // contact kind, and extra word 1 the bits of the float speed, not a rounded integer: 2.0
        // travels as 0x40000000.
        message.GetFirstBody().properties[1] = static_cast<uint32_t>(materialA);
        message.GetSecondBody().properties[1] = static_cast<uint32_t>(materialB);
        message.SetContactVectors(Vector3(1, 2, 3), Vector3(0, 1, 0));
        message.SetExtraWord(0, kind);
        message.SetExtraWord(1, std::bit_cast<uint32_t>(speed));
        messages.Send(&message);
    }
    // Answers only the entries for placed sounds but clears the whole record, so parameters and
    // switches have to be checked before this is called.
    std::vector<std::string> Played() {
        std::vector<std::string> out = sound.With("at ");
        sound.calls.clear();
        return out;
    }

    // Members are destroyed in reverse order, so both managers at the end go before the messages,
    // sound, lookup and clock they were given pointers to.
    KRMessageManager messages;
    RecordingSoundSystem sound;
    SoundEmitterFactory factory;
    CountingIds ids;
    StepClock clock;
    Lookup lookup;
    std::unique_ptr<SoundEmitterManager> emitters;
    std::unique_ptr<CollisionSoundManager> collisions;
};

TEST_F(Collisions, TheHigherSurfaceComesFirstAndSilentOrUnknownSurfacesPlayNothing) {
    struct Case {
        int32_t a;
        int32_t b;
        const char* ownA;
        const char* played;
    };
    // The higher number leads whichever body carries it: 33 is Grass and 5 is WoodMed, so both
    // orders give Grass_WoodMed. In the Custom row the first entity's own surface takes the place
    // of its 5, and Grass still leads.
    const Case cases[] = {
        {5, 33, nullptr, "at Play_Collision_Grass_WoodMed (1,2,3)"},
        {33, 5, nullptr, "at Play_Collision_Grass_WoodMed (1,2,3)"},
        {36, 36, nullptr, "at Play_Collision_Rock_Rock (1,2,3)"},
        {5, 33, "Custom", "at Play_Collision_Grass_Custom (1,2,3)"},
        {0, 33, nullptr, nullptr},
        {23, 33, nullptr, nullptr}, // no row: "Silent"
        {5, 33, "Silent", nullptr},
    };
    // Each case gets two new GUIDs, 100 and 101, then 102 and 103, because a pair that is still
    // remembered would stay silent whatever its surfaces.
    uint32_t guid = 100;
    for (const Case& c : cases) {
        const uint32_t a = guid++;
        const uint32_t b = guid++;
        // Made before the contact, since Contact asks for the entity without a material and would
        // otherwise create it without its own surface.
        Handle(a, c.ownA);
        Contact(a, b, c.a, c.b, 2.0f);
        const std::vector<std::string> played = Played();
        if (c.played == nullptr) {
            EXPECT_TRUE(played.empty()) << c.a << " " << c.b;
        } else {
            EXPECT_EQ(played, (std::vector<std::string>{c.played})) << c.a << " " << c.b;
        }
    }
}

// "SoundMaterial" is a "string" key: data gives it as a text, or as a token or a unicode text.
TEST_F(Collisions, AnEntitysOwnSurfaceIsReadInEachTextForm) {
    struct Form {
        const char* name;
        KRPropertyValueRef* value;
        const char* played;
    };
    const Form forms[] = {
        {"text", NewStringPropertyValue(KRString("Custom")),
         "at Play_Collision_Grass_Custom (1,2,3)"},
        {"token", MakeTokenValue(StringToken("Custom")), "at Play_Collision_Grass_Custom (1,2,3)"},
        {"unicode", NewUnicodeStringPropertyValue(KRUnicodeString(u"Pav\u00e9")),
         "at Play_Collision_Grass_Pav\xC3\xA9 (1,2,3)"},
    };
    uint32_t guid = 300;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        KRIntrusivePointer<KRPropertyMap> data = NewMap();
        data->Set(StringToken("SoundMaterial"), form.value);
        SetMaps(*map, "EntitySoundData", {data});
        // Stored directly because Handle can only build a surface given as a token. Contact then
        // finds this entity and creates its partner, guid + 1, without one.
        lookup.entities[guid] = KRIntrusivePointer<Entity>(new Entity(map.Get()));
        Contact(guid, guid + 1, 5, 33, 2.0f);
        EXPECT_EQ(Played(), (std::vector<std::string>{form.played}));
        guid += 2;
    }
}

TEST_F(Collisions, SlowContactsAreSilentUnlessAnImpactCarriesAProperty) {
    // Each contact here uses a new pair, so silence comes from the speed or the kind and not from
    // a remembered pair. The second is fast enough at 3.0 but is silenced by its kind.
    Contact(1, 2, 5, 33, 0.005f);
    Contact(3, 4, 5, 33, 3.0f, 1); // a slow contact kind
    EXPECT_TRUE(Played().empty());
    Contact(5, 6, 5, 33, 0.5f);
    EXPECT_EQ(sound.With("parameter").size(), 1u);
    // Finding the text at position 0 makes this a prefix check; what follows the value is left
    // open. The contact speed of 0.5 arrives unchanged as the impact force.
    EXPECT_EQ(sound.With("parameter")[0].rfind("parameter Collision_ImpactForce=0.5 ", 0), 0u);
    sound.calls.clear();

    // The impact names its entity only by GUID, so the entity has to be in the lookup before the
    // message is sent. Its own surface then wins over the 33 in the payload, which would have
    // given Grass.
    Handle(42, "WoodHollow");
    KRIntrusivePointer<KRPropertyMap> payload = NewMap();
    KRPropertyMap::SetInt(*payload, StringToken("GUID"), 42);
    KRPropertyMap::SetSoundSurfaceType(*payload, StringToken("SoundSurfaceType"), 33);
    Matrix44 click;
    // The sound is placed at this translation, hence the (7,0,1) expected below.
    click.Translation(7.0f, 0.0f, 1.0f);
    KRPropertyMap::SetTransform(*payload, StringToken("ClickTransform"), click);
    KRPropertyMap::SetStringToken(*payload, StringToken("SoundImpactProperty"),
                                  StringToken("Slap"));
    KRPropertyMapMessage impact(MsgType::SoundImpact, payload.Get());
    messages.Send(&impact);
    EXPECT_EQ(sound.With("switch").size(), 1u);
    EXPECT_EQ(sound.With("switch")[0].rfind("switch HandCollision=Slap ", 0), 0u);
    // The hand (69) against the entity's own surface (41).
    EXPECT_EQ(Played(), (std::vector<std::string>{"at Play_Collision_Hand_WoodHollow (7,0,1)"}));

    // Without its place an impact is ignored.
    payload->Remove(StringToken("ClickTransform"));
    KRPropertyMapMessage placeless(MsgType::SoundImpact, payload.Get());
    messages.Send(&placeless);
    EXPECT_TRUE(Played().empty());
}

TEST_F(Collisions, APairSoundsOnceAndNoMoreThanNinePairsAreRemembered) {
    for (int i = 0; i < 10; ++i) {
        // The two GUIDs swap places on every turn, yet only the first of the ten contacts sounds:
        // a pair is the same in either order.
        Contact(i % 2 == 0 ? 1 : 2, i % 2 == 0 ? 2 : 1, 5, 33, 2.0f);
    }
    EXPECT_EQ(Played().size(), 1u);
    // Ten new pairs, from 10 and 11 up to 28 and 29. The pair 1 and 2 already holds one of the
    // nine places, so eight of them sound and the last two are silent instead of pushing out older
    // pairs.
    for (uint32_t i = 0; i < 10; ++i) {
        Contact(10 + 2 * i, 11 + 2 * i, 5, 33, 2.0f);
    }
    EXPECT_EQ(Played().size(), 8u); // nine pairs in all
    EXPECT_EQ(collisions->RememberedPairs(), 9u);
    // One pair forgotten each half second: the first pair sounds again after it goes.
    clock.SetStep(0.3f);
    // Two steps of 0.3 make 0.6, past one half second but short of a second one, so exactly one
    // pair goes and nine become eight.
    collisions->Update();
    collisions->Update();
    EXPECT_EQ(collisions->RememberedPairs(), 8u);
    // That this pair sounds shows that the oldest was the one forgotten; its GUIDs are given in
    // reverse of the first contact.
    Contact(2, 1, 5, 33, 2.0f);
    EXPECT_EQ(Played().size(), 1u);
}

TEST_F(Collisions, LongSurfaceNamesAreCutToTheNameBuffer) {
    // The prefix "Play_Collision_Grass_" has 21 characters, so the uncut name would have 271. The
    // result is one shorter than the buffer, which leaves room for the closing zero, and the cut
    // falls at the end so the prefix survives.
    const std::string longName(250, 'W');
    const StringToken name =
        CollisionSoundManager::EventName(StringToken(longName.c_str()), StringToken("Grass"));
    EXPECT_EQ(std::string(name.CStr()).size(), CollisionSoundManager::kNameBufferSize - 1);
    EXPECT_EQ(std::string(name.CStr()).rfind("Play_Collision_Grass_WWW", 0), 0u);
}

} // namespace
