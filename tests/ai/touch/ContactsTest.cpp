/*
 * Follows a raw contact from the physics message to the reactions of one animal. The manager picks
 * out contacts that involve its entity, puts that entity second, and sends a copy under each
 * registered message type; add and remove actions built from data change those registrations. The
 * reactions listen for such a copy and send a behavior event or set a variable. The fixture's
 * manager belongs to animal 40, and ContactLog hears what is sent on.
 */
#include "ai/contacts/CollisionCallbackManager.h"
#include "ai/touch/AnimalInfoObjects.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "tests/ai/needs/NeedsDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every re-sent contact: its type and the GUIDs of its two entities.
class ContactLog final : public KRUListener {
public:
    struct Line {
        int32_t type;
        uintptr_t first;
        uintptr_t second;
    };
    // Hears just the types it is given, so a test has to list each type whose absence it wants to
    // prove as well.
    ContactLog(KRMessageManager* messages, std::vector<int32_t> types) : KRUListener(messages) {
        for (const int32_t type : types) {
            messages->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        auto* contact = dynamic_cast<TwoEntityMessage*>(message);
        ASSERT_NE(contact, nullptr);
        lines.push_back({message->GetTypeId(), contact->GetFirstBody().entity.GetId(),
                         contact->GetSecondBody().entity.GetId()});
        // Runs after the line is stored and while the manager is still sending, which lets a test
        // change the registrations in the middle of a contact.
        if (onMessage) {
            onMessage();
        }
    }
    std::vector<int32_t> Types() const {
        std::vector<int32_t> out;
        for (const Line& line : lines) {
            out.push_back(line.type);
        }
        return out;
    }
    std::vector<Line> lines;
    std::function<void()> onMessage;
};

class ContactsTest : public ::testing::Test {
protected:
    // The action factories are registered before a test builds an action from data. The manager
    // starts out with one registration, for ObjectCollision.
    ContactsTest() : animal(40), ball(41), rock(42) {
        RegisterAIActionFactories(actions, &objects);
        CollisionCallbackManagerFactory factory(0);
        KRPropertyMap description;
        manager.reset(static_cast<CollisionCallbackManager*>(
            factory.Create(&messages, animal.Handle(), description)));
    }
    // Sends the raw contact with a as the first body and b as the second, so a test chooses on
    // which side the animal appears.
    void Contact(TestAnimal& a, TestAnimal& b) {
        TwoEntityMessage message(MsgType::CollisionDetected);
        message.GetFirstBody().entity = a.Handle();
        message.GetSecondBody().entity = b.Handle();
        message.SetExtraWord(1, 99);
        messages.Send(&message);
    }
    // Type 21 adds a registration and 22 removes one. The handle in the description names the
    // animal, so the action works on that animal's manager.
    std::unique_ptr<IAction> Action(bool add, int32_t id) {
        KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
        KRPropertyMap::SetInt(*description, StringToken("ActionType"), add ? 21 : 22);
        KRPropertyMap::SetEntityHandle(*description, StringToken("TransientEntityHandle"),
                                       animal.Handle());
        KRPropertyMap::SetInt(*description, StringToken("MessageTypeId"), id);
        return actions.Create(*description);
    }

    KRMessageManager messages;
    AnimalInfoObjects objects;
    ActionFactoryRegistry actions;
    TestAnimal animal;
    TestAnimal ball;
    TestAnimal rock;
    std::unique_ptr<CollisionCallbackManager> manager;
};

// Here 40 and 41 are message types, not the entities with those ids.
TEST_F(ContactsTest, CountedRegistrationsReSendInAscendingOrder) {
    ContactLog log(&messages, {MsgType::ObjectCollision, 900, 40, 41});
    EXPECT_TRUE(manager->IsAttached());
    Action(true, 900)->Execute();
    Action(true, 40)->Execute();
    Action(true, 41)->Execute();
    Action(true, 41)->Execute();
    Action(false, 41)->Execute();
    // Not registered: nothing changes.
    Action(false, 555)->Execute();
    // One from the start plus four added makes five, less one removal of 41 leaves four; removing
    // 555 finds nothing to take away.
    EXPECT_EQ(manager->GetTotal(), 4);
    // Type 41 was added twice and removed once, so it stays registered with a count of 1.
    std::vector<CollisionCallbackManager::Registration> expected = {
        {MsgType::ObjectCollision, 1}, {900, 1}, {40, 1}, {41, 1}};
    // Sorting spares the test from assuming where ObjectCollision falls among the plain numbers.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(manager->GetRegistrations(), expected);

    Contact(ball, animal);
    std::vector<int32_t> types = {MsgType::ObjectCollision, 40, 41, 900};
    std::sort(types.begin(), types.end());
    EXPECT_EQ(log.Types(), types);
    for (const ContactLog::Line& line : log.lines) {
        EXPECT_EQ(line.first, 41u);
        EXPECT_EQ(line.second, 40u);
    }
}

// The animal is named first in the raw contact and still arrives second. The contact between 41
// and 42 does not involve it and produces no line.
TEST_F(ContactsTest, TheEntityComesOutSecondAndOtherContactsAreIgnored) {
    ContactLog log(&messages, {MsgType::ObjectCollision});
    Contact(animal, ball);
    Contact(ball, rock);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, 41u);
    EXPECT_EQ(log.lines[0].second, 40u);
}

TEST_F(ContactsTest, RemovingTheLastRegistrationDetachesAndAnAddReattaches) {
    ContactLog log(&messages, {MsgType::ObjectCollision, 900});
    // Takes away the registration the manager was made with, its last one, so the total drops to 0
    // and it stops listening.
    Action(false, MsgType::ObjectCollision)->Execute();
    EXPECT_FALSE(manager->IsAttached());
    EXPECT_EQ(manager->GetTotal(), 0);
    Contact(ball, animal);
    EXPECT_TRUE(log.lines.empty());
    Action(true, 900)->Execute();
    EXPECT_TRUE(manager->IsAttached());
    Contact(ball, animal);
    // Only the new type comes out: attaching again does not bring ObjectCollision back.
    EXPECT_EQ(log.Types(), (std::vector<int32_t>{900}));
}

// The types for one contact are settled before the first copy goes out. Otherwise a type added by
// a receiver could shift the list under the loop.
TEST_F(ContactsTest, ARegistrationDuringTheReSendWaitsForTheNextContact) {
    ContactLog log(&messages, {MsgType::ObjectCollision, 10, 900, 901});
    Action(true, 900)->Execute();
    Action(true, 901)->Execute();
    // A receiver registers an id that sorts before the one it hears.
    bool added = false;
    log.onMessage = [&] {
        // Without the flag, each heard line would add another registration of 10.
        if (!added) {
            added = true;
            Action(true, 10)->Execute();
        }
    };
    Contact(ball, animal);
    std::vector<int32_t> before = {MsgType::ObjectCollision, 900, 901};
    std::sort(before.begin(), before.end());
    EXPECT_EQ(log.Types(), before);
    log.lines.clear();
    Contact(ball, animal);
    // Type 10 was registered during the first contact and is sent from the second one on.
    std::vector<int32_t> after = {10, MsgType::ObjectCollision, 900, 901};
    std::sort(after.begin(), after.end());
    EXPECT_EQ(log.Types(), after);
}

// Data may name the raw contact's own type: the manager would hear its copy as a new contact,
// and so would a second animal's manager that registered it too.
TEST_F(ContactsTest, TheRawContactTypeIsNotReSent) {
    CollisionCallbackManagerFactory factory(0);
    KRPropertyMap description;
    std::unique_ptr<CollisionCallbackManager> other(static_cast<CollisionCallbackManager*>(
        factory.Create(&messages, ball.Handle(), description)));
    ContactLog log(&messages, {MsgType::ObjectCollision, 900});
    // Builds the add by hand for each entity, because Action names the fixture's animal and the
    // ball's manager needs the entry too.
    for (TestAnimal* entity : {&animal, &ball}) {
        KRIntrusivePointer<KRPropertyMap> add(new KRPropertyMap());
        KRPropertyMap::SetInt(*add, StringToken("ActionType"), 21);
        KRPropertyMap::SetEntityHandle(*add, StringToken("TransientEntityHandle"),
                                       entity->Handle());
        KRPropertyMap::SetInt(*add, StringToken("MessageTypeId"), MsgType::CollisionDetected);
        actions.Create(*add)->Execute();
    }
    Action(true, 900)->Execute();
    Contact(ball, animal);
    // Each of the two managers sends one ObjectCollision, and the animal's manager also sends 900.
    // A copy under the raw type would be heard by both and add more lines.
    std::vector<int32_t> types = {MsgType::ObjectCollision, MsgType::ObjectCollision, 900};
    std::sort(types.begin(), types.end());
    std::vector<int32_t> heard = log.Types();
    // The order between the two managers is not part of the check, so both lists are sorted.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, types);
}

TEST_F(ContactsTest, ActionsThroughAGoneManagerDoNothing) {
    // Both actions are made while the manager exists and run after it is gone, when looking it up
    // gives null.
    std::unique_ptr<IAction> add = Action(true, 900);
    std::unique_ptr<IAction> remove = Action(false, MsgType::ObjectCollision);
    manager.reset();
    EXPECT_EQ(FindCollisionCallbackManager(animal.Get()), nullptr);
    add->Execute();
    remove->Execute();
    ContactLog log(&messages, {MsgType::ObjectCollision, 900});
    Contact(ball, animal);
    EXPECT_TRUE(log.lines.empty());
}

// The fixture's manager is part of the path: the reactions listen for ObjectCollision, which it
// makes from the raw contact.
TEST_F(ContactsTest, TheReactionsActOnlyForTheirEntity) {
    KRPropertyMap description;
    KRPropertyMap::SetInt(description, StringToken("MessageTypeId"), MsgType::ObjectCollision);
    KRPropertyMap::SetStringToken(description, StringToken("EventName"), StringToken("Bump"));
    KRPropertyMap::SetStringToken(description, StringToken("VariableToSet"), StringToken("Facing"));
    std::unique_ptr<KRController> sender(CollisionReactionBehaviorEventSenderFactory(0).Create(
        &messages, animal.Handle(), description));
    std::unique_ptr<KRController> setter(CollisionReactionBlendSpaceAngleSetterFactory(0).Create(
        &messages, animal.Handle(), description));
    Matrix44 ahead;
    // Puts the ball straight ahead of the animal, along positive z, so the facing value is 1.
    ahead.Translation(0.0f, 0.0f, 5.0f);
    ball.Get()->SetWorldMatrix(ahead, false);
    // The manager makes the animal second whichever side the physics named it.
    Contact(animal, ball);
    EXPECT_EQ(animal.behavior->events, (std::vector<std::string>{"Bump"}));
    EXPECT_FLOAT_EQ(animal.behavior->floats["Facing"], 1.0f);
    // A contact between two others reaches the reactions as it is, and is not theirs.
    TwoEntityMessage other(MsgType::ObjectCollision);
    // The animal is first here, and the reactions act for the second body, so the event count
    // stays at 1.
    other.GetFirstBody().entity = animal.Handle();
    other.GetSecondBody().entity = ball.Handle();
    messages.Send(&other);
    EXPECT_EQ(animal.behavior->events.size(), 1u);
    // A destroyed sender must no longer hear contacts, although the manager still sends them.
    sender.reset();
    Contact(ball, animal);
    EXPECT_EQ(animal.behavior->events.size(), 1u);
}

TEST(ContactAngleTest, OnlyWhatIsLessThanNinetyDegreesAheadCounts) {
    Matrix44 turned;
    // Half a turn about the vertical makes negative z the way ahead, which shows that the angle is
    // taken from the animal's own matrix and not from the world axes.
    turned.RotationYawPitchRoll(3.14159265f, 0.0f, 0.0f);
    const struct {
        const char* name;
        const Matrix44* own;
        Vector3 other;
        float value;
    } cases[] = {
        {"ahead", &Matrix44::Identity(), {0, 0, 5}, 1.0f},
        {"slightly off ahead", &Matrix44::Identity(), {4, 3, 5}, 1.0f},
        {"behind", &Matrix44::Identity(), {0, 0, -5}, 0.0f},
        {"exactly at 90 degrees", &Matrix44::Identity(), {5, 0, 0}, 0.0f},
        {"coincident", &Matrix44::Identity(), {0, 0, 0}, 0.0f},
        {"behind a turned animal is ahead", &turned, {0, 0, -5}, 1.0f},
    };
    for (const auto& c : cases) {
        const float value = CollisionReactionBlendSpaceAngleSetter::FacingValue(*c.own, c.other);
        EXPECT_EQ(value, c.value) << c.name;
    }
}

} // namespace
