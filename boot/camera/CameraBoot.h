#pragma once

#include "camera/CameraQueries.h"
#include "camera/DebugCameraSwitcher.h"
#include "camera/GameCamera.h"
#include "camera/controllers/AnimalEditorCameraController.h"
#include "camera/controllers/MagicMomentCameraController.h"
#include "camera/controllers/StageViewCameraController.h"
#include "camera/controllers/TransitionCameraController.h"

#include <map>

class ActiveCameraHolder;
class KRMessageManager;
class SettingWorldFactory;

// The cameras of the backdrop the game shows: the active backdrop of the current setting's
// environment.
class CurrentBackdropCameras final : public ICurrentCameraSet {
public:
    // Not owned; outlives this.
    explicit CurrentBackdropCameras(const SettingWorldFactory* world) : m_world(world) {}
    CameraSet* GetCurrentCameraSet() override;

private:
    const SettingWorldFactory* m_world;
};

// Bootstrap step "CameraSwitchService": switching by name and the debug camera, and the
// answers rules and controllers get about the shown camera.
struct CameraSwitchStep {
    CameraSwitchStep(KRMessageManager* messages, ActiveCameraHolder* holder,
                     const SettingWorldFactory* world)
        : current(world), switcher(messages, holder, &current), queries(holder, &current) {
        controllers[kCameraKindStageView] = &stageView;
        controllers[kCameraKindTransition] = &transition;
        controllers[kCameraKindAnimalEditor] = &animalEditor;
        controllers[kCameraKindMagicMoment] = &magicMoment;
    }
    CurrentBackdropCameras current;
    StageViewControllerMaker stageView;
    TransitionControllerMaker transition;
    AnimalEditorControllerMaker animalEditor;
    MagicMomentControllerMaker magicMoment;
    // The kinds whose cameras have a controller of their own.
    std::map<int32_t, ICameraControllerMaker*> controllers;
    DebugCameraSwitcher switcher;
    CameraQueries queries;
};
