#pragma once

#include "render/scene/SceneObjects.h"

#include <cstdint>

// What the camera handlers ask of the cameras. The cameras live above input, so the handlers
// declare here what they call and the cameras implement it.

// Camera kinds as the game cameras answer them.
inline constexpr int32_t kSteeredCameraFirstPerson = 1;
inline constexpr int32_t kSteeredCameraStageView = 3;
inline constexpr int32_t kSteeredCameraAnimalEditor = 5;

// The stage view controller's side that the pointer and keys drive.
class StageViewCameraInput {
public:
    virtual ~StageViewCameraInput() = default;
    // Cursor in back-buffer pixels; overArea is whether the pointer is usable.
    virtual void UpdateCursor(int32_t x, int32_t y, bool overArea) = 0;
    virtual void ToggleZoomAt(int32_t x, int32_t y) = 0;
    virtual void ToggleTrackingZoom() = 0;
    // The wheel's amount, in notches: positive narrows the view.
    virtual void Zoom(float amount) = 0;
    virtual void StopSpin() = 0;
    virtual bool HasAlternateCameras() const = 0;
    virtual void ToggleAlternateCameras() = 0;
    // "UseBitmapRotationMask": the tool-well panel's mask decides where the edge spin acts.
    virtual bool UsesBitmapRotationMask() const = 0;
    // 3 and 4 are the auto-tracking states.
    virtual int32_t GetTrackingState() const = 0;
};

inline bool IsAutoTracking(const StageViewCameraInput& input) {
    const int32_t state = input.GetTrackingState();
    return state == 3 || state == 4;
}

// The animal editor controller's turntable.
class AnimalEditorCameraInput {
public:
    virtual ~AnimalEditorCameraInput() = default;
    virtual void Drag(int32_t player, int32_t x, bool pressed) = 0;
    virtual void BeginDrag(int32_t player) = 0;
    // Answers the player that held the turntable before.
    virtual int32_t EndDrag(int32_t player) = 0;
    virtual void ToggleFreeView() = 0;
    virtual void ResetRotation() = 0;
};

// The free-flying camera's moves and turn.
class FirstPersonCameraInput {
public:
    virtual ~FirstPersonCameraInput() = default;
    virtual void MoveForward(float amount) = 0;
    virtual void MoveBackward(float amount) = 0;
    virtual void MoveLeft(float amount) = 0;
    virtual void MoveRight(float amount) = 0;
    // Yaw in radians; the pitch change is added to the direction's height.
    virtual void Turn(float yaw, float pitchDelta) = 0;
};

// The current game camera as the handlers see it: the render camera, its kind, and the
// steering side of its kind (null when the camera is of another kind, or its controller does
// not offer one yet).
class IGameCameraSource : public ICameraProvider {
public:
    // 0 without a game camera.
    virtual int32_t GetCurrentKind() = 0;
    virtual StageViewCameraInput* GetStageViewInput() = 0;
    virtual AnimalEditorCameraInput* GetAnimalEditorInput() = 0;
    virtual FirstPersonCameraInput* GetFirstPersonCamera() = 0;
};

// No camera at all: every handler over it does nothing.
class NullGameCameraSource final : public IGameCameraSource {
public:
    RenderCamera* GetCurrentCamera() override { return nullptr; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }
    int32_t GetCurrentKind() override { return 0; }
    StageViewCameraInput* GetStageViewInput() override { return nullptr; }
    AnimalEditorCameraInput* GetAnimalEditorInput() override { return nullptr; }
    FirstPersonCameraInput* GetFirstPersonCamera() override { return nullptr; }
};
