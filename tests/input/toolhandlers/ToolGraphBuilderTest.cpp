// The tools' rollover groups: held-button gating and the order of their responses.
#include "input/tools/ToolGraphBuilder.h"
#include "input/ControllerButtonMap.h"
#include "input/PlayerInputDevice.h"
#include "input/handlers/HandlerGroup.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/support/StepClock.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/Entity.h"
#include "world/build/BuildFeedbackServices.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Offers one fixed entity, and only if every test in the list accepts it; an empty list accepts it
// too. The hit record is left untouched when a test refuses, and a null entity that gets through
// still reports no hit.
class OnePicker final : public IEntityPicker {
public:
    bool Pick(const EntityTestList& tests, HitRecord& out) override {
        for (EntityTest* test : tests) {
            if (!test->Evaluate(entity)) {
                return false;
            }
        }
        out.entity = entity;
        return entity.Get() != nullptr;
    }
    EntityHandle entity;
};

// Everything the responses do, in one log.
class Responses final : public KRUListener, public ISoundSystem, public IPropertyMapOperator {
public:
    Responses(KRMessageManager* bus, std::vector<int32_t> types)
        : KRUListener(bus), m_types(types) {
        // The types are kept in a member so that the destructor unsubscribes from exactly the ones
        // subscribed here.
        for (int32_t type : m_types) {
            bus->Subscribe(type, this);
        }
    }
    ~Responses() override {
        for (int32_t type : m_types) {
            GetManager()->Unsubscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        log.push_back(KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()).CStr());
    }
    void SetGlobalGameParameter(const StringToken&, float) override {}
    // Only the name is logged; the two vectors are dropped, so a sound played at the wrong place
    // would not fail these tests.
    void PostEvent(const StringToken& name, const Vector3&, const Vector3&) override {
        log.push_back(name.CStr());
    }
    // The handler's unnamed start and end sounds say nothing here.
    void PostGlobalEvent(const StringToken& name) override {
        if (!name.IsEmpty()) {
            log.push_back(name.CStr());
        }
    }
    bool Apply(IKRPropertyContainer&) override {
        log.push_back("Operator");
        return true;
    }
    // Hands over the log and leaves an empty one behind, so each check sees just what happened
    // since the previous call.
    Log Take() { return std::exchange(log, {}); }
    Log log;

private:
    std::vector<int32_t> m_types;
};

class ToolGraphTest : public ::testing::Test {
protected:
    ToolGraphTest()
        : settings(new KRPropertyMap()),
          responses(new Responses(&bus, {MsgType::RemoveSpawnedEntity, MsgType::ToggleFullscreen,
                                         MsgType::BuildNextMatchingItem})) {
        // Ties index 0 to the left mouse key, the key the vacuum test presses to hold its group.
        buttons.AddKey(0, kInputKeyLeftMouse);
        device.SetFlag0(true);
        // With 0.1 seconds a frame, the one-second rest set below spans ten frames.
        clock.SetStep(0.1f);
        // The id must match the index Entity7 looks up, and the entity has to exist before that is
        // called.
        picker.entity = entities.Make(7);
        services.buttons = &buttons;
        services.clock = &clock;
        services.messages = &bus;
        services.sound = responses.Get();
        // One second's rest before the timed responses.
        KRPropertyMap::SetFloat(*settings, StringToken("MinimumBlockingTime"), 1.0f);
    }
    IKRPropertyContainer& Entity7() { return *entities.live[7]->GetPropertyMap(); }
    void Frame(InputHandler& group) {
        // The device is updated ahead of the group, so the group sees this frame's key state.
        device.Update(0.0f);
        group.Update();
    }

    // Declared first and so destroyed last: the destructor of Responses still needs the bus to
    // unsubscribe.
    KRMessageManager bus;
    GuidEntityTable entities;
    ControllerButtonMap buttons;
    PlayerInputDevice device;
    StepClock clock;
    OnePicker picker;
    KRIntrusivePointer<KRPropertyMap> settings;
    KRIntrusivePointer<Responses> responses;
    ToolGraphServices services;
};

TEST_F(ToolGraphTest, TheDroppingsVacuumRemovesSoundsTellsAndActsOnlyAfterTheRest) {
    KRPropertyMap::SetBool(Entity7(), StringToken("IsPoop"), true);
    KRPropertyMap::SetStringToken(*settings, StringToken("ResponseSound"), StringToken("Slurp"));
    // The message type has to be one that Responses subscribes to, otherwise the telling would
    // leave no trace in the log.
    KRIntrusivePointer<KRMessage> told(new KRMessage(MsgType::ToggleFullscreen));
    settings->Set(StringToken("MessageResponse"), MakeMessageValue(told.Get()));
    // One object serves as listener, sound system and operator, which puts the order across all
    // three into a single log.
    settings->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(responses.Get()));
    ToolGraphBuilder builder(services);
    KRIntrusivePointer<ButtonSwitchGroup> group(
        builder.Droppings(&picker, settings.Get(), &device, 0, 0));
    ASSERT_EQ(group->GetPressed().size(), 1u);

    group->Activate();
    device.SetKeyDown(kInputKeyLeftMouse, true, 0);
    for (int frame = 0; frame < 10; ++frame) {
        Frame(*group);
        const Log heard = responses->Take();
        // The front entry is read only when the assertion fails, and then the log is not empty.
        ASSERT_TRUE(heard.empty()) << "frame " << frame << ": " << heard.front();
    }
    // The eleventh frame is the first to respond, since the ten before it used up the rest. All
    // four responses arrive in this one frame: removal, sound, message, operator.
    Frame(*group);
    EXPECT_EQ(responses->Take(),
              (Log{"RemoveSpawnedEntity", "Slurp", "ToggleFullscreen", "Operator"}));
    // Not a dropping: the vacuum passes it by.
    KRPropertyMap::SetBool(Entity7(), StringToken("IsPoop"), false);
    // Twenty frames are two seconds, twice the rest, with the button still down. The silence
    // therefore comes from the cleared flag and not from waiting.
    for (int frame = 0; frame < 20; ++frame) {
        Frame(*group);
    }
    EXPECT_TRUE(responses->Take().empty());
    group->Deactivate();
}

TEST_F(ToolGraphTest, GroupsRestWhileTheirButtonIsUp) {
    // Both flags are set, so neither group can be quiet merely for want of its flag.
    KRPropertyMap::SetBool(Entity7(), StringToken("IsBuildSlot"), true);
    KRPropertyMap::SetBool(Entity7(), StringToken("IsPoop"), true);
    ToolGraphBuilder builder(services);
    KRIntrusivePointer<ButtonSwitchGroup> groups[] = {
        KRIntrusivePointer<ButtonSwitchGroup>(
            builder.BuildSlot(&picker, settings.Get(), &device, 0, 0)),
        KRIntrusivePointer<ButtonSwitchGroup>(
            builder.Droppings(&picker, settings.Get(), &device, 0, 0))};
    for (auto& group : groups) {
        group->Activate();
        // Thirty frames are three seconds, well past the rest. No key is pressed in this test, so
        // the groups stay unheld throughout.
        for (int frame = 0; frame < 30; ++frame) {
            Frame(*group);
        }
        EXPECT_FALSE(group->IsHeld());
        group->Deactivate();
    }
    EXPECT_TRUE(responses->Take().empty());
    // An empty log could also mean a rollover that had begun but not yet responded. The absent
    // timer entry rules that out; FindValue gives null when the key is missing.
    EXPECT_EQ(KRPropertyMap::FindValue<float>(Entity7(), StringToken("RolloverResponseTimer")),
              nullptr)
        << "no rollover ran while the button was up";
}

} // namespace
