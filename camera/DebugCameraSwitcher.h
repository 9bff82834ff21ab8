#pragma once

#include "messages/KRUListener.h"

class ActiveCameraHolder;
class CameraSet;

// Where the cameras of the backdrop the game shows are found.
class ICurrentCameraSet {
public:
    virtual ~ICurrentCameraSet() = default;
    // Null while no backdrop with cameras is shown.
    virtual CameraSet* GetCurrentCameraSet() = 0;
};

// Data and tools switch the shown backdrop's camera by name ("SwitchCamera"); while the game
// is in its debug state ("SetDebugGameState") the backdrop's debug camera is shown instead.
class DebugCameraSwitcher final : public KRUListener {
public:
    // Neither is owned; both outlive the switcher.
    DebugCameraSwitcher(KRMessageManager* messages, ActiveCameraHolder* holder,
                        ICurrentCameraSet* cameras);

    void OnMessage(KRMessage* message) override;
    // A free-flying camera in use stays; otherwise the debug camera is shown.
    void ApplyDebugCamera();
    // The debug camera in the debug state, otherwise the default camera, forced.
    void Refresh();
    bool IsDebugState() const { return m_debug; }

private:
    ActiveCameraHolder* m_holder;
    ICurrentCameraSet* m_cameras;
    bool m_debug = false;
};
