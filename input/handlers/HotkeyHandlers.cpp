/*
 * Turns key presses into the messages bound to them, and lets incoming messages decide what the
 * keys and players may do. The key handlers poll the device on update and dispatch through a
 * table; the exit handler first checks flags that its messages keep current. The modal lock counts
 * open screens, puts the first layer of the players' handler sets into the modal mode and later
 * restores the saved modes, which swaps and mode requests may change or drop in between.
 */
#include "input/handlers/HotkeyHandlers.h"

#include "input/ActiveHandlerList.h"
#include "input/IPlayerInputDevice.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/input/HotkeyTable.h"

HotkeyHandler::HotkeyHandler(HotkeyTable* table, KRMessageManager* messages,
                             IPlayerInputDevice* device)
    : m_table(table), m_device(device), m_sender(messages) {}

// The table is a parameter so that a derived handler can choose another one for the frame.
void HotkeyHandler::SendPressed(const HotkeyTable* table) {
    if (table == nullptr || m_device == nullptr) {
        return;
    }
    // A copy: a message may press or release keys of the device it came from.
    const std::vector<uint32_t> pressed = m_device->GetPressedKeys();
    for (const uint32_t key : pressed) {
        table->Dispatch(m_sender, static_cast<int32_t>(key));
    }
}

void HotkeyHandler::Update() {
    SendPressed(m_table);
}

ExitButtonHandler::ExitButtonHandler(HotkeyTable* table, HotkeyTable* challengeTable,
                                     KRMessageManager* messages, IPlayerInputDevice* device,
                                     const IChallengeStateSource* challenges)
    : HotkeyHandler(table, messages, device), KRUListener(messages),
      m_challengeTable(challengeTable), m_challenges(challenges) {
    if (messages == nullptr) {
        return;
    }
    for (const int32_t type :
         {MsgType::StartChallengeTask, MsgType::ChallengeTimeOut, MsgType::QuitChallengeTask,
          MsgType::ChallengeComplete, MsgType::LoadSetting, MsgType::SettingActivated,
          MsgType::EnableExitButton, MsgType::ExitButtonSoftKeyPressed}) {
        // A type id of zero is not subscribed to, just as Send refuses to send one.
        if (type != 0) {
            messages->Subscribe(type, this);
        }
    }
}

ExitButtonHandler::~ExitButtonHandler() = default;

void ExitButtonHandler::Update() {
    // Both flags start false, so the key stays silent until an activated setting reports state 1.
    if (!m_disabled && m_applies) {
        SendPressed(m_inChallenge ? m_challengeTable : m_table);
    }
}

void ExitButtonHandler::Send(int32_t type) {
    KRMessageManager* messages = GetManager();
    if (messages == nullptr || type == 0) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new KRMessage(type));
    messages->Send(message.Get());
}

void ExitButtonHandler::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::StartChallengeTask) {
        m_inChallenge = true;
    } else if (type == MsgType::ChallengeTimeOut || type == MsgType::QuitChallengeTask ||
               type == MsgType::ChallengeComplete) {
        m_inChallenge = false;
    } else if (type == MsgType::LoadSetting) {
        // From here until the next SettingActivated the exit key does nothing.
        m_applies = false;
    } else if (type == MsgType::SettingActivated) {
        // Each activated setting lifts an earlier disable and asks for the challenge state afresh;
        // without a source the exit does not apply.
        m_disabled = false;
        m_applies = m_challenges != nullptr && m_challenges->GetChallengeState() == 1;
    } else if (type == MsgType::EnableExitButton) {
        const auto* enable = dynamic_cast<const BoolMessage*>(message);
        // A message of this type that carries no bool disables the button, as a false value does.
        m_disabled = enable == nullptr || !enable->GetValue();
    } else if (type == MsgType::ExitButtonSoftKeyPressed) {
        // The soft key obeys the same flags as the hardware keys but sends its message directly,
        // not through a hotkey table.
        if (!m_disabled && m_applies) {
            Send(m_inChallenge ? MsgType::ToggleQuitChallengeScreen
                               : MsgType::ActivateExhibitPauseScreen);
        }
    }
}

namespace {

// The lock saves and restores layer 0 only; a switch of another layer leaves that mode as it is,
// and forgetting it would keep the player in the modal mode once the screens close.
bool OnFirstLayer(const IKRPropertyContainer& request) {
    // A request that names no layer counts as one for layer 0.
    const int32_t* layer = request.GetValueOrDefault<int32_t>(StringToken("SubMode"), nullptr);
    return layer == nullptr || *layer == 0;
}

} // namespace

// The saved modes are sized from m_sets, not from the parameter, which has been moved from by
// then; this relies on m_sets being declared before m_saved. The value -1 marks a player with
// nothing saved.
ModalInputLock::ModalInputLock(KRMessageManager* messages, PlayerHandlerSets sets)
    : KRUListener(messages), m_sets(std::move(sets)), m_saved(m_sets.size(), -1) {
    if (messages == nullptr) {
        return;
    }
    for (const int32_t type : {MsgType::ActivateModalUI, MsgType::DeactivateModalUI,
                               MsgType::SwapInputModes, MsgType::ClearCursorStacks}) {
        if (type != 0) {
            messages->Subscribe(type, this);
        }
    }
}

ModalInputLock::~ModalInputLock() = default;

int32_t ModalInputLock::GetSaved(int32_t player) const {
    return player >= 0 && static_cast<size_t>(player) < m_saved.size() ? m_saved[player] : -1;
}

void ModalInputLock::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateModalUI) {
        // Screens may nest: after two opens and one close the depth is 1 and the players stay
        // locked, and the second close brings it to 0 and restores them.
        ++m_depth;
        Apply();
    } else if (type == MsgType::DeactivateModalUI) {
        // A close without an open would leave the count below zero, and the next screen
        // would then lock nobody.
        if (m_depth > 0) {
            --m_depth;
            Apply();
        }
    } else if (type == MsgType::SwapInputModes) {
        auto* swap = dynamic_cast<KRPropertyMapMessage*>(message);
        int32_t previous = -1;
        int32_t next = -1;
        if (swap == nullptr || !OnFirstLayer(*swap->GetPayload()) ||
            !KRPropertyMap::GetInt(*swap->GetPayload(), StringToken("PreviousInputMode"),
                                   previous) ||
            !KRPropertyMap::GetInt(*swap->GetPayload(), StringToken("InputMode"), next)) {
            return;
        }
        // The swap is applied to the saved modes as well, so a player saved in mode 3 returns to
        // mode 5 after a swap from 3 to 5. Entries of -1 are passed over, or a swap naming -1
        // would give a mode to players with none saved.
        for (int32_t& saved : m_saved) {
            if (saved == previous && saved != -1) {
                saved = next;
            }
        }
    }
}

void ModalInputLock::Apply() {
    if (m_sets.empty() || m_sets.front() == nullptr) {
        return;
    }
    if (m_depth > 0) {
        // The first set stands for all of them. If it is already modal, saving again would
        // overwrite the saved modes with the modal mode itself, and closing the screens would then
        // restore nothing.
        if (m_sets.front()->GetMode(0) == kModalMode) {
            return;
        }
        for (size_t i = 0; i < m_sets.size(); ++i) {
            if (m_sets[i] != nullptr) {
                m_saved[i] = m_sets[i]->GetMode(0);
                m_sets[i]->SetMode(kModalMode, 0);
            }
        }
        return;
    }
    if (m_depth == 0) {
        for (size_t i = 0; i < m_sets.size(); ++i) {
            // A set that has left the modal mode meanwhile keeps its new mode; only those still
            // modal with a saved mode go back.
            if (m_sets[i] != nullptr && m_sets[i]->GetMode(0) == kModalMode && m_saved[i] != -1) {
                m_sets[i]->SetMode(m_saved[i], 0);
                m_saved[i] = -1;
            }
        }
    }
}

void ModalInputLock::ForgetSaved(const IKRPropertyContainer& request) {
    int32_t mode = -1;
    KRPropertyMap::GetInt(request, StringToken("InputMode"), mode);
    // A request for the modal mode itself must not drop what the players will return to.
    if (mode == kModalMode || !OnFirstLayer(request)) {
        return;
    }
    // When no player ids are read, the saved modes of all players are dropped. Otherwise only the
    // listed ones go: saved modes {2, 4} with id 1 become {2, -1}, and Apply then has nothing to
    // restore for player 1.
    if (!ReadPlayerIds(request, m_ids)) {
        std::fill(m_saved.begin(), m_saved.end(), -1);
        return;
    }
    for (const int32_t id : m_ids) {
        if (id >= 0 && static_cast<size_t>(id) < m_saved.size()) {
            m_saved[id] = -1;
        }
    }
}
