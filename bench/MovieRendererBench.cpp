// The movies' renderer over the RAL against the device's floor, at 800 x 600 on the CPU device:
//
// BM_GameRendererFrame  the busy movie (300 shapes, 40 text fields, 8 masks, 60 running tweens)
//                       advanced one frame and displayed through the kit and GFxRALRenderer, in
//                       a frame of the render system as the game's overlay draws it, with the
//                       game's own interface material (data/: Materials/GFxUI.krmat over
//                       Effects/GFxUI.fx). Reports per frame the effect's parameter writes
//                       ("param writes"), the device's draw calls ("draws") and the triangles.
// BM_RalFloorFrame      the same triangles and glyph quads, recorded once in screen space,
//                       drawn straight through the RAL device in the same frame: one vertex
//                       layout, fixed-function states set once, a texture and a draw per batch.
//
// The floor leaves out what the renderer exists for (transforms, styles, colour transforms,
// blend modes, masks through the stencil, uploads into the shared buffers, the effect's
// passes), so the ratio of the two is the renderer's whole cost over the pixels' own.
// Each runs five times and reports its min and median; run on a quiet core (taskset -c N), with
// --benchmark_enable_random_interleaving=true where the machine is busy.
#include "BusyMovie.h"
#include "GameMessageTypesMain.h"
#include "tests/resources/database/DatabaseTestSupport.h"
#include "tests/support/StepClock.h"

#include "core/platform/KRPlatform.h"
#include "messages/KRMessageManager.h"
#include "platform/flash/MovieView.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/raster/Rasterizer.h"
#include "platform/os/Window.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderLoaders.h"
#include "render/scene/TextureLoader.h"
#include "render/system/ParamBlock.h"
#include "render/system/RenderSystem.h"
#include "ui/GuiTypes.h"
#include "ui/gfx/GFxEffectState.h"
#include "ui/gfx/GFxRALRenderer.h"
#include "ui/gfx/GFxRALTexture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace amv::flash;
using namespace busy_movie;
namespace gpu = amv::gpu;

double MinOf(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

amv::gpu::Rasterizer& Raster(RALDeviceD3D& device) {
    return device.GetNativeDevice()->GetRasterizer();
}

// The frame's shaded pixels by the device's path: "span" (a span at a time by a specialised
// kernel) or "general" (a pixel at a time, as shading programs go).
void CountPixels(benchmark::State& state, RALDeviceD3D& device) {
    const amv::gpu::RasterStats& stats = Raster(device).GetStats();
    const auto perFrame = [](uint64_t pixels) {
        return benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
    };
    state.counters["span px"] = perFrame(stats.pixelsTested - stats.pixelsGeneral);
    state.counters["general px"] = perFrame(stats.pixelsGeneral);
}

class DrawCounter final : public RALDrawObserver {
public:
    void OnPresent() override {}
    void OnDraw(bool, uint32_t, uint32_t) override { ++draws; }
    uint64_t draws = 0;
};

class Display final : public IDisplayProvider {
public:
    void GetDisplayRect(GuiRect& out) override { out = GuiRect{0, 0, kWidth, kHeight}; }
};

std::string ReadDataFile(const std::string& name) {
    const size_t slash = name.find('/');
    std::ifstream file(std::string(AMV_SAMPLE_DATA_DIR) + "/data/Retail/" + name.substr(0, slash) +
                           "/Retail" + name.substr(slash),
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The CPU device on a hidden window, the render system over it, the interface material's files
// from the sample data, and the movie renderer with its effect state; the busy movie loaded
// and drawn through it.
class MovieWorld {
public:
    MovieWorld() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        m_previous = GetPlatform();
        SetPlatform(&m_platform);
        m_window.Open("MovieRendererBench", kWidth, kHeight, false);
        RALWindowContext context;
        context.window = m_window.GetSdlWindow();
        // The device owns its observer.
        counter = new DrawCounter();
        device = new RALDeviceD3D(counter);
        renderSystem = std::make_unique<RenderSystem>(&m_bus, device, &m_ids, &m_clock);
        RALDeviceSettings settings;
        settings.backBufferWidth = kWidth;
        settings.backBufferHeight = kHeight;
        ready = renderSystem->Init(&context, settings, true) == RALStatus::Ok;
        for (const char* name :
             {"Effects/GFxUI.fx", "Effects/GFxUI.trn", "Materials/GFxUI.krmat"}) {
            std::string stored = name;
            std::transform(stored.begin(), stored.end(), stored.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const std::string text = ReadDataFile(name);
            ready = ready && !text.empty();
            m_db.package->Add(stored, text);
        }
        device->SetResourceDatabase(m_db.database.get());
        m_placeholder = std::make_unique<PlaceholderTextureRef>(device, &m_bus);
        RenderLoaderServices services;
        services.device = device;
        services.messages = &m_bus;
        services.placeholder = m_placeholder.get();
        services.animations = &m_animations;
        RegisterRenderLoaders(*m_db.database, services);

        renderer = Ref<GFxRALRenderer>::Adopt(new GFxRALRenderer(
            &m_display, device, m_db.database.get(), effect.get(), renderSystem.get(), &m_bus));
        ready = ready && renderer->LoadMaterial();
        reader.tree = BusyMovie();
        files.script = kScript;
        loader->SetDocumentReader(&reader);
        loader->SetFileOpener(&files);
        loader->SetRenderConfig(RenderConfig{renderer.Get(), 1.0f});
        def = Ref<MovieDef>::Adopt(loader->CreateMovie("busy.xml"));
        ready = ready && def.Get() != nullptr;
        if (ready) {
            view = def->CreateInstance();
            view->SetViewport(Viewport{kWidth, kHeight, 0, 0, kWidth, kHeight});
            view->Advance(0);
        }
    }
    ~MovieWorld() {
        view.reset();
        def = Ref<MovieDef>();
        loader.reset();
        renderer = Ref<GFxRALRenderer>();
        // The effect holds the material, which goes with the database.
        effect.reset();
        device->SetResourceDatabase(nullptr);
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
        m_placeholder.reset();
        renderSystem.reset();
        m_window.Close();
        SetPlatform(m_previous);
    }

    // Draws a first frame, which makes the glyph pages and the shared buffers; false, and the
    // benchmark skipped, when the world did not start.
    bool Start(benchmark::State& state) {
        if (!ready) {
            state.SkipWithError("the movie world did not start");
            return false;
        }
        BeginFrame();
        view->Display();
        EndFrame();
        return true;
    }
    // The frame around the overlay, as the game's scene frame has it.
    void BeginFrame() {
        renderSystem->BeginFrame();
        RALColor colour;
        colour.FromD3DColor(0xff000000u);
        renderSystem->Clear(true, true, true, &colour, 1.0f, 0);
        device->ResetStates();
    }
    void EndFrame() {
        device->ResetStates();
        renderSystem->EndFrame(true);
    }

    bool ready = false;
    DrawCounter* counter = nullptr;
    RALDeviceD3D* device = nullptr;
    std::unique_ptr<RenderSystem> renderSystem;
    std::unique_ptr<GFxEffectState> effect = std::make_unique<GFxEffectState>();
    Ref<GFxRALRenderer> renderer;
    TreeReader reader;
    Files files;
    std::unique_ptr<Loader> loader = std::make_unique<Loader>();
    Ref<MovieDef> def;
    std::unique_ptr<MovieView> view;

private:
    KRPlatform m_platform;
    KRPlatform* m_previous = nullptr;
    amv::os::Window m_window;
    KRMessageManager m_bus;
    ParamBlockIdAllocator m_ids;
    StepClock m_clock;
    amv_test::DatabaseFixture m_db;
    NullTextureAnimationFactory m_animations;
    std::unique_ptr<PlaceholderTextureRef> m_placeholder;
    Display m_display;
};

void BM_GameRendererFrame(benchmark::State& state) {
    MovieWorld world;
    if (!world.Start(state)) {
        return;
    }
    const uint64_t writes = world.effect->GetParameterWrites();
    const uint64_t draws = world.counter->draws;
    RenderStats stats;
    world.renderer->GetRenderStats(stats, true);
    uint64_t triangles = 0;
    Raster(*world.device).ResetStats();
    for (auto _ : state) {
        world.BeginFrame();
        world.view->Advance(1.0f / 30.0f);
        world.view->Display();
        world.EndFrame();
        world.renderer->GetRenderStats(stats, true);
        triangles += stats.triangles;
    }
    const auto perFrame = [](double value) {
        return benchmark::Counter(value, benchmark::Counter::kAvgIterations);
    };
    state.counters["param writes"] =
        perFrame(static_cast<double>(world.effect->GetParameterWrites() - writes));
    state.counters["draws"] = perFrame(static_cast<double>(world.counter->draws - draws));
    state.counters["triangles"] = perFrame(static_cast<double>(triangles));
    state.counters["tweens"] = static_cast<double>(world.view->TweenCount());
    CountPixels(state, *world.device);
}

void BM_RalFloorFrame(benchmark::State& state) {
    MovieWorld world;
    if (!world.Start(state)) {
        return;
    }
    // One display recorded in screen space; its glyph pages are the renderer's device textures.
    Ref<Capture> capture = Ref<Capture>::Adopt(new Capture());
    capture->inner = world.renderer.Get();
    world.loader->SetRenderConfig(RenderConfig{capture.Get(), 1.0f});
    world.view->Display();
    world.loader->SetRenderConfig(RenderConfig{world.renderer.Get(), 1.0f});
    // The background as the renderer fills it: one quad over the frame, when not transparent.
    if ((capture->background >> 24) != 0) {
        Capture::Draw quad;
        for (int corner = 0; corner < 4; ++corner) {
            quad.vertices.push_back(
                DeviceRenderer::DeviceVertex{corner % 2 == 0 ? 0.0f : static_cast<float>(kWidth),
                                             corner < 2 ? 0.0f : static_cast<float>(kHeight), 0.0f,
                                             1.0f, capture->background, 0.0f, 0.0f});
        }
        quad.indices = {0, 1, 2, 2, 1, 3};
        capture->draws.insert(capture->draws.begin(), std::move(quad));
    }
    std::vector<IRALTexture*> textures;
    uint64_t triangles = 0;
    for (const Capture::Draw& d : capture->draws) {
        const auto* texture = static_cast<const GFxRALTexture*>(d.texture);
        textures.push_back(texture != nullptr && texture->GetResource() != nullptr
                               ? texture->GetResource()->GetTexture()
                               : nullptr);
        triangles += d.indices.size() / 3;
    }
    const gpu::VertexElement elements[] = {
        {0, 0, gpu::DeclType::Float4, gpu::DeclMethod::Default, gpu::DeclUsage::PositionT, 0},
        {0, 16, gpu::DeclType::Color, gpu::DeclMethod::Default, gpu::DeclUsage::Color, 0},
        {0, 20, gpu::DeclType::Float2, gpu::DeclMethod::Default, gpu::DeclUsage::TexCoord, 0},
        gpu::kDeclEnd};
    gpu::VertexDeclaration* declaration = world.device->CreateVertexDeclaration(elements);
    namespace RS = gpu::RenderState;
    RALDeviceD3D& ral = *world.device;
    Raster(ral).ResetStats();
    for (auto _ : state) {
        world.BeginFrame();
        ral.SetRenderState(RS::ZEnable, 0);
        ral.SetRenderState(RS::Lighting, 0);
        ral.SetRenderState(RS::CullMode, 1);
        ral.SetRenderState(RS::AlphaBlendEnable, 1);
        ral.SetRenderState(RS::SrcBlend, 5);
        ral.SetRenderState(RS::DestBlend, 6);
        ral.SetTextureStageState(0, gpu::StageState::ColorArg1, gpu::TextureArg::Diffuse);
        ral.SetTextureStageState(0, gpu::StageState::ColorArg2, gpu::TextureArg::Diffuse);
        ral.SetTextureStageState(0, gpu::StageState::AlphaArg2, gpu::TextureArg::Diffuse);
        for (size_t i = 0; i < capture->draws.size(); ++i) {
            const Capture::Draw& d = capture->draws[i];
            // Glyph quads take their page's alpha, the rest the vertex colour.
            const bool textured = textures[i] != nullptr;
            ral.SetTexture(0, textures[i]);
            ral.SetTextureStageState(0, gpu::StageState::ColorOp, gpu::TextureOp::SelectArg1);
            ral.SetTextureStageState(0, gpu::StageState::AlphaOp,
                                     textured ? gpu::TextureOp::Modulate
                                              : gpu::TextureOp::SelectArg1);
            ral.SetTextureStageState(0, gpu::StageState::AlphaArg1,
                                     textured ? gpu::TextureArg::Texture
                                              : gpu::TextureArg::Diffuse);
            ral.DrawIndexedPrimitiveUP(
                declaration, static_cast<uint32_t>(gpu::PrimitiveType::TriangleList),
                static_cast<uint32_t>(d.vertices.size()),
                static_cast<uint32_t>(d.indices.size() / 3), d.indices.data(), d.vertices.data(),
                sizeof(DeviceRenderer::DeviceVertex));
        }
        ral.SetTexture(0, nullptr);
        world.EndFrame();
    }
    state.counters["param writes"] = 0;
    state.counters["draws"] = static_cast<double>(capture->draws.size());
    state.counters["triangles"] = static_cast<double>(triangles);
    CountPixels(state, ral);
    declaration->Release();
}

} // namespace

BENCHMARK(BM_GameRendererFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", MinOf);
BENCHMARK(BM_RalFloorFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", MinOf);

int main(int argc, char** argv) {
    return RunWithGameMessageTypes(argc, argv);
}
