/*
 * Runs SceneRenderer and ShadowPass against recording doubles and checks what is drawn, in which
 * stage and in what order. One Scene object fills several of the renderer's constructor roles: it
 * submits named renderables, the renderer draws them, and the shared log shows which submissions
 * came through and between which other steps. DriverFixture wires this up and installs a recording
 * platform for the length of a test. ShadowFixture adds what a ShadowPass needs: a depth material,
 * a shadow map and a factory.
 */
#include "SceneDoubles.h"

#include "core/platform/KRPlatform.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "render/lighting/LightRig.h"
#include "render/ral/IRALLighting.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/ISceneContext.h"
#include "render/scene/ISceneRenderFactory.h"
#include "render/scene/ISceneRenderSystem.h"
#include "render/scene/IShadowMapTexture.h"
#include "render/scene/IShadowParamBlock.h"
#include "render/scene/MagicMomentEffect.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderModeTable.h"
#include "render/scene/SceneRenderer.h"
#include "render/scene/ShadowPass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

namespace {

using namespace scene_test;
using ::testing::ElementsAre;

// Compares whole entries, so "end without present" does not count as "present".
bool Contains(const Log& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// An entry that is not in the log gives log.size(), so it counts as coming after all that are
// there. In an EXPECT_LT a missing left-hand entry therefore fails the check.
size_t IndexOf(const Log& log, const std::string& entry) {
    return static_cast<size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
}

// The result of BeginFrameWork is the switch: with allowFrames off the renderer is told that it
// may not start a frame.
class RecordingPlatform final : public KRPlatform {
public:
    explicit RecordingPlatform(Log* log) : m_log(log) {}
    bool BeginFrameWork() override {
        m_log->push_back("work begins");
        return allowFrames;
    }
    bool EndFrameWork() override {
        m_log->push_back("work ends");
        return true;
    }
    bool Reserved37() override { return false; }
    bool allowFrames = true;

private:
    Log* m_log;
};

class RecordingRenderSystem final : public ISceneRenderSystem {
public:
    explicit RecordingRenderSystem(Log* log) : m_log(log) {}
    IRALDevice* GetDevice() const override { return device; }
    // The function is tested first because calling an empty std::function throws. Without one
    // there is no shadow map, which is the state DriverFixture leaves.
    IRALShadowMap* CreateShadowMap() override { return makeShadowMap ? makeShadowMap() : nullptr; }
    bool BeginFrame() override {
        m_log->push_back("begin frame");
        return canBegin;
    }
    bool EndFrame(bool present) override {
        m_log->push_back(present ? "present" : "end without present");
        return true;
    }
    void Clear(bool target, bool depth, bool stencil, const RALColor& c, float z,
               int32_t s) override {
        // The exact colour is kept beside the log entry because the entry truncates it to whole
        // numbers: a blue of 0.385 would print as 0.
        cleared = c;
        // Flags print as 1 or 0 in the order target, depth, stencil, then r, g, b, a, then depth
        // and stencil values. Clearing target and depth to opaque blue at depth 1 and stencil 0
        // gives "clear 110 0011 1 0".
        m_log->push_back(
            "clear " + std::to_string(target) + std::to_string(depth) + std::to_string(stencil) +
            " " + std::to_string(int(c.r)) + std::to_string(int(c.g)) + std::to_string(int(c.b)) +
            std::to_string(int(c.a)) + " " + std::to_string(int(z)) + " " + std::to_string(s));
    }
    void SetWorldTransform(const Matrix44& world) override {
        // Compares addresses, not values: only the shared Identity object is logged, while an
        // equal matrix elsewhere leaves no entry.
        if (&world == &Matrix44::Identity()) {
            m_log->push_back("identity world");
        }
    }
    void GetViewport(RALViewport* out) override { *out = viewport; }
    void SetViewport(const RALViewport& value) override {
        viewport = value;
        m_log->push_back("set viewport");
    }
    bool FlushDebugDraw() override {
        m_log->push_back("debug draw");
        return false;
    }
    bool FlushDevText() override {
        m_log->push_back("dev text");
        return false;
    }
    void CommitStates() override {}
    const ParamBlockSet& GetSceneBlocks() const override { return blocks; }
    const ParamBlockSet& GetObjectBlocks() const override { return blocks; }
    int32_t GetShaderLevel() const override { return shaderLevel; }
    bool IsDeviceLost() const override { return false; }
    // Only the number of pushed rigs is kept. The pointer is ignored, so pushing null counts too,
    // and one test uses that to switch the shadow direction on.
    void PushLightRig(LightRig*) override {
        m_log->push_back("push rig");
        rigs++;
    }
    void PopLightRig() override {
        m_log->push_back("pop rig");
        rigs--;
    }
    // There is a shadow direction only while a rig is pushed. The out parameter is written in both
    // cases, so the return value alone tells whether it counts. Its y of -1 shows up later in "map
    // begin -1".
    bool GetShadowDirection(Vector3& direction) const override {
        direction = Vector3(0.0f, -1.0f, 0.0f);
        return rigs > 0;
    }

    IRALDevice* device = nullptr;
    std::function<IRALShadowMap*()> makeShadowMap;
    RALColor cleared{};
    bool canBegin = true;
    int32_t shaderLevel = 8;
    int rigs = 0;
    // Starts at 800 by 600. SetViewport replaces it, which lets a test alter it and then see
    // whether the saved one is put back.
    RALViewport viewport{0, 0, 800, 600, 0.0f, 1.0f};
    ParamBlockSet blocks;

private:
    Log* m_log;
};

// Submits named renderables into the stage lists it is given.
class Scene final : public ISceneObjectSet,
                    public ICameraProvider,
                    public ISceneParticles,
                    public IWaterObject,
                    public ISceneContext {
public:
    explicit Scene(Log* log) : m_log(log), fx(log, "fx") {
        // A nested struct has no link to an outer object in C++, so it is given one by hand. The
        // Scene must therefore stay where it was built.
        ownObject.scene = this;
        material = std::make_unique<RecordingMaterial>(log, "m", &fx);
    }

    // Each renderable is a separate allocation owned here, so the pointers in submitted items stay
    // valid when the vector grows. They are kept until the Scene is destroyed, over as many frames
    // as a test renders.
    RecordingRenderable* Make(const std::string& name) {
        renderables.push_back(std::make_unique<RecordingRenderable>(m_log, name));
        return renderables.back().get();
    }
    // Items share one material and one world matrix, so they differ only in stage and renderable.
    void Put(StageList& stages, int index, const std::string& name) {
        stages.Submit(index, {Make(name), material.get(), &world, {}, nullptr});
    }

    // Offers each entity to three stages, and the renderer's choice shows in the log. For id 4 the
    // main and occluded stages would draw "entity 4", the shadow stage "entity caster 4".
    void SubmitEntities(const std::vector<EntityHandle>& entities, StageList& stages) override {
        for (const EntityHandle& e : entities) {
            Put(stages, SceneRenderer::kMainStage, "entity " + std::to_string(e.GetId()));
            Put(stages, SceneRenderer::kOccludedStage, "entity " + std::to_string(e.GetId()));
            Put(stages, SceneRenderer::kShadowStage, "entity caster " + std::to_string(e.GetId()));
        }
    }
    void SubmitGroups(const std::vector<StringToken>& groups,
                      const std::vector<EntityHandle>& leaveOut, StageList& stages) override {
        // Only the counts are logged, as in "groups 2 leave out 1". The left-out entities need no
        // filtering here, since the group's content is always the same named items and never an
        // entity.
        m_log->push_back("groups " + std::to_string(groups.size()) + " leave out " +
                         std::to_string(leaveOut.size()));
        if (groupsInEveryStage) {
            // As a mesh instance does: into every stage of the first four that takes it.
            for (int i = 0; i < 4; ++i) {
                Put(stages, i, "object");
            }
            return;
        }
        Put(stages, SceneRenderer::kMainStage, "object");
        Put(stages, SceneRenderer::kShadowStage, "caster");
    }
    // Every handle gets the same object, so hiding and showing are logged without saying which
    // entity was meant.
    ISceneRenderObject* GetRenderObject(const EntityHandle&) override { return &ownObject; }

    // An occluded entity drawn with its own materials.
    struct OwnObject final : ISceneRenderObject {
        // The name "own entity" tells this path from SubmitEntities, whose items are named by id.
        // It goes to the occluded stage alone.
        void Submit(StageList& stages) override {
            scene->Put(stages, SceneRenderer::kOccludedStage, "own entity");
        }
        // Only recorded: a hidden object would still submit, so tests check the order of "hide"
        // and "show" around the group submission instead.
        void SetHidden(bool hidden) override { scene->m_log->push_back(hidden ? "hide" : "show"); }
        Scene* scene = nullptr;
    } ownObject;

    RenderCamera* GetCurrentCamera() override { return hasCamera ? &camera : nullptr; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }

    void Render(QueueStage& stage) override {
        // Of one material with the objects: its sort key, not where the allocator put the two,
        // draws it after them.
        RecordingRenderable* particles = Make("particles");
        particles->SetField(1);
        stage.Submit({particles, material.get(), &world, {}, nullptr});
    }

    // Offers water to every stage there is. When a test then finds "water" drawn once, the other
    // stages must have turned it down or not been drawn.
    void SubmitSurfaces(StageList& stages) override {
        for (int i = 0; i < StageList::kCount; ++i) {
            Put(stages, i, "water");
        }
    }

    bool HasCurrentSetting() const override { return true; }
    bool IsWaterOcclusionOn() const override { return occlusion; }
    // Never null: an empty vector means that there are no occluded entities.
    const std::vector<EntityHandle>* GetOccludedEntities() const override { return &occluded; }
    EntityHandle FindEntityByName(const char*) const override { return {}; }

    bool hasCamera = true;
    bool occlusion = true;
    bool groupsInEveryStage = false;
    std::vector<EntityHandle> occluded;
    PerspectiveRenderCamera camera;
    Matrix44 world;

private:
    Log* m_log;

public:
    // fx is declared before material because the material keeps its address. Members are destroyed
    // in reverse, so the effect outlives the material.
    RecordingEffect fx;
    std::unique_ptr<RecordingMaterial> material;
    std::vector<std::unique_ptr<RecordingRenderable>> renderables;
};

// Fills two roles with separate switches: exclusive belongs to the overlay, active to the
// presenter list. Only the one that a test puts into the frame arguments is asked.
class Overlay final : public ISceneOverlay, public IPresenterList {
public:
    explicit Overlay(Log* log) : m_log(log) {}
    bool IsExclusive() const override { return exclusive; }
    bool DrawPreScene() override {
        m_log->push_back("overlay before");
        return false;
    }
    bool DrawPostScene() override {
        m_log->push_back("overlay after");
        return false;
    }
    bool AnyActive() override { return active; }
    void NotifyAll() override { m_log->push_back("notify presenters"); }
    // The flag is written out as "ready" or "prepared", so the log shows which of the two ways the
    // renderer called it.
    bool Present(IRALDevice*, bool flag) override {
        m_log->push_back(std::string("presenters ") + (flag ? "ready" : "prepared"));
        return true;
    }
    bool exclusive = false;
    bool active = false;

private:
    Log* m_log;
};

// Starts empty, so each request is answered with an empty pointer until a test enters a material
// under the requested name.
class NoMaterials final : public IMaterialSource {
public:
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char* name) override {
        auto it = materials.find(name);
        return KRIntrusivePointer<IRenderMaterial>(it != materials.end() ? it->second : nullptr);
    }
    std::map<std::string, IRenderMaterial*> materials;
};

class DriverFixture : public ::testing::Test {
protected:
    DriverFixture() {
        m_previous = GetPlatform();
        // Installed before the renderer is built, so a renderer never exists here without the
        // recording platform having been set. The destructor puts the previous one back for later
        // tests.
        SetPlatform(&platform);
        renderer =
            std::make_unique<SceneRenderer>(&renderSystem, &scene, &manager, &scene, &scene, &scene,
                                            &materials, &ids, &modes, nullptr, nullptr);
    }
    ~DriverFixture() override { SetPlatform(m_previous); }

    std::vector<std::string> Drawn() const { return DrawnNames(log); }

    // Declared first because the doubles below take its address. The renderer comes after
    // everything it is given, so it is destroyed before them.
    Log log;
    RecordingPlatform platform{&log};
    RecordingRenderSystem renderSystem{&log};
    Scene scene{&log};
    Overlay overlay{&log};
    NoMaterials materials;
    KRMessageManager manager;
    ParamBlockIdAllocator ids;
    RenderModeTable modes;
    std::unique_ptr<SceneRenderer> renderer;
    KRPlatform* m_previous = nullptr;
};

// The first frame ends with its present still pending. The second frame shows it between "work
// begins" and its own "begin frame".
TEST_F(DriverFixture, AFrameIsShownAtTheStartOfTheNext) {
    SceneFrameArgs args;
    args.overlay = &overlay;
    renderer->RenderFrame(args);
    EXPECT_EQ(renderer->GetFrameNumber(), 1u);
    EXPECT_TRUE(renderer->IsPresentPending());
    EXPECT_FALSE(Contains(log, "present"));
    EXPECT_EQ(log.front(), "work begins");
    EXPECT_EQ(log[1], "begin frame");
    EXPECT_EQ(log[2], "clear 110 0011 1 0");
    EXPECT_EQ(log.back(), "work ends");
    // The scene also submitted "caster" to the shadow stage. Without a shadow pass in the
    // arguments it is not drawn.
    EXPECT_THAT(Drawn(), ElementsAre("object", "particles"));
    // Overlays and debug output come around the scene.
    EXPECT_LT(IndexOf(log, "overlay before"), IndexOf(log, "draw object"));
    // The world transform is back at identity after the last scene object, ahead of the overlay
    // that follows the scene.
    EXPECT_LT(IndexOf(log, "draw particles"), IndexOf(log, "identity world"));
    EXPECT_LT(IndexOf(log, "debug draw"), IndexOf(log, "overlay after"));
    EXPECT_LT(IndexOf(log, "overlay after"), IndexOf(log, "dev text"));

    log.clear();
    renderer->RenderFrame(args);
    EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 3),
                ElementsAre("work begins", "present", "begin frame"));
    EXPECT_EQ(renderer->GetFrameNumber(), 2u);
}

// With present off each frame is ended within its own call, so two frames give two "end without
// present" entries and nothing stays pending for a third.
TEST_F(DriverFixture, WithoutPresentNothingIsShownAndNoDebugOverlayIsDrawn) {
    SceneFrameArgs args;
    args.present = false;
    renderer->RenderFrame(args);
    renderer->RenderFrame(args);
    EXPECT_FALSE(Contains(log, "present"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "end without present"), 2);
    EXPECT_FALSE(Contains(log, "debug draw"));
    EXPECT_FALSE(Contains(log, "dev text"));
    EXPECT_FALSE(renderer->IsPresentPending());
    // The masks themselves have to be without the debug bits, not just the frames drawn here. For
    // the exclusive mask that leaves the overlay after the scene as its single step.
    EXPECT_EQ(renderer->GetNormalMask() & ScenePass::kDebugOverlays, 0);
    EXPECT_EQ(renderer->GetExclusiveMask(), ScenePass::kOverlayAfter);
    EXPECT_EQ(renderer->GetReducedMask(), 0xCF & ~ScenePass::kDebugOverlays);
}

TEST_F(DriverFixture, AnExclusiveOverlayKeepsOnlyPostSceneStepsAndText) {
    // Occluded entities and water are supplied on purpose, to show that an exclusive overlay
    // suppresses these too and not just the main objects.
    scene.occluded = {EntityHandle()};
    overlay.exclusive = true;
    SceneFrameArgs args;
    args.overlay = &overlay;
    args.water = &scene;
    renderer->RenderFrame(args);
    EXPECT_TRUE(Drawn().empty());
    // The missing groups entry shows that the scene was not even asked to submit, which an empty
    // list of draws alone would not prove.
    EXPECT_FALSE(Contains(log, "groups 2 leave out 0"));
    EXPECT_FALSE(Contains(log, "overlay before"));
    EXPECT_TRUE(Contains(log, "overlay after"));
    EXPECT_TRUE(Contains(log, "debug draw"));
    EXPECT_TRUE(Contains(log, "dev text"));

    // Not normal: the reduced mask has no overlay at all, but the scene.
    log.clear();
    overlay.exclusive = false;
    args.normal = false;
    renderer->RenderFrame(args);
    EXPECT_FALSE(Contains(log, "overlay before"));
    EXPECT_FALSE(Contains(log, "overlay after"));
    EXPECT_TRUE(Contains(log, "draw object"));
}

// The first frame leaves a present pending. The next call shows it and then fails to begin; the
// one after must not show it again, so two failed frames give one "present". Each of them still
// reports "work ends" to the platform.
TEST_F(DriverFixture, AFailedBeginDrawsNothingAndRepeatsNoPresent) {
    SceneFrameArgs args;
    renderer->RenderFrame(args);
    log.clear();
    renderSystem.canBegin = false;
    renderer->RenderFrame(args);
    renderer->RenderFrame(args);
    EXPECT_EQ(std::count(log.begin(), log.end(), "present"), 1);
    EXPECT_FALSE(Contains(log, "clear 110 0011 1 0"));
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), "work ends"), 2);
}

TEST_F(DriverFixture, WithoutACameraTheFrameIsOnlyCleared) {
    scene.hasCamera = false;
    SceneFrameArgs args;
    args.present = false;
    renderer->RenderFrame(args);
    // ElementsAre covers the whole log, so any submission, overlay or viewport change in a frame
    // without a camera would fail here.
    EXPECT_THAT(log, ElementsAre("work begins", "begin frame", "clear 110 0011 1 0",
                                 "end without present", "work ends"));
}

// The sky the frame is cleared to is lit like a surface facing the rig's sun: full by day,
// dimmed with the park under a darker rig, and the plain sky without a rig or a sun to judge by.
TEST_F(DriverFixture, TheSkyIsLitByTheFramesLightRig) {
    struct Case {
        const char* name;
        bool withRig;
        bool withSun;
        RALColor ambient;
        RALColor diffuse;
        float intensity;
        // Ambient blue plus diffuse blue times intensity, held to at most 1. Day gives 0.3 + 1 * 1
        // = 1.3, so 1; storm gives 0.16 + 0.45 * 0.5 = 0.385; night gives 0. Without a rig, or
        // with a rig that has no light, the plain 1 stays.
        float blue;
    };
    const Case cases[] = {
        {"no rig", false, false, {}, {}, 1.0f, 1.0f},
        {"day", true, true, {0.3f, 0.3f, 0.3f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.0f},
        {"storm",
         true,
         true,
         {0.12f, 0.12f, 0.16f, 1.0f},
         {0.35f, 0.35f, 0.45f, 1.0f},
         0.5f,
         0.16f + 0.45f * 0.5f},
        {"night", true, true, {}, {}, 0.0f, 0.0f},
        {"no sun", true, false, {0.1f, 0.1f, 0.1f, 1.0f}, {}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no light is carried over from the one before.
        LightRig rig(nullptr);
        rig.currentAmbient = c.ambient;
        if (c.withSun) {
            rig.AddLight(KRString("sun"));
            rig.lights.front().current.diffuse = c.diffuse;
            rig.lights.front().current.intensity = c.intensity;
        }
        SceneFrameArgs args;
        args.present = false;
        args.lightRig = c.withRig ? &rig : nullptr;
        // RenderFrame and RenderView are both run, because the two ways into the renderer must
        // clear to the same sky.
        for (const bool view : {false, true}) {
            // No clear can produce -1, so a colour left from the previous run cannot pass for this
            // one's result.
            renderSystem.cleared = RALColor{-1.0f, -1.0f, -1.0f, -1.0f};
            if (view) {
                ASSERT_TRUE(renderer->RenderView(args));
            } else {
                renderer->RenderFrame(args);
            }
            // The sky is pure blue, so red and green stay 0 however strong the rig's light is.
            // Only blue varies from case to case.
            EXPECT_FLOAT_EQ(renderSystem.cleared.r, 0.0f);
            EXPECT_FLOAT_EQ(renderSystem.cleared.g, 0.0f);
            EXPECT_NEAR(renderSystem.cleared.b, c.blue, 1e-5f) << (view ? "view" : "frame");
            EXPECT_FLOAT_EQ(renderSystem.cleared.a, 1.0f);
        }
    }
}

// A picture of another shape than the screen is drawn through the camera's lens with the
// picture's aspect (cut, not squeezed), and the camera has its own back afterwards.
TEST_F(DriverFixture, AViewOfAnotherShapeIsDrawnWithItsOwnAspect) {
    class LensLog final : public ICameraRenderTarget {
    public:
        explicit LensLog(Log* log) : m_log(log) {}
        void SetViewTransform(const Matrix44&, const Vector3&) override {}
        void SetProjectionTransform(const Matrix44& p) override {
            char line[48];
            // In a perspective projection the y scale divided by the x scale is the width over the
            // height. A 4:3 lens therefore logs "aspect 1.333", a square one "aspect 1.000".
            std::snprintf(line, sizeof(line), "aspect %.3f", p.At(1, 1) / p.At(0, 0));
            m_log->push_back(line);
        }
        void GetBackBufferSize(uint32_t& width, uint32_t& height) const override {
            width = 1024;
            height = 768;
        }

    private:
        Log* m_log;
    } lens(&log);
    scene.camera.SetRenderTarget(&lens);
    scene.camera.SetAspect(4.0f / 3.0f);
    scene.camera.Apply();
    const Matrix44 screenProjection = scene.camera.GetProjectionMatrix();

    // The lens handed over last before the scene's object is drawn.
    const auto lensOfTheDraw = [this] {
        // Keeps overwriting the lens until "draw object" appears, so the answer is the one in
        // force at that draw. The screen's lens, handed over again after the picture, is not
        // looked at.
        std::string lens;
        for (const std::string& entry : log) {
            if (entry.rfind("aspect ", 0) == 0) {
                lens = entry;
            } else if (entry == "draw object") {
                return lens;
            }
        }
        return std::string("not drawn");
    };
    const struct {
        float aspect;
        const char* lens;
    } cases[] = {
        {1.0f, "aspect 1.000"},
        {2.0f, "aspect 2.000"},
        {4.0f / 3.0f, "aspect 1.333"},
        // None asked for, or none that makes sense: the screen's.
        {0.0f, "aspect 1.333"},
        {std::numeric_limits<float>::quiet_NaN(), "aspect 1.333"},
    };
    for (const auto& c : cases) {
        log.clear();
        SceneFrameArgs args;
        // The reduced frame still draws the scene's object, which is all that lensOfTheDraw waits
        // for.
        args.normal = false;
        args.present = false;
        args.aspect = c.aspect;
        ASSERT_TRUE(renderer->RenderView(args));
        EXPECT_EQ(lensOfTheDraw(), c.lens) << c.aspect;
        // The camera has the screen's back for the next frame.
        EXPECT_FLOAT_EQ(scene.camera.GetAspect(), 4.0f / 3.0f);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                EXPECT_FLOAT_EQ(scene.camera.GetProjectionMatrix().At(row, column),
                                screenProjection.At(row, column));
            }
        }
    }
    // A camera whose aspect was changed but not applied yet still draws the picture's.
    scene.camera.SetAspect(1.0f);
    log.clear();
    SceneFrameArgs square;
    square.normal = false;
    square.present = false;
    square.aspect = 1.0f;
    ASSERT_TRUE(renderer->RenderView(square));
    EXPECT_EQ(lensOfTheDraw(), "aspect 1.000");
    // The lens is local to this test but the camera belongs to the fixture and lives longer, so it
    // has to let go of the pointer here.
    scene.camera.SetRenderTarget(nullptr);
}

// A refusal stops the frame at once: no "work ends" follows, the render system is not touched and
// the frame number stays 0.
TEST_F(DriverFixture, ThePlatformMayRefuseAFrame) {
    platform.allowFrames = false;
    renderer->RenderFrame({});
    EXPECT_THAT(log, ElementsAre("work begins"));
    EXPECT_EQ(renderer->GetFrameNumber(), 0u);
}

// Two requests do not add up: 3 and then 1 leave 3, not 4, and the smaller later one does not
// shorten the wait. Skipped frames do not even reach the platform and are not numbered, so the
// fourth call draws frame 1.
TEST_F(DriverFixture, SkippingKeepsTheLargerCount) {
    renderer->SkipFrames(3);
    renderer->SkipFrames(1);
    EXPECT_EQ(renderer->GetFramesToSkip(), 3u);
    for (int i = 0; i < 3; ++i) {
        renderer->RenderFrame({});
    }
    EXPECT_TRUE(log.empty());
    renderer->RenderFrame({});
    EXPECT_EQ(renderer->GetFrameNumber(), 1u);

    // Switching rendering off acts as early as skipping does: not even "work begins" is logged.
    renderer->SetRenderingEnabled(false);
    log.clear();
    renderer->RenderFrame({});
    EXPECT_TRUE(log.empty());
}

// Presenters that are active take the place of the scene, with the light rig pushed around them
// and popped only after the text. While presenterFlag is off they are notified before they
// present; with it on they present directly.
TEST_F(DriverFixture, ActivePresentersReplaceTheScene) {
    overlay.active = true;
    SceneFrameArgs args;
    args.presenters = &overlay;
    LightRig rig(nullptr);
    args.lightRig = &rig;
    renderer->RenderFrame(args);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_LT(IndexOf(log, "notify presenters"), IndexOf(log, "presenters prepared"));
    EXPECT_LT(IndexOf(log, "push rig"), IndexOf(log, "presenters prepared"));
    EXPECT_LT(IndexOf(log, "dev text"), IndexOf(log, "pop rig"));

    log.clear();
    args.presenterFlag = true;
    renderer->RenderFrame(args);
    EXPECT_FALSE(Contains(log, "notify presenters"));
    EXPECT_TRUE(Contains(log, "presenters ready"));
}

TEST_F(DriverFixture, WaterOcclusionDecidesTheOrderOfWaterAndOccludedStages) {
    RecordingMaterial occlusion(&log, "occlusion", &scene.fx);
    // Entered before the renderer is built anew, so the material can be found from the start of
    // its life.
    materials.materials[SceneRenderer::kWaterOcclusionMaterial] = &occlusion;
    renderer = std::make_unique<SceneRenderer>(&renderSystem, &scene, &manager, &scene, &scene,
                                               &scene, &materials, &ids, &modes, nullptr, nullptr);
    EntityHandle occluded;
    // The id 4 is what appears in the log as "entity 4".
    occluded.Assign(4, nullptr);
    scene.occluded = {occluded};
    SceneFrameArgs args;
    args.water = &scene;
    renderer->RenderFrame(args);
    // Occlusion on: the water, then the occluded entities with the occlusion material (the
    // set submits them into the occluded stage only), then the scene.
    EXPECT_THAT(Drawn(), ElementsAre("water", "entity 4", "object", "particles"));
    EXPECT_TRUE(Contains(log, "commit occlusion"));
    EXPECT_TRUE(renderer->IsWaterOcclusionOn());

    log.clear();
    scene.occlusion = false;
    renderer->RenderFrame(args);
    EXPECT_FALSE(renderer->IsWaterOcclusionOn());
    // With occlusion off the two stages change places. The entity now comes from its own render
    // object, hence "own entity", and is drawn before the water.
    EXPECT_THAT(Drawn(), ElementsAre("own entity", "water", "object", "particles"));
    // Hidden for the main submission, shown again after it.
    EXPECT_LT(IndexOf(log, "hide"), IndexOf(log, "groups 2 leave out 0"));
    EXPECT_LT(IndexOf(log, "groups 2 leave out 0"), IndexOf(log, "show"));
    EXPECT_FALSE(Contains(log, "commit occlusion"));
    // The renderer is a fixture member and would outlive the local occlusion material. It is
    // destroyed here, while the material still exists.
    renderer.reset();
}

// The water and occluded stages hold only what is submitted to them alone: the scene's objects,
// offered to every stage, are drawn once, in the main stage, in either order of the two.
TEST_F(DriverFixture, SceneObjectsStayOutOfTheWaterAndOccludedStages) {
    scene.groupsInEveryStage = true;
    EntityHandle occluded;
    occluded.Assign(4, nullptr);
    scene.occluded = {occluded};
    SceneFrameArgs args;
    args.water = &scene;
    // Both settings are run because they draw the water and occluded stages in different orders,
    // and neither order may let an object through twice.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        log.clear();
        scene.occlusion = on;
        renderer->RenderFrame(args);
        const std::vector<std::string> drawn = Drawn();
        // The object was offered to four stages and the water to each one, so a count of 1 means
        // that one stage drew it.
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "object"), 1);
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "water"), 1);
    }
    renderer.reset();
}

// canCapture decides the result of Begin. A refusal gets its own entry, so a test can tell an
// attempt that failed from one that was never made.
class ScreenBlur final : public IRALScreenBlur {
public:
    explicit ScreenBlur(Log* log) : m_log(log) {}
    bool Begin() override {
        m_log->push_back(canCapture ? "capture" : "capture refused");
        return canCapture;
    }
    bool End() override {
        m_log->push_back("blur");
        return true;
    }
    void SetAmount(float) override {}
    IRALTexture* GetTexture() override { return nullptr; }
    uint32_t GetWidth() const override { return 640; }
    uint32_t GetHeight() const override { return 480; }
    bool canCapture = true;

private:
    Log* m_log;
};

class EveryEntityExists final : public IEntityLookup {
public:
    // An id of 0 counts as no entity; any other id exists. Properties are answered with the
    // caller's fallback.
    bool Exists(const EntityHandle& entity) const override { return entity.GetId() != 0; }
    bool GetBoolProperty(const EntityHandle&, const StringToken&, bool fallback) const override {
        return fallback;
    }
};

// The animal of a magic moment is kept out of the main submission for the sharp foreground
// layer; a blur that cannot capture must not lose it.
TEST_F(DriverFixture, TheMagicMomentsAnimalIsDrawnWhetherOrNotTheCaptureBegins) {
    EveryEntityExists entities;
    auto blur = std::make_unique<ScreenBlur>(&log);
    // Ownership moves into the effect below, so this plain pointer is kept to change canCapture
    // later. It is valid as long as the renderer that owns the effect.
    ScreenBlur* screenBlur = blur.get();
    renderer = std::make_unique<SceneRenderer>(
        &renderSystem, &scene, &manager, &scene, &scene, &scene, &materials, &ids, &modes,
        std::make_unique<MagicMomentEffect>(&manager, nullptr, std::move(blur), nullptr, &scene,
                                            &entities),
        nullptr);
    KRIntrusivePointer<KRPropertyMapMessage> moment(
        new KRPropertyMapMessage(MsgType::SwitchToMagicMomentCamera));
    EntityHandle animal;
    animal.Assign(7, nullptr);
    KRPropertyMap::SetEntityHandle(*moment->GetPayload(), "EntityHandle", animal);
    // The effect is active as soon as Send returns, with no frame needed in between; the check
    // below relies on that.
    manager.Send(moment.Get());
    ASSERT_TRUE(renderer->GetMagicMoment()->IsActive());

    log.clear();
    renderer->RenderFrame({});
    // The animal, entity 7, is withheld from the main submission. It is drawn later through
    // SubmitEntities, which names it by id.
    EXPECT_TRUE(Contains(log, "groups 2 leave out 1"));
    EXPECT_THAT(Drawn(), ElementsAre("object", "particles", "entity 7"));
    EXPECT_LT(IndexOf(log, "draw particles"), IndexOf(log, "blur"));
    EXPECT_LT(IndexOf(log, "blur"), IndexOf(log, "draw entity 7")) << "sharp over the blur";

    screenBlur->canCapture = false;
    log.clear();
    renderer->RenderFrame({});
    EXPECT_TRUE(Contains(log, "capture refused"));
    EXPECT_FALSE(Contains(log, "blur"));
    // The same list as with a working capture: the animal stays last and is neither lost nor drawn
    // twice.
    EXPECT_THAT(Drawn(), ElementsAre("object", "particles", "entity 7"))
        << "drawn with the scene, once";
    // The effect inside the renderer was given the address of the local entities, so the renderer
    // has to go before this test's locals do.
    renderer.reset();
}

} // namespace

namespace {

class RecordingShadowMap final : public IRALShadowMap {
public:
    explicit RecordingShadowMap(Log* log) : m_log(log) {}
    bool Begin() override { return true; }
    void End() override {}
    int32_t GetSize() const override { return 1024; }
    // The two device notices are the only calls logged here, so "map lost" and "map reset" show
    // that the pass handed the message on to its map.
    void OnDeviceLostOrReset(IRALDevice*, bool lost) override {
        m_log->push_back(lost ? "map lost" : "map reset");
    }
    IRALTexture* GetTexture() override { return nullptr; }
    const RALTextureDesc& GetDesc() const override { return m_desc; }
    float* GetParams() override { return m_params; }

private:
    Log* m_log;
    RALTextureDesc m_desc;
    float m_params[2] = {1.0f, 1.0f};
};

class RecordingMapTexture final : public IShadowMapTexture {
public:
    explicit RecordingMapTexture(Log* log) : IShadowMapTexture(u"KRRShadowMap", 15), m_log(log) {}
    IRALTexture* GetTexture() const override { return nullptr; }
    bool BeginRender(RenderCamera&, const RenderCamera&, const Vector3& direction,
                     const BoundingVolume*) override {
        m_log->push_back("map begin " + std::to_string(int(direction.y)));
        // Set even when result is false: a begin that fails still counts as open until EndRender
        // is called, and the pass is expected to call it.
        rendering = true;
        return result;
    }
    bool EndRender() override {
        m_log->push_back("map end");
        rendering = false;
        return true;
    }
    bool IsRendering() const override { return rendering; }
    bool result = true;
    bool rendering = false;

private:
    Log* m_log;
};

class RecordingShadowBlock final : public IShadowParamBlock {
public:
    explicit RecordingShadowBlock(Log* log) : m_log(log) {}
    void Init(RenderCamera* camera, IRALShadowMap* map, ITextureResource*) override {
        // Both the camera and the map have to be there by the time the block is set up. The
        // texture is not looked at.
        m_log->push_back(camera != nullptr && map != nullptr ? "block init" : "block init bad");
    }
    void Unregister() override { m_log->push_back("block unregister"); }

private:
    Log* m_log;
};

// Hands out new objects that the caller takes over. The camera count shows whether a pass got as
// far as creating anything, and map keeps the latest texture for tests to steer, valid only while
// the pass still holds it.
class ShadowFactory final : public ISceneRenderFactory {
public:
    explicit ShadowFactory(Log* log) : m_log(log) {}
    RenderCamera* CreateShadowCamera() override {
        ++cameras;
        return new PerspectiveRenderCamera();
    }
    IShadowMapTexture* CreateShadowMapTexture(IRALShadowMap*) override {
        map = new RecordingMapTexture(m_log);
        return map;
    }
    ITextureWrapper* CreateTextureWrapper(IRALTexture*) override { return nullptr; }
    IShadowParamBlock* CreateShadowParamBlock() override { return new RecordingShadowBlock(m_log); }
    int cameras = 0;
    RecordingMapTexture* map = nullptr;

private:
    Log* m_log;
};

class ShadowFixture : public DriverFixture {
protected:
    ShadowFixture() : depth(&log, "depth", &depthFx) {
        // Each call makes another map, so a pass that is created twice gets a new one the second
        // time.
        renderSystem.makeShadowMap = [this] { return new RecordingShadowMap(&log); };
        materials.materials[ShadowPass::kMaterialName] = &depth;
    }
    // The depth material goes first: nothing may hold it then.
    ~ShadowFixture() override {
        // Members of a derived class are destroyed before those of its base. The mode table and
        // the scene's material are in the base, so without this they would release a reference to
        // a depth material that no longer exists.
        modes.SetModeMaterial(0, nullptr);
        scene.material->modes.clear();
    }

    // True sends a reset, false a loss. It goes through the manager, so each pass listening there
    // gets it.
    void SendDevice(bool reset) {
        KRIntrusivePointer<RALDeviceLostOrResetMessage> notice(
            new RALDeviceLostOrResetMessage(reset, nullptr));
        manager.Send(notice.Get());
    }

    ShadowFactory factory{&log};
    RecordingEffect depthFx{&log, "depth"};
    RecordingMaterial depth;
};

// Shader level 3 is refused and 4 is enough. The refusal comes before anything is created, as the
// camera count of 0 shows.
TEST_F(ShadowFixture, MadeOnlyWhenTheDeviceSamplesEnoughTextures) {
    renderSystem.shaderLevel = 3;
    ShadowPass pass(&manager, &renderSystem, &materials, &factory, &modes);
    EXPECT_FALSE(pass.Create());
    EXPECT_EQ(factory.cameras, 0);
    EXPECT_FALSE(pass.IsEnabled());

    renderSystem.shaderLevel = 4;
    ASSERT_TRUE(pass.Create());
    EXPECT_TRUE(pass.IsEnabled());
    EXPECT_NE(pass.GetShadowCamera(), nullptr);
    // Creating the pass also registers its mode by name and binds the depth material to it, which
    // is how drawing in that mode finds the material.
    EXPECT_EQ(modes.FindMode("SHADOWDEPTHMAP"), pass.GetModeId());
    EXPECT_EQ(modes.GetModeMaterial(pass.GetModeId()), &depth);
    EXPECT_TRUE(Contains(log, "block init"));

    // Without its material nothing is kept.
    materials.materials.clear();
    log.clear();
    EXPECT_FALSE(pass.Create());
    EXPECT_FALSE(pass.IsEnabled());
    EXPECT_EQ(pass.GetShadowCamera(), nullptr);
    // The log was cleared after the first Create, so both entries come from the second call, which
    // failed for want of the material and left neither camera nor enabled state.
    EXPECT_EQ(std::count(log.begin(), log.end(), "block unregister"), 2);
}

TEST_F(ShadowFixture, LossDisablesAndResetEnablesOrRetries) {
    ShadowPass pass(&manager, &renderSystem, &materials, &factory, &modes);
    ASSERT_TRUE(pass.Create());
    SendDevice(false);
    EXPECT_FALSE(pass.IsEnabled());
    SendDevice(true);
    EXPECT_TRUE(pass.IsEnabled());
    EXPECT_TRUE(Contains(log, "map lost"));
    EXPECT_TRUE(Contains(log, "map reset"));

    // A pass whose Create failed still listens for device messages. Each reset makes it try again:
    // the first finds no material, the second succeeds once the material is back.
    ShadowPass late(&manager, &renderSystem, &materials, &factory, &modes);
    materials.materials.clear();
    EXPECT_FALSE(late.Create());
    SendDevice(true);
    EXPECT_FALSE(late.IsEnabled());
    materials.materials[ShadowPass::kMaterialName] = &depth;
    SendDevice(true);
    EXPECT_TRUE(late.IsEnabled());
}

TEST_F(ShadowFixture, WithoutALightRigEndLeavesTargetAndModesAlone) {
    ShadowPass pass(&manager, &renderSystem, &materials, &factory, &modes);
    ASSERT_TRUE(pass.Create());
    const int32_t other = modes.RegisterMode("glow");
    // A mode of someone else's is active beforehand, to show that End takes off only a mode that
    // its own Begin pushed.
    modes.PushMode(other);
    PerspectiveRenderCamera view;
    EXPECT_FALSE(pass.Begin(view, nullptr));
    // Changed between Begin and End, so that the width of 800 checked below can only come from the
    // viewport that Begin saved.
    renderSystem.viewport = {0, 0, 1, 1, 0.0f, 1.0f};
    EXPECT_TRUE(pass.End(view, true));
    EXPECT_EQ(modes.GetActiveMode(), other);
    EXPECT_FALSE(Contains(log, "map end"));
    EXPECT_FALSE(Contains(log, "map begin -1"));
    // The viewport saved by Begin comes back all the same.
    EXPECT_EQ(renderSystem.viewport.width, 800u);

    // The null rig raises the double's count, and from now on it reports a shadow direction. That
    // is all Begin was lacking.
    renderSystem.PushLightRig(nullptr);
    EXPECT_TRUE(pass.Begin(view, nullptr));
    EXPECT_EQ(modes.GetActiveMode(), pass.GetModeId());
    EXPECT_TRUE(factory.map->IsRendering());
    EXPECT_TRUE(pass.End(view, false));
    EXPECT_EQ(modes.GetActiveMode(), other);
    // With false as the second argument End restores no viewport, so "map end" is the last entry.
    // With true, as further down, "set viewport" follows it.
    EXPECT_THAT(std::vector<std::string>(log.end() - 2, log.end()),
                ElementsAre("map begin -1", "map end"));

    // A map that cannot begin (device lost) is still ended.
    factory.map->result = false;
    EXPECT_FALSE(pass.Begin(view, nullptr));
    pass.End(view, true);
    EXPECT_EQ(log.back(), "set viewport");
    // One from the run that worked and one from the failed begin. The very first run, without a
    // direction, never opened the map and so added none.
    EXPECT_EQ(std::count(log.begin(), log.end(), "map end"), 2);
}

// The casters go through the effect "depth" instead of the scene's "fx", so "begin depth" between
// the map's begin and end shows that the mode's material replaced their own.
TEST_F(ShadowFixture, TheFrameDrawsCastersDepthOnlyBeforeTheScene) {
    ShadowPass pass(&manager, &renderSystem, &materials, &factory, &modes);
    ASSERT_TRUE(pass.Create());
    SceneFrameArgs args;
    args.shadowPass = &pass;
    LightRig rig(nullptr);
    args.lightRig = &rig;
    renderer->RenderFrame(args);
    EXPECT_THAT(Drawn(), ElementsAre("caster", "object", "particles"));
    EXPECT_LT(IndexOf(log, "map begin -1"), IndexOf(log, "begin depth"));
    EXPECT_LT(IndexOf(log, "begin depth"), IndexOf(log, "map end"));
    EXPECT_LT(IndexOf(log, "map end"), IndexOf(log, "draw object"));
    // The mode must be off again after the pass, or the scene itself would be drawn with the depth
    // material.
    EXPECT_FALSE(modes.IsModeActive());

    // Not normal: no shadow pass.
    log.clear();
    // The pass and the rig are still in the arguments; the reduced frame leaves the shadow step
    // out, and the caster with it.
    args.normal = false;
    renderer->RenderFrame(args);
    EXPECT_FALSE(Contains(log, "map begin -1"));
    EXPECT_THAT(Drawn(), ElementsAre("object", "particles"));
}

} // namespace
