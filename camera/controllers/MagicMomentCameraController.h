#pragma once

#include "camera/controllers/CameraController.h"
#include "camera/controllers/LetterboxBars.h"
#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"

#include <vector>

class IEntityCollection;
class IEntityLog;
class MagicMomentCamera;

// The reference a moment's views are authored against, moving from a first anchor to a final
// one during the flight: its inverse is what re-places a view on the animal.
class AnchorBlend {
public:
    // Stores both anchors; the current reference becomes the first. A matrix that cannot be
    // inverted counts as the identity.
    void Set(const Matrix44& first, const Matrix44& final);
    // Nothing unless set; from 1 on, the final anchor exactly.
    void Evaluate(float t);
    // The inverse of the present reference, as Evaluate left it.
    const Matrix44& GetCurrent() const { return m_current; }
    void SetCurrent(const Matrix44& inverse) { m_current.Copy(inverse); }
    bool IsActive() const { return m_active; }
    float GetStartYaw() const { return m_startYaw; }
    float GetFinalYaw() const { return m_finalYaw; }

    // The heading of a transform's z axis about the vertical.
    static float YawOf(const Matrix44& m);

private:
    Matrix44 m_current;
    Matrix44 m_inverseFinal;
    float m_startYaw = 0.0f;
    float m_finalYaw = 0.0f;
    Vector3 m_startTranslation;
    Vector3 m_finalTranslation;
    bool m_active = false;
};

// A cinematic close-up of one animal: flies from the stage camera's view to a view authored
// against an anchor and re-placed on the animal, frames it with the letterbox bars, fades the
// blur in and out, may fly on to further cameras on request, and flies back to hand the view
// to the camera it came from.
class MagicMomentCameraController final : public GameCameraController {
public:
    enum State : int32_t {
        kIdle = 0,
        kEngaging = 1,
        kHolding = 2,
        kWaiting = 3,
        kReturning = 4,
    };
    enum LetterboxPhase : int32_t { kNone = 0, kOpening = 1, kFull = 2, kClosing = 4 };

    struct AdditionalCamera {
        CameraPose pose;
        CameraPose anchoredPose;
        StringToken cameraId;
        StringToken descriptor;
        bool valid = true;
    };

    explicit MagicMomentCameraController(const CameraControllerInputs& inputs);
    ~MagicMomentCameraController() override;

    void OnMessage(KRMessage* message) override;
    // Engages the moment, when the animal handed over still exists.
    void Activate() override;
    void Deactivate() override;
    const CameraPose* GetStartPose() const override { return &m_startPose; }
    void SetStartPose(const CameraPose& pose) override { m_startPose.CopyFrom(&pose); }
    const CameraPose* GetEndPose() const override { return &m_endPose; }
    // Only between moments: a moment under way keeps its way back.
    void SetEndPose(const CameraPose& pose) override;
    void Update(float seconds) override;

    // The pose re-placed on the animal's transform at the scale, through the current anchor.
    void Replace(const CameraPose& pose, const Matrix44& animal, float scale,
                 CameraPose& out) const;
    // The eased weight of the flight's fraction.
    static float Smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

    int32_t GetState() const { return m_state; }
    int32_t GetLetterboxPhase() const { return m_phase; }
    float GetFlightDuration() const { return m_duration; }
    float GetPlateDistance() const { return m_plateDistance; }
    float GetTransitionTime() const { return m_transitionTime; }
    float GetReverseTransitionTime() const { return m_reverseTime; }
    float GetDisengageDelay() const { return m_delay; }
    bool IsBlurSent() const { return m_blurSent; }
    bool IsAdditionalCameraActive() const { return m_additionalActive; }
    const LetterboxBars& GetBars() const { return m_bars; }
    const AnchorBlend& GetAnchorBlend() const { return m_blend; }
    const std::vector<AdditionalCamera>& GetAdditionalCameras() const { return m_additional; }
    const CameraPose& GetDescribedPose() const { return m_describedPose; }
    const CameraPose& GetFlightTarget() const { return m_flightTarget; }
    const MagicMomentState* GetMomentRecord() const { return m_record; }

private:
    bool ResolveAnchor(const IKRPropertyContainer& description, const char* key,
                       const SceneCameraSource* scene, Matrix44& out) const;
    // An inverse, or the identity (reported once) for a matrix without one.
    Matrix44 InverseOrIdentity(const Matrix44& m);
    void ReportSingular();
    void ReadAdditionalCameras(const IKRPropertyContainer& description);
    float AnimalScale(const IKRPropertyContainer& animal) const;
    // Flight, letterbox and blur times start again.
    void StartStage(int32_t state, int32_t phase, float duration);
    void HandleCameraRequest(KRMessage* message);
    bool MoveCamera(float dt);
    void FollowAnimal(float t);
    void StepLetterboxAndBlur(float dt);
    void PlaceBars(LetterboxBars::Mode mode);
    void Disengage();
    void SendBlur(float amount);
    void SendFinishedIfBlurred();
    void Send(int32_t type) const;

    MagicMomentCamera* m_moment;
    IEntityCollection* m_entities;
    IEntityLog* m_log;
    MagicMomentState* m_record;
    LetterboxBars m_bars;
    CameraPose m_describedPose;
    CameraPose m_anchoredPose;
    CameraPose m_startPose;
    CameraPose m_endPose;
    CameraPose m_flightStart;
    CameraPose m_flightTarget;
    std::vector<AdditionalCamera> m_additional;
    AnchorBlend m_blend;
    Matrix44 m_lastAnimal;
    float m_lastFraction = 0.0f;
    float m_plateDistance = 1.0f;
    float m_transitionTime = 2.0f;
    float m_reverseTime = 2.0f;
    float m_flightElapsed = 0.0f;
    float m_letterboxElapsed = 0.0f;
    float m_blurElapsed = 0.0f;
    float m_duration = 2.0f;
    float m_animalHeight = 0.0f;
    float m_targetHeight = 0.0f;
    float m_delay = 0.0f;
    float m_animalScale = 1.0f;
    int32_t m_state = kIdle;
    int32_t m_phase = kNone;
    bool m_blurSent = false;
    bool m_additionalActive = false;
    bool m_singularReported = false;
};

// Makes the controller of the magic-moment cameras.
class MagicMomentControllerMaker final : public ICameraControllerMaker {
public:
    std::unique_ptr<GameCameraController> Make(const CameraControllerInputs& inputs) override;
};
