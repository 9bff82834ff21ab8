/*
 * Runs the main menu's movie and turns the player's clicks into loading, starting or deleting a
 * zoo. ActivateMainMenu leads to Activate, which fills the movie through ShowSlots; clicks come
 * back as MainMenuGUIAction and pass through OnAction. SelectAndStart takes the chosen slot and
 * closes the menu once the state machine reports the zoo hub. Deletion takes two messages:
 * AskToDelete sends the question and keeps the slot in m_pendingDelete, and OnDeleteAnswer acts on
 * the matching reply.
 */
#include "ui/screens/MainMenuScreen.h"

#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "ui/GUILayout.h"
#include "ui/GuiArgumentWrite.h"
#include "ui/IGuiManager.h"
#include "ui/ISaveSlots.h"
#include "ui/UIStateMachine.h"

#include <cstdio>
#include <cstring>

namespace {

// The actions the state machine knows the menu by.
constexpr int32_t kActionStartNewZoo = 4;
constexpr int32_t kActionContinueZoo = 2;
constexpr int32_t kActionContinuePlayedZoo = 3;
constexpr int32_t kResultZooHub = 3;

} // namespace

// FindMovie is given m_guiName while the members are still being built, so m_guiName must stay
// declared before m_movie. A null gui leaves m_movie null, and Invoke then skips its calls.
MainMenuScreen::MainMenuScreen(KRMessageManager* messages, const Services& services)
    : SwitchableListener(messages), m_messages(messages), m_services(services),
      m_guiName("MainMenu"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr),
      m_slotArgs(new KRPropertyVector()), m_initialZooArgs(new KRPropertyVector()) {
    // The four arguments of showSlotContent, made once and overwritten for each slot. Type and
    // position must match the OverwriteArgument calls in ShowSlots: slot number, name, an unsigned
    // 0, has-data flag.
    m_slotArgs->AppendValue(KRPropertyType::UnsignedInt,
                            KRPropertyValueRef::Make(new UnsignedIntPropertyValue(0u)));
    m_slotArgs->AppendValue(KRPropertyType::UnicodeString,
                            KRPropertyValueRef::Make(new UnicodeStringValue(KRUnicodeString())));
    m_slotArgs->AppendValue(KRPropertyType::UnsignedInt,
                            KRPropertyValueRef::Make(new UnsignedIntPropertyValue(0u)));
    m_slotArgs->AppendValue(KRPropertyType::Bool,
                            KRPropertyValueRef::Make(new BoolPropertyValue(false)));
    m_initialZooArgs->AppendValue(KRPropertyType::UnsignedInt,
                                  KRPropertyValueRef::Make(new UnsignedIntPropertyValue(0u)));
    m_webArgs.AddBool();
    if (messages != nullptr) {
        // Subscribed directly, since this message opens the menu; the two added below wait in the
        // switchable list until Activate calls SubscribeAll.
        messages->Subscribe(MsgType::ActivateMainMenu, this);
    }
    AddMessage(MsgType::MainMenuGUIAction);
    AddMessage(MsgType::ErrorMessageResponse);
}

MainMenuScreen::~MainMenuScreen() = default;

void MainMenuScreen::SubscribeAll() {
    SwitchableListener::SubscribeAll();
}

void MainMenuScreen::UnsubscribeAll() {
    SwitchableListener::UnsubscribeAll();
}

void MainMenuScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::MainMenuGUIAction) {
        OnAction(message);
    } else if (message->GetTypeId() == MsgType::ErrorMessageResponse) {
        OnDeleteAnswer(message);
    } else if (message->GetTypeId() == MsgType::ActivateMainMenu) {
        Activate();
    }
}

void MainMenuScreen::Invoke(const char* function, const KRPropertyVector* args) {
    if (m_movie != nullptr) {
        m_movie->Invoke(function, args);
    }
}

// Doubles as the null check for the selection service: after a true result the callers use
// m_services.selection untested. With three slots, 0 to 2 pass while -1 and 3 fail.
bool MainMenuScreen::IsSlotIndex(int32_t slot) const {
    return m_services.selection != nullptr && slot >= 0 &&
           slot < m_services.selection->GetSlotCount();
}

void MainMenuScreen::Activate() {
    SubscribeAll();
    m_open = true;
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRGUIMessage> open(new KRGUIMessage(MsgType::OpenGUI, m_guiName));
        m_messages->Send(open.Get());
    }
    Invoke("resetZooData");
    if (m_services.slots != nullptr) {
        m_services.slots->Refresh();
    }
    // On the first activation the slot used last becomes current, before ShowSlots reports the
    // current slot to the movie. Later activations leave the selection as it stands. A last slot
    // out of range, such as -1, selects nothing.
    if (!m_shownBefore) {
        if (m_services.slots != nullptr) {
            const int32_t last = m_services.slots->GetLastUsedSlot();
            if (IsSlotIndex(last)) {
                m_services.selection->SelectSlot(last);
            }
        }
        Invoke("setFirstTime");
        m_shownBefore = true;
    }
    // A web button without a page to open could only do nothing.
    m_webArgs.SetBool(0, HasWebPage());
    m_webArgs.InvokeOn(m_movie, "setWebAvailable");
    Invoke("showPCButtons");
    ShowSlots();
}

// Sends one showSlotContent per slot, then the initial slot, and updateUI last, when the movie has
// all of it. Without the save slot service each slot goes out with an empty name and marked as
// having no data.
void MainMenuScreen::ShowSlots() {
    const int32_t count =
        m_services.selection != nullptr ? m_services.selection->GetSlotCount() : 0;
    for (int32_t slot = 0; slot < count; ++slot) {
        OverwriteArgument<UnsignedIntPropertyValue>(*m_slotArgs, 0, static_cast<uint32_t>(slot));
        OverwriteArgument<UnicodeStringValue>(*m_slotArgs, 1,
                                              m_services.slots != nullptr
                                                  ? m_services.slots->GetSlotDisplayName(slot)
                                                  : KRUnicodeString());
        OverwriteArgument<UnsignedIntPropertyValue>(*m_slotArgs, 2, 0u);
        OverwriteArgument<BoolPropertyValue>(
            *m_slotArgs, 3, m_services.slots != nullptr && m_services.slots->SlotHasData(slot));
        Invoke("showSlotContent", m_slotArgs.Get());
    }
    const int32_t current =
        m_services.selection != nullptr ? m_services.selection->GetCurrentSlot() : 0;
    // The argument is unsigned, so a negative current slot is sent as 0; cast directly, -1 would
    // arrive as 4294967295.
    OverwriteArgument<UnsignedIntPropertyValue>(*m_initialZooArgs, 0,
                                                static_cast<uint32_t>(current > 0 ? current : 0));
    Invoke("setInitialZoo", m_initialZooArgs.Get());
    Invoke("updateUI");
}

void MainMenuScreen::Deactivate() {
    // Cleared before anything is sent, so OnAction already refuses a click that arrives during the
    // sends.
    m_open = false;
    if (m_messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRGUIMessage> close(new KRGUIMessage(MsgType::CloseGUI, m_guiName));
    m_messages->Send(close.Get());
    KRIntrusivePointer<StringTokenMessage> stop(
        new StringTokenMessage(MsgType::StopStory, m_guiName));
    m_messages->Send(stop.Get());
}

void MainMenuScreen::OnAction(KRMessage* message) {
    if (!m_open || !message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    static const StringToken actionKey("UIAction");
    static const StringToken intKey("IntValue");
    static const StringToken zooSelected("ZooSelected");
    static const StringToken zooDeleted("ZooDeleted");
    static const StringToken webClicked("WebClicked");
    const StringToken* action = payload->GetValueOrDefault<StringToken>(actionKey, nullptr);
    if (action == nullptr || action->IsEmpty()) {
        return;
    }
    const int32_t* slotValue = payload->GetValueOrDefault<int32_t>(intKey, nullptr);
    const int32_t slot = slotValue != nullptr ? *slotValue : 0;
    if (*action == zooSelected) {
        // A slot the menu does not show must neither load nor delete the current one. While
        // the delete question stands the menu starts nothing: its answer would select and erase
        // a slot under the zoo just started.
        if (IsSlotIndex(slot) && m_pendingDelete < 0) {
            SelectAndStart(slot);
        }
    } else if (*action == zooDeleted) {
        if (IsSlotIndex(slot)) {
            AskToDelete(slot);
        }
    } else if (*action == webClicked) {
        OpenWebPage();
    }
}

// One question at a time: while m_pendingDelete holds a slot, a further ZooDeleted is ignored and
// cannot change which slot the answer is for.
void MainMenuScreen::AskToDelete(int32_t slot) {
    if (m_messages == nullptr || m_pendingDelete >= 0) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRUnicodeString text;
    FormatLocIdText(StringToken("UI_MENU_DELETE_ASK"), text);
    KRPropertyMap::SetInt(*request, StringToken("IntValue"), kDeleteRequestKey);
    // Slot 2 goes out as 0x10000 + 2 = 65538, and OnDeleteAnswer compares the reply with the same
    // sum.
    KRPropertyMap::SetInt(*request, StringToken("SlotIndex"), kDeleteAnswerTag + slot);
    KRPropertyMap::SetBool(*request, StringToken("BoolValue"), true);
    KRPropertyMap::SetUnicodeString(*request, StringToken("ErrorText"), text);
    // Keeping comes first: the dialog's first button is never the one that deletes.
    KRIntrusivePointer<KRPropertyVector> buttons(new KRPropertyVector());
    // The position in this list is the button number in the answer: UI_MENU_KEEP is 0 and
    // UI_MENU_DELETE_YES is 1, which has to equal kDeleteButton.
    for (const char* label : {"UI_MENU_KEEP", "UI_MENU_DELETE_YES"}) {
        buttons->AppendValue(KRPropertyType::StringToken,
                             StringTokenValue::Create(StringToken(label)));
    }
    KRPropertyMap::SetObject(*request, StringToken("GUIActionToForceParameters"), buttons.Get());
    // Stored before the send, so that an answer arriving while Send still runs finds its slot.
    m_pendingDelete = slot;
    KRIntrusivePointer<KRMessage> ask(
        new KRPropertyMapMessage(MsgType::ErrorMessageActivate, request.Get()));
    m_messages->Send(ask.Get());
}

void MainMenuScreen::OnDeleteAnswer(KRMessage* message) {
    if (m_pendingDelete < 0 || !message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    // Stands in for a missing entry, so both reads can be dereferenced. It equals neither
    // kDeleteButton nor a tagged slot, so an incomplete answer deletes nothing.
    const int32_t none = -1;
    const int32_t button = *payload->GetValueOrDefault<int32_t>(StringToken("IntValue"), &none);
    const int32_t tagged = *payload->GetValueOrDefault<int32_t>(StringToken("SlotIndex"), &none);
    if (tagged != kDeleteAnswerTag + m_pendingDelete) {
        return;
    }
    const int32_t slot = m_pendingDelete;
    // Cleared before the button is looked at: keeping ends the question just as deleting does, and
    // ZooSelected works again.
    m_pendingDelete = -1;
    if (button != kDeleteButton || !IsSlotIndex(slot)) {
        return;
    }
    // DeleteCurrentSlot takes no index, so the slot must be made current first or a different zoo
    // would be erased.
    m_services.selection->SelectSlot(slot);
    m_services.selection->DeleteCurrentSlot();
    // The menu shows the slot as it now is: empty, with nothing to delete.
    Invoke("resetZooData");
    if (m_services.slots != nullptr) {
        m_services.slots->Refresh();
    }
    ShowSlots();
}

void MainMenuScreen::SelectAndStart(int32_t slot) {
    IZooSlotSelection& selection = *m_services.selection;
    selection.SelectSlot(slot);
    // Read before loading, so the action chosen below rests on the slot as the player picked it,
    // whatever loading does to it.
    const bool wasEmpty = selection.IsCurrentSlotEmpty();
    if (!selection.LoadCurrentSlot() && m_services.startingInstances != nullptr) {
        m_services.startingInstances->LoadStartingInstances();
    }
    if (m_services.states == nullptr) {
        return;
    }
    // An empty slot gives 4, a filled one 3 with a family and 2 without. CurrentZooHasFamily is
    // asked after the load, and not at all for an empty slot.
    const int32_t action = wasEmpty                          ? kActionStartNewZoo
                           : selection.CurrentZooHasFamily() ? kActionContinuePlayedZoo
                                                             : kActionContinueZoo;
    const int32_t result = m_services.states->Go(action);
    // With a different result the menu stays open and keeps taking clicks.
    if (result != kResultZooHub) {
        return;
    }
    Deactivate();
    if (m_messages != nullptr) {
        KRIntrusivePointer<IntMessage> hub(new IntMessage(MsgType::ActivateZooHubScreen));
        m_messages->Send(hub.Get());
    }
}

bool MainMenuScreen::HasWebPage() const {
    const std::string& address = m_services.webAddress;
    // rfind from position 0 matches only at the start of the text. The prefix is 8 characters
    // long, so at least one more must follow it.
    return address.rfind("https://", 0) == 0 && address.size() > 8 && m_services.web != nullptr;
}

void MainMenuScreen::OpenWebPage() {
    const std::string& address = m_services.webAddress;
    if (!HasWebPage()) {
        std::fprintf(stderr, "MainMenu: no web page configured (%s)\n",
                     address.empty() ? "empty address" : "not an https address");
        return;
    }
    m_services.web->OpenWebPage(address.c_str());
}
