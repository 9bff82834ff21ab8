/*
 * Times the movie kit's frame and script call, each beside a bare version of the same work. The
 * two frame benchmarks and the kit's call each build a Kit of their own, which sets up the device,
 * renderer, loader, definition and view in that order. The frame floor first displays the movie
 * through a recorder, then replays the recorded draws on the device without touching the view in
 * its timed loop. The call floor needs no movie, only a Lua state with one function. All setup
 * stays outside the timed loops.
 */
#include "BusyMovie.h"

#include "platform/flash/DeviceRenderer.h"
#include "platform/flash/Hooks.h"
#include "platform/flash/Loader.h"
#include "platform/flash/MovieView.h"
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/VertexDeclaration.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The movie kit against floors:
//   Frame   a busy movie (300 shapes, 40 text fields, 8 masks, 60 running tweens) advanced one
//           frame and displayed at 800 x 600 through the kit and DeviceRenderer on the CPU
//           device, against the same triangles and glyph quads recorded once and submitted
//           straight to the device;
//   Invoke  a script function of three arguments called through MovieView::Invoke, against a
//           bare lua_pcall of the same function.
// Run with --benchmark_repetitions=10 and compare the medians and minimums.

namespace {

using namespace amv::flash;
using namespace busy_movie;
namespace gpu = amv::gpu;

// The adapter and device are raw pointers released by hand, the rest are owning members. The
// loader is handed the addresses of reader and files, which are declared before it and so outlive
// it.
struct Kit {
    gpu::Adapter* adapter = nullptr;
    gpu::Device* device = nullptr;
    Ref<DeviceRenderer> renderer;
    TreeReader reader;
    Files files;
    std::unique_ptr<Loader> loader;
    Ref<MovieDef> def;
    std::unique_ptr<MovieView> view;

    // Each step uses the one before: the device comes from the adapter, the renderer draws on the
    // device, and the loader has its reader, file opener and render config before CreateMovie
    // runs.
    Kit() {
        adapter = gpu::Adapter::Create();
        gpu::SwapSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        adapter->CreateDevice(settings, &device);
        renderer = Ref<DeviceRenderer>::Adopt(new DeviceRenderer(device));
        reader.tree = BusyMovie();
        files.script = kScript;
        loader = std::make_unique<Loader>();
        loader->SetDocumentReader(&reader);
        loader->SetFileOpener(&files);
        loader->SetRenderConfig(RenderConfig{renderer.Get(), 1.0f});
        def = Ref<MovieDef>::Adopt(loader->CreateMovie("busy.xml"));
        view = def->CreateInstance();
        view->SetViewport(Viewport{kWidth, kHeight, 0, 0, kWidth, kHeight});
        // A step of no time, and the only advance the movie gets in the frame floor, which
        // displays it without advancing it.
        view->Advance(0);
    }
    // Members would be destroyed only after this body, when the device had already been released,
    // so they are dropped by hand first: the view before its definition, then the loader, then the
    // renderer that was made on the device.
    ~Kit() {
        view.reset();
        def = Ref<MovieDef>();
        loader.reset();
        renderer = Ref<DeviceRenderer>();
        device->Release();
        adapter->Release();
    }
};

void BM_KitFrame(benchmark::State& state) {
    Kit kit;
    for (auto _ : state) {
        kit.device->Clear(0, nullptr, gpu::ClearFlag::Target | gpu::ClearFlag::Stencil, 0xff000000u,
                          1.0f, 0);
        // Steps a thirtieth of a second of movie time per iteration, however long the frame really
        // took, so the work does not depend on the machine's speed.
        kit.view->Advance(1.0f / 30.0f);
        kit.view->Display();
    }
    state.counters["tweens"] = static_cast<double>(kit.view->TweenCount());
}
BENCHMARK(BM_KitFrame)->Unit(benchmark::kMillisecond);

void BM_FloorFrame(benchmark::State& state) {
    Kit kit;
    // Glyph pages are made for the device by one real display first.
    kit.view->Display();
    // Stands between the movie and the real renderer for one display, keeping the draws for the
    // loop below.
    Ref<Capture> capture = Ref<Capture>::Adopt(new Capture());
    capture->inner = kit.renderer.Get();
    kit.loader->SetRenderConfig(RenderConfig{capture.Get(), 1.0f});
    kit.view->Display();
    std::vector<gpu::Texture*> textures;
    namespace RS = gpu::RenderState;
    gpu::VertexDeclaration* declaration = nullptr;
    // The offsets add up the sizes: four floats fill bytes 0 to 15, the packed colour 16 to 19 and
    // two floats 20 to 27. They have to match DeviceRenderer::DeviceVertex, whose size is the
    // stride of each draw.
    const gpu::VertexElement elements[] = {
        {0, 0, gpu::DeclType::Float4, gpu::DeclMethod::Default, gpu::DeclUsage::PositionT, 0},
        {0, 16, gpu::DeclType::Color, gpu::DeclMethod::Default, gpu::DeclUsage::Color, 0},
        {0, 20, gpu::DeclType::Float2, gpu::DeclMethod::Default, gpu::DeclUsage::TexCoord, 0},
        gpu::kDeclEnd};
    kit.device->CreateVertexDeclaration(elements, &declaration);
    for (auto _ : state) {
        // The same clear as in the kit's frame, so its cost is in both times.
        kit.device->Clear(0, nullptr, gpu::ClearFlag::Target | gpu::ClearFlag::Stencil, 0xff000000u,
                          1.0f, 0);
        kit.device->BeginScene();
        kit.device->SetVertexDeclaration(declaration);
        kit.device->SetRenderState(RS::ZEnable, 0);
        kit.device->SetRenderState(RS::Lighting, 0);
        kit.device->SetRenderState(RS::CullMode, 1);
        kit.device->SetRenderState(RS::AlphaBlendEnable, 1);
        kit.device->SetRenderState(RS::SrcBlend, 5);
        kit.device->SetRenderState(RS::DestBlend, 6);
        // Replayed in recorded order, because blending makes the result depend on what was drawn
        // before.
        for (const Capture::Draw& d : capture->draws) {
            // Bitmaps sample their page, the rest take the vertex colour.
            kit.device->SetTextureStageState(0, gpu::StageState::ColorOp,
                                             d.texture != nullptr ? gpu::TextureOp::SelectArg2
                                                                  : gpu::TextureOp::SelectArg1);
            kit.device->SetTextureStageState(0, gpu::StageState::ColorArg1,
                                             gpu::TextureArg::Diffuse);
            kit.device->SetTextureStageState(0, gpu::StageState::ColorArg2,
                                             gpu::TextureArg::Diffuse);
            kit.device->SetTextureStageState(0, gpu::StageState::AlphaOp,
                                             d.texture != nullptr ? gpu::TextureOp::Modulate
                                                                  : gpu::TextureOp::SelectArg1);
            kit.device->SetTextureStageState(0, gpu::StageState::AlphaArg1,
                                             d.texture != nullptr ? gpu::TextureArg::Texture
                                                                  : gpu::TextureArg::Diffuse);
            kit.device->SetTextureStageState(0, gpu::StageState::AlphaArg2,
                                             gpu::TextureArg::Diffuse);
            // Three indices make a triangle, so a draw of 6 indices is submitted as 2 primitives.
            kit.device->DrawIndexedPrimitiveUP(
                gpu::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(d.vertices.size()),
                static_cast<uint32_t>(d.indices.size() / 3), d.indices.data(), gpu::Format::Index16,
                d.vertices.data(), sizeof(DeviceRenderer::DeviceVertex));
        }
        kit.device->EndScene();
    }
    // The list holds a single display, so its size is already a count per frame.
    state.counters["draws"] = static_cast<double>(capture->draws.size());
    declaration->Release();
    // The capture is declared after the kit and is destroyed before it, so the loader is pointed
    // back at the kit's own renderer first.
    kit.loader->SetRenderConfig(RenderConfig{kit.renderer.Get(), 1.0f});
}
BENCHMARK(BM_FloorFrame)->Unit(benchmark::kMillisecond);

void BM_KitInvoke(benchmark::State& state) {
    Kit kit;
    // Built once, so the loop times the call and not the making of its arguments.
    const Value args[3] = {Value::Number(1.5), Value::Number(2), Value::Number(3)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kit.view->Invoke("add3", args, 3));
    }
}
BENCHMARK(BM_KitInvoke);

void BM_FloorInvoke(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "function add3(a, b, c) return a + b + c end");
    for (auto _ : state) {
        // The function is looked up by name each time, as Invoke is also given a name. It must be
        // pushed before its arguments.
        lua_getglobal(L, "add3");
        lua_pushnumber(L, 1.5);
        lua_pushnumber(L, 2);
        lua_pushnumber(L, 3);
        // Takes the function and its three arguments off the stack and leaves one value, here 1.5
        // + 2 + 3 = 6.5. The pop below then empties the stack, so it does not grow over the
        // iterations.
        lua_pcall(L, 3, 1, 0);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
}
BENCHMARK(BM_FloorInvoke);

} // namespace

BENCHMARK_MAIN();
