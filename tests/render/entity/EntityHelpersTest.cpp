/*
 * Tests the helpers around a render entity: tints on materials, the mask of disabled passes, event
 * lists that send messages, attach points and particle attachments. Small fakes take the place of
 * the engine: an effect that needs no device, listeners that write into one log, and TestEntity,
 * which is both the entity and the owner of attachments. Messages travel over a real message
 * manager and particle systems load from an in-memory database, so the tests act by sending a
 * message or calling a helper and then look at the material, the log or the instance count.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "../materials/FakeEffect.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "render/entity/AttachPoint.h"
#include "render/entity/EventList.h"
#include "render/entity/IRenderEntity.h"
#include "render/entity/ParticleAttachment.h"
#include "render/entity/PassMask.h"
#include "render/entity/TintModifier.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "render/scene/EffectInstance.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/RenderMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// --- Tint modifiers

struct Rgba {
    float c[4];
    // Compares bytes, so values must match exactly and 0 differs from -0. The tests keep to
    // fractions such as 0.25 and 0.375 that a float holds without rounding.
    bool operator==(const Rgba& other) const { return std::memcmp(c, other.c, sizeof c) == 0; }
};

// Lets the test framework print colours in a failure message; it is found because it shares the
// namespace of Rgba.
std::ostream& operator<<(std::ostream& out, const Rgba& v) {
    return out << "(" << v.c[0] << ", " << v.c[1] << ", " << v.c[2] << ", " << v.c[3] << ")";
}

// A material over an effect without a device, with "tintColor" when a colour is given and a
// 4-byte parameter for each name.
KRIntrusivePointer<RenderMaterial> MakeMaterial(const Rgba* tint,
                                                const std::map<std::string, uint32_t>& dwords) {
    // The effect is handed to the instance through AdoptEffect and is not deleted here. Its
    // parameters and defaults are filled in before Load, so the material made from it starts with
    // these values.
    auto* effect = new FakeEffect();
    if (tint != nullptr) {
        std::memcpy(effect->AddParam("tintColor", 16).defaults.data(), tint->c, 16);
    }
    for (const auto& [name, value] : dwords) {
        std::memcpy(effect->AddParam(name.c_str(), 4).defaults.data(), &value, 4);
    }
    KRIntrusivePointer<EffectInstance> instance(
        new EffectInstance(UnicodeStringToken(u"fake.fx"), nullptr));
    instance->AdoptEffect(effect);
    // An EXPECT, since the ASSERT forms need a function that returns void.
    EXPECT_TRUE(instance->Load(nullptr, "fx", 2, 2, nullptr));
    KRIntrusivePointer<RenderMaterial> material(
        new RenderMaterial(UnicodeStringToken(u"coat.krmat"), nullptr, nullptr));
    material->SetEffect(instance.Get());
    return material;
}

// No test expects -9 in a colour, so a Read that writes nothing shows up as a mismatch. The
// material must have the parameter, since the result of FindParam is used unchecked.
Rgba TintOf(RenderMaterial& material) {
    Rgba value{{-9, -9, -9, -9}};
    ParamValueRef ref{value.c, 16};
    material.FindParam(StringToken("tintColor"))->Read(ref);
    return value;
}

uint32_t DwordOf(RenderMaterial& material, const char* name) {
    // Serves the same end as the -9 above: none of the expected values is 0xFFFFFFFF.
    uint32_t value = 0xFFFFFFFFu;
    ParamValueRef ref{&value, 4};
    material.FindParam(StringToken(name))->Read(ref);
    return value;
}

TEST(TintModifierTest, EachModeChangesTheTintColourInPlace) {
    struct Case {
        int32_t mode;
        float value;
        Rgba before;
        Rgba after;
    };
    // Multiply turns 1 into 0.5 and leaves alpha alone, and the alpha mode touches alpha only. Add
    // gives 0.5 + 0.25 = 0.75 and lifts 0 to 0.25, again keeping alpha. Scale multiplies by one
    // plus the value: 0.5 * 1.5 = 0.75 and 0.25 * 1.5 = 0.375, while 0 stays 0. Mode 7 is none of
    // the four and changes nothing.
    const Case cases[] = {
        {TintModifier::kMultiply, 0.5f, {{1, 1, 1, 1}}, {{0.5f, 0.5f, 0.5f, 1}}},
        {TintModifier::kAlpha, 0.25f, {{1, 1, 1, 1}}, {{1, 1, 1, 0.25f}}},
        {TintModifier::kAdd, 0.25f, {{0.5f, 0.5f, 0, 0.5f}}, {{0.75f, 0.75f, 0.25f, 0.5f}}},
        {TintModifier::kScale, 0.5f, {{0.5f, 0.25f, 0, 1}}, {{0.75f, 0.375f, 0, 1}}},
        {7, 0.5f, {{0.5f, 0.25f, 0, 1}}, {{0.5f, 0.25f, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        KRIntrusivePointer<RenderMaterial> material = MakeMaterial(&c.before, {});
        KRIntrusivePointer<RenderMaterial> out;
        TintModifier(c.value, c.mode).Apply(out, *material);
        // The plain modifier hands back the material it was given, so other users of that material
        // see the new tint. The copying modifier in the next test is the one for shared materials.
        EXPECT_EQ(out.Get(), material.Get());
        EXPECT_EQ(TintOf(*material), c.after);
    }
    // Without a tint colour there is nothing to fade, and the blend switch has to stay off as
    // well.
    KRIntrusivePointer<RenderMaterial> plain = MakeMaterial(nullptr, {{"alphaBlendEnable", 0}});
    KRIntrusivePointer<RenderMaterial> out;
    TintModifier(0.25f, TintModifier::kAlpha).Apply(out, *plain);
    EXPECT_EQ(out.Get(), plain.Get()) << "a material without a tint is handed back";
    EXPECT_EQ(DwordOf(*plain, "alphaBlendEnable"), 0u);
}

// Fades a copy to alpha 0.25 and checks that its states switch from alpha test to blending, while
// the original keeps its own. The names are declared as AlphaBlendEnable and read as
// alphaBlendEnable, so the lookup has to ignore case.
TEST(TintModifierTest, TheCopyIsTintedAndAnAlphaTintBlendsIt) {
    const Rgba white{{1, 1, 1, 1}};
    KRIntrusivePointer<RenderMaterial> original = MakeMaterial(
        &white,
        {{"AlphaBlendEnable", 0}, {"SrcBlend", 2}, {"DestBlend", 1}, {"AlphaTestEnable", 1}});
    ASSERT_FALSE(original->IsAlphaSorted());
    const TintModifier fade(0.25f, TintModifier::kAlpha);
    KRIntrusivePointer<RenderMaterial> copy;
    TintCopyModifier(fade).Apply(copy, *original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.Get(), original.Get());
    // A count of one means the caller's pointer is the sole owner, so the copy goes away with it.
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(TintOf(*copy), (Rgba{{1, 1, 1, 0.25f}}));
    EXPECT_EQ(DwordOf(*copy, "alphaBlendEnable"), 1u);
    EXPECT_EQ(DwordOf(*copy, "SrcBlend"), 5u);
    EXPECT_EQ(DwordOf(*copy, "DestBlend"), 6u);
    EXPECT_EQ(DwordOf(*copy, "alphaTestEnable"), 0u);
    EXPECT_TRUE(copy->IsAlphaSorted()) << "the blending copy sorts with the alpha materials";
    EXPECT_EQ(TintOf(*original), white) << "the shared original stays as it was";
    EXPECT_EQ(DwordOf(*original, "SrcBlend"), 2u);

    KRIntrusivePointer<RenderMaterial> darker;
    // Starts from the same original. SrcBlend is 2 and not 5, which also shows that the fade above
    // left no trace in it.
    TintCopyModifier(TintModifier(0.5f, TintModifier::kMultiply)).Apply(darker, *original);
    EXPECT_EQ(TintOf(*darker), (Rgba{{0.5f, 0.5f, 0.5f, 1}}));
    EXPECT_EQ(DwordOf(*darker, "SrcBlend"), 2u) << "only an alpha tint blends";
    EXPECT_FALSE(darker->IsAlphaSorted());

    // This material has SrcBlend but no switch for blending. The parameter it has is still changed
    // to 5, the absent one stays absent, and without it the copy doesn't count as alpha sorted.
    KRIntrusivePointer<RenderMaterial> bare = MakeMaterial(&white, {{"SrcBlend", 2}});
    KRIntrusivePointer<RenderMaterial> faded;
    TintCopyModifier(fade).Apply(faded, *bare);
    EXPECT_EQ(DwordOf(*faded, "SrcBlend"), 5u);
    EXPECT_EQ(faded->FindParam(StringToken("alphaBlendEnable")), nullptr)
        << "parameters the material lacks are not made";
    EXPECT_FALSE(faded->IsAlphaSorted());
}

// --- Pass masks

TEST(PassMaskTest, DisabledPassesSetTheirBits) {
    struct Case {
        std::vector<std::string> names;
        bool list;
        uint8_t bits;
    };
    // No list and an empty list both give 0. Main is bit value 1 and shadow is 2, while reflection
    // has no bit, so the third case gives 2. The last case gives 1 | 2 = 3, and naming main's pass
    // again adds nothing.
    const Case cases[] = {{{}, false, 0},
                          {{}, true, 0},
                          {{"shadow", "reflection"}, true, 2},
                          {{"main"}, true, 1},
                          {{"Main", "shadow", "main"}, true, 3}};
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> entity(new KRPropertyMap());
        // Keeps a missing property apart from one that holds an empty list.
        if (c.list) {
            KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
            for (size_t i = 0; i < c.names.size(); ++i) {
                // Texts arrive as tokens or as strings.
                if (i % 2 == 0) {
                    list->AppendValue(KRPropertyType::StringToken,
                                      MakeTokenValue(StringToken(c.names[i].c_str())));
                } else {
                    // Entries at odd places take this branch. In the last case that is "shadow",
                    // so its bit comes from a string, while in the third case it comes from a
                    // token.
                    list->AppendValue(KRPropertyType::String,
                                      NewStringPropertyValue(KRString(c.names[i].c_str())));
                }
            }
            // The local list pointer ends with this block, but the entity is read after it, so the
            // value has to hold a reference of its own.
            entity->Set("DisabledPasses", MakeRefCountedValue(list.Get()));
        }
        SCOPED_TRACE(c.names.size());
        const PassMask mask = PassMask::FromEntity(*entity);
        EXPECT_EQ(mask.GetBits(), c.bits);
        EXPECT_EQ(mask.IsSet(PassMask::kShadowPass), (c.bits & 2) != 0);
    }
    PassMask mask;
    mask.Set(PassMask::kShadowPass, true);
    // Passes 9 and 40 lie outside the eight bits the table allows for. Setting one is ignored, so
    // the bits stay at 2, and asking for one answers false.
    mask.Set(9, true);
    EXPECT_EQ(mask.GetBits(), 2);
    mask.Set(PassMask::kShadowPass, false);
    EXPECT_FALSE(mask.IsSet(PassMask::kShadowPass));
    EXPECT_FALSE(mask.IsSet(40));
}

// Data may write a pass's name as a wide token too ("unicodestringtoken").
TEST(PassMaskTest, WideTokenNamesSetTheirBitsToo) {
    KRIntrusivePointer<KRPropertyMap> entity(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    // Expected to give 1 | 2 = 3 like the narrow names; reflection is in the list to show that an
    // unknown name is passed over here too.
    for (const char16_t* name : {u"shadow", u"main", u"reflection"}) {
        list->AppendValue(KRPropertyType::UnicodeStringToken,
                          MakeHeldObjectValue(UnicodeStringToken(name)));
    }
    entity->Set("DisabledPasses", MakeRefCountedValue(list.Get()));
    EXPECT_EQ(PassMask::FromEntity(*entity).GetBits(), 3);
}

// A pass name that data writes as a property key (it names a pass as such a key names a key)
// sets its bit like a token does.
TEST(PassMaskTest, PropertyKeyNamesSetTheirBitsToo) {
    KRIntrusivePointer<KRPropertyMap> entity(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    list->AppendValue(KRPropertyType::PropertyKey, MakePropertyKeyValue(StringToken("shadow")));
    list->AppendValue(KRPropertyType::PropertyKey, MakePropertyKeyValue(StringToken("main")));
    entity->Set("DisabledPasses", MakeRefCountedValue(list.Get()));
    EXPECT_EQ(PassMask::FromEntity(*entity).GetBits(), 3);
}

// --- Event lists

// Notes every message it gets, by the value it carries.
class RecordingListener final : public KRUListener {
public:
    // The listeners share one log through a pointer, so it shows the order of delivery across
    // them. The log and the manager must outlive the listener.
    RecordingListener(KRMessageManager* manager, std::vector<std::string>* log, const char* who)
        : KRUListener(manager), m_log(log), m_who(who) {}
    void OnMessage(KRMessage* message) override {
        ASSERT_NE(message, nullptr);
        const auto* value = dynamic_cast<BoolMessage*>(message);
        // ":off" stands for a false value and also for a message that is no BoolMessage at all,
        // since the cast then gives null.
        m_log->push_back(m_who + (value != nullptr && value->GetValue() ? ":on" : ":off"));
    }

private:
    std::vector<std::string>* m_log;
    std::string m_who;
};

// Builds the nested form an event list reads: the outer map holds Targeted and the description,
// and the description holds the message type and its value. A null type leaves the entry out,
// giving a description that no message can be made from.
KRIntrusivePointer<KRPropertyMap> Event(const char* type, bool value, bool targeted) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    if (type != nullptr) {
        KRPropertyMap::SetStringToken(*description, "type", StringToken(type));
    }
    KRPropertyMap::SetBool(*description, "BoolValue", value);
    KRIntrusivePointer<KRPropertyMap> event(new KRPropertyMap());
    KRPropertyMap::SetMapValue(*event, "MessageDescription", description.Get());
    KRPropertyMap::SetBool(*event, "Targeted", targeted);
    return event;
}

// Keeps the order of the events, which matters because the tests compare the log as an ordered
// list.
KRIntrusivePointer<KRPropertyVector>
List(const std::vector<KRIntrusivePointer<KRPropertyMap>>& events) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& event : events) {
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(event.Get()));
    }
    return list;
}

class EventListTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_bus.Subscribe(MsgType::EnableParticleAttachments, &m_everyone);
        // The second listener hears only what is sent to target 42, so the log tells a targeted
        // send from a general one.
        m_bus.SubscribeTarget(42, MsgType::EnableParticleAttachments, &m_owner);
        KRIntrusivePointer<KRPropertyMap> bare(new KRPropertyMap());
        // Two of these five can be sent: the first, which is targeted, and the last, which is not.
        // The three between them fail in different ways: an unknown type, no type, and a map
        // without any description.
        m_description->Set(
            "ActivateEvents",
            MakeRefCountedValue(
                List({Event("EnableParticleAttachments", true, true),
                      Event("NoSuchMessage", true, false), Event(nullptr, true, false), bare,
                      Event("EnableParticleAttachments", false, false)})
                    .Get()));
        m_description->Set(
            "DeactivateEvents",
            MakeRefCountedValue(List({Event("EnableParticleAttachments", false, true)}).Get()));
    }

    // The manager and the log are declared before the listeners that take their addresses, so they
    // are built earlier and destroyed later.
    KRMessageManager m_bus;
    std::vector<std::string> m_log;
    RecordingListener m_everyone{&m_bus, &m_log, "all"};
    RecordingListener m_owner{&m_bus, &m_log, "owner"};
    KRIntrusivePointer<KRPropertyMap> m_description{new KRPropertyMap()};
};

TEST_F(EventListTest, TargetedEventsReachTheOwnerAndTheRestEveryone) {
    EntityHandle owner;
    // The number matches the target that SetUp subscribed. No entity pointer is needed, as sending
    // goes by number.
    owner.Assign(42, nullptr);
    EventList events(&m_bus, &KRMessageFactory::Instance(), StringToken("lamp"), *m_description,
                     owner);
    EXPECT_EQ(events.Activate(), 2) << "descriptions the factory cannot build are skipped";
    // The targeted event misses the general listener, the untargeted one misses the owner, and the
    // two come in list order.
    EXPECT_EQ(m_log, (std::vector<std::string>{"owner:on", "all:off"}));
    m_log.clear();
    EXPECT_EQ(events.Deactivate(), 1);
    EXPECT_EQ(m_log, std::vector<std::string>{"owner:off"});
}

TEST_F(EventListTest, WithoutAnOwnerTargetedEventsGoToEveryone) {
    EventList events(&m_bus, &KRMessageFactory::Instance(), StringToken("lamp"), *m_description,
                     EntityHandle());
    events.Activate();
    // An empty handle gives no target, so the event marked as targeted goes out to everyone
    // instead of being dropped.
    EXPECT_EQ(m_log, (std::vector<std::string>{"all:on", "all:off"}));
    KRIntrusivePointer<KRPropertyMap> empty(new KRPropertyMap());
    // A description with neither list is valid, and both calls then send nothing.
    EventList none(&m_bus, &KRMessageFactory::Instance(), StringToken("x"), *empty, EntityHandle());
    EXPECT_EQ(none.Activate() + none.Deactivate(), 0);
}

// --- Attach points and particle attachments

Matrix44 At(float x, float y, float z) {
    Matrix44 m;
    // The translation sits in row 3, where Position below reads it back.
    m.At(3, 0) = x;
    m.At(3, 1) = y;
    m.At(3, 2) = z;
    return m;
}

class NamedPoints final : public IAttachPointProvider {
public:
    // An unknown name leaves transform as it was, so the caller has to look at the result before
    // using it.
    bool GetAttachPoint(const StringToken& name, Matrix44& transform) override {
        const auto it = points.find(name.CStr());
        if (it == points.end()) {
            return false;
        }
        transform = it->second;
        return true;
    }
    std::map<std::string, Matrix44> points;
};

class TestEntity final : public IRenderEntity, public IParticleAttachmentOwner {
public:
    TestEntity() {
        world = At(1, 2, 3);
        // The forward direction is read from row 2. Turning it to negative z makes the expected
        // direction (0, 0, -1).
        world.At(2, 0) = 0;
        world.At(2, 2) = -1;
        // Both providers know "head" but at different places, so the position tells which one
        // answered; "tail" is known to the model alone.
        own.points["head"] = At(0, 5, 0);
        model.points["head"] = At(9, 9, 9);
        model.points["tail"] = At(0, 0, -5);
        // This is the number an attachment listens under, so messages sent to target 77 reach this
        // entity's attachments.
        KRPropertyMap::SetUnsignedIntValue(*properties, "GUID", 77);
    }
    IKRPropertyContainer* GetPropertyMap() override { return properties.Get(); }
    const Matrix44& GetWorldMatrix() const override { return world; }
    IAttachPointProvider* GetAttachPoints() override { return hasOwn ? &own : nullptr; }
    IAttachPointProvider* GetModelComponent() override { return &model; }
    amv::anim::Pose* GetPose() override { return nullptr; }
    IRenderEntity* GetEntity() override { return this; }
    // Keeps plain pointers without owning them, so an attachment has to unregister before it is
    // destroyed.
    void RegisterAttachment(ParticleAttachment* attachment) override {
        attachments.push_back(attachment);
    }
    void UnregisterAttachment(ParticleAttachment* attachment) override {
        attachments.erase(std::remove(attachments.begin(), attachments.end(), attachment),
                          attachments.end());
    }

    Matrix44 world;
    NamedPoints own;
    NamedPoints model;
    bool hasOwn = true;
    KRIntrusivePointer<KRPropertyMap> properties{new KRPropertyMap()};
    std::vector<ParticleAttachment*> attachments;
};

Vector3 Position(const Matrix44& m) {
    return {m.At(3, 0), m.At(3, 1), m.At(3, 2)};
}

TEST(AttachPointTest, PointsAnswerPositionAndTheEntitysForwardAxis) {
    TestEntity entity;
    Vector3 position;
    Vector3 direction;
    EXPECT_TRUE(EntityAttachPoint(&entity).GetPoint(position, direction));
    EXPECT_EQ(position, Vector3(1, 2, 3));
    EXPECT_EQ(direction, Vector3(0, 0, -1));
    struct Case {
        const char* name;
        bool hasOwn;
        bool found;
        Vector3 position;
    };
    // The entity's own points are asked first, so "head" is at (0, 5, 0). "tail" is missing there
    // and comes from the model, as does "head" once the entity has no points of its own. Nobody
    // knows "wing": the answer is false, yet the position is filled with the entity's own (1, 2,
    // 3).
    const Case cases[] = {{"head", true, true, {0, 5, 0}},
                          {"tail", true, true, {0, 0, -5}},
                          {"head", false, true, {9, 9, 9}},
                          {"wing", true, false, {1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entity.hasOwn = c.hasOwn;
        // Cleared for each case, or the direction left from the one before would pass the check. A
        // named point gives just the position; the direction is the entity's in all four cases.
        direction = Vector3();
        EXPECT_EQ(NamedAttachPoint(&entity, StringToken(c.name)).GetPoint(position, direction),
                  c.found);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(direction, Vector3(0, 0, -1));
    }
}

class ParticleAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loader must be known to the database before an attachment asks it for a particle
        // system.
        RegisterParticleSystemLoader(*m_db.database);
        m_db.package->Add("effects/sparks.psys", "<layer><emitter name=\"Cone\"/></layer>");
    }
    // The attachments are locals of the test bodies and are gone by now, so the systems they used
    // can be released. The database is then closed while the other members are still alive.
    void TearDown() override {
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
    }
    std::unique_ptr<ParticleAttachment> Attach(const char16_t* system, const char* point) {
        return std::make_unique<ParticleAttachment>(UnicodeStringToken(system), StringToken(point),
                                                    m_entity.GetPropertyMap(), m_db.database.get(),
                                                    &m_entity, &m_particles, &m_bus);
    }
    // The message lives on the stack and the tests check the result straight after the call, so it
    // has to be delivered before SendToTarget returns.
    void Enable(int32_t target, bool on) {
        BoolMessage message(MsgType::EnableParticleAttachments, on);
        m_bus.SendToTarget(target, &message);
    }

    KRMessageManager m_bus;
    ParticleManager m_particles{nullptr};
    amv_test::DatabaseFixture m_db;
    TestEntity m_entity;
};

TEST_F(ParticleAttachmentTest, AttachesAtThePointAndFollowsTheEnableMessages) {
    std::unique_ptr<ParticleAttachment> sparks = Attach(u"effects/sparks.psys", "head");
    ASSERT_NE(sparks->GetInstance(), nullptr);
    EXPECT_EQ(m_particles.GetInstanceCount(), 1u);
    // The attachment registers itself with its owner while it is being constructed.
    EXPECT_EQ(m_entity.attachments, std::vector<ParticleAttachment*>{sparks.get()});
    EXPECT_EQ(Position(sparks->GetInstance()->GetWorldMatrix()), Vector3(0, 5, 0));

    m_entity.own.points["head"] = At(4, 4, 4);
    // Place looks the point up anew, so an instance follows a point that has moved since it was
    // attached.
    sparks->Place();
    EXPECT_EQ(Position(sparks->GetInstance()->GetWorldMatrix()), Vector3(4, 4, 4));

    Enable(78, false);
    EXPECT_NE(sparks->GetInstance(), nullptr) << "another entity's message";
    // Turning the attachment off removes its instance from the manager but leaves the attachment
    // listening, which is why the next message can bring it back.
    Enable(77, false);
    EXPECT_EQ(sparks->GetInstance(), nullptr);
    EXPECT_EQ(m_particles.GetInstanceCount(), 0u);
    Enable(77, true);
    ParticleSystemInstance* first = sparks->GetInstance();
    Enable(77, true);
    EXPECT_EQ(sparks->GetInstance(), first) << "two enables attach one instance";
    EXPECT_EQ(m_particles.GetInstanceCount(), 1u);

    // Destroying the attachment has to undo three things: its instance in the manager, its entry
    // with the owner and its subscription. The message sent afterwards tests the last of them.
    sparks.reset();
    EXPECT_EQ(m_particles.GetInstanceCount(), 0u);
    EXPECT_TRUE(m_entity.attachments.empty());
    Enable(77, true);
    EXPECT_EQ(m_particles.GetInstanceCount(), 0u) << "a destroyed attachment hears nothing";
}

TEST_F(ParticleAttachmentTest, UnknownPointsFallBackAndMissingSystemsAttachNothing) {
    std::unique_ptr<ParticleAttachment> wing = Attach(u"effects/sparks.psys", "wing");
    ASSERT_NE(wing->GetInstance(), nullptr);
    EXPECT_EQ(Position(wing->GetInstance()->GetWorldMatrix()), Vector3(1, 2, 3))
        << "a point nobody knows is the entity itself";

    std::unique_ptr<ParticleAttachment> missing = Attach(u"effects/none.psys", "head");
    EXPECT_EQ(missing->GetInstance(), nullptr);
    EXPECT_EQ(m_entity.attachments.size(), 2u) << "it still waits for its owner's frames";
    // The message reaches both attachments. The one with a missing system tries again and still
    // gets nothing, while the other already has its instance, so the count of one is that instance
    // alone.
    Enable(77, true);
    EXPECT_EQ(missing->GetInstance(), nullptr);
    EXPECT_EQ(m_particles.GetInstanceCount(), 1u);
}

} // namespace
