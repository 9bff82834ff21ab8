#pragma once

#include "camera/controllers/CameraController.h"
#include "camera/controllers/StageOrbit.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

class CameraSet;
class DistanceZoom;
class GameCamera;
class IKRPropertyContainer;
class KRMessageManager;
class KRPropertyVector;

// One camera the panel offers: its icon at a screen position, the camera it switches to and
// the camera whose start view it previews.
struct AlternateCamera {
    CameraPose preview;
    KRUnicodeString displayName;
    StringToken cameraId;
    StringToken previewCameraId;
    StringToken icon;
    float iconX = 0.0f;
    float iconY = 0.0f;
    bool enabled = true;
    EasedValue weight;
};

// The tool well's camera panel, through which the player flies to the setting's other stage
// cameras: opening flies home and lists the cameras, hovering an icon blends the view towards
// it, a press flies there and makes that camera active.
class AlternateCameraEngine {
public:
    enum State : int32_t {
        kIdle = 0,
        kOpening = 1,
        kClosing = 2,
        kSelecting = 3,
        kSwitching = 4,
    };

    // Nothing is offered without an "AlternateCameraEngine" map in the description.
    AlternateCameraEngine() = default;
    AlternateCameraEngine(GameCamera& camera, CameraSet* cameras, KRMessageManager* messages,
                          StageOrbit& orbit, const DistanceZoom& zoom,
                          const IKRPropertyContainer* description);
    ~AlternateCameraEngine();
    AlternateCameraEngine(const AlternateCameraEngine&) = delete;
    AlternateCameraEngine& operator=(const AlternateCameraEngine&) = delete;

    State GetState() const { return m_state; }
    bool IsIdle() const { return m_state == kIdle; }
    // Opening, closing or switching: the stage view drops its messages meanwhile.
    bool IsInTransition() const {
        return m_state == kOpening || m_state == kClosing || m_state == kSwitching;
    }
    bool HasCameras() const { return !m_entries.empty(); }
    void Open();
    // True when the panel closed (only from its selection view).
    bool Close();
    // Fractions of the screen.
    void Hover(float x, float y);
    void Press(int32_t index);
    // True when it moved the camera.
    bool Update(float dt);

    const std::vector<AlternateCamera>& GetEntries() const { return m_entries; }
    int32_t GetHighlighted() const { return m_highlighted; }
    int32_t GetChosen() const { return m_chosen; }
    float GetHomeWeight() const { return m_homeWeight; }
    float GetBestScore() const { return m_bestScore; }
    float GetAcceleration() const { return m_acceleration; }
    const CameraPose& GetHomePose() const { return m_homePose; }

private:
    // The named camera when it exists and is a stage camera, else null.
    GameCamera* FindStageCamera(const StringToken& name) const;
    void Select(GameCamera& chosen, int32_t index);
    void StepWeights(float dt);
    void Call(const char* function, KRPropertyVector* args) const;
    void CallDuration(const char* function, float seconds) const;
    void Highlight(int32_t index, bool on) const;

    GameCamera* m_camera = nullptr;
    CameraSet* m_cameras = nullptr;
    KRMessageManager* m_messages = nullptr;
    StageOrbit* m_orbit = nullptr;
    const DistanceZoom* m_zoom = nullptr;
    CameraPose m_homePose;
    CameraPose m_startPose;
    CameraPose m_targetPose;
    float m_bestScore = 0.0f;
    float m_homeWeight = 1.0f;
    int32_t m_highlighted = -1;
    int32_t m_chosen = -1;
    int32_t m_best = -1;
    float m_acceleration = 1000.0f;
    std::vector<AlternateCamera> m_entries;
    float m_iconZone = 0.2f;
    float m_innerIcon = 0.05f;
    float m_transitionTime = 1.0f;
    float m_preTransitionTime = 1.0f;
    float m_reverseTransitionTime = 1.0f;
    float m_interTransitionTime = 2.0f;
    float m_elapsed = 0.0f;
    float m_duration = 1.0f;
    State m_state = kIdle;
};
