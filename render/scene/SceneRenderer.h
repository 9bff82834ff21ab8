#pragma once

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "render/scene/RenderQueue.h"
#include "render/scene/SceneObjects.h"

#include <cstdint>
#include <memory>
#include <vector>

class IMaterialSource;
class ISceneContext;
class ISceneRenderSystem;
class KRMessageManager;
class LightRig;
class MagicMomentEffect;
class ParamBlockIdAllocator;
class RenderCamera;
class RenderModeTable;
class SegmentedRenderQueue;
class ShadowPass;

// Pass mask bits of a frame.
namespace ScenePass {
inline constexpr uint8_t kObjects = 1u << 0;
inline constexpr uint8_t kParticles = 1u << 1;
// Debug drawing and developer text; follows the frame's present flag.
inline constexpr uint8_t kDebugOverlays = 1u << 2;
inline constexpr uint8_t kSelection = 1u << 3;
inline constexpr uint8_t kOverlayBefore = 1u << 4;
inline constexpr uint8_t kOverlayAfter = 1u << 5;
inline constexpr uint8_t kWater = 1u << 6;
} // namespace ScenePass

// What one frame is drawn with. Everything but the flags may be null.
struct SceneFrameArgs {
    // False draws no overlay (the reduced mask).
    bool normal = true;
    LightRig* lightRig = nullptr;
    ISceneOverlay* overlay = nullptr;
    ShadowPass* shadowPass = nullptr;
    IPresenterList* presenters = nullptr;
    StringToken objectGroup;
    IWaterObject* water = nullptr;
    // True presents this frame at the start of the next; false ends it without presenting.
    bool present = true;
    // Handed to the presenters; false lets them prepare first.
    bool presenterFlag = false;
    // RenderView only: the width over the height of the picture drawn, for a target whose
    // shape differs from the screen's; 0 keeps the camera's own.
    float aspect = 0.0f;
};

// Decides what one frame draws and in which order: presents the previous frame, clears the
// new one to blue, pushes the light rig, fills the stages, runs the shadow pass, draws water,
// the main scene, selection graphics, the magic moment's blurred background and the overlays.
class SceneRenderer {
public:
    enum StageIndex { kMainStage = 0, kShadowStage, kWaterStage, kOccludedStage, kCollectStage };
    static constexpr const char* kWaterOcclusionMaterial = "Materials/water_occlusion.krmat";

    // The queues sort through the given context and modes; the magic moment is the driver's.
    // frameCounter may be null (the driver then counts for itself).
    SceneRenderer(ISceneRenderSystem* renderSystem, ISceneContext* context,
                  KRMessageManager* messages, ISceneObjectSet* objects, ISceneParticles* particles,
                  ICameraProvider* cameras, IMaterialSource* materials,
                  ParamBlockIdAllocator* allocator, RenderModeTable* modes,
                  std::unique_ptr<MagicMomentEffect> magicMoment, uint32_t* frameCounter);
    virtual ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    virtual void RenderFrame(const SceneFrameArgs& args);
    // Draws the current camera's view into the render target that is bound (a snapshot), inside
    // the frame that waits for its present or a scene of its own; presents nothing. False when
    // nothing could be drawn.
    virtual bool RenderView(const SceneFrameArgs& args);
    virtual uint32_t GetFrameNumber() const { return *m_frameCounter; }
    // The count of frames to skip becomes the larger of it and n.
    virtual void SkipFrames(uint32_t n);

    void SetRenderingEnabled(bool enabled) { m_renderingEnabled = enabled; }
    uint32_t GetFramesToSkip() const { return m_framesToSkip; }
    bool IsPresentPending() const { return m_presentPending; }
    bool IsWaterOcclusionOn() const { return m_waterOcclusion; }
    uint8_t GetNormalMask() const { return m_normalMask; }
    uint8_t GetReducedMask() const { return m_reducedMask; }
    uint8_t GetExclusiveMask() const { return m_exclusiveMask; }
    StageList& GetSceneStages() { return m_stagesA; }
    StageList& GetForegroundStages() { return m_stagesB; }
    MagicMomentEffect* GetMagicMoment() const { return m_magicMoment.get(); }
    // What queues made outside the renderer (the selection effects') sort and draw through.
    IQueueDrawContext* GetQueueContext() { return &m_queueContext; }

private:
    // The queues' view of the render system, with the shadow-pass flag of the sort.
    class QueueContext final : public IQueueDrawContext {
    public:
        explicit QueueContext(ISceneRenderSystem* renderSystem) : m_renderSystem(renderSystem) {}
        void CommitStates() override;
        const ParamBlockSet& GetSceneBlocks() const override;
        const ParamBlockSet& GetObjectBlocks() const override;
        bool IsShadowPassDrawing() const override { return shadowPass; }
        bool shadowPass = false;

    private:
        ISceneRenderSystem* m_renderSystem;
    };

    void EndFrameNow(bool present);
    void UpdateOccludedStage();
    void SceneFrame(const SceneFrameArgs& args, RenderCamera& camera);
    void DrawStage(QueueStage* stage);
    // withForeground: the foreground stage is drawn after the main stage, as part of the scene.
    void DrawSceneStages(uint8_t mask, bool withForeground);
    void PreSceneOverlay(const SceneFrameArgs& args, uint8_t mask);
    void PostSceneSteps(const SceneFrameArgs& args, uint8_t mask, RenderCamera& camera);
    bool MagicMomentShowing() const;

    ISceneRenderSystem* m_renderSystem;
    ISceneContext* m_context;
    KRMessageManager* m_messages;
    ISceneObjectSet* m_objects;
    ISceneParticles* m_particles;
    ICameraProvider* m_cameras;
    QueueContext m_queueContext;
    SegmentedRenderQueue* m_mainQueue = nullptr;
    SegmentedRenderQueue* m_shadowQueue = nullptr;
    StageList m_stagesA;
    StageList m_stagesB;
    std::unique_ptr<QueueStage> m_waterOcclusionStage;
    std::unique_ptr<QueueStage> m_plainOccludedStage;
    std::vector<std::unique_ptr<QueueStage>> m_ownedStages;
    uint8_t m_normalMask = 0xFF;
    uint8_t m_reducedMask = 0xFF & ~(ScenePass::kOverlayBefore | ScenePass::kOverlayAfter);
    uint8_t m_exclusiveMask = ScenePass::kOverlayAfter;
    uint32_t m_ownCounter = 0;
    uint32_t* m_frameCounter;
    uint32_t m_framesToSkip = 0;
    std::vector<StringToken> m_groupNames;
    std::vector<ISceneRenderObject*> m_hidden;
    std::unique_ptr<MagicMomentEffect> m_magicMoment;
    bool m_renderingEnabled = true;
    bool m_presentPending = false;
    bool m_presentArgument = false;
    bool m_waterOcclusion = true;
    bool m_drawn = false;
};
