#pragma once

#include "app/flow/SettingWorld.h"
#include "core/refs/KRIntrusivePointer.h"
#include "render/lighting/ShadowMapTexture.h"
#include "render/scene/ISceneContext.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderSystemSceneAdapter.h"
#include "render/scene/SceneObjects.h"

#include <memory>
#include <vector>

class KRMessageManager;
class ObjectList;
class ParamBlockIdAllocator;
class QueueStage;
class RenderModeTable;
class RenderSystem;
class ResourceSystem;
class SceneRenderer;
class SettingManager;
class ShadowPass;

// The scene renderer's view of the setting manager: whether a setting is current, its
// water-occlusion switch, the entities standing in its water and its entities by name.
class SettingSceneContext final : public ISceneContext {
public:
    explicit SettingSceneContext(SettingManager* settings) : m_settings(settings) {}
    bool HasCurrentSetting() const override;
    // "WaterOcclusionEnabled" of the active setting's map, true when it has none.
    bool IsWaterOcclusionOn() const override;
    // Null without a setting or its water tracker.
    const std::vector<EntityHandle>* GetOccludedEntities() const override;
    EntityHandle FindEntityByName(const char* name) const override;

private:
    SettingManager* m_settings;
};

// Until the cameras hold an active camera: one fixed view over the middle of the setting, so
// that every frame runs the whole scene frame. It names no shadow region, so the shadow pass
// fits nothing and leaves its map alone.
class FallbackCameraProvider final : public ICameraProvider {
public:
    // The aspect follows the back buffer the target reports.
    explicit FallbackCameraProvider(ICameraRenderTarget* target);
    RenderCamera* GetCurrentCamera() override { return &m_camera; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }

private:
    PerspectiveRenderCamera m_camera;
};

// The application's full-screen presenters as the scene renderer asks them.
class ObjectListPresenters final : public IPresenterList {
public:
    explicit ObjectListPresenters(ObjectList* list) : m_list(list) {}
    bool AnyActive() override;
    void NotifyAll() override;
    // The presenters draw through the render system's device themselves; they are told only
    // the flag.
    bool Present(IRALDevice* device, bool flag) override;

private:
    ObjectList* m_list;
};

// No entities exist yet: nothing is submitted.
class EmptySceneObjectSet final : public ISceneObjectSet {
public:
    void SubmitEntities(const std::vector<EntityHandle>& /*entities*/,
                        StageList& /*stages*/) override {}
    void SubmitGroups(const std::vector<StringToken>& /*groups*/,
                      const std::vector<EntityHandle>& /*leaveOut*/,
                      StageList& /*stages*/) override {}
    ISceneRenderObject* GetRenderObject(const EntityHandle& /*entity*/) override { return nullptr; }
};

// The world's answers about an entity: it exists while its handle finds it in the entity
// registry, and its properties are its own.
class WorldEntityLookup final : public IEntityLookup {
public:
    bool Exists(const EntityHandle& entity) const override;
    bool GetBoolProperty(const EntityHandle& entity, const StringToken& key,
                         bool fallback) const override;
};

// Bootstrap step "RenderExtras": the scene renderer with its magic moment and post blur, the
// shadow pass and the adapters they draw through. The shadow pass is made when the device
// can sample shadow maps; its slot holds null otherwise. The renderer draws the given object
// set through the given cameras; without them, nothing through the fixed fallback view.
class RenderExtras {
public:
    RenderExtras(SettingManager* settings, KRMessageManager* manager, RenderSystem* renderSystem,
                 ResourceSystem* resources, ParamBlockIdAllocator* blockIds, RenderModeTable* modes,
                 ISceneObjectSet* objects = nullptr, ICameraProvider* cameras = nullptr);
    ~RenderExtras();
    RenderExtras(const RenderExtras&) = delete;
    RenderExtras& operator=(const RenderExtras&) = delete;

    SceneRenderer* GetSceneRenderer() const { return m_scene.get(); }
    // The slot the scene render step reads every frame.
    ShadowPass* const* GetShadowPassSlot() const { return &m_shadowSlot; }
    ShadowPass* GetShadowPass() const { return m_shadowPass.get(); }
    FallbackCameraProvider& GetCameras() { return m_cameras; }
    // The renderer's frame number, which the object set's submissions carry.
    const uint32_t* GetFrameCounter() const { return &m_frames; }

private:
    RenderSystemSceneAdapter m_adapter;
    ResourceMaterialSource m_materials;
    SceneRenderFactory m_factory;
    SettingSceneContext m_context;
    FallbackCameraProvider m_cameras;
    EmptySceneObjectSet m_objects;
    WorldEntityLookup m_entities;
    RenderModeTable* m_modes;
    std::unique_ptr<ShadowPass> m_shadowPass;
    ShadowPass* m_shadowSlot = nullptr;
    uint32_t m_frames = 0;
    // The renderer's collecting stages: they gather the frame's skinned objects.
    std::vector<std::unique_ptr<QueueStage>> m_skinnedStages;
    std::unique_ptr<SceneRenderer> m_scene;
};
