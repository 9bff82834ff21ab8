// The per-frame work of the selection effects once every material was seen: a fade over a copy
// of 50 materials beside copying the same parameter bytes (the floor), and 200 distinct
// materials queued through an override-material queue beside a queue fed from a hash map (the
// peer). Each reports its allocations per frame.
#include "../tests/render/materials/FakeEffect.h"
#include "CountingAllocator.h"
#include "NullQueueObjects.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "render/entity/EntityView.h"
#include "render/entity/IRenderEntity.h"
#include "render/morph/RenderModel.h"
#include "render/scene/EffectInstance.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ParamValue.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/Renderable.h"
#include "render/scene/SceneObjects.h"
#include "render/selection/MaterialSubstitution.h"
#include "render/selection/SelectionEffects.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// BM_FadeFrame and BM_FadeFrameFloor both loop over this count, so their times stay comparable
// when it changes.
constexpr size_t kFadeMaterials = 50;
constexpr size_t kQueueMaterials = 200;

// Each call builds a new effect and a new material, so no two results share a pointer.
// BM_OverrideQueueFramePeer relies on that: it keys its hash map by material pointer, and a
// repeated pointer would leave it fewer entries than materials.
KRIntrusivePointer<RenderMaterial> TintedMaterial() {
    auto* fake = new FakeEffect();
    const float tint[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    // The 16 given to AddParam is the size of tint, four floats of 4 bytes. The two must change
    // together, since the copy relies on defaults holding at least that many bytes.
    std::memcpy(fake->AddParam("tintColor", 16).defaults.data(), tint, sizeof tint);
    // QueueScene's copy spec names this parameter and the texture below, in upper case. Renaming
    // either one here means renaming it there as well.
    fake->AddParam("MaterialAmbient", 16);
    fake->AddTexture("DiffuseMap");
    KRIntrusivePointer<EffectInstance> effect(
        new EffectInstance(UnicodeStringToken(u"effects/bench.fx"), nullptr));
    effect->AdoptEffect(fake);
    const char source[] = "bench";
    // sizeof counts the terminating zero, so the length passed for "bench" is 6, not 5.
    effect->Load(nullptr, source, sizeof source, 2, nullptr);
    KRIntrusivePointer<RenderMaterial> material(
        new RenderMaterial(UnicodeStringToken(u"bench.krmat"), nullptr, nullptr));
    material->SetEffect(effect.Get());
    return material;
}

// Draw is empty, so an item that does get drawn costs the call and nothing more, which keeps the
// timings on the queues and materials.
class NothingDrawn final : public Renderable {
public:
    void Draw(IRALDevice* /*device*/) override {}
};

// A model of one item per material, queued into the first stage.
class BenchModel final : public RenderModel {
public:
    BenchModel() : RenderModel(UnicodeStringToken(u"bench.hkx")) {}
    bool HasMeshes() const override { return true; }
    // Items carry the raw address of the parent matrix, of the shared renderable and of each
    // material. All three must therefore outlive whatever the stages do with the items. Camera,
    // frame and pose are ignored.
    void SubmitToQueues(StageList& stages, const RenderCamera* /*camera*/, const Matrix44& parent,
                        uint32_t /*frame*/, amv::anim::Pose* /*pose*/) override {
        for (const auto& material : materials) {
            QueueSubmission item;
            item.renderable = &m_drawn;
            item.material = material.Get();
            item.world = &parent;
            stages.Submit(0, item);
        }
    }
    // Appends to out without clearing it and hands over raw pointers; the references stay with the
    // model.
    void CollectMaterials(std::vector<IRenderMaterial*>& out) const override {
        for (const auto& material : materials) {
            out.push_back(material.Get());
        }
    }
    // Replaces each held material in place with the one the mapper returns. The old material is
    // passed to Map while the model still holds it, and its reference is dropped by the
    // assignment. Pointers taken earlier through CollectMaterials are then no longer kept alive by
    // this model.
    void MapMaterials(MaterialMapper& mapper) override {
        for (auto& material : materials) {
            material = KRIntrusivePointer<IRenderMaterial>(mapper.Map(material.Get()));
        }
    }
    std::vector<KRIntrusivePointer<IRenderMaterial>> materials;

private:
    NothingDrawn m_drawn;
};

// Answers null for everything except the world matrix, which is returned by reference and so is
// valid only while the entity lives.
class BenchEntity final : public IRenderEntity {
public:
    IKRPropertyContainer* GetPropertyMap() override { return nullptr; }
    const Matrix44& GetWorldMatrix() const override { return m_world; }
    IAttachPointProvider* GetAttachPoints() override { return nullptr; }
    IAttachPointProvider* GetModelComponent() override { return nullptr; }
    amv::anim::Pose* GetPose() override { return nullptr; }

private:
    Matrix44 m_world;
};

// The source always reads 0, so real time never enters the benchmark; the step comes from the
// delta that SteppedClock sets.
class StillTime final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return 0; }
};

// The delta is set once, in the constructor, and the benchmark never advances the clock itself.
// Runs on fast and slow machines thus start from the same step of 0.016.
class SteppedClock final : public FrameClock {
public:
    explicit SteppedClock(IFrameTimeSource* source) : FrameClock(source, 0) {
        SetDeltaTime(0.016f);
    }
};

// Per frame: the copy's items queued, each material brought back to its source's tint and
// tinted again.
void BM_FadeFrame(benchmark::State& state) {
    KRIntrusivePointer<BenchModel> model(new BenchModel());
    for (size_t i = 0; i < kFadeMaterials; ++i) {
        // The temporary pointer lives until the end of the statement, so the new element takes its
        // own reference before the temporary lets go of the material.
        model->materials.emplace_back(TintedMaterial().Get());
    }
    // The entity, frame counter, clock and context are passed on by address, so they are declared
    // before the copy and the fade and are destroyed after them.
    BenchEntity entity;
    uint32_t frame = 0;
    StillTime time;
    SteppedClock clock(&time);
    NullContext context;
    FadeSettings settings;
    // The benchmark library chooses the number of iterations, so the fade loops rather than
    // reaching an end partway through the measurement.
    settings.loop = true;
    settings.blendMode = TintModifier::kMultiply;
    auto copy = std::make_unique<EntityRenderable>(KRIntrusivePointer<RenderModel>(model.Get()),
                                                   entity, nullptr, &frame);
    FadeEffect fade(std::move(copy), 1, SelectionQueueArgs{&context, nullptr, nullptr}, &clock,
                    settings, nullptr, &entity);
    // One draw runs before the allocation count is read, which keeps first-time work on the 50
    // materials out of both the time and allocs/frame. The counter is raised before each draw, so
    // this is frame 1 and every timed draw has a number of its own.
    fade.Draw(++frame, nullptr, nullptr);
    const int64_t before = g_allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        fade.Draw(++frame, nullptr, nullptr);
        ++frames;
    }
    // Setup and the first draw are already in before, so the difference holds the loop's
    // allocations alone: 3,000 of them over 1,000 frames would report 3.
    state.counters["allocs/frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_FadeFrame);

// The floor: the tint bytes of every material moved twice, source to copy and back out.
void BM_FadeFrameFloor(benchmark::State& state) {
    // Each material's bytes sit in their own heap block, so a pass visits 50 separate pairs of
    // blocks, not one contiguous array.
    std::vector<std::vector<uint8_t>> sources(kFadeMaterials, std::vector<uint8_t>(16, 1));
    std::vector<std::vector<uint8_t>> copies(kFadeMaterials, std::vector<uint8_t>(16, 0));
    float tint[4];
    for (auto _ : state) {
        for (size_t i = 0; i < kFadeMaterials; ++i) {
            std::memcpy(copies[i].data(), sources[i].data(), 16);
            std::memcpy(tint, copies[i].data(), 16);
            // The sources are never written, and each pass copies them afresh, so the halving does
            // not build up from frame to frame.
            tint[0] *= 0.5f;
            std::memcpy(copies[i].data(), tint, 16);
            // The copies are not read after the loop; without this the compiler could drop the
            // writes being timed.
            benchmark::DoNotOptimize(copies[i].data());
        }
    }
}
BENCHMARK(BM_FadeFrameFloor);

struct QueueScene {
    // Outside a function declarator, override is an ordinary identifier, so it can name a member.
    // Both queue benchmarks build this scene and pass addresses of its members to their queue, so
    // the scene must be declared before the queue.
    QueueScene() : override(TintedMaterial()) {
        copies.AddValueParameter(StringToken("MATERIALAMBIENT"));
        copies.AddTextureParameter(StringToken("DIFFUSEMAP"));
        for (size_t i = 0; i < kQueueMaterials; ++i) {
            materials.push_back(TintedMaterial());
        }
    }
    NullContext context;
    NothingDrawn drawn;
    Matrix44 world;
    MaterialCopySpec copies;
    KRIntrusivePointer<RenderMaterial> override;
    std::vector<KRIntrusivePointer<RenderMaterial>> materials;
};

void BM_OverrideQueueFrame(benchmark::State& state) {
    QueueScene scene;
    OverrideMaterialQueue queue(&scene.context, nullptr, nullptr, scene.override.Get(),
                                &scene.copies);
    // An untimed pass adds every material once, so work done the first time a material is seen
    // falls outside the count and the loop.
    for (const auto& material : scene.materials) {
        queue.Add(&scene.drawn, material.Get(), &scene.world, nullptr, {}, nullptr, 0);
    }
    const int64_t before = g_allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        // Clearing first removes the items of the previous pass, the untimed one included, so each
        // frame ends with 200 additions and the queue does not grow with the iterations.
        queue.Clear();
        for (const auto& material : scene.materials) {
            queue.Add(&scene.drawn, material.Get(), &scene.world, nullptr, {}, nullptr, 0);
        }
        benchmark::DoNotOptimize(queue.GetItems().data());
        ++frames;
    }
    state.counters["allocs/frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_OverrideQueueFrame);

// The peer: the substitutes found in a hash map and queued through a plain queue.
void BM_OverrideQueueFramePeer(benchmark::State& state) {
    QueueScene scene;
    std::unordered_map<const IRenderMaterial*, KRIntrusivePointer<IRenderMaterial>> substitutes;
    // All clones are made before timing starts, one per source material, so the loop pays for the
    // hash lookup and the queueing alone. The keys are raw pointers, kept valid by
    // scene.materials.
    for (const auto& material : scene.materials) {
        substitutes.emplace(material.Get(),
                            KRIntrusivePointer<IRenderMaterial>(scene.override->Clone()));
    }
    RenderQueue queue(&scene.context, nullptr, nullptr);
    for (auto _ : state) {
        queue.Clear();
        for (const auto& material : scene.materials) {
            // The result is used without comparing it with end(), which holds because the map was
            // filled from this same list. A material added to the scene after that would need an
            // entry first.
            IRenderMaterial* substitute = substitutes.find(material.Get())->second.Get();
            queue.Add(&scene.drawn, substitute, &scene.world, nullptr, {}, nullptr, 0);
        }
        benchmark::DoNotOptimize(queue.GetItems().data());
    }
}
BENCHMARK(BM_OverrideQueueFramePeer);

} // namespace

BENCHMARK_MAIN();
