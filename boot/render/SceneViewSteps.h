#pragma once

#include "render/entity/EntityView.h"
#include "render/entity/ModelInstanceBuilder.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderSystemSceneAdapter.h"

class FrameClock;
class KRMessageManager;
class MeshModificationManager;
class RenderSystem;
class ResourceSystem;

// Bootstrap step "DirtTextureService": the entity view service over the resource system's
// models, with the per-GUID appearance registry (not owned) as its extra hook.
struct EntityViewStep {
    EntityViewStep(KRMessageManager* manager, ResourceSystem* resources,
                   MeshModificationManager* meshModification, InstanceHook* appearance)
        : models(resources), service(manager, &models, appearance, meshModification) {}
    ResourceSystemModelSource models;
    EntityViewService service;
};

// Bootstrap step "CameraManager": the active camera holder over the game clock. Its own
// camera, which draws while no setting camera is active, looks over the middle of the park.
struct CameraHolderStep {
    CameraHolderStep(RenderSystem* renderSystem, const FrameClock* clock);
    RenderSystemSceneAdapter target;
    ActiveCameraHolder holder;
};
