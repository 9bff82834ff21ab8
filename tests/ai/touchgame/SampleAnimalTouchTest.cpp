// The sample animals react to the player's hand, to their graph's ready state and to what
// bumps into them.
#include "SampleGameTest.h"

#include "ai/AIActionFactories.h"
#include "ai/contacts/CollisionCallbackManager.h"
#include "ai/touch/AnimalInfoObjects.h"
#include "ai/touch/MovementInfo.h"
#include "ai/touch/TouchReactionInfo.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/EntityMessages.h"
#include "messages/TwoEntityMessage.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kAnimals[] = {"SampleAnimal", "SampleAnimalElder"};

class SampleAnimalTouch : public SampleGameSuite {
protected:
    static Entity* Find(const char* name) {
        return Entities()->FindEntityByName(StringToken(name)).Get();
    }
};

// First, while the animals still stand at their spawn points.
// A graph that only notes its events, put in place of an animal's for the length of a case.
class EventNotes final : public IBehaviorComponent {
public:
    bool GetFloat(const StringToken&, float&) override { return false; }
    void SetFloat(const StringToken&, float) override {}
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    void SetInt(const StringToken&, int32_t) override {}
    void SetBool(const StringToken&, bool) override {}
    void SendEvent(const StringToken& name) override { events.emplace_back(name.CStr()); }
    void GetReferenceTransform(Matrix44& out) override { out.SetIdentity(); }
    std::vector<std::string> events;
};

TEST_F(SampleAnimalTouch, ABallDroppedOnAnAnimalBumpsIt) {
    class Bumps final : public KRUListener {
    public:
        explicit Bumps(KRMessageManager* bus) : KRUListener(bus) {
            bus->Subscribe(MsgType::ObjectCollision, this);
        }
        void OnMessage(KRMessage* message) override {
            if (auto* contact = dynamic_cast<TwoEntityMessage*>(message)) {
                seen.emplace_back(contact->GetFirstBody().entity.GetId(),
                                  contact->GetSecondBody().entity.GetId());
            }
        }
        std::vector<std::pair<uintptr_t, uintptr_t>> seen;
    };
    Entity* animal = Find("SampleAnimal");
    Entity* ball = Find("SampleBall");
    ASSERT_NE(animal, nullptr);
    ASSERT_NE(ball, nullptr);
    for (const char* name : kAnimals) {
        EXPECT_NE(FindCollisionCallbackManager(Find(name)), nullptr) << name;
    }
    const StringToken behaviorKey("BehaviorComponent");
    KRIntrusivePointer<IBehaviorComponent> graph(FindBehaviorComponent(animal));
    KRIntrusivePointer<EventNotes> notes(new EventNotes());
    animal->Set(behaviorKey, BehaviorComponentValue::MakeHandle(notes.Get()));

    Bumps bumps(Game()->GetMessageManager());
    Vector3 at;
    animal->GetPosition(at.x, at.y, at.z);
    Matrix44 above;
    above.Translation(at.x, at.y + 2.5f, at.z);
    ball->SetWorldMatrix(above, true);
    // The ball may roll off and leave the park; its GUID stays.
    const std::pair<uintptr_t, uintptr_t> bump(ball->GetGUID(), animal->GetGUID());
    const auto bumped = [&] {
        return std::find(bumps.seen.begin(), bumps.seen.end(), bump) != bumps.seen.end();
    };
    RunGameSeconds(3.0f, bumped);
    animal->Set(behaviorKey, BehaviorComponentValue::MakeHandle(graph.Get()));
    EXPECT_TRUE(bumped());
    EXPECT_NE(std::find(notes->events.begin(), notes->events.end(), "Bump"), notes->events.end());
}

// Notes the interaction messages every listener hears and the petting cycles addressed to one
// animal.
class TouchHeard final : public KRUListener {
public:
    TouchHeard(KRMessageManager* bus, int32_t animal) : KRUListener(bus) {
        bus->Subscribe(MsgType::PlayerIsInteractingWithEntity, this);
        bus->SubscribeTarget(animal, MsgType::PettingCycleComplete, this);
    }
    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::PettingCycleComplete) {
            ++cycles;
        } else if (auto* who = dynamic_cast<EntityHandleMessage*>(message)) {
            interacting.push_back(who->GetEntityHandle().GetId());
        }
    }
    int32_t cycles = 0;
    std::vector<uintptr_t> interacting;
};

TEST_F(SampleAnimalTouch, TouchingEitherAnimalPaysItsOwnPettingCycles) {
    AnimalInfoObjects objects;
    SetTouchingReactionActionFactory enable(&objects);
    for (const char* name : kAnimals) {
        SCOPED_TRACE(name);
        Entity* animal = Find(name);
        ASSERT_NE(animal, nullptr);
        EXPECT_NE(FindMovementInfo(animal), nullptr);
        ASSERT_NE(FindTouchReactionInfo(animal), nullptr);

        // Its behaviour states let the hand pet it; the case turns that off and on again.
        KRPropertyMap description;
        KRPropertyMap::SetEntityHandle(description, StringToken("TransientEntityHandle"),
                                       EntityHandle(animal, nullptr));
        KRPropertyMap::SetInt(description, StringToken("EnableTouchReactions"), 0);
        enable.Create(description)->Execute();
        EXPECT_FALSE(FindTouchReactionInfo(animal)->IsEnabled());
        KRPropertyMap::SetInt(description, StringToken("EnableTouchReactions"), 1);
        KRPropertyMap::SetStringToken(description, StringToken("EventPrefixStartTouch"),
                                      StringToken("PetStart"));
        enable.Create(description)->Execute();
        EXPECT_TRUE(FindTouchReactionInfo(animal)->IsEnabled());

        const auto guid = static_cast<int32_t>(animal->GetGUID());
        TouchHeard heard(Game()->GetMessageManager(), guid);
        KRIntrusivePointer<IKRPropertyContainer> slots =
            rule_description::ReadMap(*animal, StringToken("TouchVariables"));
        ASSERT_NE(slots, nullptr);
        // Its own slots, not its description's.
        EXPECT_NE(slots.Get(),
                  rule_description::ReadMap(*Find(name == kAnimals[0] ? kAnimals[1] : kAnimals[0]),
                                            StringToken("TouchVariables"))
                      .Get());
        // Its head; the sample's petting cycle is a second.
        KRPropertyMap::SetInt(*slots, StringToken("TouchZone0"), 5);
        RunGameSeconds(4.0f, [&] { return heard.cycles > 0; });
        KRPropertyMap::SetInt(*slots, StringToken("TouchZone0"), 0);
        EXPECT_EQ(heard.cycles, 1);
        ASSERT_FALSE(heard.interacting.empty());
        EXPECT_EQ(heard.interacting.front(), animal->GetGUID());
        // Lifted for good: the touch ends.
        RunGameSeconds(1.5f, [] { return false; });
        ASSERT_GE(heard.interacting.size(), 2u);
        EXPECT_EQ(heard.interacting.back(), 0u);

        KRPropertyMap::SetInt(description, StringToken("EnableTouchReactions"), 0);
        enable.Create(description)->Execute();
    }
}

// The flag starts false in the description the animals share; each animal's ready state
// marks that animal alone.
TEST_F(SampleAnimalTouch, TheReadyStateMarksTheAnimal) {
    const StringToken readyKey("BehaviorReady");
    for (const char* name : kAnimals) {
        SCOPED_TRACE(name);
        Entity* animal = Find(name);
        ASSERT_NE(animal, nullptr);
        // A standing animal's graph says it is ready half a second into its idle.
        RunGameSeconds(3.0f, [&] { return rule_description::ReadBool(*animal, readyKey, false); });
        EXPECT_TRUE(rule_description::ReadBool(*animal, readyKey, false));
        EXPECT_TRUE(animal->Find(readyKey)->HasValue()) << "an own entry";
        auto* layers = dynamic_cast<LayeredPropertyMap*>(animal->GetPropertyMap());
        ASSERT_NE(layers, nullptr);
        ASSERT_GT(layers->GetParentCount(), 0);
        for (int32_t i = 0; i < layers->GetParentCount(); ++i) {
            EXPECT_FALSE(rule_description::ReadBool(*layers->GetParent(i), readyKey, false)) << i;
        }
    }
}

} // namespace
