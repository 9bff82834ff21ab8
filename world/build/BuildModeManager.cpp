/*
 * Turns messages into changes between build and delete mode, and builds whole exhibits in repeated
 * passes. Two input switches count the entries to their modes and call back into the manager,
 * which keeps at most one handler active: it ends the old mode, announces the change of input
 * mode, then starts the new one. The handlers carry out a mode change by walking the build items
 * and slots. Separately, the slot commands listener drives itself with its own messages, first
 * cycling the occupied slots and then filling the empty ones.
 */
#include "world/build/BuildModeManager.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/build/BuildKeys.h"
#include "world/build/BuildWorld.h"

#include <new>

namespace {

// The switches read this key from SetInputMode and the manager writes it into SwapInputModes, so
// both messages carry the mode under the same name.
const StringToken& ModeKeyInputMode() {
    static const StringToken key("InputMode");
    return key;
}

void SendPlain(KRMessageManager* messages, int32_t type) {
    if (messages != nullptr) {
        KRMessage message(type);
        messages->Send(&message);
    }
}

} // namespace

// With ownsHandler set, the destructor deletes the handler, so the caller must not delete it or
// use it after that. The sink is only borrowed and has to stay valid while messages can arrive.
BuildModeInputSwitch::BuildModeInputSwitch(KRMessageManager* messages, int32_t enterId,
                                           int32_t exitId, BuildModeSwitchSink* sink,
                                           IBuildModeHandler* handler, bool ownsHandler)
    : KRUListener(messages), m_enterId(enterId), m_exitId(exitId), m_sink(sink), m_handler(handler),
      m_ownsHandler(ownsHandler) {
    if (messages != nullptr) {
        messages->Subscribe(enterId, this);
        messages->Subscribe(exitId, this);
        messages->Subscribe(MsgType::SetInputMode, this);
    }
}

BuildModeInputSwitch::~BuildModeInputSwitch() {
    if (KRMessageManager* messages = GetManager()) {
        messages->Unsubscribe(m_enterId, this);
        messages->Unsubscribe(m_exitId, this);
        messages->Unsubscribe(MsgType::SetInputMode, this);
    }
    if (m_ownsHandler) {
        delete m_handler;
    }
}

// m_activations counts entries by either route, and m_inputModeActivations counts those among them
// that came through SetInputMode. The sink hears only of the first entry and of the exit that ends
// the mode.
void BuildModeInputSwitch::OnMessage(KRMessage* message) {
    if (message == nullptr || m_sink == nullptr || m_handler == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == m_enterId) {
        // The count goes up before the sink is called, so an entry message sent while the mode is
        // starting is counted but does not start it again.
        if (++m_activations == 1) {
            m_sink->EnterMode(m_handler);
        }
    } else if (type == m_exitId) {
        --m_activations;
        // The mode ends once no more than the SetInputMode entries are left. Two plain entries
        // need two exits (2 to 1, then to 0). One plain entry and one SetInputMode entry give
        // counts of 2 and 1, so a single exit reaches 1 <= 1 and ends the mode. An exit without an
        // entry gives -1 <= 0, which brings the count back to 0.
        if (m_activations <= m_inputModeActivations) {
            m_activations = 0;
            m_inputModeActivations = 0;
            m_sink->LeaveMode(m_handler);
        }
    } else if (type == MsgType::SetInputMode && message->IsPropertyMapMessage()) {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        int32_t mode = 0;
        // Both of the manager's switches hear this message, and each picks out its own handler's
        // mode here: 12 counts for the build switch, 24 for the delete switch. A payload without
        // the key changes neither count.
        if (payload == nullptr || !KRPropertyMap::GetInt(*payload, ModeKeyInputMode(), mode) ||
            mode != m_handler->GetInputMode()) {
            return;
        }
        ++m_inputModeActivations;
        if (m_activations++ == 0) {
            m_sink->EnterMode(m_handler);
        }
    }
}

void BuildModeHandler::OnEnter() {
    static const StringToken enterKey("OnEnterBuildMode");
    // The flag is set first, so whatever reacts to the enter key or the preview messages finds the
    // controller already in build mode.
    m_controller->SetInBuildMode(true);
    m_walker->ApplyToAllBuildItems(enterKey);
    m_walker->SendToSlots(m_controller->GetEmptySlotTest(), MsgType::ShowPreviewItemInSlot);
}

void BuildModeHandler::OnExit() {
    static const StringToken exitKey("OnExitBuildMode");
    // The quit message goes out before the flag is cleared; the previews are hidden and the exit
    // key applied afterwards.
    SendPlain(m_messages, MsgType::BuildModeQuit);
    m_controller->SetInBuildMode(false);
    m_walker->SendToSlots(m_controller->GetPreviewItemTest(), MsgType::HidePreviewItemInSlot);
    m_walker->ApplyToAllBuildItems(exitKey);
}

void DeleteModeHandler::OnEnter() {
    static const StringToken key("OnEnterDeleteMode");
    m_walker->ApplyToAllBuildItems(key);
}

void DeleteModeHandler::OnExit() {
    static const StringToken key("OnExitBuildMode");
    m_walker->ApplyToAllBuildItems(key);
}

// The handlers keep pointers into m_controller, so it must stay declared before the two switches.
// It is then constructed first, and destroyed only after the switches have deleted their handlers.
BuildModeManager::BuildModeManager(const BuildModeServices& services)
    : KRUListener(services.messages), m_messages(services.messages), m_controller(services),
      m_buildSwitch(
          services.messages, MsgType::BuildModeEntered, MsgType::BuildModeExited, this,
          new BuildModeHandler(services.messages, &m_controller.GetWalker(), &m_controller), true),
      m_deleteSwitch(services.messages, MsgType::DeleteModeEntered, MsgType::DeleteModeExited, this,
                     new DeleteModeHandler(&m_controller.GetWalker()), true) {
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::ApplyOperatorRecursivelyToBuildItems, this);
    }
}

BuildModeManager::~BuildModeManager() {
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::ApplyOperatorRecursivelyToBuildItems, this);
    }
}

// The old handler exits before the swap is announced, and the new one enters only afterwards.
// Going from build to delete mode runs the build handler's OnExit, sends SwapInputModes with
// InputMode 24 and PreviousInputMode 12, then runs the delete handler's OnEnter.
void BuildModeManager::EnterMode(IBuildModeHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    if (m_active != nullptr) {
        m_active->OnExit();
    }
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (payload != nullptr) {
            KRPropertyMap::SetInt(*payload, ModeKeyInputMode(), handler->GetInputMode());
            KRPropertyMap::SetInt(*payload, StringToken("PreviousInputMode"), m_activeInputMode);
            KRPropertyMapMessage swap(MsgType::SwapInputModes, payload.Get());
            m_messages->Send(&swap);
        }
    }
    m_active = handler;
    handler->OnEnter();
    // Updated last, because the swap message above needs the previous value, which is -1 before
    // the first entry.
    m_activeInputMode = handler->GetInputMode();
}

void BuildModeManager::LeaveMode(IBuildModeHandler* handler) {
    // A switch can report the end of a mode that another one has already replaced. EnterMode ran
    // that handler's OnExit at the time, so this comparison avoids a second exit and leaves the
    // newer mode active.
    if (handler != nullptr && handler == m_active) {
        handler->OnExit();
        m_active = nullptr;
    }
}

void BuildModeManager::OnMessage(KRMessage* message) {
    if (message == nullptr ||
        message->GetTypeId() != MsgType::ApplyOperatorRecursivelyToBuildItems ||
        !message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    // A payload may leave out any of the three values: the guid then becomes 0, the property key
    // an empty token, and the walk goes on into the slots.
    m_controller.GetWalker().ApplyRecursively(
        rule_description::ReadUnsigned(*payload, BuildKeyGuid(), 0),
        rule_description::ReadToken(*payload, StringToken("PropertyKey"), StringToken()),
        rule_description::ReadBool(*payload, StringToken("RecurseToSlots"), true));
}

// One message and one payload are made here and reused for each slot that RunPass visits. If
// m_next stays null, RunPass returns false, which ends the filling at once.
BuildSlotCommands::BuildSlotCommands(KRMessageManager* messages, IBuildWorld* world)
    : KRUListener(messages), m_messages(messages), m_world(world), m_payload(new KRPropertyMap()) {
    if (m_payload != nullptr) {
        m_next = KRIntrusivePointer<KRPropertyMapMessage>(
            new (std::nothrow) KRPropertyMapMessage(MsgType::BuildNextItemInSlot, m_payload.Get()));
    }
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::BuildAllSlots, this);
        m_messages->Subscribe(MsgType::CycleAllBuildSlots, this);
        m_messages->Subscribe(MsgType::BuildAllChildSlots, this);
    }
}

BuildSlotCommands::~BuildSlotCommands() {
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::BuildAllSlots, this);
        m_messages->Unsubscribe(MsgType::CycleAllBuildSlots, this);
        m_messages->Unsubscribe(MsgType::BuildAllChildSlots, this);
    }
}

void BuildSlotCommands::PostPlain(int32_t type) {
    if (m_messages == nullptr) {
        return;
    }
    // A posted message outlives this call, so it lives on the heap with a reference count, unlike
    // the stack message in SendPlain.
    KRIntrusivePointer<KRMessage> message(new (std::nothrow) KRMessage(type));
    if (message != nullptr) {
        m_messages->Post(message.Get());
    }
}

// Sends BuildNextItemInSlot for the building points that are occupied, or for those that are
// empty. The result for occupied slots says whether anything was sent; for empty ones, whether at
// least one of them now holds an entity. That second answer relies on Send having delivered the
// message before it returns.
bool BuildSlotCommands::RunPass(bool occupied) {
    if (m_world == nullptr || m_next == nullptr || m_messages == nullptr) {
        return false;
    }
    std::vector<Entity*> found;
    m_world->CollectWithKey(BuildKeyBuildingPoint(), found);
    m_slots.clear();
    for (Entity* slot : found) {
        m_slots.push_back(slot->GetGUID());
    }
    bool result = false;
    for (uint32_t guid : m_slots) {
        // Earlier messages of the pass may have removed the slot.
        Entity* slot = m_world->FindByGuid(guid);
        if (slot == nullptr) {
            continue;
        }
        // Occupancy is read when the slot's turn comes, so a slot filled by an earlier message of
        // a filling pass is skipped. Slots created during the pass are not in m_slots and wait for
        // the next one.
        const bool filled =
            m_world->Resolve(BuildReadHandle(*slot, BuildKeySpawnedEntity())) != nullptr;
        if (filled != occupied) {
            continue;
        }
        KRPropertyMap::SetUnsignedIntValue(*m_payload, BuildKeyGuid(), guid);
        KRPropertyMap::SetInt(*m_payload, BuildKeyPlayerId(), 0);
        m_messages->Send(m_next.Get());
        if (occupied) {
            result = true;
        } else if (Entity* after = m_world->FindByGuid(guid)) {
            result = result ||
                     m_world->Resolve(BuildReadHandle(*after, BuildKeySpawnedEntity())) != nullptr;
        }
    }
    return result;
}

void BuildSlotCommands::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::BuildAllSlots) {
        m_tierLimit = 0;
        if (message->IsPropertyMapMessage()) {
            if (const KRPropertyMap* payload =
                    static_cast<KRPropertyMapMessage*>(message)->GetPayload()) {
                m_tierLimit =
                    rule_description::ReadUnsigned(*payload, StringToken("BuildableTier"), 0);
            }
        }
        m_passCount = 0;
        m_fillPasses = 0;
        // Sent, not posted, so the first step runs inside this call; the counters must be reset
        // before it.
        SendPlain(m_messages, MsgType::CycleAllBuildSlots);
    } else if (type == MsgType::CycleAllBuildSlots) {
        // With a BuildableTier of 2, the first two messages each run a pass and post the next, and
        // the third finds 2 < 2 false and moves on to filling. A tier of 0 goes straight to
        // filling.
        if (m_passCount < m_tierLimit) {
            RunPass(true);
            ++m_passCount;
            PostPlain(MsgType::CycleAllBuildSlots);
        } else {
            PostPlain(MsgType::BuildAllChildSlots);
        }
    } else if (type == MsgType::BuildAllChildSlots) {
        // A pass that fills nothing ends the run. Slots nested three deep take three filling
        // passes and a fourth that finds no more to fill.
        if (!RunPass(false)) {
            m_fillPasses = 0;
            return;
        }
        if (++m_fillPasses >= kMaxFillPasses) {
            m_fillPasses = 0;
            if (m_world != nullptr) {
                m_world->Diagnostic("build mode: slots still empty after 32 filling passes; "
                                    "the data keeps making new ones");
            }
            return;
        }
        PostPlain(MsgType::BuildAllChildSlots);
    }
}
