/*
 * Runs a held-entity response handler through Activate and Update and counts which operators
 * stored on a toy get applied. A response is found in two steps: the gesture name picks an entry
 * in the toy's response list, and the mode name picks an operator within that entry. The latch
 * supplies the carried target and the builder supplies the gestures, so a test can withhold either
 * one.
 */
#include "input/handlers/HeldEntityResponseHandler.h"

#include "input/TargetEntityLatch.h"
#include "input/helpers/InteractableTest.h"
#include "messages/KRMessageManager.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"

#include <gtest/gtest.h>

namespace {

class Runs final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer& map) override {
        ++runs;
        // Keeps a bare address, just so the test can compare it with the toy's own container.
        last = &map;
        return true;
    }
    int runs = 0;
    IKRPropertyContainer* last = nullptr;
};

// A swipe that fires every frame it is asked.
class AlwaysSwipes final : public IInteractionCondition {
public:
    void Arm() override { ++arms; }
    bool Fires(IKRPropertyContainer&) override { return true; }
    int arms = 0;
};

class OneSwipe final : public IInteractionActionBuilder {
public:
    explicit OneSwipe(AlwaysSwipes* swipe) : m_swipe(swipe) {}
    void Build(InteractionActionRunner& runner) override {
        // The name must equal the key that CarriedToy adds to its response list, or the swipe
        // would find no response.
        runner.AddAction(m_swipe, StringToken("DirectionlessChain"));
    }

private:
    AlwaysSwipes* m_swipe;
};

// A toy that answers the swipe under the carried mode and, separately, under "general".
struct CarriedToy {
    explicit CarriedToy(KRMessageManager* bus) : world(bus) {
        KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
        EntityCollection built(bus);
        // Build has to come first: it fills the handle that the last line of this constructor
        // dereferences.
        world.Build(handle, *description, StringToken(), built, 0);
        KRIntrusivePointer<KRPropertyMap> response(new KRPropertyMap());
        response->Set(StringToken("OnCursor"), OperatorObjectValue::MakeHandle(onCursor.Get()));
        response->Set(StringToken("general"), OperatorObjectValue::MakeHandle(general.Get()));
        KRIntrusivePointer<InteractionResponseList> list(new InteractionResponseList());
        list->Add(StringToken("DirectionlessChain"), response.Get());
        handle.Get()->Set(StringToken("Interactable"), MakeInteractableValue(list.Get()));
    }
    // Declared before the handle, so it is constructed earlier and destroyed later.
    RecordingBuilder world;
    EntityHandle handle;
    KRIntrusivePointer<Runs> onCursor{new Runs()};
    KRIntrusivePointer<Runs> general{new Runs()};
};

TEST(HeldEntityResponseTest, TheCarriedEntityAnswersTheGesturesUnderItsCarriedMode) {
    KRMessageManager bus;
    CarriedToy toy(&bus);
    ASSERT_NE(toy.handle.Get(), nullptr);
    KRIntrusivePointer<AlwaysSwipes> swipe(new AlwaysSwipes());
    OneSwipe builder(swipe.Get());
    TargetEntityLatch latch;
    KRIntrusivePointer<HeldEntityResponseHandler> handler(
        new HeldEntityResponseHandler(builder, 0, nullptr, &latch));

    // Nothing carried: the gestures run on nothing.
    handler->Activate();
    handler->Update();
    EXPECT_EQ(toy.onCursor->runs, 0);

    latch.SetTarget(toy.handle);
    handler->Activate();
    // One arming for each Activate so far, including the one made with nothing carried.
    EXPECT_EQ(swipe->arms, 2);
    handler->Update();
    EXPECT_EQ(toy.onCursor->runs, 1);
    EXPECT_EQ(toy.onCursor->last, toy.handle.Get());
    // Both modes have an operator, yet the carried mode's entry alone answers; "general" is not
    // run in addition.
    EXPECT_EQ(toy.general->runs, 0);

    // Let go: the latch still names it for two frames, but it is no longer carried.
    latch.ReleaseTarget();
    handler->Activate();
    handler->Update();
    // Still the single run from the carried frame.
    EXPECT_EQ(toy.onCursor->runs, 1);
}

TEST(HeldEntityResponseTest, WithoutAProfileNoGestureFires) {
    KRMessageManager bus;
    CarriedToy toy(&bus);
    TargetEntityLatch latch;
    latch.SetTarget(toy.handle);
    // The latch does name the toy here, so the zero count below is not due to a missing target.
    KRIntrusivePointer<HeldEntityResponseHandler> handler(
        new HeldEntityResponseHandler(nullptr, nullptr, nullptr, nullptr, 0, nullptr, &latch));
    handler->Activate();
    handler->Update();
    EXPECT_EQ(toy.onCursor->runs, 0);
}

} // namespace
