/*
 * Lets the camera input handlers reach whatever camera and setting are current at the moment of
 * each call. ActiveGameCameraSource asks the holder for the active camera and offers an input side
 * only if its kind or type fits. CurrentSettingEntityAccess follows the settings pointer to the
 * current entity manager. CameraSteering owns both and puts them into the services its maker
 * receives.
 */
#include "boot/input/CameraSteeringBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "camera/GameCamera.h"
#include "render/scene/ActiveCameraHolder.h"
#include "world/EntityManager.h"

namespace {

// Replaces the caller's cameras and entities in a copy of the services. Only addresses are stored,
// so both objects must outlive whoever uses the result.
CameraHandlerServices WithOwnServices(CameraHandlerServices services, IGameCameraSource& cameras,
                                      ISettingEntityAccess& entities) {
    services.cameras = &cameras;
    services.entities = &entities;
    return services;
}

} // namespace

RenderCamera* ActiveGameCameraSource::GetCurrentCamera() {
    return m_holder != nullptr ? m_holder->GetCurrentCamera() : nullptr;
}

const BoundingVolume* ActiveGameCameraSource::GetShadowRegion() {
    return m_holder != nullptr ? m_holder->GetShadowRegion() : nullptr;
}

GameCamera* ActiveGameCameraSource::Active() const {
    // Null without a holder, without an active camera, or when that camera is not a GameCamera;
    // the methods below build on this one check.
    return m_holder != nullptr ? dynamic_cast<GameCamera*>(m_holder->GetActiveCamera()) : nullptr;
}

int32_t ActiveGameCameraSource::GetCurrentKind() {
    const GameCamera* camera = Active();
    // 0 stands for no game camera.
    return camera != nullptr ? camera->GetKind() : 0;
}

StageViewCameraInput* ActiveGameCameraSource::GetStageViewInput() {
    GameCamera* camera = Active();
    if (camera == nullptr || camera->GetKind() != kCameraKindStageView) {
        return nullptr;
    }
    // Until the stage view's controller offers its input side the handlers leave it alone.
    return dynamic_cast<StageViewCameraInput*>(camera->GetController());
}

AnimalEditorCameraInput* ActiveGameCameraSource::GetAnimalEditorInput() {
    GameCamera* camera = Active();
    if (camera == nullptr || camera->GetKind() != kCameraKindAnimalEditor) {
        return nullptr;
    }
    // A matching kind is not enough: the controller must also implement the input interface,
    // otherwise the answer is null.
    return dynamic_cast<AnimalEditorCameraInput*>(camera->GetController());
}

FirstPersonCameraInput* ActiveGameCameraSource::GetFirstPersonCamera() {
    // One adapter is shared by all calls and re-aimed each time, so a pointer returned earlier
    // follows the latest answer. Its camera is null after a failed call; ask again before each use
    // instead of keeping the pointer.
    m_flight.camera = dynamic_cast<FirstPersonCamera*>(Active());
    return m_flight.camera != nullptr ? &m_flight : nullptr;
}

void ActiveGameCameraSource::Flight::MoveForward(float amount) {
    // Flight's methods use the camera unchecked and rely on GetFirstPersonCamera having just
    // returned non-null.
    camera->MoveForward(amount);
}

void ActiveGameCameraSource::Flight::MoveBackward(float amount) {
    camera->MoveBackward(amount);
}

void ActiveGameCameraSource::Flight::MoveLeft(float amount) {
    camera->MoveLeft(amount);
}

void ActiveGameCameraSource::Flight::MoveRight(float amount) {
    camera->MoveRight(amount);
}

void ActiveGameCameraSource::Flight::Turn(float yaw, float pitchDelta) {
    camera->Turn(yaw, pitchDelta);
}

// Built afresh for each query, so a change of setting is followed without any notice. If a link is
// missing or the manager is of another type, the access wraps a null manager.
ManagerEntityAccess CurrentSettingEntityAccess::Current() const {
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = settings != nullptr ? settings->GetSettingContent() : nullptr;
    return ManagerEntityAccess(
        content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr);
}

Entity* CurrentSettingEntityAccess::FindByGUID(uint32_t guid) {
    return Current().FindByGUID(guid);
}

EntityHandle CurrentSettingEntityAccess::FindByName(const StringToken& name) {
    return Current().FindByName(name);
}

void CurrentSettingEntityAccess::ForEach(EntityVisitor& visitor) {
    Current().ForEach(visitor);
}

void CurrentSettingEntityAccess::Select(IPredicate& predicate, std::vector<Entity*>& out) {
    Current().Select(predicate, out);
}

// The services passed in may leave cameras and entities unset, as both are overwritten with this
// object's own members.
CameraSteering::CameraSteering(ActiveCameraHolder* holder, SettingManager* const* settings,
                               CameraHandlerServices services)
    : cameras(holder), entities(settings), maker(WithOwnServices(services, cameras, entities)) {}
