#pragma once

#include "app/ISceneRenderStep.h"
#include "messages/KRUListener.h"

#include <memory>

class FrameClock;
class FrameTimeBlock;
class IPresenterList;
class ISceneOverlay;
class KRMessage;
class KRMessageManager;
class ParamBlockIdAllocator;
class RenderSystem;
class SceneRenderer;
class SettingManager;
class ShadowPass;

// The frame's scene step ("updateandrender"): feeds the active setting's light rig,
// environment name and water to the scene renderer every frame, and keeps the "FrameTime"
// block among the scene parameters while it lives.
class SceneRenderStep final : public ISceneRenderStep {
public:
    // Nothing is owned. shadowPass is the address of the bootstrap's slot, read every frame;
    // renderSystem may be null (no statistics, no frame-time block). The render updaters (the
    // materials' texture scrollers) run first in every frame, paused or not.
    SceneRenderStep(SettingManager* settings, RenderSystem* renderSystem, SceneRenderer* scene,
                    ISceneOverlay* overlay, ShadowPass* const* shadowPass,
                    IPresenterList* presenters, ParamBlockIdAllocator* blockIds,
                    const FrameClock* clock, IKRUpdatable* renderUpdaters = nullptr);
    ~SceneRenderStep() override;
    SceneRenderStep(const SceneRenderStep&) = delete;
    SceneRenderStep& operator=(const SceneRenderStep&) = delete;

    void Update() override;
    void SetPaused(bool paused) override { m_paused = paused; }
    // Set by the game application: what the presenters are told with each frame.
    void SetPresenterFlag(bool flag) { m_presenterFlag = flag; }
    bool IsPaused() const { return m_paused; }

private:
    SettingManager* m_settings;
    RenderSystem* m_renderSystem;
    SceneRenderer* m_scene;
    ISceneOverlay* m_overlay;
    ShadowPass* const* m_shadowPass;
    IPresenterList* m_presenters;
    IKRUpdatable* m_renderUpdaters;
    std::unique_ptr<FrameTimeBlock> m_frameTime;
    bool m_presenterFlag = false;
    bool m_paused = false;
};

// A newly activated setting hides its first frames: the renderer skips at least two.
class RenderSkipListener final : public KRUListener {
public:
    RenderSkipListener(KRMessageManager* manager, SceneRenderer* scene);
    void OnMessage(KRMessage* message) override;

private:
    SceneRenderer* m_scene;
};
