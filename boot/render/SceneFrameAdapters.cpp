/*
 * Connects the scene renderer to the rest of the game. Small adapters answer its questions about
 * the current setting, entities, cameras and presenters, and fall back to neutral answers when
 * their source is null. RenderExtras owns the adapters, builds the shadow pass, the magic moment
 * and the renderer on top of them, and takes them down in the opposite order because they refer to
 * each other by raw pointer.
 */
#include "boot/render/SceneFrameAdapters.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/SettingServices.h"
#include "app/flow/StoryDataReads.h"
#include "app/services/ObjectList.h"
#include "core/strings/StringToken.h"
#include "physics/scene/SkinnedMeshQueue.h"
#include "render/lighting/PostBlur.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALLighting.h"
#include "render/scene/MagicMomentEffect.h"
#include "render/scene/QueueStage.h"
#include "render/scene/RenderModeTable.h"
#include "render/scene/SceneRenderer.h"
#include "render/scene/ScreenGrid.h"
#include "render/scene/ShadowPass.h"
#include "render/system/RenderSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/WaterVolumes.h"

namespace {

// The magic moment's blur samples this far apart, across and down.
constexpr float kBlurOffset = 0.00375f;

} // namespace

// The other methods ask this before they touch m_settings, so it also serves as their null check.
bool SettingSceneContext::HasCurrentSetting() const {
    return m_settings != nullptr && m_settings->IsSettingActive();
}

bool SettingSceneContext::IsWaterOcclusionOn() const {
    if (!HasCurrentSetting()) {
        return true;
    }
    const SettingContent* content = m_settings->GetSettingContent();
    const IKRPropertyContainer* map = content != nullptr ? content->GetSettingMap() : nullptr;
    // Occlusion stays on by default: without a setting, content or map, or when the map lacks the
    // key, the answer is true.
    return map == nullptr || story_data::ReadBool(*map, StringToken("WaterOcclusionEnabled"), true);
}

// Nothing is copied: the result is the address of the list that GetInWater refers to, so it should
// not be kept beyond the setting.
const std::vector<EntityHandle>* SettingSceneContext::GetOccludedEntities() const {
    const SettingContent* content = HasCurrentSetting() ? m_settings->GetSettingContent() : nullptr;
    const auto* water = content != nullptr
                            ? dynamic_cast<const WaterVolumes*>(content->GetWaterVolumes())
                            : nullptr;
    return water != nullptr ? &water->GetInWater() : nullptr;
}

EntityHandle SettingSceneContext::FindEntityByName(const char* name) const {
    const SettingContent* content = HasCurrentSetting() ? m_settings->GetSettingContent() : nullptr;
    auto* entities =
        content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
    // A null name is caught before a token is made from it and gives an empty handle, as a missing
    // entity manager does.
    return entities != nullptr && name != nullptr ? entities->FindEntityByName(StringToken(name))
                                                  : EntityHandle();
}

bool WorldEntityLookup::Exists(const EntityHandle& entity) const {
    return entity.Get() != nullptr;
}

bool WorldEntityLookup::GetBoolProperty(const EntityHandle& entity, const StringToken& key,
                                        bool fallback) const {
    const Entity* found = entity.Get();
    // The fallback serves both an entity that is gone and one without the property.
    return found != nullptr ? story_data::ReadBool(*found, key, fallback) : fallback;
}

FallbackCameraProvider::FallbackCameraProvider(ICameraRenderTarget* target) : m_camera(target) {
    uint32_t width = 0;
    uint32_t height = 0;
    if (target != nullptr) {
        target->GetBackBufferSize(width, height);
    }
    // A zero size would divide by zero or give an aspect of 0, so the camera's own aspect stays.
    // The casts come before the division: 1280 by 720 gives about 1.78, where integers would give
    // 1.
    if (width > 0 && height > 0) {
        m_camera.SetAspect(static_cast<float>(width) / static_cast<float>(height));
    }
    m_camera.SetNearDistance(1.0f);
    m_camera.SetFarDistance(1000.0f);
    // Above and behind the middle of the setting, looking down at it.
    m_camera.LookAt({0.0f, 20.0f, -40.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, false);
}

// The render system must not be null, as the initializers already use it; its device may be. The
// adapter is declared before the fallback camera, which asks it for the back buffer size while
// being constructed.
RenderExtras::RenderExtras(SettingManager* settings, KRMessageManager* manager,
                           RenderSystem* renderSystem, ResourceSystem* resources,
                           ParamBlockIdAllocator* blockIds, RenderModeTable* modes,
                           ISceneObjectSet* objects, ICameraProvider* cameras)
    : m_adapter(renderSystem), m_materials(resources),
      m_factory(renderSystem->GetDevice(), blockIds, &renderSystem->GetSceneParameters()),
      m_context(settings), m_cameras(&m_adapter), m_modes(modes) {
    IRALDevice* device = renderSystem->GetDevice();
    // Kept when the device cannot shadow: a device reset makes it try again.
    m_shadowPass =
        std::make_unique<ShadowPass>(manager, &m_adapter, &m_materials, &m_factory, modes);
    m_shadowPass->Create();
    // The slot is filled whatever Create achieved and is emptied only in the destructor.
    m_shadowSlot = m_shadowPass.get();

    std::unique_ptr<IRALScreenBlur> screenBlur(device != nullptr ? device->CreateScreenBlur()
                                                                 : nullptr);
    auto postBlur = std::make_unique<PostBlur>(device, &m_materials, &m_factory,
                                               std::make_unique<ScreenGridQuad>(renderSystem),
                                               kBlurOffset, kBlurOffset);
    // The effect takes over both blurs and then passes to the renderer, so resetting m_scene
    // destroys them all. The context and the entity lookup are only borrowed.
    auto magicMoment = std::make_unique<MagicMomentEffect>(
        manager, device, std::move(screenBlur), std::move(postBlur), &m_context, &m_entities);
    m_scene = std::make_unique<SceneRenderer>(
        &m_adapter, &m_context, manager, objects != nullptr ? objects : &m_objects, &m_adapter,
        cameras != nullptr ? cameras : &m_cameras, &m_materials, blockIds, modes,
        std::move(magicMoment), &m_frames);
    // The scene and foreground lists each get their own collecting stage. The lists are given raw
    // pointers, while m_skinnedStages owns the stages and must outlast the renderer.
    for (StageList* stages : {&m_scene->GetSceneStages(), &m_scene->GetForegroundStages()}) {
        m_skinnedStages.push_back(
            std::make_unique<QueueStage>(new SkinnedMeshQueue(device), device));
        stages->Set(SceneRenderer::kCollectStage, m_skinnedStages.back().get());
    }
}

RenderExtras::~RenderExtras() {
    // The renderer's magic moment draws through the pass's factory and materials.
    m_scene.reset();
    // Readers of the slot see null from here on, not a pointer to a destroyed pass.
    m_shadowSlot = nullptr;
    // The mode table outlives the render device; the depth material must not.
    if (m_modes != nullptr && m_shadowPass->GetModeId() >= 0) {
        m_modes->SetModeMaterial(m_shadowPass->GetModeId(), nullptr);
    }
    m_shadowPass.reset();
}

bool ObjectListPresenters::AnyActive() {
    return m_list != nullptr && m_list->AnyActive();
}

void ObjectListPresenters::NotifyAll() {
    if (m_list != nullptr) {
        m_list->NotifyAll();
    }
}

// Without a list nothing is presented and the answer is false.
bool ObjectListPresenters::Present(IRALDevice* /*device*/, bool flag) {
    return m_list != nullptr && m_list->Present(0, flag ? 1 : 0);
}
