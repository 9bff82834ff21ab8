#include "boot/ui/QuitWayOut.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/SettingWorld.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "ui/HubScreenServices.h"
#include "ui/UIStateMachine.h"

#include <cstdint>
#include <cstdio>

namespace {

// The setting manager's states up to the one whose first step stores the leaving setting's
// entities.
constexpr int32_t kLastLeavingState = 3;

} // namespace

QuitWayOut::QuitWayOut(KRMessageManager* messages, UIStateMachine* states, IHubSaveData* save,
                       SettingManager* const* settings)
    : KRUListener(messages), m_messages(messages), m_states(states), m_save(save),
      m_settings(settings) {
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::SettingFullyLoaded, this);
    }
}

QuitWayOut::~QuitWayOut() = default;

bool QuitWayOut::HasJoinedAFamily() const {
    if (m_families == nullptr) {
        return false;
    }
    HubFamily family;
    for (int32_t i = 0; i < m_families->GetFamilyCount(); ++i) {
        if (m_families->GetFamilyAt(i, family) && m_families->IsFamilyUnlocked(family.id)) {
            return true;
        }
    }
    return false;
}

bool QuitWayOut::HasPlayToKeep() const {
    if (m_states == nullptr || m_save == nullptr) {
        return false;
    }
    // The main menu has nothing unsaved, and the first visit's hub keeps nothing on its way
    // back either, until a family has joined the park: the family's screens are reached from
    // it, and the player's way back from them saves the zoo.
    const int32_t state = m_states->GetCurrentStateId();
    if (state == ui_state::kZooHubFirst) {
        return HasJoinedAFamily();
    }
    return state != -1 && state != ui_state::kMainMenu;
}

void QuitWayOut::Tell(const char* line) {
    if (m_log == nullptr) {
        std::fprintf(stderr, "%s\n", line);
        return;
    }
    m_log->Write(line);
    m_log->EndLine();
}

void QuitWayOut::Save() {
    m_saved = true;
    Tell("quit: the zoo saved before the game ends");
    m_save->SaveNow();
}

bool QuitWayOut::Begin() {
    if (m_leaving || !HasPlayToKeep()) {
        return false;
    }
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    if (settings != nullptr && settings->GetState() != 0 && m_messages != nullptr) {
        // A setting is being left or loaded: the leaving park's animals reach the store only
        // on the change's way, so the zoo is saved once the change is over.
        m_leaving = true;
        Tell("quit: the setting change ends first");
        return true;
    }
    if (settings != nullptr && settings->IsSettingActive() && settings->IsSaveOnExit() &&
        m_messages != nullptr) {
        // The park keeps its animals' state only by being left; the zoo is saved once the
        // exit setting is there.
        m_leaving = true;
        Tell("quit: leaving the park first");
        KRIntrusivePointer<KRMessage> leave(new KRMessage(MsgType::UnloadSettingAndSaveToExit));
        m_messages->Send(leave.Get());
        return true;
    }
    Save();
    return false;
}

void QuitWayOut::CutShort() {
    if (!m_leaving || m_saved || m_save == nullptr) {
        return;
    }
    // The game ends before the way out got there: the park's animals as they are now, then
    // the zoo, rather than the zoo as it was at the last save. Past the unload's first steps
    // the content is gone, and one being built has not yet taken its saved data: only a park
    // still there to be left gives its animals.
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = settings != nullptr && settings->GetState() <= kLastLeavingState
                                  ? settings->GetSettingContent()
                                  : nullptr;
    if (content != nullptr && settings->IsSaveOnExit()) {
        if (IEntityManager* entities = content->GetEntityManager()) {
            entities->SaveEntities();
        }
    }
    Save();
}

void QuitWayOut::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::SettingFullyLoaded || !m_leaving ||
        m_saved) {
        return;
    }
    Save();
    KRIntrusivePointer<KRMessage> exit(new KRMessage(MsgType::ExitApp));
    m_messages->Send(exit.Get());
}
