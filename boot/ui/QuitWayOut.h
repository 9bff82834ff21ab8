#pragma once

#include "app/GameApplication.h"
#include "messages/KRUListener.h"

class IHubFamilyCatalog;
class IHubSaveData;
class IMemoryReportSink;
class KRMessage;
class KRMessageManager;
class SettingManager;
class UIStateMachine;

// Closing the window or a quit signal keeps what the player's own way to Quit would keep:
// played outside the main menu and the first visit's hub, the zoo is saved, after the park
// whose setting saves on exit is left as the pause menu's way out leaves it. During a setting
// change the zoo is saved once the change is over; a way out cut short saves what it can.
class QuitWayOut final : public IQuitWayOut, public KRUListener {
public:
    // None is owned; settings is the place of the setting manager, read at each use. Any may
    // be null (nothing is kept).
    QuitWayOut(KRMessageManager* messages, UIStateMachine* states, IHubSaveData* save,
               SettingManager* const* settings);
    ~QuitWayOut() override;

    // Where the way out is told; null tells stderr.
    void SetLog(IMemoryReportSink* log) { m_log = log; }
    // The families, to know a first visit that has joined one; not owned, null knows none.
    void SetFamilies(IHubFamilyCatalog* families) { m_families = families; }

    bool Begin() override;
    void CutShort() override;
    void OnMessage(KRMessage* message) override;

private:
    bool HasPlayToKeep() const;
    bool HasJoinedAFamily() const;
    void Save();
    void Tell(const char* line);

    KRMessageManager* m_messages;
    UIStateMachine* m_states;
    IHubSaveData* m_save;
    SettingManager* const* m_settings;
    IMemoryReportSink* m_log = nullptr;
    IHubFamilyCatalog* m_families = nullptr;
    bool m_leaving = false;
    bool m_saved = false;
};
