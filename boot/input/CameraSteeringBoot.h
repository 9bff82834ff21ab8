#pragma once

#include "input/handlers/CameraHandlerMaker.h"
#include "input/handlers/CameraInputs.h"
#include "world/EntityTests.h"

class ActiveCameraHolder;
class FirstPersonCamera;
class GameCamera;
class SettingManager;

// The active game camera as the camera handlers steer it: its kind, the stage view's and the
// animal editor's input sides when their controllers offer them, and the free camera.
class ActiveGameCameraSource final : public IGameCameraSource {
public:
    explicit ActiveGameCameraSource(ActiveCameraHolder* holder) : m_holder(holder) {}

    RenderCamera* GetCurrentCamera() override;
    const BoundingVolume* GetShadowRegion() override;
    int32_t GetCurrentKind() override;
    StageViewCameraInput* GetStageViewInput() override;
    AnimalEditorCameraInput* GetAnimalEditorInput() override;
    FirstPersonCameraInput* GetFirstPersonCamera() override;

private:
    class Flight final : public FirstPersonCameraInput {
    public:
        void MoveForward(float amount) override;
        void MoveBackward(float amount) override;
        void MoveLeft(float amount) override;
        void MoveRight(float amount) override;
        void Turn(float yaw, float pitchDelta) override;

        FirstPersonCamera* camera = nullptr;
    };

    GameCamera* Active() const;

    ActiveCameraHolder* m_holder;
    Flight m_flight;
};

// The current setting's entities, read through the setting manager at each use.
class CurrentSettingEntityAccess final : public ISettingEntityAccess {
public:
    explicit CurrentSettingEntityAccess(SettingManager* const* settings) : m_settings(settings) {}

    Entity* FindByGUID(uint32_t guid) override;
    EntityHandle FindByName(const StringToken& name) override;
    void ForEach(EntityVisitor& visitor) override;
    void Select(IPredicate& predicate, std::vector<Entity*>& out) override;

private:
    ManagerEntityAccess Current() const;

    SettingManager* const* m_settings;
};

// What the input configuration makes its camera handlers over; outlives the configuration.
struct CameraSteering {
    CameraSteering(ActiveCameraHolder* holder, SettingManager* const* settings,
                   CameraHandlerServices services);

    ActiveGameCameraSource cameras;
    CurrentSettingEntityAccess entities;
    CameraHandlerMaker maker;
};
