#pragma once

#include "camera/controllers/CameraController.h"
#include "core/strings/StringToken.h"

class CameraSet;
class GameCamera;
class IKRPropertyContainer;
class KRMessageManager;

// Sends the tool-well panel one of its functions by name, with the arguments when given.
void SendToolWellAction(KRMessageManager* messages, const char* action);

// The stage camera's opening flight from another camera's view into its own, played once.
class PreRollSequence {
public:
    PreRollSequence(KRMessageManager* messages, GameCamera& camera, CameraSet* cameras,
                    const IKRPropertyContainer* description);
    bool IsRunning() const { return m_active && m_time > m_elapsed; }
    void TakeOrApply();
    bool Update(float dt);
    void AllowInventory() const;
    // Eases out: fast start, gentle arrival.
    static float Weight(float fraction) { return fraction * (2.0f - fraction); }

private:
    KRMessageManager* m_messages;
    GameCamera& m_camera;
    CameraSet* m_cameras;
    bool m_active = false;
    bool m_poseTaken = false;
    StringToken m_cameraName;
    CameraPose m_preRollPose;
    CameraPose m_stagePose;
    float m_time = 1.0f;
    float m_elapsed = 0.0f;
};
