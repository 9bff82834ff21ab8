/*
 * Drives the scene renderer once per frame. The step gathers the setting's light rig, environment
 * name and water into one argument block and passes it to RenderFrame, so nothing from the setting
 * is kept between frames. A separate listener makes the renderer skip frames when a setting is
 * activated.
 */
#include "boot/render/SettingFrameObjects.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "render/lighting/LightRig.h"
#include "render/scene/SceneRenderer.h"
#include "render/system/ParamBlock.h"
#include "render/system/RenderSystem.h"

SceneRenderStep::SceneRenderStep(SettingManager* settings, RenderSystem* renderSystem,
                                 SceneRenderer* scene, ISceneOverlay* overlay,
                                 ShadowPass* const* shadowPass, IPresenterList* presenters,
                                 ParamBlockIdAllocator* blockIds, const FrameClock* clock,
                                 IKRUpdatable* renderUpdaters)
    : m_settings(settings), m_renderSystem(renderSystem), m_scene(scene), m_overlay(overlay),
      m_shadowPass(shadowPass), m_presenters(presenters), m_renderUpdaters(renderUpdaters) {
    // The block exists only if the render system does, which is why the destructor checks
    // m_frameTime alone before using both.
    if (m_renderSystem != nullptr && blockIds != nullptr) {
        m_frameTime = std::make_unique<FrameTimeBlock>(blockIds, clock);
        m_renderSystem->GetSceneParameters().AddBlock(m_frameTime.get());
    }
}

SceneRenderStep::~SceneRenderStep() {
    // The scene parameters hold a raw pointer, so the block is removed before its owner frees it;
    // the render system must outlive this step.
    if (m_frameTime != nullptr) {
        m_renderSystem->GetSceneParameters().RemoveBlock(m_frameTime.get());
    }
}

void SceneRenderStep::Update() {
    if (m_renderUpdaters != nullptr) {
        m_renderUpdaters->Update();
    }
    if (m_renderSystem != nullptr) {
        m_renderSystem->GetFrameStatistics().OnFrame();
    }
    // Updaters and statistics have already run, so they go on without a scene renderer.
    if (m_scene == nullptr) {
        return;
    }
    SceneFrameArgs args;
    args.normal = true;
    args.overlay = m_overlay;
    // The slot is read anew each frame because the pass behind it can go away, leaving null.
    args.shadowPass = m_shadowPass != nullptr ? *m_shadowPass : nullptr;
    args.presenters = m_presenters;
    args.present = true;
    args.presenterFlag = m_presenterFlag;
    if (m_settings != nullptr) {
        args.lightRig = dynamic_cast<LightRig*>(m_settings->GetLightRig());
        args.objectGroup = m_settings->GetEnvironmentName();
        SettingContent* content = m_settings->GetSettingContent();
        // Water needs an active setting, while the light rig and environment name are passed on
        // regardless.
        if (m_settings->IsSettingActive() && content != nullptr) {
            // The physics side's water service draws its own surfaces.
            args.water = dynamic_cast<IWaterObject*>(content->GetPhysicsWater());
        }
    }
    m_scene->RenderFrame(args);
}

RenderSkipListener::RenderSkipListener(KRMessageManager* manager, SceneRenderer* scene)
    : KRUListener(manager), m_scene(scene) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::SettingActivated, this);
    }
}

void RenderSkipListener::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::SettingActivated &&
        m_scene != nullptr) {
        m_scene->SkipFrames(2);
    }
}
