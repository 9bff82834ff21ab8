/*
 * Shows statistics for the zoo, the current exhibit or the exhibit's tally in one shared movie. A
 * show message opens the movie if needed, sets its context and name, and passes the screen as a
 * visitor to the matching page, whose rows come back through the Visit methods before updateUI
 * ends the fill. The stored context later decides how Back leaves: zoo statistics go through the
 * menu table, while the other two just close.
 */
#include "ui/screens/StatsScreen.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"
#include "ui/ToolWellServices.h"
#include "ui/UIStateMachine.h"

#include <string>

namespace {

constexpr int32_t kActionBack = 0;
// The one answer from the menu table on which Back leaves the zoo statistics; after any other the
// screen stays shown.
constexpr int32_t kStatsResultZooHub = 3;

KRUnicodeString LabelOf(const IStatRow& row) {
    KRUnicodeString label;
    FormatLocIdText(row.GetLabel(), label);
    return CutText(label, StatsScreen::kLabelLength);
}

// The 8-bit value text, cut to count bytes without splitting a UTF-8 sequence.
KRString CutValue(const KRString& value, uint32_t count) {
    std::string text(value.CStr());
    if (text.size() > count) {
        size_t cut = count;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a lead byte.
        // With count 3, the bytes 61 62 C3 A9 have A9 at the cut; it moves to 2 and leaves 61 62,
        // dropping the two-byte character whole.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return KRString(text.c_str());
}

} // namespace

// The Add calls fix the type and position of each argument, and the later Set calls rely on them:
// slot, label, value for a fixed row, and label, value for a listed one.
StatsScreen::StatsScreen(KRMessageManager* messages, const Services& services)
    : KRUListener(messages), m_messages(messages), m_services(services), m_guiName("StatsScreen"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr) {
    m_contextArgs.AddInt(0);
    m_nameArgs.AddText();
    m_statArgs.AddInt(0).AddText().AddString();
    m_factArgs.AddText().AddString();
    if (messages != nullptr) {
        for (const int32_t type : {MsgType::ShowZooStats, MsgType::ShowExhibitStats,
                                   MsgType::ShowExhibitTally, MsgType::StatsGUIAction}) {
            messages->Subscribe(type, this);
        }
    }
}

StatsScreen::~StatsScreen() = default;

void StatsScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ShowZooStats) {
        ShowZoo();
    } else if (type == MsgType::ShowExhibitStats) {
        ShowExhibit(1);
    } else if (type == MsgType::ShowExhibitTally) {
        ShowExhibit(2);
        // SettingActivated is wanted only after a tally. The flag keeps a second tally from
        // subscribing twice, and the handler below unsubscribes and clears it so that the next
        // tally can wait again.
        if (!m_waitingForSetting && m_messages != nullptr) {
            m_messages->Subscribe(MsgType::SettingActivated, this);
            m_waitingForSetting = true;
        }
    } else if (type == MsgType::SettingActivated) {
        if (m_messages != nullptr) {
            m_messages->Unsubscribe(MsgType::SettingActivated, this);
        }
        m_waitingForSetting = false;
        // The player may have closed the tally before the setting became active; then there is no
        // continue prompt to enable.
        if (m_movie != nullptr && m_movie->IsOpen()) {
            InvokeIfLoaded(m_movie, "readyForContinue");
        }
    } else if (type == MsgType::StatsGUIAction) {
        OnAction(message);
    }
}

// Marks the screen as shown even when the movie is already open, since Back ignores requests while
// m_shown is false.
void StatsScreen::Open() {
    m_shown = true;
    if (m_movie == nullptr || !m_movie->IsOpen()) {
        SendGui(MsgType::OpenGUI);
    }
}

void StatsScreen::ShowZoo() {
    Open();
    m_context = 0;
    m_contextArgs.SetInt(0, 0);
    m_contextArgs.InvokeOn(m_movie, "setStatsScreenContext");
    m_nameArgs.SetText(0, m_services.zooName != nullptr ? m_services.zooName->GetZooName()
                                                        : KRUnicodeString());
    m_nameArgs.InvokeOn(m_movie, "setScreenName");
    if (m_services.header != nullptr) {
        m_services.header->ShowTokenCount(m_movie);
    }
    if (m_services.zooPage != nullptr) {
        m_services.zooPage->ForEachFixedRow(*this);
        m_services.zooPage->ForEachListedRow(*this);
    }
    InvokeIfLoaded(m_movie, "updateUI");
}

void StatsScreen::ShowExhibit(int32_t context) {
    Open();
    // Kept for Back, where a nonzero context closes the movie without consulting the menu table.
    m_context = context;
    m_contextArgs.SetInt(0, context);
    m_contextArgs.InvokeOn(m_movie, "setStatsScreenContext");
    m_nameArgs.SetText(0, m_services.exhibit != nullptr ? m_services.exhibit->GetDisplayName()
                                                        : KRUnicodeString());
    m_nameArgs.InvokeOn(m_movie, "setScreenName");
    if (m_services.header != nullptr) {
        m_services.header->ShowUserRank(m_movie, 0);
    }
    if (m_services.exhibitPage != nullptr) {
        m_services.exhibitPage->ForEachFixedRow(*this);
        m_services.exhibitPage->ForEachListedRow(*this);
    }
    InvokeIfLoaded(m_movie, "updateUI");
}

void StatsScreen::VisitFixedRow(int32_t slot, const IStatRow& row) {
    // Starts as a single space, so a row that writes nothing still hands the movie a non-empty
    // value.
    KRString value(" ");
    row.WriteValue(value);
    m_statArgs.SetInt(0, slot);
    m_statArgs.SetText(1, LabelOf(row));
    m_statArgs.SetString(2, CutValue(value, kValueLength));
    m_statArgs.InvokeOn(m_movie, "setStat");
}

void StatsScreen::VisitListedRow(const IStatRow& row) {
    KRString value;
    row.WriteValue(value);
    m_factArgs.SetText(0, LabelOf(row));
    m_factArgs.SetString(1, CutValue(value, kLabelLength));
    m_factArgs.InvokeOn(m_movie, "addFunFact");
}

void StatsScreen::OnAction(KRMessage* message) {
    const KRPropertyMap* payload = message->IsPropertyMapMessage()
                                       ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                                       : nullptr;
    if (payload == nullptr) {
        return;
    }
    static const StringToken actionKey("UIAction");
    static const StringToken back("backClicked");
    static const StringToken options("OptionsClicked");
    // The action reference below binds to this token when the key is absent, so it has to live as
    // long as that reference. An empty action matches neither command.
    const StringToken none;
    const StringToken& action = *payload->GetValueOrDefault<StringToken>(actionKey, &none);
    if (action == back) {
        Back();
    } else if (action == options && m_messages != nullptr) {
        KRIntrusivePointer<KRMessage> open(new KRMessage(MsgType::ActivateLanguageSelectionScreen));
        m_messages->Send(open.Get());
    }
}

void StatsScreen::Back() {
    // Inside an exhibit the menu table has no state to go back to: the statistics close over
    // the pause menu and the game stays where it is.
    if (!m_shown) {
        return;
    }
    if (m_context != 0) {
        m_shown = false;
        SendGui(MsgType::CloseGUI);
        return;
    }
    // Go may move the menu state, so it is called just once and its result tested in place.
    // Without a menu table the zoo statistics stay open.
    if (m_services.states == nullptr || m_services.states->Go(kActionBack) != kStatsResultZooHub) {
        return;
    }
    // Cleared before the sends, so a Back arriving while they are handled returns at the top
    // instead of moving the menu table again.
    m_shown = false;
    SendGui(MsgType::CloseGUI);
    if (m_messages != nullptr) {
        KRIntrusivePointer<IntMessage> hub(new IntMessage(MsgType::ActivateZooHubScreen));
        m_messages->Send(hub.Get());
    }
}

void StatsScreen::SendGui(int32_t type) {
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRGUIMessage> message(new KRGUIMessage(type, m_guiName));
        m_messages->Send(message.Get());
    }
}
