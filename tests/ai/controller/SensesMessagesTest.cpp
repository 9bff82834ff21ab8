/*
 * Checks how the animal's senses answer messages: what changes in the variable table, in the slots
 * by type and in the records, what the graph is told, and which messages go out. SensesMessages
 * builds the senses and adds four entities whose records the tests look up. Larger groups of small
 * cases run from tables of act and check pairs, with the senses rebuilt before each case. The
 * variable table, the animal, the entities and the doubles outlive that rebuild, so some cases end
 * by undoing their own setup.
 */
#include "tests/ai/controller/SensesFixture.h"

#include "core/util/RandomGenerator.h"
#include "core/util/RandomSequence.h"
#include "messages/AnimalMessages.h"
#include "messages/EntityMessages.h"
#include "messages/ValueMessages.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

KRIntrusivePointer<KRPropertyMap> Map() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// The default of -99 keeps a missing key from passing as 0 or as a real value.
float TableFloat(const IKRPropertyContainer& map, const char* key) {
    return rule_description::ReadFloat(map, StringToken(key), -99.0f);
}

class SensesMessages : public SensesTest {
protected:
    // Build() may come before the entities, because the world tells its listeners of each one as
    // it is added; a listener that registers later has them replayed to it.
    SensesMessages() {
        Build();
        toy = Add("Toy", 41, {6}, false);
        block = Add("Block", 42, {6}, false);
        food = Add("Food", 43, {3}, false);
        bone = Add("Bone", 44, {6}, false);
    }
    void PickUp(Entity* entity) {
        EntityHandleMessage up(MsgType::ObjectPickedUp, EntityHandle(entity, nullptr));
        SendAll(up);
    }
    void PutDown(Entity* entity) {
        EntityHandleMessage down(MsgType::ObjectPutDown, EntityHandle(entity, nullptr));
        SendAll(down);
    }
    // Null once the entity's record is gone; tests that expect a record dereference the result
    // directly.
    PerceptionInfo* Record(Entity* entity) {
        return Senses().FindPerceptionInfo(entity->GetGUID());
    }
    int32_t Events(int32_t type) const {
        return static_cast<int32_t>(
            std::count(attention.events.begin(), attention.events.end(), type));
    }

    Entity* toy = nullptr;
    Entity* block = nullptr;
    Entity* food = nullptr;
    Entity* bone = nullptr;
};

// Picking up and putting down: a put-down of something never picked up raises nothing, a held
// object's attachments are held with it, and each attached toy raises 18 when put down.
TEST_F(SensesMessages, PickUpAndPutDownKeepTheirBooks) {
    PutDown(toy);
    EXPECT_EQ(Events(18), 0);

    // The toy and the bone hang on the block, so one message for the block books three entities,
    // the block first.
    attachments.holders[toy] = block;
    attachments.holders[bone] = block;
    PickUp(block);
    EXPECT_EQ(Senses().GetHeldEntities(), (std::vector<uintptr_t>{42, 41, 44}));
    for (Entity* entity : {toy, block, bone}) {
        EXPECT_TRUE(Record(entity)->HeldByPlayer);
        EXPECT_TRUE(Record(entity)->LastHeldByPlayer);
        EXPECT_FLOAT_EQ(Record(entity)->timeHeldByPlayer, 0.0f);
    }
    // A time other than zero shows whether the next pick-up restarts it: the toy is already held
    // through the block, so 3 has to stay.
    Record(toy)->timeHeldByPlayer = 3.0f;
    PickUp(toy);
    EXPECT_FLOAT_EQ(Record(toy)->timeHeldByPlayer, 3.0f) << "already held";
    PutDown(block);
    EXPECT_EQ(Events(18), 3) << "the block and its two toys";
    EXPECT_FALSE(Record(bone)->HeldByPlayer);
    // The toy was picked up twice, with the block and by itself. Putting the block down takes one
    // booking away, and the toy's own one remains as 41; the bone had only the block's.
    EXPECT_EQ(Senses().GetHeldEntities(), (std::vector<uintptr_t>{41}));

    // A held object that leaves the world raises no toy event.
    PickUp(bone);
    // The removal takes the bone off the books before its put-down arrives, so that put-down is
    // again one without a pick-up: the count stays at 3 and only the toy remains held.
    EntityHandleMessage gone(MsgType::EntityRemovedFromWorld, EntityHandle(bone, nullptr));
    SendAll(gone);
    PutDown(bone);
    EXPECT_EQ(Events(18), 3);
    EXPECT_EQ(Senses().GetHeldEntities(), (std::vector<uintptr_t>{41}));
}

// Throwing food out of its cluster may take it out of the world at once (its record goes with
// it): the check and the meal that threw it stop there.
TEST_F(SensesMessages, FoodGoneWithTheClustersThrowIsLeftAlone) {
    // Answers the throw from inside its dispatch, while the senses are still in the handler that
    // sent it. The record thus vanishes between two of that handler's own steps.
    class RemoveOnThrow final : public KRUListener {
    public:
        RemoveOnThrow(KRMessageManager* bus, SensesWorld& world, Entity* food)
            : KRUListener(bus), m_world(world), m_food(food) {
            bus->Subscribe(MsgType::ThrowItem, this);
        }
        void OnMessage(KRMessage*) override {
            ++count;
            EntityHandleMessage gone(MsgType::EntityRemovedFromWorld,
                                     EntityHandle(m_food, nullptr));
            GetManager()->Send(&gone);
            m_world.Drop(m_food);
        }
        int32_t count = 0;

    private:
        SensesWorld& m_world;
        Entity* m_food;
    };
    KRIntrusivePointer<Entity> cluster = MakeEntity("Cluster", 60);
    KRPropertyMap::SetBool(*cluster, StringToken("IsFoodCluster"), true);
    world.Add(cluster);
    uint32_t guid = 70;
    // Both messages can throw the food out first, so both are tried. The second meal gets GUID 71,
    // since the first is gone from the world by then.
    for (const int32_t type : {MsgType::CheckAttachFood, MsgType::FoodAboutToBeEaten}) {
        // This reference keeps the meal alive after the world drops it, so its GUID can still be
        // asked for below.
        const KRIntrusivePointer<Entity> meal(Add("Meal", guid++, {3}, false));
        KRPropertyMap::SetUnsignedIntValue(*meal, StringToken("ParentGUID"), 60);
        KRPropertyMap::SetBool(*meal, StringToken("Attachable"), true);
        Slots()->Set(3, Record(meal.Get()));
        // With this flag set, FoodAboutToBeEaten would otherwise go on to send AttachmentDisable
        // and set BehaviorSucceeded, so their absence below shows that the handler stopped after
        // the throw.
        Record(meal.Get())->partOfMyInteraction = true;
        behavior->said.clear();
        // Made anew in each round, so its count starts at 0 and a second throw would show as 2.
        RemoveOnThrow remove(&messages, world, meal.Get());
        KRMessage message(type);
        SendAnimal(message);
        EXPECT_EQ(remove.count, 1) << type;
        EXPECT_EQ(Record(meal.Get()), nullptr) << type;
        EXPECT_EQ(Slots()->Find(3), nullptr) << type;
        EXPECT_TRUE(behavior->said.empty()) << type;
        EXPECT_FALSE(Shared("BehaviorSucceeded")) << type;
    }
}

// The Part's one-message cases, each from a fresh animal's state.
TEST_F(SensesMessages, SingleMessagesChangeWhatTheySay) {
    // act sends the messages and may check states in between; check looks at the result. The
    // lambdas capture by reference, so the locals they use are declared before the table of cases.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };
    PerceptionReports reports;
    // Without a target this hears the splash wherever it is sent, while the sounds are only those
    // addressed to the animal. The loop does not clear these counts, so they run over the whole
    // table of cases.
    SensesHeard splashes(&messages, MsgType::ParticleTriggerAtTransformEvent);
    SensesHeard sounds(&messages, MsgType::PlaySoundFromEntity, static_cast<int32_t>(kAnimalGuid));
    // Copies the thrown entity's id and the impulse out during dispatch. Missing keys become 0 and
    // a zero vector, which the checks for 60 and for a z of 1 refuse.
    class Thrown final : public KRUListener {
    public:
        Thrown(KRMessageManager* bus, uintptr_t& entity, Vector3& impulse)
            : KRUListener(bus), m_entity(entity), m_impulse(impulse) {
            bus->Subscribe(MsgType::ThrowItem, this);
        }
        void OnMessage(KRMessage* message) override {
            ++count;
            const KRPropertyMap* p = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            const EntityHandle* handle =
                p->GetValueOrDefault<EntityHandle>(StringToken("EntityHandle"), nullptr);
            m_entity = handle != nullptr ? handle->GetId() : 0;
            const Vector3* impulse = KRPropertyMap::FindValue<Vector3>(*p, StringToken("Impulse"));
            m_impulse = impulse != nullptr ? *impulse : Vector3();
        }
        int32_t count = 0;

    private:
        uintptr_t& m_entity;
        Vector3& m_impulse;
    };
    uintptr_t thrownEntity = 0;
    Vector3 thrownImpulse;
    Thrown thrown(&messages, thrownEntity, thrownImpulse);
    const std::vector<Case> cases = {
        {"a challenge of type 0 clears the current one",
         [&] {
             // A challenge is set first so that clearing it can be seen. The check reads with the
             // default "x", so the key has to be present and empty; a missing key would fail.
             KRPropertyMap::SetStringToken(*table, StringToken("CurrentChallenge"),
                                           StringToken("Grooming"));
             auto p = Map();
             KRPropertyMap::SetInt(*p, StringToken("PerformanceType"), 0);
             KRPropertyMapMessage m(MsgType::SetupAnimalsForChallenge, p.Get());
             SendAll(m);
         },
         [&] {
             EXPECT_TRUE(rule_description::ReadToken(*table, StringToken("CurrentChallenge"),
                                                     StringToken("x"))
                             .IsEmpty());
         }},
        {"challenge 3 is the scavenger hunt",
         [&] {
             auto p = Map();
             KRPropertyMap::SetInt(*p, StringToken("PerformanceType"), 3);
             KRPropertyMapMessage m(MsgType::SetupAnimalsForChallenge, p.Get());
             SendAll(m);
         },
         [&] {
             EXPECT_STREQ(
                 rule_description::ReadToken(*table, StringToken("CurrentChallenge"), StringToken())
                     .CStr(),
                 "ScavengerHunt");
         }},
        {"a nursery scale of 0.005 leaves the scale; 0.5 doubles it",
         [&] {
             // The scale is divided by the nursery scale: 1.5 / 0.5 gives 3, while 0.005 is too
             // small to be used and leaves 1.5. The same message is sent twice, so the table's
             // value has to be read when it arrives. The setting's flag stays set for the cases
             // after this one.
             KRPropertyMap::SetBool(*world.setting, StringToken("AdultsProhibitedFromExhibit"),
                                    true);
             KRPropertyMap::SetFloat(*animal, StringToken("EntityScale"), 1.5f);
             KRPropertyMap::SetFloat(*table, StringToken("NurseryAnimalScale"), 0.005f);
             KRPropertyMapMessage m(MsgType::AboutToSaveEntities);
             SendAll(m);
             EXPECT_FLOAT_EQ(TableFloat(*animal, "EntityScale"), 1.5f);
             KRPropertyMap::SetFloat(*table, StringToken("NurseryAnimalScale"), 0.5f);
             SendAll(m);
         },
         [&] { EXPECT_FLOAT_EQ(TableFloat(*animal, "EntityScale"), 3.0f); }},
        {"a magic moment of another leaves the own one alone",
         [&] {
             // The accept puts the animal in its own magic moment first, and that keeps the
             // broadcast from being taken for another animal's.
             KRMessage accept(MsgType::PlayerAccept);
             SendAnimal(accept);
             KRPropertyMapMessage started(MsgType::MagicMomentStarted);
             SendAll(started);
         },
         [&] {
             EXPECT_TRUE(Shared("InMagicMoment"));
             EXPECT_FALSE(Shared("OtherAnimalInMagicMoment"));
         }},
        {"the stage view ends both magic moments",
         [&] {
             // No accept this time, so the same broadcast counts as another animal's. The flag is
             // seen to be true before the camera message, otherwise the final false would prove
             // nothing.
             KRPropertyMapMessage started(MsgType::MagicMomentStarted);
             SendAll(started);
             EXPECT_TRUE(Shared("OtherAnimalInMagicMoment"));
             KRMessage stage(MsgType::SwitchToStageViewCamera);
             SendAll(stage);
         },
         [&] { EXPECT_FALSE(Shared("OtherAnimalInMagicMoment")); }},
        {"food not in interaction is stopped, not eaten",
         [&] {
             // The rebuilt record has partOfMyInteraction unset, which leads to Stop. The loop
             // does not clear BehaviorSucceeded, so this case stays ahead of the one that sets it.
             Slots()->Set(3, Record(food));
             KRMessage eat(MsgType::FoodAboutToBeEaten);
             SendAnimal(eat);
         },
         [&] {
             EXPECT_EQ(behavior->said, (std::vector<std::string>{"Stop"}));
             EXPECT_FALSE(Shared("BehaviorSucceeded"));
         }},
        {"food in interaction is eaten",
         [&] {
             Slots()->Set(3, Record(food));
             Record(food)->partOfMyInteraction = true;
             KRMessage eat(MsgType::FoodAboutToBeEaten);
             SendAnimal(eat);
         },
         [&] {
             EXPECT_EQ(behavior->said, (std::vector<std::string>{"AttachmentDisable"}));
             EXPECT_TRUE(Shared("BehaviorSucceeded"));
             EXPECT_FALSE(Record(food)->partOfMyInteraction);
         }},
        {"a bool broadcast sets the key, one of another type is refused",
         [&] {
             // The payload names a key and no value, and the key comes out true.
             // PartialPathCountdown is a float in the table, put to 0 by the loop, so setting it
             // as a bool is refused and reported once.
             auto p = Map();
             KRPropertyMap::SetStringToken(*p, StringToken("VarToSet"), StringToken("Sleepy"));
             KRPropertyMapMessage m(MsgType::BroadcastDynamicBoolVarChange, p.Get());
             SendAll(m);
             KRPropertyMap::SetStringToken(*p, StringToken("VarToSet"),
                                           StringToken("PartialPathCountdown"));
             SendAll(m);
         },
         [&] {
             EXPECT_TRUE(Shared("Sleepy"));
             EXPECT_FLOAT_EQ(TableFloat(*table, "PartialPathCountdown"), 0.0f);
             EXPECT_EQ(reports.lines.size(), 1u);
         }},
        {"update types come and go; a type out of range is refused",
         [&] {
             // 14 is taken and 32 refused, once when adding and once when removing, which makes
             // the two report lines. Type 6 is not in the list and has to stay an update type.
             auto p = Map();
             KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
             list->AppendValue(3, KRPropertyValueRef::Make(new IntPropertyValue(14)));
             list->AppendValue(3, KRPropertyValueRef::Make(new IntPropertyValue(32)));
             KRPropertyMap::SetObject(*p, StringToken("PerceptionInfoTypeList"), list.Get());
             KRPropertyMapMessage add(MsgType::AddPerceptionInfoUpdateTypes, p.Get());
             SendAnimal(add);
             EXPECT_TRUE(Senses().IsUpdateType(14));
             KRPropertyMapMessage remove(MsgType::RemovePerceptionInfoUpdateTypes, p.Get());
             SendAnimal(remove);
         },
         [&] {
             EXPECT_FALSE(Senses().IsUpdateType(14));
             EXPECT_TRUE(Senses().IsUpdateType(6));
             EXPECT_EQ(reports.lines.size(), 2u);
         }},
        {"a point of interest goes to the type's entity, and away",
         [&] {
             // Slot 6 leads to the toy at z 6, and slot 24 then holds an entity standing at the
             // same place. The later request for type 40 is only reported, and deactivation
             // empties slot 24 and ends updates of its type.
             toy->SetPosition(2, 0, 6);
             Slots()->Set(6, Record(toy));
             InterestTypeMessage activate(MsgType::ActivatePointOfInterest, 6);
             SendAnimal(activate);
             // A failed ASSERT leaves only this lambda; check still runs after it.
             ASSERT_NE(Slots()->Find(24), nullptr);
             float x = 0;
             float y = 0;
             float z = 0;
             Slots()->Find(24)->entity.Get()->GetPosition(x, y, z);
             EXPECT_FLOAT_EQ(z, 6.0f);
             EXPECT_TRUE(Senses().IsUpdateType(24));
             InterestTypeMessage wrong(MsgType::ActivatePointOfInterest, 40);
             SendAnimal(wrong);
             KRMessage deactivate(MsgType::DeactivatePointOfInterest);
             SendAnimal(deactivate);
         },
         [&] {
             EXPECT_EQ(Slots()->Find(24), nullptr);
             EXPECT_FALSE(Senses().IsUpdateType(24));
             EXPECT_EQ(reports.lines.size(), 1u);
         }},
        {"an offering's grab before any offering does nothing",
         [&] {
             BoolMessage grab(MsgType::EnableGrabOffering, true);
             SendAnimal(grab);
             SendAnimal(grab);
         },
         [&] { EXPECT_FALSE(Senses().GetOfferedEntity().IsValid()); }},
        {"messages without their keys are ignored with an error",
         [&] {
             // Each of the four lacks something its handler needs: the operator, the player, the
             // GUID, and for the cursor the button and the hand. One report line each gives 4, and
             // the cursor does not count as over the animal although CursorOver was there.
             KRPropertyMapMessage operate(MsgType::OperateOnMe, Map().Get());
             SendAnimal(operate);
             KRPropertyMapMessage click(MsgType::PlayerClickedGeneral, Map().Get());
             SendAnimal(click);
             KRPropertyMapMessage tug(MsgType::EnterTugOfWar, Map().Get());
             SendAll(tug);
             auto p = Map();
             KRPropertyMap::SetBool(*p, StringToken("CursorOver"), true);
             KRPropertyMapMessage over(MsgType::CursorIsOverEntity, p.Get());
             SendAnimal(over);
         },
         [&] {
             EXPECT_EQ(reports.lines.size(), 4u);
             EXPECT_TRUE(attention.events.empty());
             EXPECT_FALSE(Senses().IsCursorOver());
         }},
        {"a partial route to unreachable food starts the countdown",
         [&] {
             // ReachResult 1 marks the food as not reachable, but at a distance of 0.5 it is near
             // enough and nothing is raised; at 4 the same message raises event 52.
             Slots()->Set(25, Record(food));
             Record(food)->ReachResult = 1;
             Record(food)->headDistanceIgnoreY = 0.5f;
             KRMessage done(MsgType::PartialRouteComplete);
             SendAnimal(done);
             EXPECT_TRUE(attention.events.empty()) << "within reach";
             Record(food)->headDistanceIgnoreY = 4.0f;
             SendAnimal(done);
         },
         [&] {
             EXPECT_EQ(attention.events, (std::vector<int32_t>{52}));
             // An empty slot 25 raises the event as well. The countdown was put to 0 by the loop,
             // so the 5 comes from these messages, and a frame of one second takes it to 4.
             Slots()->Set(25, nullptr);
             KRMessage done(MsgType::PartialRouteComplete);
             SendAnimal(done);
             EXPECT_EQ(attention.events, (std::vector<int32_t>{52, 52})) << "no move target";
             EXPECT_FLOAT_EQ(TableFloat(*table, "PartialPathCountdown"), 5.0f);
             Frame(1.0f);
             EXPECT_FLOAT_EQ(TableFloat(*table, "PartialPathCountdown"), 4.0f);
         }},
        {"entering the water splashes once, leaving it emerges",
         [&] {
             // The loop has already built the senses, so after the name is put in the table they
             // are built once more to start with it. Each message is sent twice, since only the
             // change between dry and wet should act.
             KRPropertyMap::SetStringToken(*table, StringToken("splashParticleSystemName"),
                                           StringToken("Particles/Splash.psys"));
             senses.reset();
             Build();
             KRMessage in(MsgType::EntityInWater);
             SendAnimal(in);
             SendAnimal(in);
             KRMessage out(MsgType::EntityOutOfWater);
             SendAnimal(out);
             SendAnimal(out);
         },
         [&] {
             EXPECT_EQ(splashes.count, 1);
             EXPECT_EQ(sounds.count, 2) << "one splash, one emerge";
             EXPECT_FALSE(Shared("InWater"));
         }},
        {"food of a cluster is thrown out of it along the view",
         [&] {
             // The throw names the cluster, 60, and not the food, 43. The impulse follows the
             // camera's view of (0, 0, 1), hence the z of 1.
             KRIntrusivePointer<Entity> cluster = MakeEntity("Cluster", 60);
             KRPropertyMap::SetBool(*cluster, StringToken("IsFoodCluster"), true);
             world.Add(cluster);
             KRPropertyMap::SetUnsignedIntValue(*food, StringToken("ParentGUID"), 60);
             Slots()->Set(3, Record(food));
             KRMessage check(MsgType::CheckAttachFood);
             SendAnimal(check);
         },
         [&] {
             ASSERT_EQ(thrown.count, 1);
             EXPECT_EQ(thrownEntity, 60u);
             EXPECT_FLOAT_EQ(thrownImpulse.z, 1.0f);
             // The food outlives the case, so its link to the cluster is taken off again.
             KRPropertyMap::SetUnsignedIntValue(*food, StringToken("ParentGUID"), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old senses go first, so they are not there while the table is put back. Build() then
        // starts from these values, and the lists are cleared after it so that a case sees only
        // what it caused itself.
        senses.reset();
        for (const char* key :
             {"OtherAnimalInMagicMoment", "InMagicMoment", "InTransition", "InWater", "Falling"}) {
            SetShared(key, false);
        }
        KRPropertyMap::SetFloat(*table, StringToken("PartialPathCountdown"), 0.0f);
        Build();
        attention.events.clear();
        behavior->said.clear();
        reports.lines.clear();
        c.act();
        c.check();
    }
}

// Counts its applications on whatever it is applied to.
class CountingOperator final : public IPropertyMapOperator {
public:
    // The count is kept on the container, not in the operator, so one operator can serve two
    // targets and their counts stay apart. A container without the key starts from 0.
    bool Apply(IKRPropertyContainer& container) override {
        KRPropertyMap::SetInt(container, StringToken("Applied"),
                              rule_description::ReadInt(container, StringToken("Applied"), 0) + 1);
        return true;
    }
};

// The messages about what the animal holds, offers, is told to notice and is scared by.
TEST_F(SensesMessages, MessagesAboutObjectsAndOtherAnimals) {
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };
    SensesHeard offered(&messages, MsgType::EntityOffered);
    SensesHeard popups(&messages, MsgType::ShowTextPopUp);
    SensesHeard grabbing(&messages, MsgType::PlayerGrabbingAttachedObject,
                         static_cast<int32_t>(kAnimalGuid));
    SensesHeard removed(&messages, MsgType::RemoveSpawnedEntity);
    Entity* elder = Add("Elder", 45, {10}, false);
    SensesHeard scared(&messages, MsgType::AttentionEventGenerated, 45);
    auto guidPayload = [](uint32_t guid) {
        auto p = Map();
        KRPropertyMap::SetInt(*p, StringToken("GUID"), static_cast<int32_t>(guid));
        return p;
    };
    const std::vector<Case> cases = {
        {"an offering is spawned at the bone, shown, then made grabbable once",
         [&] {
             // The one entry gives no weight and is still chosen. The list, the bone's name and
             // the bone itself are in place before the rebuild.
             KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
             auto e = Map();
             KRPropertyMap::SetStringToken(*e, StringToken("Description"), StringToken("Gift"));
             list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(e.Get())));
             KRPropertyMap::SetObject(*animal, StringToken("EntitiesToOffer"), list.Get());
             KRPropertyMap::SetStringToken(*table, StringToken("offeredEntityBone"),
                                           StringToken("mouth"));
             behavior->bones["mouth"] = Matrix44();
             senses.reset();
             Build();
             KRMessage offer(MsgType::SpawnOfferedEntity);
             SendAnimal(offer);
             ASSERT_TRUE(Senses().GetOfferedEntity().IsValid());
             Entity* gift = Senses().GetOfferedEntity().Get();
             // The default is true here and false in the later checks, so a missing key fails in
             // either place.
             EXPECT_FALSE(
                 rule_description::ReadBool(*gift, StringToken("GrabObjectEnabled"), true));
             KRPropertyMap::SetStringToken(*gift, StringToken("DescriptionLocID"),
                                           StringToken("GIFT"));
             KRMessage show(MsgType::ShowOfferingResults);
             SendAnimal(show);
             EXPECT_EQ(popups.count, 0) << "the description was read when it was spawned";
             BoolMessage grab(MsgType::EnableGrabOffering, true);
             SendAnimal(grab);
             EXPECT_TRUE(
                 rule_description::ReadBool(*gift, StringToken("GrabObjectEnabled"), false));
             // Only the first grab message acts on the gift, so switching it off afterwards leaves
             // it grabbable.
             BoolMessage ungrab(MsgType::EnableGrabOffering, false);
             SendAnimal(ungrab);
             EXPECT_TRUE(
                 rule_description::ReadBool(*gift, StringToken("GrabObjectEnabled"), false));
         },
         [&] { EXPECT_EQ(offered.count, 1); }},
        {"a tug of war over what the animal holds",
         [&] {
             // The toy is held but there is no magic moment, so neither message gets through. With
             // the moment set both do, which gives two grabs and two events of type 50. The block,
             // 42, is not held by the animal and adds nothing.
             attachments.holders[toy] = animal;
             KRPropertyMapMessage tug(MsgType::EnterTugOfWar, guidPayload(41).Get());
             SendAll(tug);
             EXPECT_EQ(grabbing.count, 0);
             KRPropertyMapMessage grab(MsgType::GrabAttachedObject, guidPayload(41).Get());
             SendAll(grab);
             EXPECT_EQ(grabbing.count, 0) << "only in a magic moment";
             SetShared("InMagicMoment", true);
             SendAll(tug);
             SendAll(grab);
             KRPropertyMapMessage other(MsgType::EnterTugOfWar, guidPayload(42).Get());
             SendAll(other);
         },
         [&] {
             EXPECT_EQ(grabbing.count, 2);
             EXPECT_EQ(attention.events, (std::vector<int32_t>{50, 50}));
             // The attachments are not rebuilt with the senses, so the case empties them itself.
             attachments.holders.clear();
         }},
        {"what the animal holds is deleted, unless it leaves the exhibit",
         [&] {
             // The first request removes the bone and sends the graph AttachmentDisable. After
             // ExitingExhibit the same request does nothing, although the holder map still names
             // the animal, so both stay at one.
             attachments.holders[bone] = animal;
             KRMessage remove(MsgType::DeleteAttachedObject);
             SendAnimal(remove);
             EXPECT_EQ(removed.count, 1);
             KRMessage exiting(MsgType::ExitingExhibit);
             SendAll(exiting);
             SendAnimal(remove);
         },
         [&] {
             EXPECT_EQ(removed.count, 1);
             EXPECT_EQ(behavior->said, (std::vector<std::string>{"AttachmentDisable"}));
             attachments.holders.clear();
         }},
        {"the other animal is scared in its own name",
         [&] {
             // Slot 10 names the other animal. Event 30 is addressed to its GUID, 45, and the list
             // of the animal under test stays empty.
             Slots()->Set(10, Record(elder));
             KRMessage scare(MsgType::TriggerAnimalScare);
             SendAnimal(scare);
         },
         [&] {
             EXPECT_EQ(scared.events, (std::vector<int32_t>{30}));
             EXPECT_TRUE(attention.events.empty());
         }},
        {"the held toy is shaken by its operators; the animal is operated on",
         [&] {
             // One operator is used in two ways: from the toy in slot 30, under its
             // OnAnimalShakeOperator key, and from the payload, applied to the animal. A count of
             // 1 on each shows that neither message touched the other's target.
             KRIntrusivePointer<CountingOperator> op(new CountingOperator());
             toy->Set(StringToken("OnAnimalShakeOperator"),
                      OperatorObjectValue::MakeHandle(op.Get()));
             Slots()->Set(30, Record(toy));
             KRMessage shake(MsgType::AnimalShakingToy);
             SendAnimal(shake);
             auto p = Map();
             p->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(op.Get()));
             KRPropertyMapMessage operate(MsgType::OperateOnMe, p.Get());
             SendAnimal(operate);
         },
         [&] {
             EXPECT_EQ(rule_description::ReadInt(*toy, StringToken("Applied"), 0), 1);
             EXPECT_EQ(rule_description::ReadInt(*animal, StringToken("Applied"), 0), 1);
         }},
        {"docking distances come from the type's entity, the redock default from the table",
         [&] {
             // The food gives a docking distance and no redock distance, so 0.7 is copied from it
             // and the redock value falls back to the table's default of 9.
             KRPropertyMap::SetFloat(*food, StringToken("ObjectDockingDistance"), 0.7f);
             KRPropertyMap::SetFloat(*table, StringToken("defaultRedockDistanceSqr"), 9.0f);
             Slots()->Set(3, Record(food));
             InterestTypeMessage dock(MsgType::SetDockingDistancesFromObject, 3);
             SendAnimal(dock);
         },
         [&] {
             EXPECT_FLOAT_EQ(TableFloat(*table, "ObjectDockingDistance"), 0.7f);
             EXPECT_FLOAT_EQ(TableFloat(*table, "ObjectRedockDistanceSqr"), 9.0f);
         }},
        {"the locomotion start stands at the entity, or the animal's reference for itself",
         [&] {
             // Type 28 asks for the animal itself, so the point comes from the graph's reference
             // transform and lies at no distance from the animal. It takes slot 27 until the stop
             // message empties it.
             Matrix44 reference;
             reference.Translation(4, 0, 5);
             behavior->reference = reference;
             InterestTypeMessage start(MsgType::ActivateLocomotionStartPoint, 28);
             SendAnimal(start);
         },
         [&] {
             PerceptionInfo* start = Slots()->Find(27);
             ASSERT_NE(start, nullptr);
             float x = 0;
             float y = 0;
             float z = 0;
             start->entity.Get()->GetPosition(x, y, z);
             EXPECT_FLOAT_EQ(x, 4.0f);
             EXPECT_FLOAT_EQ(z, 5.0f);
             EXPECT_FLOAT_EQ(start->headDistanceIgnoreY, 0.0f);
             EXPECT_TRUE(Senses().IsUpdateType(27));
             KRMessage stop(MsgType::DeactivateLocomotionStartPoint);
             SendAnimal(stop);
             EXPECT_EQ(Slots()->Find(27), nullptr);
         }},
        {"taps, incoming objects and critical needs mark their records",
         [&] {
             // The touch reaches the toy's record by GUID 41, with a strength of 3. A critical
             // need switches updates of type 21 on; calming it switches them off and also empties
             // the slot, so the food put there does not linger.
             WorldTouchedMessage touched(MsgType::WorldWasTouched, 41, 3);
             SendAll(touched);
             Record(block)->speed = 1.5f;
             EntityHandleMessage incoming(MsgType::IncomingObject, EntityHandle(block, nullptr));
             SendAnimal(incoming);
             BoolMessage critical(MsgType::TopNeedIsCritical, true);
             SendAnimal(critical);
             EXPECT_TRUE(Senses().IsUpdateType(21));
             Slots()->Set(21, Record(food));
             BoolMessage calm(MsgType::TopNeedIsCritical, false);
             SendAnimal(calm);
         },
         [&] {
             EXPECT_FLOAT_EQ(Record(toy)->TouchStrength, 3.0f);
             EXPECT_TRUE(Record(block)->incoming);
             EXPECT_FALSE(Senses().IsUpdateType(21));
             EXPECT_EQ(Slots()->Find(21), nullptr);
         }},
        {"being built on wakes the graph",
         [&] {
             // The same type comes first without and then with a token; the token reaches the
             // graph as an event of its own, after the fixed ones.
             KRMessage plain(MsgType::EntityBuiltOn);
             SendAnimal(plain);
             StringTokenMessage named(MsgType::EntityBuiltOn, StringToken("Shake"));
             SendAnimal(named);
         },
         [&] {
             EXPECT_EQ(behavior->said,
                       (std::vector<std::string>{"SAT_TransitionStand", "Idle", "Shake"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Here only InMagicMoment is put back, the one shared flag these cases set themselves.
        // Holders, bones and the listeners' counts carry over from case to case.
        senses.reset();
        SetShared("InMagicMoment", false);
        Build();
        attention.events.clear();
        behavior->said.clear();
        c.act();
        c.check();
    }
}

// The setting without the shared values makes no senses, with one line naming the animal and
// the key.
TEST_F(SensesTest, ATableWithoutTheSharedValuesMakesNoController) {
    // This uses the bare fixture, since SensesMessages builds its senses in the constructor,
    // before the key could be removed.
    table->Remove(StringToken("InTransition"));
    PerceptionReports reports;
    EXPECT_EQ(AnimalSensesFactory(services).Create(EntityHandle(animal, nullptr), nullptr),
              nullptr);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("Otter"), std::string::npos);
    EXPECT_NE(reports.lines[0].find("InTransition"), std::string::npos);
}

// Solicitations adjust the needs by the tuned amounts (those of 0.0055 or less are dropped)
// and always ask for a new evaluation.
TEST_F(SensesMessages, SolicitingAdjustsNeeds) {
    // The rows fit a second adjustment of minus a tenth of the tuned value. 0.5 gives -0.05, which
    // is sent; 0.05 would give -0.005, which is under the limit of 0.0055 in size and is dropped,
    // while the 0.05 for need 1 stays. 0 sends neither.
    struct Case {
        float hunger;
        std::vector<std::pair<int32_t, float>> adjusted;
    };
    const Case cases[] = {{0.5f, {{1, 0.5f}, {2, -0.05f}}}, {0.0f, {}}, {0.05f, {{1, 0.05f}}}};
    class Needs final : public KRUListener {
    public:
        Needs(KRMessageManager* messages) : KRUListener(messages) {
            messages->SubscribeTarget(static_cast<int32_t>(kAnimalGuid), MsgType::AdjustNeed, this);
            messages->SubscribeTarget(static_cast<int32_t>(kAnimalGuid), MsgType::ReevaluateNeeds,
                                      this);
        }
        void OnMessage(KRMessage* message) override {
            // Sorted out before the cast below, which is only right for a message with a property
            // map.
            if (message->GetTypeId() == MsgType::ReevaluateNeeds) {
                ++reevaluated;
                return;
            }
            const KRPropertyMap* p = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            adjusted.emplace_back(rule_description::ReadInt(*p, StringToken("NeedToAdjust"), 0),
                                  rule_description::ReadFloat(*p, StringToken("VarValueFloat"), 0));
        }
        std::vector<std::pair<int32_t, float>> adjusted;
        int32_t reevaluated = 0;
    } needs(&messages);
    auto payload = Map();
    KRPropertyMap::SetBool(*payload, StringToken("CursorOver"), true);
    KRPropertyMap::SetBool(*payload, StringToken("ButtonIsDown"), true);
    KRPropertyMap::SetInt(*payload, StringToken("EntityInHandGUID"), 43);
    for (const Case& c : cases) {
        needs.adjusted.clear();
        needs.reevaluated = 0;
        behavior->said.clear();
        // Changed without rebuilding the senses, so the value has to be read when the message
        // comes.
        KRPropertyMap::SetFloat(*table, StringToken("solicitHungerNeedAdjustment"), c.hunger);
        KRPropertyMapMessage over(MsgType::CursorIsOverEntity, payload.Get());
        SendAnimal(over);
        ASSERT_EQ(needs.adjusted.size(), c.adjusted.size()) << c.hunger;
        for (size_t i = 0; i < c.adjusted.size(); ++i) {
            EXPECT_EQ(needs.adjusted[i].first, c.adjusted[i].first);
            EXPECT_NEAR(needs.adjusted[i].second, c.adjusted[i].second, 1e-6);
        }
        // Also 1 in the row where no need is adjusted, and in each round although no message took
        // the cursor away in between.
        EXPECT_EQ(needs.reevaluated, 1);
        EXPECT_EQ(behavior->said, (std::vector<std::string>{"CursorOverWithFood"}));
    }
}

// The alert shows only at a trust of 0.3 or less, at the named bone when there is one.
TEST_F(SensesMessages, TheAlertShowsOnlyToTheWary) {
    SensesHeard atTransform(&messages, MsgType::ParticleTriggerAtTransformEvent);
    SensesHeard attached(&messages, MsgType::ParticleAttachEvent);
    KRMessage alert(MsgType::AttentionActivated);
    // 0.31 lies just above the limit and 0.3 on it, so the pair shows that the limit itself is
    // included.
    KRPropertyMap::SetFloat(*table, StringToken("Trust"), 0.31f);
    SendAnimal(alert);
    EXPECT_EQ(atTransform.count + attached.count, 0);
    KRPropertyMap::SetFloat(*table, StringToken("Trust"), 0.3f);
    SendAnimal(alert);
    EXPECT_EQ(atTransform.count, 1);
    // The name moves the effect from a place in the world to the bone: the next message attaches,
    // and the count at a transform stays at 1.
    KRPropertyMap::SetStringToken(*animal, StringToken("AttentionParticleBoneName"),
                                  StringToken("head"));
    SendAnimal(alert);
    EXPECT_EQ(attached.count, 1);
    EXPECT_EQ(atTransform.count, 1);
}

// Clicks tell the animal who clicked and raise their event, unless another animal is in its
// magic moment.
TEST_F(SensesMessages, ClicksWaitForAnotherAnimalsMagicMoment) {
    // The two kinds of click raise 10 and 54, in the order sent. The player is read back with the
    // default -1, so a missing key cannot pass for player 2.
    auto payload = Map();
    KRPropertyMap::SetInt(*payload, StringToken("PlayerID"), 2);
    KRPropertyMapMessage general(MsgType::PlayerClickedGeneral, payload.Get());
    KRPropertyMapMessage tool(MsgType::PlayerClickedWithTool, payload.Get());
    SendAnimal(general);
    SendAnimal(tool);
    EXPECT_EQ(attention.events, (std::vector<int32_t>{10, 54}));
    EXPECT_EQ(rule_description::ReadInt(*animal, StringToken("LastPlayerClicked"), -1), 2);
    SetShared("OtherAnimalInMagicMoment", true);
    SendAnimal(general);
    EXPECT_EQ(attention.events.size(), 2u);
}

// Weights 1 and 3 choose the second three times as often (a chi-squared bound over 4,000
// draws); a list of weight 0, or no bone, spawns nothing.
TEST_F(SensesMessages, StolenEntitiesFollowTheirWeights) {
    // A real generator takes the place of the fixture's source before the rebuild, and the fixed
    // seed keeps the draws the same from run to run.
    RandomGenerator real;
    RandomSequence::Seed(12345);
    services.controller.random = &real;
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    auto entry = [&](const char* description, int32_t weight) {
        auto e = Map();
        KRPropertyMap::SetStringToken(*e, StringToken("Description"), StringToken(description));
        KRPropertyMap::SetInt(*e, StringToken("IntValue"), weight);
        list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(e.Get())));
    };
    entry("Sock", 1);
    entry("Hat", 3);
    // A negative weight must neither be drawn nor lower the total, which is 1 + 3 = 4 and not 2.
    entry("Nothing", -2);
    KRPropertyMap::SetObject(*animal, StringToken("EntitiesToSteal"), list.Get());
    KRPropertyMap::SetStringToken(*table, StringToken("stolenEntityBone"), StringToken("mouth"));
    senses.reset();
    Build();
    EXPECT_EQ(Senses().GetStealList().totalWeight, 4);

    KRMessage steal(MsgType::SpawnStolenEntity);
    world.spawned.clear();
    SendAnimal(steal);
    EXPECT_TRUE(world.spawned.empty()) << "the animal has no such bone";
    Matrix44 mouth;
    mouth.Translation(1, 2, 3);
    behavior->bones["mouth"] = mouth;
    for (int i = 0; i < 4000; ++i) {
        SendAnimal(steal);
        // Shortens the world's list now and then, as a lookup by GUID walks it from the start.
        // Entities added earlier stand first, so the latest ones go.
        if (world.entities.size() > 20) {
            world.entities.resize(10);
        }
    }
    const double socks =
        static_cast<double>(std::count(world.spawned.begin(), world.spawned.end(), "Sock"));
    const double hats =
        static_cast<double>(std::count(world.spawned.begin(), world.spawned.end(), "Hat"));
    EXPECT_EQ(socks + hats, 4000.0);
    // Of 4,000 draws the weights expect 1,000 socks and 3,000 hats. 910 socks give 8.1 + 2.7 =
    // 10.8 and pass; 909 give 8.28 + 2.76 = 11.04 and fail, so the tolerance is 90 either way. By
    // chance the bound is passed about once in a thousand.
    const double chi =
        (socks - 1000.0) * (socks - 1000.0) / 1000.0 + (hats - 3000.0) * (hats - 3000.0) / 3000.0;
    EXPECT_LT(chi, 10.83) << socks << " socks, " << hats << " hats";

    // Nothing to choose from: the offering spawns nothing and stays empty.
    world.spawned.clear();
    // This test gives the animal only a list to steal from, so offering and poop have no entries
    // to draw.
    KRMessage offer(MsgType::SpawnOfferedEntity);
    SendAnimal(offer);
    KRMessage poopNow(MsgType::SpawnPoopEntity);
    SendAnimal(poopNow);
    EXPECT_TRUE(world.spawned.empty());
    EXPECT_TRUE(poop.drops.empty());
    EXPECT_FALSE(Senses().GetOfferedEntity().IsValid());
}

// Weights from data that add up past the int range hold the total at its top instead of
// wrapping it negative, and every draw below it still finds its entry.
TEST_F(SensesMessages, HugeWeightsHoldTheirTotalInRange) {
    constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* description : {"Sock", "Hat", "Glove"}) {
        auto e = Map();
        KRPropertyMap::SetStringToken(*e, StringToken("Description"), StringToken(description));
        // Two of these weights already pass the int range together, so the total has to stop at
        // its top.
        KRPropertyMap::SetInt(*e, StringToken("IntValue"), kTop - 1);
        list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(e.Get())));
    }
    auto holder = Map();
    KRPropertyMap::SetObject(*holder, StringToken("EntitiesToSteal"), list.Get());
    SpawnList steal;
    steal.Read(*holder, StringToken("EntitiesToSteal"));
    ASSERT_EQ(steal.entries.size(), 3u);
    EXPECT_EQ(steal.totalWeight, kTop);
    // Sock takes the draws from 0 to kTop - 2, which is kTop - 1 values. The next draw, kTop - 1,
    // is the last one below the total and falls to Hat, so no draw in range reaches Glove.
    const struct {
        int32_t draw;
        const char* chosen;
    } rows[] = {{0, "Sock"}, {kTop - 2, "Sock"}, {kTop - 1, "Hat"}};
    for (const auto& row : rows) {
        const SpawnList::Entry* entry = steal.Choose(row.draw);
        ASSERT_NE(entry, nullptr) << row.draw;
        EXPECT_EQ(entry->description, StringToken(row.chosen)) << row.draw;
    }
}

// Poop dropped from a bone 2 m up lands where the ray meets the world, through the pool; a ray
// that meets nothing leaves the height.
TEST_F(SensesMessages, PoopLandsWhereTheRayMeetsTheWorld) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    auto e = Map();
    KRPropertyMap::SetStringToken(*e, StringToken("Description"), StringToken("Dropping"));
    list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(e.Get())));
    KRPropertyMap::SetObject(*animal, StringToken("EntitiesToPoop"), list.Get());
    KRPropertyMap::SetStringToken(*table, StringToken("poopEntityBone"), StringToken("tail"));
    Matrix44 tail;
    tail.Translation(1, 2, 3);
    behavior->bones["tail"] = tail;
    senses.reset();
    Build();
    world.spawned.clear();
    // The ray runs from the bone at height 2 down to -1, a length of 3. Two thirds of that is 2,
    // so the hit lies at height 0; the check allows for the rounding of 2/3.
    caster.hitFraction = 2.0f / 3.0f;
    KRMessage poopNow(MsgType::SpawnPoopEntity);
    SendAnimal(poopNow);
    ASSERT_EQ(poop.drops.size(), 1u);
    EXPECT_EQ(poop.drops[0].description, "Dropping");
    EXPECT_NEAR(poop.drops[0].y, 0.0f, 1e-5);
    ASSERT_EQ(caster.casts.size(), 1u);
    EXPECT_EQ(caster.casts[0].layer, 11);
    EXPECT_FLOAT_EQ(caster.casts[0].to.y, -1.0f);
    EXPECT_FLOAT_EQ(caster.casts[0].to.x, 1.0f);
    // The caster still writes its fraction of 2/3 on a miss, so a height of 2 shows that the
    // senses went by the result and not by the fraction.
    caster.hit = false;
    SendAnimal(poopNow);
    ASSERT_EQ(poop.drops.size(), 2u);
    EXPECT_FLOAT_EQ(poop.drops[1].y, 2.0f);
    EXPECT_TRUE(world.spawned.empty()) << "poop goes through the pool only";
}

} // namespace
