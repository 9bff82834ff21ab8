/*
 * Tests the parts that entity controllers are assembled from: contact frames, collision responses,
 * impact sounds, impulses, ground casts, particle effects, the effect list, and light and sound
 * messages. The collision response tests share a fixture with two entities, a clock and a
 * recorder, and hand hand-built contact messages straight to the response set. The other tests
 * stand alone and watch their subject through small doubles that note what they were sent, asked
 * or told. Several checks concern order and lifetime: what is stored before a test is made, which
 * copier has the last word, and who hears of an object that goes.
 */
#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/SoundMessages.h"
#include "messages/TwoEntityMessage.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/xml/PropCopier.h"
#include "render/particles/ParticleSystem.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/IPhysicsComponent.h"
#include "world/ImpulseDirections.h"
#include "world/controllers/CollisionResponseSet.h"
#include "world/controllers/ControllerBuildingBlocks.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

namespace {

// Keeps a copy of every payload it runs on.
class PayloadRecorder final : public IPropertyMapOperator {
public:
    // Notes the "Impact" of each run, with -1 for a container that has none, and the address of
    // the latest container.
    bool Apply(IKRPropertyContainer& container) override {
        const float* impact = KRPropertyMap::FindValue<float>(container, StringToken("Impact"));
        impacts.push_back(impact != nullptr ? *impact : -1.0f);
        last = &container;
        return true;
    }
    std::vector<float> impacts;
    IKRPropertyContainer* last = nullptr;
};

// The two bodies get different values, so a test can tell from which side a contact was read:
// motion 3 against 1 along x, and properties 2 against 4.
void FillContact(TwoEntityMessage& contact, const EntityHandle& first, const EntityHandle& second,
                 float impact, const Vector3& normal) {
    contact.GetFirstBody().entity = first;
    contact.GetSecondBody().entity = second;
    contact.GetFirstBody().motion[0] = 3.0f;
    contact.GetSecondBody().motion[0] = 1.0f;
    contact.GetFirstBody().properties[0] = 2;
    contact.GetSecondBody().properties[0] = 4;
    contact.SetContactVectors(Vector3(7.0f, 8.0f, 9.0f), normal);
    // The impact travels in a 32-bit integer word. bit_cast carries the float's exact bits, where
    // a plain conversion would turn 2.5 into 2.
    contact.SetExtraWord(1, std::bit_cast<uint32_t>(impact));
}

// The first three elements of a row; rows 0 to 2 are the axes of the frame and row 3 its position.
Vector3 Row(const Matrix44& m, int row) {
    return {m.At(row, 0), m.At(row, 1), m.At(row, 2)};
}

// The axes are normalised by the fast reciprocal square root: close, not exact.
TEST(ContactFrameTest, RowsFollowTheSignedNormal) {
    // The y axis is the normal times the sign, and z is the cross product of x and y: for the
    // normal (1,0,0) with sign 1, x is (0,-1,0), y is (1,0,0) and z is (0,0,1). The second case is
    // nearly upright and must snap to the plain axes, since 0.003 and 0.004 are more than the
    // tolerance of 0.002 allows.
    const struct {
        Vector3 normal;
        float sign;
        Vector3 x, y, z;
    } cases[] = {
        {{0, 1, 0}, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0.003f, 0.998f, -0.004f}, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, -1, 0}, -1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, -1, 0}, 1, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {{0.002f, -0.999f, 0.0f}, 1, {1, 0, 0}, {0.002f, -0.999f, 0.0f}, {0, 0, -1}},
        {{1, 0, 0}, 1, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, -1, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        TwoEntityMessage contact(MsgType::CollisionDetected);
        contact.SetContactVectors(Vector3(7.0f, 8.0f, 9.0f), c.normal);
        Matrix44 frame;
        // Starts from a scaled matrix, so an element that BuildContactFrame fails to overwrite
        // would show up as a 5.
        frame.Scaling(5.0f, 5.0f, 5.0f);
        BuildContactFrame(frame, c.sign, contact);
        const std::string label = std::to_string(c.normal.x) + "," + std::to_string(c.normal.y) +
                                  " sign " + std::to_string(c.sign);
        EXPECT_TRUE(PointsWithinTolerance(Row(frame, 0), c.x, 2e-3f)) << label;
        EXPECT_TRUE(PointsWithinTolerance(Row(frame, 1), c.y, 2e-3f)) << label;
        EXPECT_TRUE(PointsWithinTolerance(Row(frame, 2), c.z, 2e-3f)) << label;
        // The contact point is compared with no tolerance, because it is copied and does not go
        // through the normalising.
        EXPECT_TRUE(PointsWithinTolerance(Row(frame, 3), Vector3(7.0f, 8.0f, 9.0f), 0.0f)) << label;
    }
}

class CollisionResponseTest : public ::testing::Test {
protected:
    // Declared first, as the initialisers of owner and other below use it.
    GuidEntityTable entities;
    EntityHandle owner = entities.Make(10);
    EntityHandle other = entities.Make(20);
    SpawnTestClock clock;
    PayloadRecorder* responses = new PayloadRecorder();
    // Holds a reference for the whole test, so the raw pointer above stays readable after a
    // response set has released its own.
    KRIntrusivePointer<IPropertyMapOperator> keepResponses{responses};
};

TEST_F(CollisionResponseTest, IntervalIsStoredBeforeTheThresholdIsTested) {
    // A response needs an impact above 1 and at least half a second since the stored time.
    CollisionResponseSet set(&clock, owner, responses, 1.0f, 0.5f, nullptr, nullptr);
    const struct {
        float time;
        float impact;
        float lastAfter;
    } steps[] = {
        {1.0f, 2.0f, 1.0f}, // responds
        {1.2f, 2.0f, 1.0f}, // too soon: the last time stays
        {1.6f, 0.5f, 1.6f}, // too weak, but counted as the last contact
        {1.8f, 2.0f, 1.6f}, // too soon after the weak one
        {2.2f, 3.0f, 2.2f}, // responds
    };
    // At 1.6 the gap to 1.0 is 0.6, so the contact passes the interval and its time is stored, and
    // then it fails on its impact of 0.5. That is why 1.8 comes too soon, only 0.2 later. If the
    // impact were tested first, 1.8 would be measured from 1.0 and would respond.
    for (const auto& step : steps) {
        clock.SetSeconds(step.time);
        TwoEntityMessage contact(MsgType::CollisionDetected);
        FillContact(contact, owner, other, step.impact, Vector3(0.0f, 1.0f, 0.0f));
        set.OnContact(contact);
        EXPECT_FLOAT_EQ(set.GetLastTime(), step.lastAfter) << step.time;
    }
    EXPECT_EQ(responses->impacts, (std::vector<float>{2.0f, 3.0f}));
}

TEST_F(CollisionResponseTest, PayloadSeesTheContactFromTheOwnersSide) {
    // Both copiers write the entity's "Name" to the same key "Who", so the value left in the
    // payload shows which of them ran last.
    auto* ownCopier = new PropCopier();
    ownCopier->AddPair(StringToken("Who"), StringToken("Name"));
    KRIntrusivePointer<PropCopier> keepOwn(ownCopier);
    auto* otherCopier = new PropCopier();
    otherCopier->AddPair(StringToken("Who"), StringToken("Name"));
    KRIntrusivePointer<PropCopier> keepOther(otherCopier);
    KRPropertyMap::SetStringToken(*owner.Get(), StringToken("Name"), StringToken("me"));
    KRPropertyMap::SetStringToken(*other.Get(), StringToken("Name"), StringToken("them"));
    CollisionResponseSet set(&clock, owner, responses, 0.0f, 0.0f, ownCopier, otherCopier);
    KRPropertyMap& payload = *set.GetPayload();
    // The owner's GUID is put into the payload when the set is made, before there has been a
    // contact.
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(payload, StringToken("GUID")), 10u);

    // The owner is the second party: everything is seen with the sign turned.
    clock.SetSeconds(1.0f);
    TwoEntityMessage contact(MsgType::CollisionDetected);
    // With the owner second, relative motion is 1 - 3 = -2 along x and the normal (1,0,0) turns to
    // (-1,0,0). The surface is that of the other entity, which is the first body here, so it is 2
    // and not 4.
    FillContact(contact, other, owner, 2.5f, Vector3(1.0f, 0.0f, 0.0f));
    // Bit 2 of the message's flags is what the payload reports as "IsTrigger".
    contact.SetFlags(1u << 2);
    set.OnContact(contact);
    ASSERT_EQ(responses->impacts.size(), 1u);
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(payload, StringToken("CollidedGUID")), 20u);
    EXPECT_EQ(KRPropertyMap::FindValue<EntityHandle>(payload, StringToken("CollidedEntity"))->Get(),
              other.Get());
    EXPECT_EQ(*KRPropertyMap::FindValue<Vector3>(payload, StringToken("Velocity")),
              Vector3(-2.0f, 0.0f, 0.0f));
    EXPECT_EQ(*KRPropertyMap::FindValue<Vector3>(payload, StringToken("Normal")),
              Vector3(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(payload, StringToken("SurfaceType")), 2);
    EXPECT_TRUE(*KRPropertyMap::FindValue<bool>(payload, StringToken("IsTrigger")));
    EXPECT_EQ(*KRPropertyMap::FindValue<StringToken>(payload, StringToken("Who")),
              StringToken("them"))
        << "the other entity's copier runs last";
    // Row 1 of the transform is the signed normal, so its x is -1 as well.
    EXPECT_FLOAT_EQ(KRPropertyMap::FindValue<Matrix44>(payload, StringToken("Transform"))->At(1, 0),
                    -1.0f);

    // Contacts between others, and with an entity that is gone, run nothing.
    clock.SetSeconds(2.0f);
    EntityHandle third = entities.Make(30);
    // Neither body is the owner, so the set has to ignore the contact.
    FillContact(contact, other, third, 2.5f, Vector3(1.0f, 0.0f, 0.0f));
    set.OnContact(contact);
    // With the entry erased, the handle to entity 20 no longer finds its entity, although the
    // message still carries it. The clock moves on as well, so the interval cannot be the reason
    // that nothing runs.
    entities.live.erase(20);
    clock.SetSeconds(3.0f);
    FillContact(contact, owner, other, 2.5f, Vector3(1.0f, 0.0f, 0.0f));
    set.OnContact(contact);
    EXPECT_EQ(responses->impacts.size(), 1u);
}

TEST_F(CollisionResponseTest, CopiedKeysComeFromThisContactsEntitiesOnly) {
    auto* otherCopier = new PropCopier();
    otherCopier->AddPair(StringToken("OtherKind"), StringToken("Kind"));
    // A copier may write over a key the payload holds from its making: that key stays.
    otherCopier->AddPair(StringToken("GUID"), StringToken("Kind"));
    KRIntrusivePointer<PropCopier> keepOther(otherCopier);
    // Gets no "Kind", so the copier has nothing to copy from it.
    EntityHandle rock = entities.Make(30);
    KRPropertyMap::SetStringToken(*other.Get(), StringToken("Kind"), StringToken("Lion"));
    CollisionResponseSet set(&clock, owner, responses, 0.0f, 0.0f, nullptr, otherCopier);
    KRPropertyMap& payload = *set.GetPayload();
    const StringToken otherKind("OtherKind");

    clock.SetSeconds(1.0f);
    TwoEntityMessage contact(MsgType::CollisionDetected);
    FillContact(contact, owner, other, 2.0f, Vector3(0.0f, 1.0f, 0.0f));
    set.OnContact(contact);
    // Makes sure that the key was really copied; otherwise its absence after the next contact
    // would prove nothing.
    ASSERT_NE(KRPropertyMap::FindValue<StringToken>(payload, otherKind), nullptr);
    EXPECT_EQ(*KRPropertyMap::FindValue<StringToken>(payload, otherKind), StringToken("Lion"));

    // The rock has no kind: its contact must not be answered with the lion's.
    clock.SetSeconds(2.0f);
    FillContact(contact, rock, owner, 2.0f, Vector3(0.0f, 1.0f, 0.0f));
    set.OnContact(contact);
    ASSERT_EQ(responses->impacts.size(), 2u);
    // What an earlier contact copied has to be removed before the next one is filled in, or the
    // response would take the rock for a lion.
    EXPECT_EQ(KRPropertyMap::FindValue<StringToken>(payload, otherKind), nullptr);
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(payload, StringToken("CollidedGUID")), 30u);
    // The first contact's copier wrote over this key, so the check asks just that it is present
    // and has a value, not which one. Clearing copied keys must not take away those the payload
    // was made with.
    EXPECT_NE(payload.Get(StringToken("GUID")), nullptr);
    EXPECT_TRUE(payload.Get(StringToken("GUID"))->HasValue());
}

// Hears what is sent to one target, as text.
class TargetLog final : public KRUListener {
public:
    // Subscribes for one target, so a message sent to a different entity would be missing from the
    // log and fail the comparison.
    TargetLog(KRMessageManager& messages, int32_t target) : KRUListener(&messages) {
        messages.SubscribeTarget(target, MsgType::PlaySoundFromEntity, this);
        messages.SubscribeTarget(target, MsgType::SetSoundPropertyForEntity, this);
    }
    void OnMessage(KRMessage* message) override {
        if (auto* property = dynamic_cast<SetSoundPropertyMessage*>(message)) {
            // The value is cut to a whole number to keep the expected texts short.
            heard.push_back(std::string(property->GetPropertyName().CStr()) + " " +
                            std::to_string(static_cast<int>(property->GetValue())));
        } else if (auto* play = dynamic_cast<PlaySoundFromEntityMessage*>(message)) {
            heard.push_back(std::string("play ") + play->GetSoundName().CStr());
        }
    }
    std::vector<std::string> heard;
};

TEST(CollisionSoundEffectTest, PlaysHardImpactsOnceTheDelayPassed) {
    KRMessageManager messages;
    TargetLog log(messages, 42);
    SpawnTestClock clock;
    // Speaks to target 42, the one the log listens to, with a delay of half a second and a minimum
    // force of 1.
    CollisionSoundEffect effect(&messages, &clock, StringToken("Thud"), 42, 0.5f, 1.0f);
    const struct {
        float time;
        float force;
        std::vector<std::string> heard;
    } steps[] = {
        {0.0f, 2.0f, {"Collision_ImpactForce 4", "play Thud"}}, // the first plays at once
        {0.3f, 2.0f, {"Collision_ImpactForce 4"}},              // within the delay
        {0.9f, 1.0f, {"Collision_ImpactForce 2"}},              // at the minimum force
        {1.0f, 0.0f, {}},                                       // no force: nothing
        {1.0f, 3.0f, {"Collision_ImpactForce 6", "play Thud"}},
    };
    // The force property is sent for any force above 0 and is twice the force: 2 gives 4 and 3
    // gives 6. It goes out before the play, so the sound starts with the new value. The first
    // contact plays even at time 0, and a force equal to the minimum stays silent although the
    // delay has passed.
    for (const auto& step : steps) {
        clock.SetSeconds(step.time);
        log.heard.clear();
        effect.Trigger(step.force);
        EXPECT_EQ(log.heard, step.heard) << step.time;
    }
    EXPECT_FLOAT_EQ(effect.GetLastPlayTime(), 1.0f);
    // The clock still stands at 1.0, the moment of the original's last play, so the original would
    // be held back by its delay. The clone sends both messages, which shows that it does not take
    // over that time.
    auto copy = effect.Clone();
    log.heard.clear();
    copy->Trigger(2.0f);
    EXPECT_EQ(log.heard.size(), 2u) << "a clone starts without a play";
}

TEST(ImpulseFactoryTest, DescriptionChoosesTheImpulse) {
    ScriptedRandom random;
    ImpulseFactory factory(&random);
    const struct {
        int32_t type; // -1: absent
        float force;  // 0: absent
        float expectedForce;
        bool directed;
    } cases[] = {
        {-1, 0.0f, 3.5f, false}, {0, 0.0f, 3.5f, true},  {1, 0.0f, -3.5f, true},
        {1, 2.0f, -2.0f, true},  {7, 2.0f, 2.0f, false},
    };
    // Type 0 keeps the force and type 1 negates it, both as a directed impulse: 2 becomes -2 for
    // type 1. A missing type and the unknown type 7 give the undirected kind with a positive
    // force. A missing force falls back to 3.5.
    for (const auto& c : cases) {
        KRPropertyMap description;
        if (c.type >= 0) {
            KRPropertyMap::SetInt(description, StringToken("ImpulseType"), c.type);
        }
        if (c.force != 0.0f) {
            KRPropertyMap::SetFloat(description, StringToken("ForceMultiplier"), c.force);
        }
        std::unique_ptr<IImpulseDirection> impulse = factory.Create(description);
        ASSERT_NE(impulse, nullptr);
        EXPECT_FLOAT_EQ(impulse->GetForce(), c.expectedForce) << c.type;
        EXPECT_FLOAT_EQ(impulse->GetUpwardShare(), 0.33f) << c.type;
        EXPECT_EQ(dynamic_cast<UpwardImpulseDirection*>(impulse.get()) != nullptr, c.directed)
            << c.type;
    }
}

// A caster that hits halfway and remembers what it was asked.
class HalfwayCaster final : public IPhysicsCaster {
public:
    bool Cast(int32_t collisionLayer, const Vector3& from, const Vector3& to,
              float& hitFraction) override {
        layer = collisionLayer;
        castFrom = from;
        castTo = to;
        // A fixed fraction that the probe has to hand on unchanged.
        hitFraction = 0.5f;
        return true;
    }
    int32_t layer = -1;
    Vector3 castFrom;
    Vector3 castTo;
};

TEST(GroundProbeTest, CastsStraightDownOnTheWorldLayer) {
    HalfwayCaster caster;
    GroundProbe probe(&caster);
    float fraction = 0.0f;
    // Starts at y = 5 and reaches 3 units down, so the cast must end at y = 2 with x and z as they
    // were.
    ASSERT_TRUE(probe.Cast(Vector3(1.0f, 5.0f, 2.0f), 3.0f, fraction));
    EXPECT_EQ(caster.layer, 11);
    EXPECT_EQ(caster.castFrom, Vector3(1.0f, 5.0f, 2.0f));
    EXPECT_EQ(caster.castTo, Vector3(1.0f, 2.0f, 2.0f));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    // Without a caster the probe reports no hit instead of failing.
    EXPECT_FALSE(GroundProbe(nullptr).Cast(Vector3(), 1.0f, fraction));
}

// Counts the particle systems registered and unregistered.
class ParticleRegistry final : public KRUListener {
public:
    explicit ParticleRegistry(KRMessageManager& messages) : KRUListener(&messages) {
        messages.Subscribe(MsgType::RegisterParticleSystem, this);
        messages.Subscribe(MsgType::UnregisterParticleSystem, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* pointer = dynamic_cast<ObjectPointerMessage*>(message);
        // A failed assertion returns from OnMessage at once, so the pointer is not used when the
        // cast gives null.
        ASSERT_NE(pointer, nullptr);
        (message->GetTypeId() == MsgType::RegisterParticleSystem ? registered : unregistered)
            .push_back(pointer->GetObject());
    }
    // Addresses for counting and comparing; the registry holds no references.
    std::vector<KRURefCounted*> registered;
    std::vector<KRURefCounted*> unregistered;
};

TEST(ParticleEffectTest, RegistersWhileItLivesAndClonesAnotherInstance) {
    KRMessageManager messages;
    ParticleRegistry registry(messages);
    KRIntrusivePointer<ParticleSystemInstance> instance(new ParticleSystemInstance(u"Sparks"));
    {
        // The inner scope ends the lives of the effect and its clone, and their destructors are
        // what should send the unregister messages.
        ParticleEffect effect(&messages, instance.Get());
        effect.Trigger(0.5f);
        std::unique_ptr<EntityEffect> copy = effect.Clone();
        ASSERT_NE(copy, nullptr);
        // One registration comes from the effect and one from the clone; the trigger in between
        // adds none. The clone must bring an instance of its own, otherwise the same system would
        // be registered twice.
        ASSERT_EQ(registry.registered.size(), 2u);
        EXPECT_NE(registry.registered[1], registry.registered[0]);
        EXPECT_EQ(registry.registered[0], static_cast<KRURefCounted*>(instance.Get()));
    }
    EXPECT_EQ(registry.unregistered.size(), 2u);
}

// An effect that logs when it is triggered; its key and state are set by hand.
class TaggedEffect final : public EntityEffect {
public:
    explicit TaggedEffect(std::string name) : name(std::move(name)) {}
    // Does nothing, as the list test looks at membership and state and not at triggering.
    void Trigger(float) override {}
    // Carries over the name alone; binding, tag and disabled state stay behind.
    std::unique_ptr<EntityEffect> Clone() const override {
        return std::make_unique<TaggedEffect>(name);
    }
    StringToken GetKey() const override { return StringToken(name.c_str()); }
    std::string name;
};

class RemovalLog final : public IEffectListOwner {
public:
    void OnEffectRemoved(EntityEffect& effect) override {
        // The cast holds because the list under test is filled with TaggedEffect objects. The name
        // is copied, since the effect itself is on its way out.
        removed.push_back(static_cast<TaggedEffect&>(effect).name);
    }
    std::vector<std::string> removed;
};

TEST(EntityEffectListTest, OwnerHearsOfEveryEffectThatGoes) {
    RemovalLog owner;
    KRIntrusivePointer<EntityEffectList> list(new EntityEffectList(&owner));
    KRPropertyMap entity;
    KRPropertyMap::SetUnsignedIntValue(entity, StringToken("GUID"), 9);
    for (const char* name : {"a", "b", "c", "d"}) {
        auto effect = std::make_unique<TaggedEffect>(name);
        // Bound before it is added: the binding takes the GUID from the entity's map and sets the
        // tag, here the character code of the name, by which the list finds the effect later.
        effect->Bind(entity, static_cast<uint32_t>(name[0]));
        list->Add(std::move(effect));
    }
    EntityEffect* b = list->FindByTag('b');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetGUID(), 9u);
    EXPECT_EQ(list->FindByKey(StringToken("c")), list->FindByTag('c'));
    // A disabled effect refuses a new transform and is passed over by ForEachActive, but it stays
    // in the list.
    list->FindByTag('a')->SetDisabled(true);
    Matrix44 local;
    local.Translation(1.0f, 0.0f, 0.0f);
    EXPECT_FALSE(list->FindByTag('a')->UpdateTransform(local, Matrix44::Identity()));
    EXPECT_TRUE(b->UpdateTransform(local, Matrix44::Identity()));
    // The parent is the identity, so the result is the local translation of 1 along x.
    EXPECT_FLOAT_EQ(b->GetTransform().At(3, 0), 1.0f);
    std::vector<std::string> active;
    list->ForEachActive(
        [&](EntityEffect& effect) { active.push_back(static_cast<TaggedEffect&>(effect).name); });
    EXPECT_EQ(active, (std::vector<std::string>{"b", "c", "d"}));

    EXPECT_TRUE(list->Remove(b, true));
    // The effect has already left the list, so removing it again finds nothing and must not tell
    // the owner a second time.
    EXPECT_FALSE(list->Remove(b, true));
    // Detaching hands the effect to the caller alive. It is not a removal, so the owner hears
    // nothing of "d", neither now nor when the list goes.
    std::unique_ptr<EntityEffect> detached = list->Detach(list->FindByTag('d'));
    EXPECT_NE(detached, nullptr);
    EXPECT_EQ(owner.removed, std::vector<std::string>{"b"});
    // Drops the last reference. The list reports what it still holds in list order, the disabled
    // "a" and then "c".
    list.Reset();
    EXPECT_EQ(owner.removed, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(LightAndSoundMessagesTest, TriggerSendsItsMapsAndTheSoundMessageItsKey) {
    KRMessageManager messages;
    struct Heard final : KRUListener {
        explicit Heard(KRMessageManager& bus) : KRUListener(&bus) {
            bus.Subscribe(MsgType::InteroplateLight, this);
            bus.Subscribe(MsgType::PlaySoundFromEntityData, this);
        }
        void OnMessage(KRMessage* message) override {
            // Both subscribed types are sent as property map messages here, which the static_cast
            // relies on. The stored pointers are borrowed, so they are good only while the senders
            // keep their maps.
            maps.push_back(static_cast<KRPropertyMapMessage*>(message)->GetPayload());
        }
        std::vector<KRPropertyMap*> maps;
    } heard(messages);
    KRIntrusivePointer<KRPropertyMap> forward(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> backward(new KRPropertyMap());
    {
        LightInterpolationTrigger trigger(&messages, forward.Get(), backward.Get());
        // Sent in the reverse of the constructor's order, so a trigger that mixed up its two maps
        // would fail the comparison.
        trigger.SendBackward();
        trigger.SendForward();
        EXPECT_EQ(heard.maps, (std::vector<KRPropertyMap*>{backward.Get(), forward.Get()}));
    }
    // With the trigger gone, the test's reference is the last one, so neither the trigger nor its
    // messages kept the map.
    EXPECT_EQ(forward->GetRefCount(), 1);
    EntitySoundMessage sound(&messages, 5, StringToken("Squeak"));
    sound.Send();
    // Two maps came from the trigger, which makes the sound message's map the third; it names both
    // the sound key and the entity.
    ASSERT_EQ(heard.maps.size(), 3u);
    EXPECT_EQ(
        *KRPropertyMap::FindValue<StringToken>(*heard.maps[2], StringToken("EntitySoundDataKey")),
        StringToken("Squeak"));
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(*heard.maps[2], StringToken("GUID")), 5u);

    NullLightInterpolationMaker maker;
    LightInterpolationFactory lights(&maker);
    // An empty description with a maker that makes nothing must give null and not a trigger
    // without maps.
    EXPECT_EQ(lights.Create(KRPropertyMap()), nullptr);
}

} // namespace
