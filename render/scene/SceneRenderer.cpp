/*
 * Builds and draws the frames of the scene. SceneFrame first submits water, objects and particles
 * to two lists of stages, A for the scene and B for the foreground of a magic moment, then draws
 * shadows, scene and overlays from them. RenderFrame wraps this in the frame's begin and end and
 * puts off presenting until the next call, while RenderView draws one extra view without
 * presenting. Both clear the stages afterwards, because their items point at objects of the
 * current frame. m_drawn gathers along the way whether anything was drawn.
 */
#include "render/scene/SceneRenderer.h"

#include "core/math/Matrix44.h"
#include "core/platform/KRPlatform.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "render/lighting/LightRig.h"
#include "render/ral/IRALDevice.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ISceneContext.h"
#include "render/scene/ISceneRenderSystem.h"
#include "render/scene/MagicMomentEffect.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/ShadowPass.h"

#include <algorithm>
#include <cmath>

namespace {

// The frame is cleared to this sky before anything is drawn.
const RALColor kClearColour{0.0f, 0.0f, 1.0f, 1.0f};

// The sky under the frame's light rig: lit as a surface facing its sun, so that when the rig
// dims the park (a storm rolling in) the sky dims with it instead of staying at full day.
RALColor SkyColour(const LightRig* rig) {
    if (rig == nullptr) {
        return kClearColour;
    }
    const RALColor light = rig->GetSkyLight();
    // Multiplied channel by channel: a sky light of (0.5, 0.6, 0.4) gives (0, 0, 0.4), as the
    // clear colour has only blue. Alpha is left out of the dimming.
    return {kClearColour.r * light.r, kClearColour.g * light.g, kClearColour.b * light.b,
            kClearColour.a};
}

// The physics subsystem's collecting stage: it gathers but never draws.
class CollectingStage final : public QueueStage {
public:
    using QueueStage::QueueStage;
    // SceneFrame does call Draw on a collecting stage that holds items; the empty body leaves them
    // in place until they are cleared.
    void Draw() override {}
};

} // namespace

// The index is not checked and must lie within 0 and kCount - 1. An empty slot swallows the
// submission, which lets list B go without water and occluded stages.
void StageList::Submit(int index, const QueueSubmission& submission) {
    const Entry& entry = m_entries[index];
    if (entry.enabled && entry.stage != nullptr) {
        entry.stage->Submit(submission);
    }
}

// Used in pairs with RestoreFlags around EnableOnly, so that a submission meant for one stage
// leaves the others' settings as they were. The stages themselves are not part of the copy.
StageList::Flags StageList::SaveFlags() const {
    Flags flags{};
    for (int i = 0; i < kCount; ++i) {
        flags.enabled[i] = m_entries[i].enabled;
    }
    return flags;
}

void StageList::RestoreFlags(const Flags& flags) {
    for (int i = 0; i < kCount; ++i) {
        m_entries[i].enabled = flags.enabled[i];
    }
}

void StageList::EnableOnly(int index) {
    for (int i = 0; i < kCount; ++i) {
        m_entries[i].enabled = i == index;
    }
}

// Disabled stages are cleared as well, since they may have been filled while they were enabled for
// a moment.
void StageList::ClearAll() {
    for (Entry& entry : m_entries) {
        if (entry.stage != nullptr) {
            entry.stage->Clear();
        }
    }
}

void SceneRenderer::QueueContext::CommitStates() {
    if (m_renderSystem != nullptr) {
        m_renderSystem->CommitStates();
    }
}

// Dereferences without a check, unlike CommitStates. The constructor hands this context to the
// queues only when there is a render system.
const ParamBlockSet& SceneRenderer::QueueContext::GetSceneBlocks() const {
    return m_renderSystem->GetSceneBlocks();
}

const ParamBlockSet& SceneRenderer::QueueContext::GetObjectBlocks() const {
    return m_renderSystem->GetObjectBlocks();
}

// A null render system is accepted: stages are then built without device and context, and the
// render calls return early. Without a shared frame counter the renderer counts in its own.
SceneRenderer::SceneRenderer(ISceneRenderSystem* renderSystem, ISceneContext* context,
                             KRMessageManager* messages, ISceneObjectSet* objects,
                             ISceneParticles* particles, ICameraProvider* cameras,
                             IMaterialSource* materials, ParamBlockIdAllocator* allocator,
                             RenderModeTable* modes, std::unique_ptr<MagicMomentEffect> magicMoment,
                             uint32_t* frameCounter)
    : m_renderSystem(renderSystem), m_context(context), m_messages(messages), m_objects(objects),
      m_particles(particles), m_cameras(cameras), m_queueContext(renderSystem),
      m_frameCounter(frameCounter != nullptr ? frameCounter : &m_ownCounter),
      m_magicMoment(std::move(magicMoment)) {
    IRALDevice* device = renderSystem != nullptr ? renderSystem->GetDevice() : nullptr;
    IQueueDrawContext* queueContext = renderSystem != nullptr ? &m_queueContext : nullptr;
    // The lists hold plain pointers; m_ownedStages is what keeps the stages alive.
    auto own = [this](QueueStage* stage) {
        m_ownedStages.emplace_back(stage);
        return stage;
    };
    // Hands out the queue behind the stage where asked, because SceneFrame has to set segment
    // marks on the queue directly.
    auto segmented = [&](SegmentedRenderQueue** keep) {
        auto* queue = new SegmentedRenderQueue(queueContext, allocator, modes);
        if (keep != nullptr) {
            *keep = queue;
        }
        return own(new QueueStage(queue, device));
    };
    m_stagesA.Set(kMainStage, segmented(&m_mainQueue));
    m_stagesA.Set(kShadowStage, segmented(&m_shadowQueue));
    m_stagesA.Set(kWaterStage,
                  own(new QueueStage(new RenderQueue(queueContext, allocator, modes), device)));
    m_stagesA.Set(kCollectStage, own(new CollectingStage(
                                     new RenderQueue(queueContext, allocator, modes), device)));
    m_stagesB.Set(kMainStage, segmented(nullptr));
    m_stagesB.Set(kShadowStage, segmented(nullptr));
    m_stagesB.Set(kCollectStage, own(new CollectingStage(
                                     new RenderQueue(queueContext, allocator, modes), device)));

    KRIntrusivePointer<IRenderMaterial> occlusion;
    if (materials != nullptr) {
        occlusion = materials->RequestMaterial(kWaterOcclusionMaterial);
    }
    // The occluded slot has two candidate stages, both kept for the renderer's lifetime so that
    // UpdateOccludedStage can switch by swapping a pointer. If the material was not found, this
    // queue takes no items.
    m_waterOcclusionStage = std::make_unique<QueueStage>(
        new MaterialOverrideRenderQueue(queueContext, allocator, modes, occlusion.Get()), device);
    m_plainOccludedStage =
        std::make_unique<QueueStage>(new RenderQueue(queueContext, allocator, modes), device);
    m_stagesA.Set(kOccludedStage, m_waterOcclusionStage.get());
    // The water and occluded stages take only what is submitted to them alone (the water's
    // surfaces, the entities in water); left on, every object of the scene would be drawn into
    // them as well, and everything under a water surface would take the occlusion colour.
    m_stagesA.SetEnabled(kWaterStage, false);
    m_stagesA.SetEnabled(kOccludedStage, false);
    // The list is refilled and emptied within a frame and keeps its memory.
    m_hidden.reserve(200);
}

SceneRenderer::~SceneRenderer() = default;

// Requests do not add up: with 3 frames still to skip, asking for 2 leaves 3 and asking for 5
// makes it 5.
void SceneRenderer::SkipFrames(uint32_t n) {
    m_framesToSkip = std::max(m_framesToSkip, n);
}

bool SceneRenderer::MagicMomentShowing() const {
    return m_magicMoment && (m_magicMoment->IsActive() || m_magicMoment->IsBlurring());
}

void SceneRenderer::EndFrameNow(bool present) {
    IRALDevice* device = m_renderSystem->GetDevice();
    if (device != nullptr && m_drawn) {
        device->MarkDrawn();
    }
    // Reset before the platform is asked, so that a yes below carries into the next frame, which
    // then counts as drawn even if it draws nothing.
    m_drawn = false;
    m_renderSystem->EndFrame(present);
    if (KRPlatform* platform = GetPlatform(); platform != nullptr && platform->Reserved37()) {
        m_drawn = true;
    }
}

// Returns false when no view was drawn. It does not advance the frame counter, and frames to skip
// do not hold it back.
bool SceneRenderer::RenderView(const SceneFrameArgs& args) {
    RenderCamera* camera = m_cameras != nullptr ? m_cameras->GetCurrentCamera() : nullptr;
    if (!m_renderingEnabled || m_renderSystem == nullptr || camera == nullptr) {
        return false;
    }
    // A frame waiting for its present is still inside its scene.
    const bool ownScene = !m_presentPending;
    // Begins a scene only if none is open; the same flag decides at the end whether to close it,
    // so a pending frame is left for RenderFrame to finish.
    if (ownScene && !m_renderSystem->BeginFrame()) {
        return false;
    }
    m_renderSystem->Clear(true, true, false, SkyColour(args.lightRig), 1.0f, 0);
    if (args.lightRig != nullptr) {
        m_renderSystem->PushLightRig(args.lightRig);
    }
    // A picture of its own shape is drawn through the same lens with its own aspect, so the
    // view is cut rather than squeezed (whatever projection the camera last applied); the
    // camera gets its own aspect back for the next frame.
    const float ownAspect = camera->GetAspect();
    // Zero, negative, infinite and NaN aspects all mean the camera's own; NaN already fails the
    // first comparison.
    const bool reshaped = args.aspect > 0.0f && std::isfinite(args.aspect);
    if (reshaped) {
        camera->SetAspect(args.aspect);
        camera->Apply();
    }
    UpdateOccludedStage();
    SceneFrame(args, *camera);
    if (reshaped) {
        camera->SetAspect(ownAspect);
        // Setting the aspect back is not enough: Apply also has to replace the projection made for
        // this view.
        camera->Apply();
    }
    if (args.lightRig != nullptr) {
        m_renderSystem->PopLightRig();
    }
    m_stagesA.ClearAll();
    m_stagesB.ClearAll();
    if (ownScene) {
        m_renderSystem->EndFrame(false);
    }
    return true;
}

// Ends the previous frame, then builds the new one. Being disabled, skipping or a refusal by the
// platform returns before that, so a frame waiting to be presented goes on waiting.
void SceneRenderer::RenderFrame(const SceneFrameArgs& args) {
    if (!m_renderingEnabled || m_renderSystem == nullptr) {
        return;
    }
    if (m_framesToSkip > 0) {
        --m_framesToSkip;
        return;
    }
    KRPlatform* platform = GetPlatform();
    if (platform != nullptr && !platform->BeginFrameWork()) {
        return;
    }
    // Counts only frames that got past the checks above, not those skipped.
    ++*m_frameCounter;

    // The previous frame is shown only now, so that its drawing overlaps this frame's work.
    if (m_presentPending) {
        m_presentPending = false;
        // Has to come before BeginFrame below, since the old frame's scene is still open until
        // now.
        EndFrameNow(m_presentArgument);
    }

    // All three masks are changed because SceneFrame picks among them later. Frames that will not
    // be presented lose the debug overlays.
    for (uint8_t* mask : {&m_normalMask, &m_reducedMask, &m_exclusiveMask}) {
        *mask = args.present ? static_cast<uint8_t>(*mask | ScenePass::kDebugOverlays)
                             : static_cast<uint8_t>(*mask & ~ScenePass::kDebugOverlays);
    }

    // If the device cannot begin, nothing is drawn and no present is left pending, but the
    // platform's frame work is still ended below.
    if (m_renderSystem->BeginFrame()) {
        m_renderSystem->Clear(true, true, false, SkyColour(args.lightRig), 1.0f, 0);
        if (args.lightRig != nullptr) {
            m_renderSystem->PushLightRig(args.lightRig);
        }

        if (args.presenters != nullptr && args.presenters->AnyActive()) {
            if (!args.presenterFlag) {
                args.presenters->NotifyAll();
            }
            // Combined with or, so that a presenter that drew nothing does not wipe out an earlier
            // yes.
            m_drawn |= args.presenters->Present(m_renderSystem->GetDevice(), args.presenterFlag);
            m_renderSystem->FlushDevText();
        } else if (RenderCamera* camera =
                       m_cameras != nullptr ? m_cameras->GetCurrentCamera() : nullptr) {
            UpdateOccludedStage();
            SceneFrame(args, *camera);
        }

        if (args.lightRig != nullptr) {
            m_renderSystem->PopLightRig();
        }
        m_stagesA.ClearAll();
        m_stagesB.ClearAll();

        if (args.present) {
            // Leaves the scene open: the next RenderFrame ends and presents it. A frame not to be
            // presented is ended straight away.
            m_presentPending = true;
        } else {
            EndFrameNow(false);
        }
        m_presentArgument = args.present;
    }

    if (platform != nullptr) {
        // Pairs with the BeginFrameWork that returned true; a refused one has already returned.
        platform->EndFrameWork();
    }
}

void SceneRenderer::UpdateOccludedStage() {
    // Without a context occlusion counts as on.
    const bool on = m_context == nullptr || m_context->IsWaterOcclusionOn();
    if (on == m_waterOcclusion) {
        return;
    }
    m_waterOcclusion = on;
    QueueStage* stage = on ? m_waterOcclusionStage.get() : m_plainOccludedStage.get();
    // The enabled flag belongs to the slot, not to the stage.
    m_stagesA.Set(kOccludedStage, stage);
}

void SceneRenderer::DrawStage(QueueStage* stage) {
    if (stage != nullptr) {
        m_drawn |= !stage->IsEmpty();
        stage->Draw();
    }
}

// With occlusion on, the water surface is drawn first and the occluded entities follow in the
// occlusion material. With it off, they are drawn in their own materials and the water goes over
// them. The main stage comes after both.
void SceneRenderer::DrawSceneStages(uint8_t mask, bool withForeground) {
    if ((mask & ScenePass::kWater) != 0) {
        if (m_waterOcclusion) {
            DrawStage(m_stagesA.Get(kWaterStage));
            DrawStage(m_stagesA.Get(kOccludedStage));
        } else {
            DrawStage(m_stagesA.Get(kOccludedStage));
            DrawStage(m_stagesA.Get(kWaterStage));
        }
    }
    DrawStage(m_stagesA.Get(kMainStage));
    if (withForeground) {
        DrawStage(m_stagesB.Get(kMainStage));
    }
    // Sent after the stages, so whatever answers the message by drawing comes on top of them.
    // During a capture it therefore goes into the captured picture.
    if ((mask & ScenePass::kSelection) != 0 && m_messages != nullptr) {
        KRIntrusivePointer<KRMessage> selection(new KRMessage(MsgType::RenderSelectionGraphics));
        m_messages->Send(selection.Get());
    }
}

void SceneRenderer::PreSceneOverlay(const SceneFrameArgs& args, uint8_t mask) {
    if ((mask & ScenePass::kOverlayBefore) != 0 && args.overlay != nullptr) {
        m_drawn |= args.overlay->DrawPreScene();
    }
}

void SceneRenderer::PostSceneSteps(const SceneFrameArgs& args, uint8_t mask, RenderCamera& camera) {
    if ((mask & ScenePass::kDebugOverlays) != 0) {
        // Debug shapes are drawn under the identity, not under the world matrix some earlier draw
        // may have left.
        m_renderSystem->SetWorldTransform(Matrix44::Identity());
        m_drawn |= m_renderSystem->FlushDebugDraw();
    }
    if ((mask & ScenePass::kOverlayAfter) != 0 && args.overlay != nullptr) {
        m_drawn |= args.overlay->DrawPostScene();
        // The overlay may have set transforms of its own, so the camera's are put back before the
        // text is flushed.
        camera.Apply();
        camera.UpdateView();
    }
    if ((mask & ScenePass::kDebugOverlays) != 0) {
        m_drawn |= m_renderSystem->FlushDevText();
    }
}

// Runs in two halves: everything is submitted first, then drawn. The stages must be empty on
// entry, which both callers ensure by clearing them after each frame.
void SceneRenderer::SceneFrame(const SceneFrameArgs& args, RenderCamera& camera) {
    const bool exclusive = args.overlay != nullptr && args.overlay->IsExclusive();
    // The reduced mask wins over the exclusive one: an exclusive overlay matters here only in a
    // normal frame.
    const uint8_t mask = !args.normal ? m_reducedMask : exclusive ? m_exclusiveMask : m_normalMask;
    ShadowPass* shadow =
        args.shadowPass != nullptr && args.shadowPass->IsEnabled() ? args.shadowPass : nullptr;

    // Submission.
    for (int index : {kWaterStage, kOccludedStage, kMainStage}) {
        m_stagesA.Get(index)->SetCamera(&camera);
    }
    // Cameras are set before anything is submitted, because RenderQueue::Add computes its distance
    // keys on submission.
    m_stagesB.Get(kMainStage)->SetCamera(&camera);
    if (shadow != nullptr) {
        m_stagesA.Get(kShadowStage)->SetCamera(shadow->GetShadowCamera());
        m_stagesA.SetEnabled(kShadowStage, true);
    } else {
        m_stagesA.SetEnabled(kShadowStage, false);
    }

    if ((mask & ScenePass::kWater) != 0 && args.water != nullptr) {
        const StageList::Flags flags = m_stagesA.SaveFlags();
        // Narrowed to one stage for the call, or the surfaces would land in the main stage too.
        m_stagesA.EnableOnly(kWaterStage);
        args.water->SubmitSurfaces(m_stagesA);
        m_stagesA.RestoreFlags(flags);
    }

    const std::vector<EntityHandle>* occluded =
        m_context != nullptr ? m_context->GetOccludedEntities() : nullptr;
    if ((mask & ScenePass::kObjects) != 0 && occluded != nullptr && !occluded->empty() &&
        m_objects != nullptr) {
        const StageList::Flags flags = m_stagesA.SaveFlags();
        m_stagesA.EnableOnly(kOccludedStage);
        if (m_waterOcclusion) {
            // The entities stay visible, so they are also submitted with the object groups below:
            // once in the occlusion material, once in their own.
            m_objects->SubmitEntities(*occluded, m_stagesA);
        } else {
            // Drawn with their own materials here, so kept out of the main submission.
            for (const EntityHandle& entity : *occluded) {
                if (ISceneRenderObject* object = m_objects->GetRenderObject(entity)) {
                    object->Submit(m_stagesA);
                    // Must follow Submit, since a hidden object submits nothing. The object is
                    // remembered so that it can be shown again once the groups are submitted.
                    object->SetHidden(true);
                    m_hidden.push_back(object);
                }
            }
        }
        m_stagesA.RestoreFlags(flags);
    }

    // Anything the two queues already hold stays ahead of what follows, because each segment is
    // sorted on its own.
    m_mainQueue->MarkSegment(nullptr);
    m_shadowQueue->MarkSegment(nullptr);

    static const std::vector<EntityHandle> kNoEntities;
    // Asked once and kept, so that submission and drawing agree on whether there is a foreground.
    const bool magicMoment = MagicMomentShowing();
    if ((mask & ScenePass::kObjects) != 0 && m_objects != nullptr) {
        m_groupNames.clear();
        m_groupNames.emplace_back("");
        m_groupNames.push_back(args.objectGroup);
        // The foreground entities are left out here and go to list B further down, which lets them
        // be drawn apart from the scene.
        m_objects->SubmitGroups(m_groupNames,
                                magicMoment ? m_magicMoment->GetForegroundList() : kNoEntities,
                                m_stagesA);
    }
    if ((mask & ScenePass::kParticles) != 0 && m_particles != nullptr) {
        m_stagesA.Get(kMainStage)->SetCamera(&camera);
        m_particles->Render(*m_stagesA.Get(kMainStage));
    }
    // Comes before the foreground submission: an entity both in the water and in the foreground
    // would otherwise still be hidden and submit nothing to list B.
    for (ISceneRenderObject* object : m_hidden) {
        object->SetHidden(false);
    }
    m_hidden.clear();
    if (magicMoment && (mask & ScenePass::kObjects) != 0 && m_objects != nullptr) {
        m_objects->SubmitEntities(m_magicMoment->GetForegroundList(), m_stagesB);
    }

    for (StageList* list : {&m_stagesA, &m_stagesB}) {
        QueueStage* collecting = list->Get(kCollectStage);
        if (!collecting->IsEmpty()) {
            collecting->Draw();
        }
    }

    // Drawing.
    if (args.normal && !exclusive && shadow != nullptr) {
        // Queues sort on their first draw and ask at that moment whether the shadow pass is
        // drawing. The flag must therefore be set before the casters are drawn and taken back
        // before the main stages sort.
        m_queueContext.shadowPass = true;
        const BoundingVolume* region =
            m_cameras != nullptr ? m_cameras->GetShadowRegion() : nullptr;
        if (shadow->Begin(camera, region)) {
            for (StageList* list : {&m_stagesA, &m_stagesB}) {
                QueueStage* casters = list->Get(kShadowStage);
                casters->SetCamera(shadow->GetShadowCamera());
                DrawStage(casters);
            }
        }
        // Called even if Begin refused and no casters were drawn.
        shadow->End(camera, true);
        m_queueContext.shadowPass = false;
    }
    m_stagesA.Get(kMainStage)->SetCamera(&camera);
    m_stagesB.Get(kMainStage)->SetCamera(&camera);

    bool captured = false;
    // A capture may be refused, and the frame then takes the ordinary path below.
    if (magicMoment && m_magicMoment->BeginCapture()) {
        captured = true;
        PreSceneOverlay(args, mask);
        // The shadow pass and the overlay may have changed the view and projection, so the camera
        // is applied right before the stages.
        camera.Apply();
        camera.UpdateView();
        // The foreground is kept out of the captured picture; it would be blurred along with the
        // background.
        DrawSceneStages(mask, false);
        m_magicMoment->EndCapture();
    }
    // One view on this device.
    if (captured) {
        m_drawn |= m_magicMoment->DrawBlurredBackground();
        // Drawn after the blurred picture, so the foreground stays sharp on top of it.
        DrawStage(m_stagesB.Get(kMainStage));
    } else {
        // The foreground entities were left out of the main stage before the capture was
        // tried: without a capture they are drawn with the scene, or not at all.
        PreSceneOverlay(args, mask);
        camera.Apply();
        camera.UpdateView();
        DrawSceneStages(mask, magicMoment);
    }
    PostSceneSteps(args, mask, camera);

    // Emptied only now, so what was collected remains available while the frame is drawn.
    m_stagesA.Get(kCollectStage)->Clear();
    m_stagesB.Get(kCollectStage)->Clear();
}
