#pragma once

#include "camera/controllers/CameraController.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

class KRPropertyMapMessage;

// Flies its camera from the camera's own view to another camera's of the backdrop once
// "StartCameraTransition" arrives, easing in, and tells the stories when it is there.
class TransitionCameraController final : public GameCameraController {
public:
    enum State : int32_t { kCreated = 0, kArmed = 1, kRunning = 2, kFinished = 3 };

    explicit TransitionCameraController(const CameraControllerInputs& inputs);
    ~TransitionCameraController() override;

    void OnMessage(KRMessage* message) override;
    // Takes the target camera's present view. The elapsed time stays: a finished flight that
    // is armed again ends on its first update, with its one end message.
    void Activate() override;
    void Update(float seconds) override;

    int32_t GetState() const { return m_state; }
    float GetElapsed() const { return m_elapsed; }
    float GetTransitionTime() const { return m_transitionTime; }
    const StringToken& GetTargetName() const { return m_targetName; }
    const CameraPose& GetTargetPose() const { return m_targetPose; }
    // The weight of the target view at the elapsed time.
    float TargetWeight() const;

private:
    StringToken m_targetName;
    float m_transitionTime = 1.0f;
    CameraPose m_startPose;
    CameraPose m_targetPose;
    int32_t m_state = kCreated;
    float m_elapsed = 0.0f;
    KRIntrusivePointer<KRPropertyMapMessage> m_endMessage;
};

// Makes the controller of the transition cameras.
class TransitionControllerMaker final : public ICameraControllerMaker {
public:
    std::unique_ptr<GameCameraController> Make(const CameraControllerInputs& inputs) override;
};
