/*
 * Each message adds, changes or removes a request in a sorted list, and Show then writes the head
 * of that list into the movie again. The OpenGUI message goes out when the list stops being empty,
 * and CloseGUI when Show finds it empty. Requests are found by their integer key, while the answer
 * to a button press carries the button and the request's slot.
 */
#include "ui/screens/ErrorMessageDialog.h"

#include "core/strings/KRString.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/TokenPropertyValues.h"
#include "ui/GUILayout.h"
#include "ui/IGuiManager.h"

namespace {

// The same property has two meanings: in activate and update payloads it is the request's key, but
// in the button action and in the response it is the index of the button.
const StringToken& KeyKey() {
    static const StringToken key("IntValue");
    return key;
}

// The first two string tokens of "GUIActionToForceParameters"; other entries are skipped.
void ReadLabels(const KRPropertyMap& payload, ErrorMessageDialog::Request& request) {
    static const StringToken labelsKey("GUIActionToForceParameters");
    // Old labels are cleared before the list is looked up, so an update without a list leaves the
    // request with no buttons.
    request.labelCount = 0;
    request.labels.fill(StringToken());
    KRIntrusivePointer<KRPropertyVector> labels;
    if (!payload.GetVectorOr(labels, labelsKey, nullptr) || labels == nullptr) {
        return;
    }
    for (int32_t i = 0; i < labels->Count() && request.labelCount < ErrorMessageDialog::kMaxButtons;
         ++i) {
        const KRPropertyValueRef* holder = labels->HolderAt(i);
        if (const StringToken* label =
                holder != nullptr ? PayloadAs<StringTokenValue>(holder->GetValue()) : nullptr) {
            // A skipped entry uses up no button: a list of a number, token A and token B gives A
            // index 0 and B index 1.
            request.labels[request.labelCount++] = *label;
        }
    }
}

void ReadText(const KRPropertyMap& payload, ErrorMessageDialog::Request& request) {
    static const StringToken textKey("ErrorText");
    // This default must outlive the copy below, because the lookup hands back a pointer to it when
    // the payload has no text. The request then gets an empty text.
    const KRUnicodeString none;
    request.text = *payload.GetValueOrDefault<KRUnicodeString>(textKey, &none);
}

const KRPropertyMap* PayloadOf(KRMessage* message) {
    return message->IsPropertyMapMessage()
               ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
               : nullptr;
}

} // namespace

// The movie is looked up once, here. m_guiName has to stay declared before m_movie, since the
// lookup uses it during initialisation.
ErrorMessageDialog::ErrorMessageDialog(KRMessageManager* messages, IGuiManager* gui)
    : KRUListener(messages), m_messages(messages), m_guiName("ErrorMessage"),
      m_movie(gui != nullptr ? gui->FindMovie(m_guiName) : nullptr) {
    // The order in which arguments are added fixes the indices Show uses: for a button, 0 is its
    // number, 1 its label and 2 its icon.
    m_textArgs.AddText();
    m_buttonArgs.AddInt().AddText().AddText();
    m_savingArgs.AddBool(true);
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ErrorMessageActivate, this);
        messages->Subscribe(MsgType::ErrorMessageDeactivate, this);
        messages->Subscribe(MsgType::ErrorMessageUpdateContents, this);
        messages->Subscribe(MsgType::ErrorMessageGUIAction, this);
    }
}

ErrorMessageDialog::~ErrorMessageDialog() = default;

void ErrorMessageDialog::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // Withdrawal comes as a plain integer message, so it is handled before the check below that
    // drops whatever has no property map.
    if (type == MsgType::ErrorMessageDeactivate) {
        if (const auto* value = dynamic_cast<IntMessage*>(message)) {
            Withdraw(value->GetValue());
        }
        return;
    }
    const KRPropertyMap* payload = PayloadOf(message);
    if (payload == nullptr) {
        return;
    }
    if (type == MsgType::ErrorMessageActivate) {
        Activate(*payload);
    } else if (type == MsgType::ErrorMessageUpdateContents) {
        UpdateContents(*payload);
    } else if (type == MsgType::ErrorMessageGUIAction) {
        static const StringToken actionKey("UIAction");
        static const StringToken buttonSelected("ButtonSelected");
        const StringToken* action = payload->GetValueOrDefault<StringToken>(actionKey, nullptr);
        const int32_t none = 0;
        if (action != nullptr && *action == buttonSelected) {
            // A press that names no button counts as button 0.
            ButtonSelected(*payload->GetValueOrDefault<int32_t>(KeyKey(), &none));
        }
    }
}

// Activate refuses a key that is already queued, so the first match is the only one. The end
// iterator means the key is unknown.
std::list<ErrorMessageDialog::Request>::iterator ErrorMessageDialog::FindKey(int32_t key) {
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->key == key) {
            return it;
        }
    }
    return m_queue.end();
}

void ErrorMessageDialog::Activate(const KRPropertyMap& payload) {
    static const StringToken slotKey("SlotIndex");
    static const StringToken closeKey("BoolValue");
    static const StringToken savingKey("ShowSavingIcon");
    const int32_t* key = payload.GetValueOrDefault<int32_t>(KeyKey(), nullptr);
    const int32_t* slot = payload.GetValueOrDefault<int32_t>(slotKey, nullptr);
    const bool* close = payload.GetValueOrDefault<bool>(closeKey, nullptr);
    // Key, slot and close flag are required; text, labels and the saving icon are optional. A
    // second request with a queued key is dropped, and UpdateContents is the way to change the
    // first.
    if (key == nullptr || slot == nullptr || close == nullptr || m_movie == nullptr ||
        FindKey(*key) != m_queue.end()) {
        return;
    }
    Request request;
    ReadText(payload, request);
    ReadLabels(payload, request);
    request.priority = *key == 0 ? kUrgentPriority : 0;
    request.slot = *slot;
    request.key = *key;
    request.closeOnButton = *close;
    const bool no = false;
    request.showSavingIcon = *payload.GetValueOrDefault<bool>(savingKey, &no);
    const bool wasEmpty = m_queue.empty();
    auto place = m_queue.begin();
    // The walk stops at the first request of equal or lower priority, so a newcomer stands before
    // its equals. With key 0 (priority 100) and key 5 (priority 0) waiting, key 7 goes between
    // them and key 0 stays on show.
    while (place != m_queue.end() && place->priority > request.priority) {
        ++place;
    }
    m_queue.insert(place, std::move(request));
    // Only the first request opens the dialog; later ones refill the one already open.
    if (wasEmpty) {
        SendGui(MsgType::OpenGUI);
    }
    Show();
}

// The request may stand anywhere in the queue. An unknown key returns before Show, so a late
// withdrawal on an empty queue sends no second CloseGUI.
void ErrorMessageDialog::Withdraw(int32_t key) {
    const auto it = FindKey(key);
    if (it == m_queue.end()) {
        return;
    }
    m_queue.erase(it);
    Show();
}

// Only text and labels are replaced. Priority, slot, close flag and saving icon keep their values
// from the activation, so the request also keeps its place in the queue.
void ErrorMessageDialog::UpdateContents(const KRPropertyMap& payload) {
    const int32_t* key = payload.GetValueOrDefault<int32_t>(KeyKey(), nullptr);
    if (key == nullptr) {
        return;
    }
    const auto it = FindKey(*key);
    if (it == m_queue.end()) {
        return;
    }
    ReadText(payload, *it);
    ReadLabels(payload, *it);
    Show();
}

void ErrorMessageDialog::ButtonSelected(int32_t button) {
    if (m_queue.empty()) {
        return;
    }
    // The requester may answer by withdrawing: take what is needed before sending.
    const int32_t key = m_queue.front().key;
    const bool close = m_queue.front().closeOnButton;
    KRIntrusivePointer<KRPropertyMapMessage> response(
        new KRPropertyMapMessage(MsgType::ErrorMessageResponse));
    static const StringToken slotKey("SlotIndex");
    KRPropertyMap::SetInt(*response->GetPayload(), KeyKey(), button);
    KRPropertyMap::SetInt(*response->GetPayload(), slotKey, m_queue.front().slot);
    if (m_messages != nullptr) {
        m_messages->Send(response.Get());
    }
    // Removal goes by the saved key and not by position: if the requester has already withdrawn
    // this request, the key is not found and the next request in the queue is left alone.
    if (close) {
        Withdraw(key);
    }
}

// Called after every change to the queue, whether or not the head changed. The movie gets its
// text, buttons and icon first and updateUI last.
void ErrorMessageDialog::Show() {
    if (m_queue.empty()) {
        SendGui(MsgType::CloseGUI);
        return;
    }
    const Request& shown = m_queue.front();
    m_textArgs.SetText(0, shown.text);
    m_textArgs.InvokeOn(m_movie, "setMessageText");
    for (int32_t button = 0; button < shown.labelCount; ++button) {
        KRUnicodeString label;
        FormatLocIdText(shown.labels[button], label);
        m_buttonArgs.SetInt(0, button);
        m_buttonArgs.SetText(1, label);
        m_buttonArgs.SetText(2, KRUnicodeString(u"YesIcon.gfx"));
        m_buttonArgs.InvokeOn(m_movie, "setButton");
    }
    if (shown.showSavingIcon) {
        m_savingArgs.InvokeOn(m_movie, "showSavingIcon");
    }
    InvokeIfLoaded(m_movie, "updateUI");
}

void ErrorMessageDialog::SendGui(int32_t type) {
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRGUIMessage> message(new KRGUIMessage(type, m_guiName));
        m_messages->Send(message.Get());
    }
}
