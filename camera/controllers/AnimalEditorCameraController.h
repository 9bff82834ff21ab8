#pragma once

#include "camera/controllers/CameraController.h"
#include "camera/controllers/CameraMath.h"
#include "core/strings/StringToken.h"
#include "input/handlers/CameraInputs.h"

#include <cstdint>
#include <string>
#include <vector>

class IKRPropertyContainer;

// A backdrop camera's view looked up by name, once: a camera added later is not seen.
struct NamedCameraPose {
    explicit NamedCameraPose(const char* cameraName) : name(cameraName) {}

    std::string name;
    CameraPose pose;
    bool found = false;

    void Resolve(const CameraSet* cameras);
};

// The views of one body part: the framing view and the square view of its button.
struct BodyPartCamera {
    StringToken bodyPart;
    StringToken cameraId;
    CameraPose pose;
    bool found = false;
    CameraPose buttonPose;
    bool buttonFound = false;
    Vector3 pivot;
    float marginLeft = 0.7f;
    float marginRight = 0.7f;
};

// The camera of the animal editor and of the screens that show one animal in its pen: it
// frames the animal from the backdrop's designed views, flies between them round the animal,
// scales them with the animal's size and turns when the player drags.
class AnimalEditorCameraController final : public GameCameraController,
                                           public AnimalEditorCameraInput {
public:
    enum State : int32_t {
        kNotActivated = 0,
        kDefault = 1,
        kBodyPart = 2,
        kFree = 3,
        kSnapshot = 4,
        kColorPicker = 5,
        kHub = 6,
    };

    AnimalEditorCameraController(const CameraControllerInputs& inputs);

    void OnMessage(KRMessage* message) override;
    void Activate() override;
    void Update(float seconds) override;

    // AnimalEditorCameraInput
    void Drag(int32_t player, int32_t x, bool pressed) override;
    void BeginDrag(int32_t player) override;
    int32_t EndDrag(int32_t player) override;
    void ToggleFreeView() override;
    void ResetRotation() override;

    State GetState() const { return m_state; }
    bool IsTransitionRunning() const { return m_running; }
    float GetCurrentSize() const { return m_currentSize; }
    float GetSmallSize() const { return m_smallSize; }
    float GetLargeSize() const { return m_largeSize; }
    float GetYaw() const { return m_yaw; }
    int32_t GetHolder() const { return m_holder; }
    const StringToken& GetCurrentBodyPart() const { return m_currentBodyPart; }
    const CameraPose& GetSavedPose() const { return m_savedPose; }
    const CameraPose& GetDefaultPose() const { return m_defaultPose; }
    const CameraPose& GetTransitionEnd() const { return m_endPose; }

private:
    void SwitchCameraView(const StringToken& id);
    void AdjustScale(const IKRPropertyContainer* sizes);
    void EnterSnapshot();
    void ThumbnailSnapshot(const IKRPropertyContainer* sizes);
    void ButtonSnapshot(const StringToken& id);
    void TakeSquare(const CameraPose& pose);
    void RevertSnapshot();
    void ColorPicker();
    void ExhibitHub();
    void ShowDefaultCut();
    void DefaultView();
    // The size the default and hub views stand back by: the animal's, when it is over 1.
    float FramingSize() const;
    void StartTransition(bool unscaled);

    void Cut();
    void ComputeScaledTarget();
    void ApplyRotatedView();
    void Refresh();
    Vector3 GroundPivot() const { return {m_rotationPivot.x, 0.0f, m_rotationPivot.z}; }

    NamedCameraPose m_thumbSmall{"cam_thumbSmall"};
    NamedCameraPose m_thumbMedium{"cam_thumbMed"};
    NamedCameraPose m_thumbBig{"cam_thumbBig"};
    NamedCameraPose m_fullBodyButton{"GameCam_FullBody_Button"};
    NamedCameraPose m_colorPicker{"GameCam_ColorPicker"};
    NamedCameraPose m_hub{"GameCam_Hub"};
    CameraPose m_defaultPose;
    CameraPose m_targetPose;
    CameraPose m_scaledTargetPose;
    Vector3 m_rotationPivot;
    std::vector<BodyPartCamera> m_bodyParts;
    float m_transitionTime = 1.0f;
    float m_elapsed = 0.0f;
    bool m_running = false;
    CameraPose m_startPose;
    CameraPose m_endPose;
    SphericalOffsetBlend m_positionBlend;
    SphericalOffsetBlend m_directionBlend;
    StringToken m_currentBodyPart;
    bool m_sizing = false;
    float m_currentSize = 1.0f;
    float m_smallSize = 0.5f;
    float m_largeSize = 2.0f;
    int32_t m_holder = -1;
    bool m_firstSample = true;
    float m_pixelToUnit = 0.0f;
    float m_anchor = 0.0f;
    float m_lastX = 0.0f;
    float m_yaw = 0.0f;
    float m_yawAtGrab = 0.0f;
    Vector3 m_viewPivot;
    float m_marginLeft = 0.7f;
    float m_marginRight = 0.7f;
    State m_state = kNotActivated;
    State m_previousState = kNotActivated;
    float m_savedAspect = 1.0f;
    CameraPose m_savedPose;
    bool m_dirty = false;
};

// Makes the controller of the animal-editor cameras.
class AnimalEditorControllerMaker final : public ICameraControllerMaker {
public:
    std::unique_ptr<GameCameraController> Make(const CameraControllerInputs& inputs) override;
};
