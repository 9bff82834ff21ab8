#pragma once

#include "camera/controllers/CameraController.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "render/scene/RenderCamera.h"
#include "render/util/BoundingVolume.h"
#include "world/setting/Backdrop.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class EntityModelAsset;
class GameCameraDescription;
class ICameraRenderTarget;

// Camera kinds as descriptions name them and cameras answer them.
enum CameraKind : int32_t {
    kCameraKindPlain = 0,
    kCameraKindFirstPerson = 1,
    kCameraKindZooOverview = 2,
    kCameraKindStageView = 3,
    kCameraKindTransition = 4,
    kCameraKindAnimalEditor = 5,
    kCameraKindMagicMoment = 6,
};

// A camera the game looks through: a perspective render camera with a name, the mesh types it
// hides, flags, a shadow focus box, the controller that moves it (owned) and, for a camera
// from a model's scene, that scene. The world reads it as the backdrop's camera: its position,
// its look direction and no reach.
class GameCamera : public PerspectiveRenderCamera, public IBackdropCamera {
public:
    static constexpr uint32_t kFlagNonSwitchable = 1u;

    explicit GameCamera(ICameraRenderTarget* target = nullptr);
    GameCamera(ICameraRenderTarget* target, const GameCameraDescription& description);
    ~GameCamera() override;
    GameCamera(const GameCamera&) = delete;
    GameCamera& operator=(const GameCamera&) = delete;

    virtual int32_t GetKind() const { return kCameraKindPlain; }
    // The controller first, then one update with no elapsed time, so that it can place the
    // camera before the first frame is drawn.
    void Activate() override;
    void Update(float seconds) override;
    // Back to the camera's home view; only a free-flying camera has one.
    virtual void Reset() {}

    Vector3 GetPosition() const override { return PerspectiveRenderCamera::GetPosition(); }
    float GetReach() const override { return 0.0f; }
    Vector3 GetPushDirection() const override { return GetDirection(); }

    // Not owned: the model whose scene the camera came from.
    void SetSceneObject(const EntityModelAsset* scene) { m_scene = scene; }
    const EntityModelAsset* GetSceneObject() const { return m_scene; }
    void SetName(const StringToken& name) { m_name = name; }
    const StringToken& GetName() const { return m_name; }
    const AABox& GetShadowFocusBox() const { return m_focusBox; }
    void SetShadowFocusBox(const AABox& box);
    const std::vector<int32_t>& GetHideIds() const { return m_hideIds; }
    void AddHideIds(const std::vector<int32_t>& ids);
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    float GetToolPlaneDistance() const { return m_toolPlaneDistance; }

    void SetController(std::unique_ptr<GameCameraController> controller);
    GameCameraController* GetController() const { return m_controller.get(); }

private:
    const EntityModelAsset* m_scene = nullptr;
    StringToken m_name;
    std::vector<int32_t> m_hideIds;
    uint32_t m_flags = 0;
    std::unique_ptr<GameCameraController> m_controller;
    AABox m_focusBox;
    float m_toolPlaneDistance = 0.0f;
};

// The free-flying camera the debug state and the game pad fly: no controller; it returns to
// the view it was made with on Reset.
class FirstPersonCamera final : public GameCamera {
public:
    static constexpr float kTranslationFactor = 0.2f;
    static constexpr float kTurnDivisor = 8.0f;

    explicit FirstPersonCamera(KRMessageManager* messages, ICameraRenderTarget* target = nullptr);

    int32_t GetKind() const override { return kCameraKindFirstPerson; }
    void StoreHome(const Vector3& position, const Vector3& lookAt, const Vector3& up);
    // Projection and view follow the camera's values.
    void Update(float seconds) override;
    void Reset() override;

    void MoveForward(float amount);
    void MoveBackward(float amount);
    void MoveLeft(float amount);
    void MoveRight(float amount);
    // A fixed turn to one side: 1 turns one way, anything else the other.
    void TurnStep(int32_t side);
    void Translate(const Vector3& offset);
    // Yaw in radians about the vertical axis; the pitch change is added to the direction's
    // height. A direction straight up or down keeps the old heading.
    void Turn(float yaw, float pitchDelta);

    KRMessageManager* GetMessages() const { return m_messages; }

private:
    KRMessageManager* m_messages;
    Vector3 m_homePosition;
    Vector3 m_homeLookAt;
    Vector3 m_homeUp;
};

// A camera of a kind with a controller: what its kind listens to goes to the controller, once
// it has one.
class KindCamera : public GameCamera {
public:
    KindCamera(ICameraRenderTarget* target, const GameCameraDescription& description,
               KRMessageManager* messages, std::initializer_list<int32_t> messageTypes);

private:
    class Listener final : public KRUListener {
    public:
        Listener(KindCamera& camera, KRMessageManager* messages)
            : KRUListener(messages), m_camera(camera) {}
        void OnMessage(KRMessage* message) override;

    private:
        KindCamera& m_camera;
    };

    Listener m_listener;
};

class StageViewCamera final : public KindCamera {
public:
    StageViewCamera(ICameraRenderTarget* target, const GameCameraDescription& description,
                    KRMessageManager* messages);
    int32_t GetKind() const override { return kCameraKindStageView; }
    // The point the controller looks at, unless that is the origin.
    Vector3 GetPosition() const override;
};

class TransitionViewCamera final : public KindCamera {
public:
    TransitionViewCamera(ICameraRenderTarget* target, const GameCameraDescription& description,
                         KRMessageManager* messages);
    int32_t GetKind() const override { return kCameraKindTransition; }
};

class AnimalEditorCamera final : public KindCamera {
public:
    AnimalEditorCamera(ICameraRenderTarget* target, const GameCameraDescription& description,
                       KRMessageManager* messages);
    int32_t GetKind() const override { return kCameraKindAnimalEditor; }
};

// Flies to one animal and back: it knows the animal and the camera to return to, and hands
// the stage camera's views to its controller as the flight's ends.
class MagicMomentCamera final : public KindCamera {
public:
    MagicMomentCamera(ICameraRenderTarget* target, const GameCameraDescription& description,
                      KRMessageManager* messages);
    ~MagicMomentCamera() override;
    int32_t GetKind() const override { return kCameraKindMagicMoment; }

    // The flight starts at the return camera's present view. The return camera is kept by
    // name: a camera added under its name while the moment runs replaces it.
    bool BeginFrom(const EntityHandle& animal, const GameCamera& returnCamera);
    // The flight back ends at the camera's present view.
    void SetReturnView(const GameCamera& camera);
    // Empty before any hand-off.
    const StringToken& GetReturnCameraName() const { return m_returnName; }
    const EntityHandle& GetAnimal() const { return m_animal; }

private:
    EntityHandle m_animal;
    StringToken m_returnName;
};
