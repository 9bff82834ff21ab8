/*
 * Builds the rollover groups for the tools from a few shared steps. Handler makes a rollover
 * handler over the picker and settings, the operation for the tool's kind adds the tests that
 * narrow the pick and the operators that respond to it, and Group puts the finished handler behind
 * a button. PointerEntityPicker and RemoveSpawnedEntityOperator are the picking and removing
 * pieces defined here.
 */
#include "input/tools/ToolGraphBuilder.h"

#include "core/strings/StringToken.h"
#include "input/handlers/HandlerGroup.h"
#include "input/pointer/PointerHits.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

// Takes the hits in the scanner's order and stops at the first whose entity passes. With no tests
// that is the first living entity. out is written only on success, so after false it still holds
// what the caller put there.
bool PointerEntityPicker::Pick(const EntityTestList& tests, HitRecord& out) {
    if (m_scanner == nullptr) {
        return false;
    }
    for (const HitRecord& hit : m_scanner->GetHits()) {
        // The hits hold handles, so an entity may have gone since the scan; it is passed over
        // before a test sees it.
        if (hit.entity.Get() == nullptr) {
            continue;
        }
        bool passes = true;
        for (EntityTest* test : tests) {
            if (test != nullptr && !test->Evaluate(hit.entity)) {
                passes = false;
                break;
            }
        }
        if (passes) {
            out = hit;
            return true;
        }
    }
    return false;
}

// Looks the entity up again through its handle, as it may have died since the pick; then nothing
// is sent.
void RemoveSpawnedEntityOperator::Respond(const HitRecord& pick) {
    Entity* entity = pick.entity.Get();
    if (entity == nullptr || m_messages == nullptr) {
        return;
    }
    // The message carries the entity's GUID, not a pointer, and the intrusive pointer keeps the
    // message alive during the send.
    KRIntrusivePointer<KRMessage> remove(
        new GuidMessage(MsgType::RemoveSpawnedEntity, static_cast<int32_t>(entity->GetGUID())));
    m_messages->Send(remove.Get());
}

// The last step for every kind of tool: tests and operators are already on the handler when it
// joins the pressed list.
ButtonSwitchGroup* ToolGraphBuilder::Group(RolloverResponseHandler* handler,
                                           IPlayerInputDevice* device, int32_t button) const {
    auto* group = new ButtonSwitchGroup(device, m_services.buttons, button);
    group->AddPressed(handler);
    return group;
}

// ownsTests has to match where the tests come from: true when the builder creates them itself,
// false when the caller lends them, as in Push.
RolloverResponseHandler* ToolGraphBuilder::Handler(IEntityPicker* picker,
                                                   IKRPropertyContainer* settings,
                                                   IPlayerInputDevice* device,
                                                   bool ownsTests) const {
    return new RolloverResponseHandler(picker, device, m_services.clock, settings, ownsTests);
}

ButtonSwitchGroup* ToolGraphBuilder::Push(IEntityPicker* picker, IKRPropertyContainer* settings,
                                          IPlayerInputDevice* device, int32_t button,
                                          const EntityTestList& tests) {
    // The caller keeps these tests and may use them elsewhere, so the handler must not own them.
    RolloverResponseHandler* handler = Handler(picker, settings, device, false);
    for (EntityTest* test : tests) {
        handler->AddTest(test);
    }
    handler->AddOperator(
        new ImpulseResponseOperator(m_services.cameras, m_services.clock, device, settings), false);
    return Group(handler, device, button);
}

// Adds no test, so with PointerEntityPicker any living entity under the pointer will do.
ButtonSwitchGroup* ToolGraphBuilder::MessageAndSound(IEntityPicker* picker,
                                                     IKRPropertyContainer* settings,
                                                     IPlayerInputDevice* device, int32_t button) {
    RolloverResponseHandler* handler = Handler(picker, settings, device, true);
    handler->AddOperator(new SoundResponseOperator(m_services.sound, settings), true);
    // Two message operators over the same settings, differing only in the last flag; the droppings
    // and performance kinds add just the one with false.
    handler->AddOperator(new MessageResponseOperator(m_services.messages, settings, true), true);
    handler->AddOperator(new MessageResponseOperator(m_services.messages, settings, false), true);
    return Group(handler, device, button);
}

// Returns the handler without its group, so that BuildSlotWithSound can add one more operator
// before the button switch is made. A pick has to be a build slot and also pass the spawned entity
// test for the tag.
RolloverResponseHandler* ToolGraphBuilder::BuildSlotHandler(IEntityPicker* picker,
                                                            IKRPropertyContainer* settings,
                                                            IPlayerInputDevice* device,
                                                            int32_t player) const {
    RolloverResponseHandler* handler = Handler(picker, settings, device, true);
    handler->AddTest(new BoolPropertyTest(StringToken("IsBuildSlot"), true));
    // The tag is read once, while building. Without settings it stays as constructed and the test
    // is added all the same, so the handler never goes without its second test.
    StringToken tag;
    if (settings != nullptr) {
        KRPropertyMap::GetStringToken(*settings, StringToken("MatchingTag"), tag);
    }
    handler->AddTest(new SpawnedEntityTest(tag, m_services.buildWorld, m_services.buildables));
    handler->AddOperator(
        new BuildParticlesResponseOperator(m_services.messages, m_services.particles, settings),
        false);
    handler->AddOperator(
        new BuildNextMatchingResponseOperator(m_services.messages, settings, player), true);
    return handler;
}

ButtonSwitchGroup* ToolGraphBuilder::BuildSlot(IEntityPicker* picker,
                                               IKRPropertyContainer* settings,
                                               IPlayerInputDevice* device, int32_t button,
                                               int32_t player) {
    return Group(BuildSlotHandler(picker, settings, device, player), device, button);
}

// The same tests and operators as BuildSlot, with the sound operator added last from the same
// settings.
ButtonSwitchGroup* ToolGraphBuilder::BuildSlotWithSound(IEntityPicker* picker,
                                                        IKRPropertyContainer* settings,
                                                        IPlayerInputDevice* device, int32_t button,
                                                        int32_t player) {
    RolloverResponseHandler* handler = BuildSlotHandler(picker, settings, device, player);
    handler->AddOperator(new SoundResponseOperator(m_services.sound, settings), true);
    return Group(handler, device, button);
}

// Reacts only to entities whose IsPoop property is true. The player index goes to the action
// operator alone; the particles, removal, sound and message do not depend on it.
ButtonSwitchGroup* ToolGraphBuilder::Droppings(IEntityPicker* picker,
                                               IKRPropertyContainer* settings,
                                               IPlayerInputDevice* device, int32_t button,
                                               int32_t player) {
    RolloverResponseHandler* handler = Handler(picker, settings, device, true);
    handler->AddTest(new BoolPropertyTest(StringToken("IsPoop"), true));
    handler->AddOperator(
        new BuildParticlesResponseOperator(m_services.messages, m_services.particles, settings),
        false);
    // The one kind that asks for its pick to be removed; the other operators here take what they
    // do from the settings.
    handler->AddOperator(new RemoveSpawnedEntityOperator(m_services.messages), true);
    handler->AddOperator(new SoundResponseOperator(m_services.sound, settings), true);
    handler->AddOperator(new MessageResponseOperator(m_services.messages, settings, false), true);
    handler->AddOperator(new ActionResponseOperator(settings, player), true);
    return Group(handler, device, button);
}

// The test and all the operators are given the same settings, so one map has to describe both the
// event to look for and the response to it. The player index goes to the rumble and interaction
// operators.
ButtonSwitchGroup* ToolGraphBuilder::Performance(IEntityPicker* picker,
                                                 IKRPropertyContainer* settings,
                                                 IPlayerInputDevice* device, int32_t button,
                                                 int32_t player) {
    RolloverResponseHandler* handler = Handler(picker, settings, device, true);
    handler->AddTest(new PerformanceEventTest(settings));
    handler->AddOperator(new SoundResponseOperator(m_services.sound, settings), true);
    handler->AddOperator(new RumbleResponseOperator(m_services.rumble, settings, player), true);
    handler->AddOperator(new MessageResponseOperator(m_services.messages, settings, false), true);
    handler->AddOperator(new InteractionResponseOperator(settings, player, m_services.interactions),
                         true);
    handler->AddOperator(
        new BuildParticlesResponseOperator(m_services.messages, m_services.particles, settings),
        false);
    return Group(handler, device, button);
}
