/*
 * Keeps a table from message id to movie name and direction, and turns each matching message into
 * an OpenGUI or CloseGUI message. AddRow keeps the table sorted with one row per id, which the
 * binary search in OnMessage depends on.
 */
#include "ui/screens/GUIMessageSwitch.h"

#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"

#include <algorithm>

GUIMessageSwitch::GUIMessageSwitch(KRMessageManager* messages) : KRUListener(messages) {}

GUIMessageSwitch::~GUIMessageSwitch() = default;

void GUIMessageSwitch::AddGameRows() {
    const StringToken hint("AttackControlHint");
    AddRow(MsgType::DisplayAttackTip, hint, true);
    AddRow(MsgType::HideAttackTip, hint, false);
    // The credits close themselves.
    AddRow(MsgType::ShowCredits, StringToken("Credits"), true);
}

void GUIMessageSwitch::AddRow(int32_t messageId, const StringToken& guiName, bool open) {
    auto found = std::find_if(m_rows.begin(), m_rows.end(),
                              [messageId](const Row& row) { return row.messageId == messageId; });
    if (found != m_rows.end()) {
        // The id is unchanged, so the row keeps its place and no new sort is needed.
        found->guiName = guiName;
        found->open = open;
        // Already listened to: a second subscription would deliver the message twice.
        return;
    }
    m_rows.push_back(Row{messageId, guiName, open});
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const Row& a, const Row& b) { return a.messageId < b.messageId; });
    // A row with id 0 is stored but not subscribed to.
    if (KRMessageManager* messages = GetManager(); messages != nullptr && messageId != 0) {
        messages->Subscribe(messageId, this);
    }
}

void GUIMessageSwitch::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t id = message->GetTypeId();
    // Finds the first row whose id is not below the message's. With ids 5, 9 and 12, message 9
    // finds its own row, while 10 lands on 12 and is turned away by the equality test below.
    const auto row =
        std::lower_bound(m_rows.begin(), m_rows.end(), id,
                         [](const Row& r, int32_t value) { return r.messageId < value; });
    if (row == m_rows.end() || row->messageId != id) {
        return;
    }
    if (KRMessageManager* messages = GetManager()) {
        KRIntrusivePointer<KRGUIMessage> gui(
            new KRGUIMessage(row->open ? MsgType::OpenGUI : MsgType::CloseGUI, row->guiName));
        messages->Send(gui.Get());
    }
}
