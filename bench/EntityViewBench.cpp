// The entity view and mesh modification against their floors, and one frame of the sample
// park on the CPU device.
//
// BM_SubmitGroups walks 1,000 renderables of a model that draws nothing through
// EntityView::SubmitGroups; BM_SubmitDirect makes the same model calls straight from a vector
// (the floor). BM_MeshModificationUpdate advances 1,000 entries of four targets;
// BM_MeshModificationPlainLoop makes the same virtual calls and state steps from a vector.
// Every benchmark reports its allocations per iteration ("allocs").
//
// BM_ParkFrame/<threads> draws the sample setting with the park's six models at 800 x 600
// through the game's frame (SceneRenderStep, SceneRenderer, CPU device) with the rasteriser on
// 1, 2, 4 and all threads (0); the ground casts no shadow, as nothing samples it.
// BM_ParkFrameEmpty/<threads> is the same frame with the park taken out of the view: what the
// frame costs without the park's draws. Both report the frame's shaded pixels by path: "span"
// (a span at a time by a specialised kernel), "mip span" (the same for mip-mapped textures) and
// "general" (one at a time by the general path).
#include "CountingAllocator.h"
#include "SampleParkBoot.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/AddEntityToViewMessage.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/raster/Rasterizer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "render/entity/EntityView.h"
#include "render/entity/IRenderEntity.h"
#include "render/entity/MeshModificationManager.h"
#include "render/morph/RenderModel.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/IRenderMaterial.h"
#include "render/system/RenderSystem.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRenderables = 1000;
constexpr int kEntries = 1000;
constexpr int kTargetsPerEntry = 4;

class BenchEntity final : public KRURefCounted, public IRenderEntity {
public:
    BenchEntity(uint32_t guid, const char16_t* model)
        : m_map(PropertyMapFactory().CreateWithPropertyMapName(0)) {
        KRPropertyMap::SetUnsignedIntValue(*m_map, StringToken("GUID"), guid);
        m_map->Set(StringToken("ModelName"), MakeSharedObjectValue(UnicodeStringToken(model)));
        m_world.Translation(static_cast<float>(guid % 32), 0.0f, static_cast<float>(guid / 32));
    }
    void MoveTo(float x, float y, float z) { m_world.Translation(x, y, z); }
    // The ground casts onto nothing that samples it.
    void CastNoShadow() {
        KRIntrusivePointer<KRPropertyVector> passes(new KRPropertyVector());
        passes->AppendValue(0, MakeStringTokenValue(StringToken("shadow")));
        m_map->Set(StringToken("DisabledPasses"), MakeRefCountedValue(passes.Get()));
    }
    IKRPropertyContainer* GetPropertyMap() override { return m_map.Get(); }
    const Matrix44& GetWorldMatrix() const override { return m_world; }
    IAttachPointProvider* GetAttachPoints() override { return nullptr; }
    IAttachPointProvider* GetModelComponent() override { return nullptr; }
    amv::anim::Pose* GetPose() override { return nullptr; }

private:
    KRIntrusivePointer<KRPropertyMap> m_map;
    Matrix44 m_world;
};

// A model with one mesh that submits nothing.
class NullModel final : public RenderModel {
public:
    NullModel() : RenderModel(UnicodeStringToken(u"Objects/Null/Null.hkx")) {}
    bool HasMeshes() const override { return true; }
    void SubmitToQueues(StageList& /*stages*/, const RenderCamera* /*camera*/,
                        const Matrix44& parent, uint32_t frame,
                        amv::anim::Pose* /*pose*/) override {
        benchmark::DoNotOptimize(parent.m[12] + static_cast<float>(frame));
    }
    KRIntrusivePointer<RenderModel> Clone() override {
        return KRIntrusivePointer<RenderModel>(new NullModel());
    }
};

class NullModelSource final : public IModelResourceSource {
public:
    KRIntrusivePointer<RenderModel> RequestModel(const UnicodeStringToken& /*name*/) override {
        return m_model;
    }
    KRIntrusivePointer<IRenderMaterial>
    RequestMaterial(const UnicodeStringToken& /*name*/) override {
        return {};
    }

private:
    KRIntrusivePointer<RenderModel> m_model{new NullModel()};
};

void CountAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_SubmitGroups(benchmark::State& state) {
    KRMessageManager messages;
    NullModelSource models;
    ModelInstanceBuilder builder(nullptr);
    EntityView view(&messages, &models, &builder);
    uint32_t frame = 0;
    view.SetFrameCounter(&frame);
    std::vector<KRIntrusivePointer<BenchEntity>> entities;
    for (int i = 0; i < kRenderables; ++i) {
        entities.emplace_back(new BenchEntity(static_cast<uint32_t>(i + 1), u"Null"));
        view.AddEntity(*entities.back(), StringToken(""));
    }
    const std::vector<StringToken> groups = {StringToken(""), StringToken("Park")};
    const std::vector<EntityHandle> leaveOut;
    StageList stages;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        ++frame;
        view.SubmitGroups(groups, leaveOut, stages);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_SubmitGroups);

void BM_SubmitDirect(benchmark::State& state) {
    std::vector<KRIntrusivePointer<BenchEntity>> entities;
    std::vector<KRIntrusivePointer<RenderModel>> instances;
    for (int i = 0; i < kRenderables; ++i) {
        entities.emplace_back(new BenchEntity(static_cast<uint32_t>(i + 1), u"Null"));
        instances.push_back(KRIntrusivePointer<RenderModel>(new NullModel()));
    }
    StageList stages;
    uint32_t frame = 0;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        ++frame;
        for (size_t i = 0; i < instances.size(); ++i) {
            instances[i]->SubmitToQueues(stages, nullptr, entities[i]->GetWorldMatrix(), frame,
                                         nullptr);
        }
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_SubmitDirect);

class BenchClock final : public FrameClock {
public:
    BenchClock() : FrameClock(&m_source, 0) { SetDeltaTime(1.0f / 60.0f); }

private:
    class Still final : public IFrameTimeSource {
    public:
        uint32_t GetMilliseconds() override { return 0; }
    };
    Still m_source;
};

// A wobble that keeps a running sum, so that its update cannot be left out.
class SumModifier final : public TransformModifier {
public:
    void Update(float strength, const Vector3& direction) override {
        m_sum += strength * direction.y + 1.0f;
    }
    void Load(const IKRPropertyContainer& /*tuning*/) override {}
    TransformModifier* Clone() const override { return new SumModifier(); }
    float GetSum() const { return m_sum; }

private:
    float m_sum = 0.0f;
};

void BM_MeshModificationUpdate(benchmark::State& state) {
    KRMessageManager messages;
    BenchClock clock;
    MeshModificationManager manager(&messages, &clock);
    std::vector<KRIntrusivePointer<BenchEntity>> entities;
    std::vector<std::unique_ptr<SumModifier>> targets;
    for (int i = 0; i < kEntries; ++i) {
        entities.emplace_back(new BenchEntity(static_cast<uint32_t>(i + 1), u"Null"));
        std::vector<TransformModifier*> group;
        for (int t = 0; t < kTargetsPerEntry; ++t) {
            targets.push_back(std::make_unique<SumModifier>());
            group.push_back(targets.back().get());
        }
        manager.Register(*entities.back(), group);
        manager.Apply(static_cast<uint32_t>(i + 1), 1.0f, Vector3(0, 1, 0));
    }
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        manager.Update();
    }
    CountAllocations(state, before);
    benchmark::DoNotOptimize(targets.front()->GetSum());
}
BENCHMARK(BM_MeshModificationUpdate);

void BM_MeshModificationPlainLoop(benchmark::State& state) {
    BenchClock clock;
    struct Entry {
        TransformModifier* targets[kTargetsPerEntry];
        MeshModificationEntry state{MeshModificationManager::kDefaultMaxTime};
    };
    std::vector<std::unique_ptr<SumModifier>> owned;
    std::vector<Entry> entries(kEntries);
    for (Entry& entry : entries) {
        for (TransformModifier*& target : entry.targets) {
            owned.push_back(std::make_unique<SumModifier>());
            target = owned.back().get();
        }
        entry.state.SetTarget(1.0f, Vector3(0, 1, 0));
    }
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        for (Entry& entry : entries) {
            const float amount = entry.state.GetCurrent();
            const Vector3 direction = entry.state.GetDirection();
            for (TransformModifier* target : entry.targets) {
                target->Update(amount, direction);
            }
            entry.state.Update(clock);
        }
    }
    CountAllocations(state, before);
    benchmark::DoNotOptimize(owned.front()->GetSum());
}
BENCHMARK(BM_MeshModificationPlainLoop);

// --- One frame of the park

// The game on the sample data with the sample setting loaded and the park in the view.
class ParkGame {
public:
    ParkGame() : m_boot(800, 600) {
        const struct {
            const char16_t* model;
            float x, y, z;
        } pieces[] = {{u"Objects/SampleTerrain/SampleTerrain.hkx", 0, 0, 0},
                      {u"Objects/SampleRock/SampleRock.hkx", -2.5f, 0, -1.5f},
                      {u"Objects/SampleCrate/SampleCrate.hkx", 2.5f, 0.5f, -2.5f},
                      {u"Objects/SampleFence/SampleFence.hkx", 0, 0, 6},
                      {u"Objects/SampleHut/SampleHut.hkx", -6.5f, 0, 1.5f},
                      {u"Objects/SamplePlinth/SamplePlinth.hkx", 5.5f, 0, 0.5f}};
        uint32_t guid = 101;
        for (const auto& piece : pieces) {
            m_park.emplace_back(new BenchEntity(guid++, piece.model));
            m_park.back()->MoveTo(piece.x, piece.y, piece.z);
        }
        m_park.front()->CastNoShadow();
    }
    ~ParkGame() {
        ShowPark(false);
        // Their maps come from the bootstrap's pools.
        m_park.clear();
    }

    void ShowPark(bool shown) {
        if (shown == m_shown) {
            return;
        }
        for (const auto& entity : m_park) {
            KRIntrusivePointer<ObjectPointerMessage> message(
                shown ? new AddEntityToViewMessage(MsgType::AddEntityToView, entity.Get(),
                                                   StringToken())
                      : new ObjectPointerMessage(MsgType::RemoveEntityFromView, entity.Get()));
            m_boot.Game().GetMessageManager()->Send(message.Get());
        }
        m_shown = shown;
    }
    void SetThreads(int threads) {
        RenderSystem* renderSystem = RenderSystem::GetInstance();
        auto* device = dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice());
        const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        device->GetNativeDevice()->GetRasterizer().SetThreadCount(threads > 0 ? threads : all);
    }
    void Frame() { m_boot.Game().RunOneFrame(); }
    amv::gpu::Rasterizer& Raster() {
        auto* device = dynamic_cast<RALDeviceD3D*>(RenderSystem::GetInstance()->GetDevice());
        return device->GetNativeDevice()->GetRasterizer();
    }

private:
    SampleParkBoot m_boot;
    std::vector<KRIntrusivePointer<BenchEntity>> m_park;
    bool m_shown = false;
};

ParkGame& Park() {
    static ParkGame game;
    return game;
}

void RunParkFrames(benchmark::State& state, bool shown) {
    ParkGame& game = Park();
    game.ShowPark(shown);
    game.SetThreads(static_cast<int>(state.range(0)));
    // The instances are made and the device buffers filled before the timing.
    game.Frame();
    game.Frame();
    game.Raster().ResetStats();
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        game.Frame();
    }
    CountAllocations(state, before);
    // The frame's shaded pixels by the path that shaded them.
    const amv::gpu::RasterStats& stats = game.Raster().GetStats();
    const auto perFrame = [](std::uint64_t pixels) {
        return benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
    };
    const std::uint64_t mip = stats.pixelsMipSpanShaded;
    const std::uint64_t general = stats.pixelsGeneral;
    state.counters["span"] = perFrame(stats.pixelsTested - mip - general);
    state.counters["mip span"] = perFrame(mip);
    state.counters["general"] = perFrame(general);
}

void BM_ParkFrame(benchmark::State& state) {
    RunParkFrames(state, true);
}
BENCHMARK(BM_ParkFrame)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ParkFrameEmpty(benchmark::State& state) {
    RunParkFrames(state, false);
}
BENCHMARK(BM_ParkFrameEmpty)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
