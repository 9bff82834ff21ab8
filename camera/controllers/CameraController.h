#pragma once

#include "core/math/Vector3.h"

#include <cstdint>
#include <memory>

class CameraSet;
class FrameClock;
class GameCamera;
class IEntityCollection;
class IEntityLog;
class IKRPropertyContainer;
class KRMessage;
class KRMessageManager;
class SceneCameraSource;
struct MagicMomentState;

// A view a controller remembers or blends towards: eye, look direction, a vector carried along
// by copies, and the vertical field of view in radians. A new pose is all zeros.
class CameraPose {
public:
    virtual ~CameraPose() = default;

    virtual Vector3 GetPosition() const { return m_position; }
    virtual Vector3 GetDirection() const { return m_direction; }
    virtual Vector3 GetSpareVector() const { return m_spare; }
    virtual float GetFieldOfView() const { return m_fieldOfView; }
    virtual void SetPosition(const Vector3& position) { m_position = position; }
    virtual void SetDirection(const Vector3& direction) { m_direction = direction; }
    virtual void SetFieldOfView(float fieldOfView) { m_fieldOfView = fieldOfView; }

    // The camera's eye, look direction and field of view; the spare vector stays.
    void SetFromCamera(const GameCamera& camera);
    // All four parts; nothing for null.
    void CopyFrom(const CameraPose* other);
    // Field of view, direction, eye, then the view (and the projection when the field of view
    // changed).
    void ApplyTo(GameCamera& camera) const;

private:
    Vector3 m_position;
    Vector3 m_direction;
    Vector3 m_spare;
    float m_fieldOfView = 0.0f;
};

// What moves one camera. The camera owns its controller; the controller only borrows the
// camera. Messages reach it through its camera's listener, whether or not the camera is active.
class CameraController {
public:
    virtual ~CameraController() = default;

    virtual void OnMessage(KRMessage* message) = 0;
    // The camera became active; one update with no elapsed time follows.
    virtual void Activate() = 0;
    virtual void Deactivate() {}
    virtual void SaveView() {}
    // The next activation returns to the saved view.
    virtual void RequestRestore() {}
    virtual const CameraPose* GetStartPose() const { return nullptr; }
    virtual void SetStartPose(const CameraPose& /*pose*/) {}
    virtual const CameraPose* GetEndPose() const { return nullptr; }
    virtual void SetEndPose(const CameraPose& /*pose*/) {}
    virtual const Vector3& GetFocusPoint() const;
    // Null when the controller cannot frame the point.
    virtual const CameraPose* ComputeViewOfPoint(const Vector3& /*point*/,
                                                 const float* /*fieldOfView*/) {
        return nullptr;
    }
    virtual bool IsIdle() const { return false; }
};

// Once a frame while the controller's camera is active, with the frame's seconds (0 on the
// update that follows an activation).
class ICameraControllerUpdate {
public:
    virtual ~ICameraControllerUpdate() = default;
    virtual void Update(float seconds) = 0;
};

// The number the camera manager gave the controller when it made it.
class ICameraControllerId {
public:
    virtual ~ICameraControllerId() = default;
    virtual int32_t GetId() const = 0;
};

// What the camera manager hands every controller it makes. None owned; the description is
// only valid while the controller is being made.
struct CameraControllerInputs {
    GameCamera* camera = nullptr;
    const IKRPropertyContainer* description = nullptr;
    CameraSet* cameras = nullptr;
    const FrameClock* clock = nullptr;
    KRMessageManager* messages = nullptr;
    int32_t id = 0;
    // Stage-view, animal-editor and magic-moment controllers.
    const SceneCameraSource* scene = nullptr;
    // Magic-moment controllers: the moment's record and the setting's entities.
    MagicMomentState* magicMoment = nullptr;
    IEntityCollection* entities = nullptr;
    // Where bad settings and data errors are reported, under the camera's name.
    IEntityLog* log = nullptr;
    const char* name = "";
};

// The base every controller builds on: the three interfaces and the inputs kept.
class GameCameraController : public CameraController,
                             public ICameraControllerUpdate,
                             public ICameraControllerId {
public:
    explicit GameCameraController(const CameraControllerInputs& inputs)
        : m_camera(inputs.camera), m_cameras(inputs.cameras), m_clock(inputs.clock),
          m_messages(inputs.messages), m_id(inputs.id) {}

    int32_t GetId() const override { return m_id; }

protected:
    GameCamera* GetCamera() const { return m_camera; }
    CameraSet* GetCameraSet() const { return m_cameras; }
    const FrameClock* GetClock() const { return m_clock; }
    KRMessageManager* GetMessages() const { return m_messages; }

private:
    GameCamera* m_camera;
    CameraSet* m_cameras;
    const FrameClock* m_clock;
    KRMessageManager* m_messages;
    int32_t m_id;
};

// A kind camera's controller while its kind has none of its own: it leaves the camera where
// its description put it.
class IdleCameraController final : public GameCameraController {
public:
    using GameCameraController::GameCameraController;
    void OnMessage(KRMessage* /*message*/) override {}
    void Activate() override {}
    void Update(float /*seconds*/) override {}
};

// Makes the controller of one camera kind.
class ICameraControllerMaker {
public:
    virtual ~ICameraControllerMaker() = default;
    // Null when it cannot make one; the camera then gets an idle controller.
    virtual std::unique_ptr<GameCameraController> Make(const CameraControllerInputs& inputs) = 0;
};
