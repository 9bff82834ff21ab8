/*
 * Drives the "ToolWellPanel" movie from game messages. OnMessage hands each type to a short
 * handler, and the handlers share a few argument lists, filling the slots just before each call.
 * RefreshSetting stores the nursery flag and the family data when a setting becomes active;
 * Activate and PressFamilyItem read them later, so they see the values of the last activated
 * setting. Hides are counted, and the well shows again only when the count is back at zero.
 */
#include "ui/screens/ToolWellScreen.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"
#include "ui/InventoryItemLister.h"
#include "ui/ToolWellServices.h"
#include "world/setting/EntityInstancePreparerFactory.h"

namespace {

// Null for a message without a property map. The handlers accept that: they send default values or
// do nothing.
const KRPropertyMap* ToolWellPayload(KRMessage* message) {
    return message->IsPropertyMapMessage()
               ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
               : nullptr;
}

// The null test lets callers pass a missing payload or family straight in. The fallback's type
// chooses the type looked for: 0 reads an int32_t, StringToken() a token.
template <class T>
T PayloadValue(const IKRPropertyContainer* map, const char* key, T fallback) {
    if (map == nullptr) {
        return fallback;
    }
    const StringToken token(key);
    return *map->GetValueOrDefault<T>(token, &fallback);
}

} // namespace

ToolWellScreen::ToolWellScreen(KRMessageManager* messages, const Services& services)
    : KRUListener(messages), m_messages(messages), m_services(services), m_all("All"),
      m_guiName("ToolWellPanel") {
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::ActivateToolWellScreen, MsgType::UnlockEvent, MsgType::InstanceCountChanged,
              MsgType::SwitchToMagicMomentCamera, MsgType::SwitchToStageViewCamera,
              MsgType::SettingActivated, MsgType::EndChallengeTask, MsgType::QuitChallengeTask,
              MsgType::ToolWellForceItemPress, MsgType::ToolWellPressFamilySpecificItem,
              MsgType::RequestHideAllThoughtBubbles, MsgType::ShowExhibitPlay,
              MsgType::HideExhibitPlay, MsgType::ExitingExhibit}) {
            messages->Subscribe(type, this);
        }
    }
    // The order of the Add calls fixes the slot numbers used below: item and count, player and
    // tool, a single flag, item and lock state.
    m_remainingArgs.AddToken().AddInt();
    m_pressArgs.AddInt().AddToken();
    m_flagArgs.AddBool();
    m_lockArgs.AddToken().AddBool();
    m_movie = services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr;
}

ToolWellScreen::~ToolWellScreen() = default;

void ToolWellScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateToolWellScreen) {
        Activate();
    } else if (type == MsgType::UnlockEvent) {
        UpdateLockState(ToolWellPayload(message));
    } else if (type == MsgType::SwitchToMagicMomentCamera || type == MsgType::HideExhibitPlay) {
        // The magic moment and stage view cameras share one counter with the exhibit play
        // messages, so a show from either source takes back one hide, whichever message caused it.
        Hide();
    } else if (type == MsgType::SwitchToStageViewCamera || type == MsgType::ShowExhibitPlay) {
        ShowRequest();
    } else if (type == MsgType::InstanceCountChanged) {
        UpdateRemaining(ToolWellPayload(message));
    } else if (type == MsgType::ToolWellForceItemPress) {
        ForcePress(ToolWellPayload(message));
    } else if (type == MsgType::ToolWellPressFamilySpecificItem) {
        PressFamilyItem(ToolWellPayload(message));
    } else if (type == MsgType::SettingActivated) {
        // Hides left over from the previous setting must not keep the well hidden in the new one.
        // This does not make the movie visible by itself; the next show request does.
        m_hideCount = 0;
        RefreshSetting();
    } else if (type == MsgType::RequestHideAllThoughtBubbles) {
        InvokeIfLoaded(m_movie, "hideAllThoughtBubbles");
    } else if (type == MsgType::EndChallengeTask || type == MsgType::QuitChallengeTask) {
        InvokeIfLoaded(m_movie, "ResetInputHandler");
    } else if (type == MsgType::ExitingExhibit) {
        // The well belongs to the park: the hubs and the pen's screens that follow are drawn
        // over nothing of it. Play opens it again.
        if (m_messages != nullptr) {
            KRIntrusivePointer<KRGUIMessage> close(new KRGUIMessage(MsgType::CloseGUI, m_guiName));
            m_messages->Send(close.Get());
        }
    }
}

void ToolWellScreen::Activate() {
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRGUIMessage> open(new KRGUIMessage(MsgType::OpenGUI, m_guiName));
        m_messages->Send(open.Get());
    }
    // The single flag slot serves both calls, so it has to be rewritten between them.
    m_flagArgs.SetBool(0, false);
    m_flagArgs.InvokeOn(m_movie, "activateDebugMode");
    m_flagArgs.SetBool(0, m_nursery);
    m_flagArgs.InvokeOn(m_movie, "setBabyMode");
    if (m_services.header != nullptr) {
        m_services.header->ShowCurrentFamilyLayout(m_movie, KRUnicodeString());
    }
    if (m_services.lister != nullptr) {
        m_services.lister->AddSettingInventory(m_movie);
    }
    // Comes last, once the layout and the inventory have been handed over.
    InvokeIfLoaded(m_movie, "updateUI");
}

void ToolWellScreen::Hide() {
    // Counted even without a movie, so that GetHideCount stays in step with the requests.
    ++m_hideCount;
    if (m_movie != nullptr) {
        m_movie->SetVisible(false);
    }
}

void ToolWellScreen::ShowRequest() {
    // The count is unsigned: taking one from 0 would wrap to 4294967295 and keep the well hidden.
    // After two hides, the first show leaves 1 and the well stays hidden; the second reaches 0 and
    // shows it. A show with no hide before it just makes the movie visible.
    if (m_hideCount > 0) {
        --m_hideCount;
    }
    if (m_hideCount == 0 && m_movie != nullptr) {
        m_movie->SetVisible(true);
    }
    // Done for each show request, even when other hides still keep the well out of sight.
    InvokeIfLoaded(m_movie, "ResetInputHandler");
}

void ToolWellScreen::RefreshSetting() {
    // Both are reset before the early return, so a setting without an exhibit does not keep the
    // last one's nursery flag and family.
    m_nursery = false;
    m_family = nullptr;
    IKRPropertyContainer* exhibit =
        m_services.exhibit != nullptr ? m_services.exhibit->GetExhibitMap() : nullptr;
    if (exhibit == nullptr) {
        return;
    }
    m_nursery = m_services.exhibit->IsNursery();
    const StringToken family = PayloadValue(exhibit, "AnimalFamily", StringToken());
    // With no family name or no catalogue m_family stays null, and PressFamilyItem then finds no
    // tool and does nothing.
    if (!family.IsEmpty() && m_services.families != nullptr) {
        m_family = m_services.families->FindFamilyData(family);
    }
}

void ToolWellScreen::UpdateLockState(const KRPropertyMap* payload) {
    m_lockArgs.SetToken(0, PayloadValue(payload, "UnlockableID", StringToken()));
    // The message only ever reports an unlock, so the lock state sent with the id is a constant
    // false.
    m_lockArgs.SetBool(1, false);
    m_lockArgs.InvokeOn(m_movie, "setItemLockState");
}

void ToolWellScreen::UpdateRemaining(const KRPropertyMap* payload) {
    // Two calls through one list: the item's own count, then the overall total under the name
    // "All". With "IntValue" 3 and "TotalQuantity" 12 the movie gets the identifier with 3, then
    // "All" with 12.
    m_remainingArgs.SetToken(0, PayloadValue(payload, "Identifier", StringToken()));
    m_remainingArgs.SetInt(1, PayloadValue(payload, "IntValue", 0));
    m_remainingArgs.InvokeOn(m_movie, "setItemsRemaining");
    m_remainingArgs.SetToken(0, m_all);
    m_remainingArgs.SetInt(1, PayloadValue(payload, "TotalQuantity", 0));
    m_remainingArgs.InvokeOn(m_movie, "setItemsRemaining");
}

void ToolWellScreen::ForcePress(const KRPropertyMap* payload) {
    // The tool in slot 1 is set once; PressForPlayers changes only the player in slot 0 from call
    // to call.
    m_pressArgs.SetToken(1, PayloadValue(payload, "ToolID", StringToken()));
    if (payload != nullptr) {
        PressForPlayers(*payload);
    }
}

void ToolWellScreen::PressFamilyItem(const KRPropertyMap* payload) {
    // m_family may be null; the lookup then gives an empty token and the press is dropped.
    const StringToken tool = PayloadValue(m_family.Get(), "FamilyGroomingToolID", StringToken());
    if (tool.IsEmpty() || payload == nullptr) {
        return;
    }
    m_pressArgs.SetToken(1, tool);
    PressForPlayers(*payload);
}

void ToolWellScreen::PressForPlayers(const KRPropertyMap& payload) {
    static const StringToken playerKey("PlayerID");
    static const StringToken listKey("PlayerIDList");
    // The single id and the list add up rather than exclude each other: "PlayerID" 0 with a list
    // of 1 and 2 makes three presses.
    if (const int32_t* player = payload.GetValueOrDefault<int32_t>(playerKey, nullptr)) {
        m_pressArgs.SetInt(0, *player);
        m_pressArgs.InvokeOn(m_movie, "forceItemPress");
    }
    // The ids go to the movie as they are: it ignores players it does not have.
    const KRPropertyVector* players = story_data::VectorOf(payload.Get(listKey));
    for (int32_t i = 0; players != nullptr && i < players->Count(); ++i) {
        // An entry that is not an integer is passed over, and the rest of the list is still
        // pressed.
        if (const int32_t* player = story_data::IntOf(players->HolderAt(i))) {
            m_pressArgs.SetInt(0, *player);
            m_pressArgs.InvokeOn(m_movie, "forceItemPress");
        }
    }
}
