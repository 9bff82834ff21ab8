/*
 * Exercises the objects that stand between the message bus, the entity world and the AI rules made
 * from data. Feeding, removal and setting messages travel over a KRMessageManager, and the tracker
 * or registry listening there is then asked for its state. Comparisons and actions take another
 * path: a property map with a type number goes to a factory registry, and the product is evaluated
 * or executed later. The fixtures pass around raw pointers to their own members, so the order of
 * declaration matters: what is pointed to comes first and is destroyed last.
 */
#include "AIWorldDoubles.h"

#include "ai/AIActionFactories.h"
#include "ai/AIFactorySources.h"
#include "ai/HandFeedingTracker.h"
#include "ai/PerformancePointRegistry.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/ConditionListWalker.h"
#include "properties/rules/RuleFactoryRegistries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

const StringToken kComparisonType("ComparisonType");
const StringToken kActionType("ActionType");

// Fixture with a tracker listening on a live bus. The comparison registry starts empty, so a test
// that wants comparison 63 has to register its factory before calling MoreThanOne.
class HandFeeding : public ::testing::Test {
protected:
    // Reports a start or an end of feeding the way the tracker hears it, as a message whose
    // payload names the animal under "SecondEntity". With a null animal the key is left out
    // altogether, which gives a message that names nobody.
    void Feed(bool started, Entity* animal) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (animal != nullptr) {
            KRPropertyMap::SetEntityHandle(*payload, StringToken("SecondEntity"),
                                           world.HandleOf(animal));
        }
        KRPropertyMapMessage message(started ? MsgType::AnimalStartedHandFeeding
                                             : MsgType::AnimalFinishedHandFeeding,
                                     payload.Get());
        bus.Send(&message);
    }
    // "More than one animal is being fed."
    std::unique_ptr<IComparison> MoreThanOne() {
        // Test type 4 against 1.0 behaves as a strict "greater than": a count of 1 is false, 2 is
        // true. The description is a local, so the product has to work after it is gone.
        KRPropertyMap description;
        KRPropertyMap::SetInt(description, kComparisonType, 63);
        KRPropertyMap::SetFloat(description, StringToken("TestValueFloat"), 1.0f);
        KRPropertyMap::SetInt(description, StringToken("ArithmeticTestType"), 4);
        return comparisons.Create(description);
    }

    // The bus is declared first because the world and the tracker take its address while they are
    // constructed, and it must outlive them.
    KRMessageManager bus;
    AITestEntities world{&bus};
    AITestClock clock;
    HandFeedingTracker tracker{&bus};
    ComparisonFactoryRegistry comparisons;
};

TEST_F(HandFeeding, TheTrackerKeepsEachFedAnimalOnce) {
    Entity* lion = world.Add("Lion", 1);
    Entity* zebra = world.Add("Zebra", 2);
    Feed(true, lion);
    // A second start for the same animal adds nothing, so a single finish is enough to bring the
    // count back to 0.
    Feed(true, lion);
    EXPECT_EQ(tracker.GetFeeding(), std::vector<uint32_t>{1});
    // The zebra never started, so its finish must not take the lion out of the count.
    Feed(false, zebra);
    EXPECT_EQ(tracker.GetCount(), 1u);
    Feed(false, lion);
    EXPECT_EQ(tracker.GetCount(), 0u);
    // A message that names no animal counts none.
    Feed(true, nullptr);
    EXPECT_EQ(tracker.GetCount(), 0u);
}

TEST_F(HandFeeding, Comparison63CountsTheAnimalsBeingFed) {
    // Registered before MoreThanOne is called, since Create finds the factory by the number 63.
    // The product reads the tracker at each evaluation: the same object answers false, true and
    // false as the count goes 1, 2, 1.
    comparisons.Register(
        63, std::make_unique<NumberOfAnimalsHandFeedingComparisonFactory>(&clock, &tracker));
    std::unique_ptr<IComparison> moreThanOne = MoreThanOne();
    ASSERT_NE(moreThanOne, nullptr);
    Entity* lion = world.Add("Lion", 1);
    Entity* zebra = world.Add("Zebra", 2);
    Feed(true, lion);
    EXPECT_FALSE(moreThanOne->Evaluate());
    Feed(true, zebra);
    EXPECT_TRUE(moreThanOne->Evaluate());
    Feed(false, zebra);
    EXPECT_FALSE(moreThanOne->Evaluate());
    // Brings the count back to 2, so the deactivation has to clear more than one animal at once,
    // with no finish message for either.
    Feed(true, zebra);
    KRMessage deactivated(MsgType::SettingDeactivated);
    bus.Send(&deactivated);
    EXPECT_EQ(tracker.GetCount(), 0u);
    EXPECT_FALSE(moreThanOne->Evaluate());
}

// An animal taken out of the world while it eats from the hand is fed no longer; the others
// still are.
TEST_F(HandFeeding, AnAnimalRemovedFromTheWorldIsNoLongerFed) {
    Entity* lion = world.Add("Lion", 1);
    Entity* zebra = world.Add("Zebra", 2);
    Feed(true, lion);
    Feed(true, zebra);
    EntityHandleMessage removed(MsgType::EntityRemovedFromWorld, world.HandleOf(lion));
    bus.Send(&removed);
    EXPECT_EQ(tracker.GetFeeding(), std::vector<uint32_t>{2});
    // A repeated removal finds the lion already gone and must leave the zebra's entry alone.
    bus.Send(&removed);
    EXPECT_EQ(tracker.GetFeeding(), std::vector<uint32_t>{2});
}

// A point facing the yaw, in degrees, from its z axis.
void Face(Entity& entity, float degrees) {
    const float yaw = degrees * 3.14159265f / 180.0f;
    Matrix44 world;
    // Heading = atan2(z.z, -z.x) - pi/2: z = (-sin, 0, cos) gives the yaw back.
    world.At(2, 0) = -std::sin(yaw);
    world.At(2, 1) = 0.0f;
    world.At(2, 2) = std::cos(yaw);
    entity.SetWorldMatrix(world, false);
}

// Answers from a set that the test edits, so a point becomes busy or free between two queries
// without the registry being told. The registry therefore has to ask at query time.
class Busy final : public IPerformanceInteractions {
public:
    bool IsInInteraction(const EntityHandle& entity) override {
        return busy.count(static_cast<uint32_t>(entity.GetId())) != 0;
    }
    std::set<uint32_t> busy;
};

// The registry receives the addresses of the bus and of the interactions, so both are declared
// before it. The world does not reach the registry directly: entities are passed in as handles,
// and removals arrive over the bus.
class PerformancePoints : public ::testing::Test {
protected:
    KRMessageManager bus;
    AITestEntities world{&bus};
    Busy interactions;
    PerformancePointRegistry registry{&bus, &interactions};
};

TEST_F(PerformancePoints, APointFacingWithinFifteenDegreesOfABusyOneIsTaken) {
    Entity* rock = world.Add("Rock", 10);
    Entity* first = world.Add("First", 11);
    Entity* second = world.Add("Second", 12);
    const EntityHandle parent = world.HandleOf(rock);
    registry.Add(world.HandleOf(first), parent);
    registry.Add(world.HandleOf(second), parent);
    interactions.busy.insert(11);
    const struct {
        float first;
        float second;
        // Expected answer for the second point while the first one is busy.
        bool available;
    } rows[] = {{0.0f, 10.0f, false},
                {0.0f, 20.0f, true},
                {179.0f, -179.0f, false},
                {-170.0f, 170.0f, true},
                {30.0f, 44.0f, false}};
    // The smaller angles between the headings are 10, 20, 2, 20 and 14 degrees. Plain subtraction
    // puts 179 and -179 at 358 apart, so the difference has to be wrapped before it meets the 15
    // degree limit. The pair -170 and 170 shows that headings on both sides of the seam can still
    // be far enough apart.
    for (const auto& row : rows) {
        Face(*first, row.first);
        Face(*second, row.second);
        EXPECT_EQ(registry.IsPointAvailable(world.HandleOf(second), parent), row.available)
            << row.first << " " << row.second;
    }
    // The busy point itself is not compared with itself.
    EXPECT_TRUE(registry.IsPointAvailable(world.HandleOf(first), parent));
    // With nobody interacting, 10 degrees apart is no obstacle: a near heading blocks a point just
    // when the other point is busy.
    interactions.busy.clear();
    Face(*second, 10.0f);
    Face(*first, 0.0f);
    EXPECT_TRUE(registry.IsPointAvailable(world.HandleOf(second), parent));
    // At 0 degrees the z axis is (0, 0, 1), so the heading is atan2(1, 0) - pi/2 = 0; the
    // tolerance covers float rounding.
    EXPECT_NEAR(PerformancePointRegistry::Heading(first->GetWorldMatrix()), 0.0f, 1e-6f);
}

TEST_F(PerformancePoints, UnknownPointsAndParentsAndRemovedEntities) {
    Entity* rock = world.Add("Rock", 10);
    Entity* first = world.Add("First", 11);
    Entity* second = world.Add("Second", 12);
    const EntityHandle parent = world.HandleOf(rock);
    registry.Add(world.HandleOf(first), parent);
    registry.Add(world.HandleOf(first), parent);
    registry.Add(world.HandleOf(second), parent);
    // Three calls to Add leave two points, because the repeated one is dropped. The list is looked
    // up by the parent's plain id, 10, and not by its handle.
    ASSERT_EQ(registry.GetPoints(10)->size(), 2u);
    interactions.busy.insert(11);
    // A parent never registered, and one that cannot be found, leave the point free; a point
    // that cannot be found is never free.
    Entity* stranger = world.Add("Stranger", 20);
    EXPECT_TRUE(registry.IsPointAvailable(world.HandleOf(second), world.HandleOf(stranger)));
    EXPECT_TRUE(registry.IsPointAvailable(world.HandleOf(second), EntityHandle()));
    EXPECT_FALSE(registry.IsPointAvailable(EntityHandle(), parent));
    // The counterpart to the free answers above: with the real parent the same point is taken.
    // Neither point has been turned, so their headings agree and the busy first one blocks the
    // second.
    EXPECT_FALSE(registry.IsPointAvailable(world.HandleOf(second), parent));

    // The parent leaves the world: its list stays under its id, and its points are still
    // found when it comes back or another registers under the same id.
    const EntityHandle stale = world.HandleOf(rock);
    world.Forget(rock);
    EntityHandleMessage removed(MsgType::EntityRemovedFromWorld, stale);
    bus.Send(&removed);
    // The first point is still busy with the same heading, yet the answer is free, because a
    // parent that cannot be resolved ends the query before points are compared.
    EXPECT_TRUE(registry.IsPointAvailable(world.HandleOf(second), stale));
    ASSERT_NE(registry.GetPoints(10), nullptr);
    EXPECT_EQ(registry.GetPoints(10)->size(), 2u);
    // A new entity under the old id 10. No point is added again, so the refusal below, at 5
    // degrees from the busy point, can come just from the list that was kept.
    Entity* back = world.Add("Rock", 10);
    Face(*first, 0.0f);
    Face(*second, 5.0f);
    EXPECT_FALSE(registry.IsPointAvailable(world.HandleOf(second), world.HandleOf(back)));

    // A removed point goes from its parent's list.
    EntityHandleMessage gone(MsgType::EntityRemovedFromWorld, world.HandleOf(first));
    bus.Send(&gone);
    // Id 11 is still in the busy set, but the point has left the list, so nothing remains to block
    // the second one.
    EXPECT_EQ(registry.GetPoints(10)->size(), 1u);
    EXPECT_TRUE(registry.IsPointAvailable(world.HandleOf(second), world.HandleOf(back)));
}

// What the data actions did to an animal.
class AnimalObjects final : public IAIEntityObjects,
                            public IAIMovementInfo,
                            public IAITouchReactionInfo,
                            public IAICollisionCallbacks {
public:
    IAIMovementInfo* FindMovementInfo(Entity& entity) override { return Own(entity, this); }
    IAITouchReactionInfo* FindTouchReactionInfo(Entity& entity) override {
        return Own(entity, this);
    }
    IAICollisionCallbacks* FindCollisionCallbacks(Entity& entity) override {
        return Own(entity, this);
    }
    void SetTargetEntityType(int32_t type) override { target = type; }
    void SetAlignTargetEntityType(int32_t type) override { align = type; }
    void SetMovementMode(int32_t value) override { mode = value; }
    // Stored as 1 or 0 so that the starting -7 can still mean that the setter was never called.
    void SetTouchReactionsEnabled(bool value) override { enabled = value ? 1 : 0; }
    void SetEventPrefixes(const StringToken& startTouch, const StringToken& stopTouch) override {
        start = startTouch;
        stop = stopTouch;
    }
    void SetFirstTimeEvent(const StringToken& event) override { first = event; }
    void AddCollisionMessage(int32_t id) override { messages.insert(id); }
    void RemoveCollisionMessage(int32_t id) override { messages.erase(id); }

    // Stands in for the lookup of an animal's parts: the object is handed out for the one known
    // animal, and any other entity gets null. T is deduced as AnimalObjects, and each Find method
    // converts the result to its own interface.
    template <class T>
    T* Own(Entity& entity, T* object) {
        return &entity == animal ? object : nullptr;
    }

    // Null until the fixture sets it, and no entity matches before that.
    Entity* animal = nullptr;
    // The -7 in these fields is a marker for "not written". It differs from the values the tests
    // expect actions to write, such as 0, 4 and 31, so an untouched field is told apart from one
    // set to a default.
    int32_t target = -7;
    int32_t align = -7;
    int32_t mode = -7;
    int32_t enabled = -7;
    StringToken start;
    StringToken stop;
    StringToken first;
    std::set<int32_t> messages;
};

class AIActions : public ::testing::Test {
protected:
    // Names the tiger as the known animal, then registers the factories with a pointer to objects.
    // That member is declared before actions, so it outlives the registry that refers to it.
    AIActions() {
        objects.animal = world.Add("Tiger", 1);
        RegisterAIActionFactories(actions, &objects);
    }
    // Writes the action type, and the entity if there is one, into the caller's map, so the
    // description is changed by the call. With a null entity the handle is left out, and the
    // action is still created but has no animal to act on.
    std::unique_ptr<IAction> Make(int32_t type, KRPropertyMap& description, Entity* entity) {
        KRPropertyMap::SetInt(description, kActionType, type);
        if (entity != nullptr) {
            KRPropertyMap::SetEntityHandle(description, StringToken("TransientEntityHandle"),
                                           world.HandleOf(entity));
        }
        return actions.Create(description);
    }

    KRMessageManager bus;
    AITestEntities world{&bus};
    AnimalObjects objects;
    ActionFactoryRegistry actions;
};

TEST_F(AIActions, MovementInfoTakesItsDefaultsAndKeepsTheModeWhenAsked) {
    KRPropertyMap empty;
    std::unique_ptr<IAction> defaults = Make(19, empty, objects.animal);
    ASSERT_NE(defaults, nullptr);
    defaults->Execute();
    EXPECT_EQ(objects.target, 31);
    EXPECT_EQ(objects.align, 31);
    EXPECT_EQ(objects.mode, 0);

    // A 3 is neither the default 0 nor the 1 in the description, so a write of either would show.
    objects.mode = 3;
    KRPropertyMap keep;
    keep.Insert(StringToken("MoveMode"), KRPropertyValueRef::Make(new EnumPropertyValue<40016>(1)));
    KRPropertyMap::SetInt(keep, StringToken("TargetEntityType"), 4);
    Make(19, keep, objects.animal)->Execute();
    EXPECT_EQ(objects.mode, 3) << "KeepCurrentMovementMode changes nothing";
    EXPECT_EQ(objects.target, 4);
}

TEST_F(AIActions, TouchingReactionIsDisabledByDefaultAndLeftAloneByNoChange) {
    KRPropertyMap empty;
    // An empty description still acts: the field goes from -7 to 0, so leaving out
    // "EnableTouchReactions" means disabling and not "no change".
    Make(20, empty, objects.animal)->Execute();
    EXPECT_EQ(objects.enabled, 0);
    // Set to 1 first, because the previous action left 0 and a wrong disable would go unseen.
    objects.enabled = 1;
    KRPropertyMap noChange;
    noChange.Insert(StringToken("EnableTouchReactions"),
                    KRPropertyValueRef::Make(new EnumPropertyValue<40010>(-1)));
    KRPropertyMap::SetStringToken(noChange, StringToken("EventPrefixStartTouch"),
                                  StringToken("Pet"));
    Make(20, noChange, objects.animal)->Execute();
    EXPECT_EQ(objects.enabled, 1);
    EXPECT_EQ(objects.start, StringToken("Pet"));
}

TEST_F(AIActions, CollisionMessagesAreLookedUpWhenTheActionRuns) {
    const int32_t collision = MsgType::ObjectCollision;
    ASSERT_NE(collision, 0);
    KRPropertyMap add;
    // The id is given as an unsigned value here and as a plain int for the removal below; the
    // actions have to read both forms.
    add.Insert(StringToken("MessageTypeId"), KRPropertyValueRef::Make(new UnsignedIntPropertyValue(
                                                 static_cast<uint32_t>(collision))));
    std::unique_ptr<IAction> adding = Make(21, add, objects.animal);
    KRPropertyMap remove;
    KRPropertyMap::SetInt(remove, StringToken("MessageTypeId"), collision);
    std::unique_ptr<IAction> removing = Make(22, remove, objects.animal);
    // Long after creation, the animal's manager is asked.
    adding->Execute();
    // Both actions already exist at this point, so finding the id in the set shows that creating
    // the removing action took nothing away and that executing the adding one did the work.
    EXPECT_EQ(objects.messages, std::set<int32_t>{collision});
    removing->Execute();
    EXPECT_TRUE(objects.messages.empty());
}

TEST_F(AIActions, AnActionForAnAnimalThatCannotBeFoundDoesNothing) {
    Entity* other = world.Add("Rock", 2);
    // Each type is run twice: once without a handle, so no entity is found, and once with a rock
    // that exists but for which the Find methods answer null. Both ways must end quietly, with the
    // fields still at -7.
    for (const int32_t type : {19, 20, 21, 22}) {
        KRPropertyMap unresolved;
        std::unique_ptr<IAction> action = Make(type, unresolved, nullptr);
        ASSERT_NE(action, nullptr) << type;
        action->Execute();
        KRPropertyMap plain;
        Make(type, plain, other)->Execute();
    }
    EXPECT_EQ(objects.target, -7);
    EXPECT_EQ(objects.enabled, -7);
    EXPECT_TRUE(objects.messages.empty());
}

TEST(AIFactorySources, TheSourcesMakeTheirProductsOverWhatTheyWereGiven) {
    ActionFactoryRegistry actions;
    ComparisonFactoryRegistry comparisons;
    ComparisonActionListBuilderFactory builders(&actions, &comparisons);
    EXPECT_EQ(builders.GetActions(), &actions);
    std::unique_ptr<IConditionBuilder> builder = builders.Create();
    ASSERT_NE(builder, nullptr);
    // A builder that was given nothing finishes with 0.
    EXPECT_EQ(builder->Finish(), 0);

    BehaviorFactoryServices services;
    // The set factory gets its list builders through this struct, so the field is filled in before
    // the struct is passed on.
    services.listBuilders = &builders;
    BehaviorFactorySetFactory sets(services);
    std::unique_ptr<BehaviorFactorySet> set = sets.Create();
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->GetBehaviorStateControllerFactory(), nullptr);
    EXPECT_NE(set->GetAttentionEventReactionControllerFactory(), nullptr);

    AIControllerFactorySource source{AIControllerSourceServices{}};
    auto ai = source.MakeAIFactory();
    auto simple = source.MakeSimpleAIFactory();
    ASSERT_NE(dynamic_cast<PendingControllerFactory*>(ai.get()), nullptr);
    // Both products are pending factories, so the type id is what tells them apart: 16 for the AI
    // one, 36 for the simple one.
    EXPECT_EQ(static_cast<PendingControllerFactory*>(ai.get())->GetTypeId(), 16);
    EXPECT_EQ(static_cast<PendingControllerFactory*>(simple.get())->GetTypeId(), 36);
}

TEST(AIWorldServices, FindsEntitiesAndTellsOfNewOnes) {
    KRMessageManager bus;
    AITestEntities world(&bus);
    KRIntrusivePointer<KRPropertyMap> settingMap(new KRPropertyMap());
    // The lambda captures the map pointer by reference and is asked on demand, so settingMap has
    // to be declared before services and outlive it.
    AIWorldServices services(&bus, &world, [&settingMap] { return settingMap.Get(); });
    Entity* lion = world.Add("Lion", 3);
    EXPECT_EQ(services.FindEntityByGUID(3), lion);
    EXPECT_EQ(services.FindEntityByGUID(4), nullptr);
    EXPECT_EQ(services.GetSettingMap(), settingMap.Get());
    std::vector<Entity*> added;
    // The number returned is the key for taking the listener off again; keep it for as long as the
    // listener refers to locals such as this vector.
    const int32_t number =
        services.AddEntityAddedListener([&added](Entity& e) { added.push_back(&e); });
    EntityHandleMessage message(MsgType::EntityAddedToWorld, world.HandleOf(lion));
    bus.Send(&message);
    services.RemoveEntityAddedListener(number);
    // The same message again after the listener was removed: a single lion in the vector shows
    // that the first send was heard and this one was not.
    bus.Send(&message);
    EXPECT_EQ(added, std::vector<Entity*>{lion});
}

} // namespace
