/*
 * Runs three drawing workloads through the project's device and, where OSMesa is built in, through
 * OpenGL, so that the two rates can be compared. The vertex builders and Texel are shared, which
 * keeps geometry, colours and texture contents equal, and ToGl converts the same vertices to clip
 * space. Ours opens a fresh device for each run, while Llvmpipe reuses one context for the process
 * and so must undo what an earlier workload may have left set. Both draw once untimed, then wait
 * for completion inside each timed draw.
 */
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(AMV_OSMESA_YARDSTICK)
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

// The CPU graphics device's fill and triangle rates at 1024 x 768 beside Mesa's llvmpipe
// software renderer (fixed-function OpenGL through OSMesa, built when scripts/bench-deps has
// installed it), the same three workloads on both:
//   Fill       a full-screen quad, 256 x 256 A8R8G8B8 texture filtered bilinearly, modulated
//              by Gouraud vertex colours and blended by source alpha over the frame;
//   Trilinear  the same over a quad receding into the distance, trilinear over the mip chain;
//   Triangles  12,288 depth-tested Gouraud triangles of 28 pixels, the depth cleared first.
// Ours runs with the thread count of its argument. llvmpipe takes its thread count from
// LP_NUM_THREADS once per process (0 draws on the calling thread), so scripts/bench-gpu-fill
// runs this program once per llvmpipe count, in interleaved rounds, and prints the ratios.

namespace {

using namespace amv::gpu;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int64_t kPixels = int64_t{kWidth} * kHeight;
constexpr int kTexture = 256;
constexpr int kCellsX = 128; // one 28-pixel triangle in each 8 x 8 cell
constexpr int kCellsY = 96;
constexpr int kTriangles = kCellsX * kCellsY;

// The byte layout is repeated in kElements, with the colour at 16 and u at 20, and the size of 28
// bytes serves as the draw stride, so the two must change together.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour; // A R G B
    float u, v;
};

// Both renderers draw these same vertices: ours as pre-transformed screen positions, OpenGL as
// the clip-space positions they stand for.
std::vector<ScreenVertex> FillQuad() {
    const float w = kWidth;
    const float h = kHeight;
    // The coordinates repeat the 256-texel image 4 times across and 3 times down: 4 * 256 / 1024
    // and 3 * 256 / 768 are both 1, so one texel falls on one pixel. The corner alphas differ, so
    // the blend weight changes over the quad.
    return {{0, 0, 0.5f, 1, 0x80ff8040u, 0, 0},
            {w, 0, 0.5f, 1, 0xc040ff80u, 4, 0},
            {0, h, 0.5f, 1, 0xa08040ffu, 0, 3},
            {w, h, 0.5f, 1, 0x60ffffffu, 4, 3}};
}

// The top edge has rhw 0.05, which is w = 20, and the bottom edge has w = 1. Halfway down, v is (0
// * 0.05 + 8 * 1) / 2 = 4 divided by (0.05 + 1) / 2 = 0.525, about 7.6 instead of 4. The texture
// is thus squeezed towards the top, where the rows call for smaller mip levels.
std::vector<ScreenVertex> RecedingQuad() {
    const float w = kWidth;
    const float h = kHeight;
    return {{0, 0, 0.9f, 0.05f, 0x80ffffffu, 0, 0},
            {w, 0, 0.9f, 0.05f, 0x80ffffffu, 8, 0},
            {0, h, 0.1f, 1.0f, 0xc0c0c0c0u, 0, 8},
            {w, h, 0.1f, 1.0f, 0xc0c0c0c0u, 8, 8}};
}

// The generator starts from a fixed seed, so each call returns the same list and both renderers
// receive equal depths and colours. Reordering the next() calls would change the scene.
std::vector<ScreenVertex> SmallTriangles() {
    std::vector<ScreenVertex> v;
    v.reserve(kTriangles * 3);
    uint32_t seed = 7u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int cy = 0; cy < kCellsY; ++cy) {
        for (int cx = 0; cx < kCellsX; ++cx) {
            const float x = static_cast<float>(cx * 8);
            const float y = static_cast<float>(cy * 8);
            // Dropping the low 8 bits leaves 24, which a float holds exactly. Divided by 2^24 =
            // 16777216 the depth lies in [0, 1), so it is nearer than the cleared 1.0.
            const float z = static_cast<float>(next() >> 8) / 16777216.0f;
            // Clockwise on screen, legs of 7.5 pixels: 28 pixels each.
            v.push_back({x, y, z, 1, next() | 0xff000000u, 0, 0});
            // Legs of 7.5 in cells of 8 keep neighbours apart, so triangles do not overlap within
            // a pass. The OR sets alpha to 0xff and leaves the random colour bits alone.
            v.push_back({x + 7.5f, y, z, 1, next() | 0xff000000u, 0, 0});
            v.push_back({x, y + 7.5f, z, 1, next() | 0xff000000u, 0, 0});
        }
    }
    return v;
}

// Texel a R G B of level 0; any pattern will do, the cost does not depend on it.
uint32_t Texel(int x, int y) {
    // The unsigned constants make the products wrap instead of overflowing a signed int. The OR
    // keeps alpha at 0x40 or more, so no texel is fully transparent.
    return static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) | 0x40000000u;
}

enum class Workload { Fill, Trilinear, Triangles };

// ---- Ours

const VertexElement kElements[] = {
    {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::PositionT, 0},
    {0, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    {0, 20, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
    kDeclEnd,
};

// Owns the objects of one run. Open creates them in turn and stops at the first failure; whatever
// exists by then is still released by the destructor, so a caller need only test the result.
struct OurDevice {
    Adapter* adapter = nullptr;
    Device* device = nullptr;
    VertexDeclaration* declaration = nullptr;
    Texture* texture = nullptr;

    bool Open(bool mips) {
        adapter = Adapter::Create();
        SwapSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.backBufferFormat = Format::A8R8G8B8;
        if (adapter == nullptr || adapter->CreateDevice(settings, &device) != Result::Ok ||
            device->CreateVertexDeclaration(kElements, &declaration) != Result::Ok ||
            device->CreateTexture(kTexture, kTexture, mips ? 0 : 1, 0, Format::A8R8G8B8,
                                  Pool::Managed, &texture) != Result::Ok) {
            return false;
        }
        // The texture is asked for its level count, because Open passes 0 instead of a number when
        // mips are wanted.
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
            SurfaceDesc desc;
            texture->GetLevelDesc(level, desc);
            LockedRect locked;
            if (texture->LockRect(level, locked, nullptr, 0) != Result::Ok) {
                return false;
            }
            for (uint32_t y = 0; y < desc.height; ++y) {
                for (uint32_t x = 0; x < desc.width; ++x) {
                    // Smaller levels pick texels from the level 0 pattern instead of averaging it:
                    // texel (3, 5) of level 2 takes the value at (12, 20). The OpenGL side fills
                    // its levels the same way, so both sample equal data.
                    const uint32_t t =
                        Texel(static_cast<int>(x << level), static_cast<int>(y << level));
                    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &t,
                                4);
                }
            }
            texture->UnlockRect(level);
        }
        return true;
    }
    // Releases in the reverse order of creation: texture and declaration before the device that
    // made them, and the device before its adapter.
    ~OurDevice() {
        if (texture != nullptr) {
            texture->Release();
        }
        if (declaration != nullptr) {
            declaration->Release();
        }
        if (device != nullptr) {
            device->Release();
        }
        if (adapter != nullptr) {
            adapter->Release();
        }
    }
};

void Ours(benchmark::State& state, Workload workload) {
    OurDevice d;
    if (!d.Open(workload == Workload::Trilinear)) {
        state.SkipWithError("no device");
        return;
    }
    Device* device = d.device;
    device->GetRasterizer().SetThreadCount(static_cast<int>(state.range(0)));
    device->SetVertexDeclaration(d.declaration);
    device->SetRenderState(RenderState::Lighting, 0);
    std::vector<ScreenVertex> vertices;
    if (workload == Workload::Triangles) {
        vertices = SmallTriangles();
        device->SetRenderState(RenderState::ZEnable, ZBufferType::True);
        device->SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(CompareFunc::LessEqual));
        // No texture is bound in this branch, so stage 0 passes on the vertex colour and alpha.
        device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
        device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Diffuse);
        device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Diffuse);
    } else {
        vertices = workload == Workload::Fill ? FillQuad() : RecedingQuad();
        device->SetRenderState(RenderState::ZEnable, ZBufferType::False);
        device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
        device->SetRenderState(RenderState::AlphaBlendEnable, 1);
        device->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(BlendFactor::SrcAlpha));
        device->SetRenderState(RenderState::DestBlend,
                               static_cast<uint32_t>(BlendFactor::InvSrcAlpha));
        device->SetTexture(0, d.texture);
        // Alpha has to be texture times vertex, as GL_MODULATE makes it on the OpenGL side,
        // because it drives the source-alpha blend.
        device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::Modulate);
        device->SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
        device->SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
        device->SetSamplerState(0, SamplerState::MipFilter,
                                workload == Workload::Trilinear ? TextureFilter::Linear
                                                                : TextureFilter::None);
    }
    // Gives blending a known frame to start from. The OpenGL clear uses 0.125, 0.25 and 0.375,
    // which times 255 round to 0x20, 0x40 and 0x60, the same colour.
    device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff204060u, 1.0f, 0);
    device->BeginScene();
    auto draw = [device, workload, &vertices] {
        if (workload == Workload::Triangles) {
            device->Clear(0, nullptr, ClearFlag::ZBuffer, 0, 1.0f, 0);
            device->DrawPrimitiveUP(PrimitiveType::TriangleList, kTriangles, vertices.data(),
                                    sizeof(ScreenVertex));
        } else {
            device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, vertices.data(),
                                    sizeof(ScreenVertex));
        }
        // Every draw in the target before the next, as llvmpipe's glFinish.
        device->FinishDrawing();
    };
    draw(); // as llvmpipe's first draw, left out
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
    device->EndScene();
    const int64_t items = workload == Workload::Triangles ? kTriangles : kPixels;
    state.SetItemsProcessed(state.iterations() * items);
    state.SetLabel(workload == Workload::Triangles ? "items = triangles" : "items = pixels");
}

void BM_OursFill(benchmark::State& state) {
    Ours(state, Workload::Fill);
}
void BM_OursTrilinear(benchmark::State& state) {
    Ours(state, Workload::Trilinear);
}
void BM_OursTriangles(benchmark::State& state) {
    Ours(state, Workload::Triangles);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
    // hardware_concurrency may return 0 when the count is unknown; then, as with 1 or 2, the
    // arguments stay 1 and 2 and none is repeated. With 8 they are 1, 2 and 8.
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    b->Arg(1)->Arg(2);
    if (all > 2) {
        b->Arg(all);
    }
    // Measures wall time, because the CPU time of the main thread would leave out work done on
    // other threads.
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_OursFill)->Apply(ThreadCounts);
BENCHMARK(BM_OursTrilinear)->Apply(ThreadCounts);
BENCHMARK(BM_OursTriangles)->Apply(ThreadCounts);

// ---- llvmpipe

#if defined(AMV_OSMESA_YARDSTICK)

// One context for the process: llvmpipe reads its thread count once.
struct MesaContext {
    OSMesaContext context = nullptr;
    // OSMesa draws straight into this buffer, so it must outlive the context. It does: the
    // destructor body destroys the context before the members are freed.
    std::vector<uint8_t> frame = std::vector<uint8_t>(static_cast<size_t>(kPixels) * 4);
    GLuint textures[2] = {0, 0};

    MesaContext() {
        context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 8, 0, nullptr);
        if (context == nullptr ||
            !OSMesaMakeCurrent(context, frame.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) {
            context = nullptr;
            return;
        }
        glGenTextures(2, textures);
        std::vector<uint32_t> texels;
        for (int t = 0; t < 2; ++t) {
            glBindTexture(GL_TEXTURE_2D, textures[t]);
            const int levels = t == 0 ? 1 : 9;
            for (int level = 0; level < levels; ++level) {
                const int side = kTexture >> level;
                texels.assign(static_cast<size_t>(side) * side, 0);
                for (int y = 0; y < side; ++y) {
                    for (int x = 0; x < side; ++x) {
                        texels[static_cast<size_t>(y) * side + x] = Texel(x << level, y << level);
                    }
                }
                // GL_BGRA with the reversed 8_8_8_8 type reads each uint32_t as 0xAARRGGBB, the
                // layout that Texel returns and that ours copies in unchanged.
                glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_BGRA,
                             GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
            }
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            t == 0 ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
            // Caps the chain at the levels supplied, 0 for the first texture and 8 for the second,
            // so OpenGL does not expect more.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glClearColor(0.125f, 0.25f, 0.375f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
    ~MesaContext() {
        if (context != nullptr) {
            glDeleteTextures(2, textures);
            OSMesaDestroyContext(context);
        }
    }
};

// Builds the context on the first call and keeps it until exit. Callers must test context for null
// before they issue OpenGL calls.
MesaContext& Mesa() {
    static MesaContext mesa;
    return mesa;
}

// Clip-space positions (w = 1 / rhw) for the screen positions ours takes.
struct GlVertex {
    float x, y, z, w;
    uint8_t rgba[4];
    float u, v;
};

std::vector<GlVertex> ToGl(const std::vector<ScreenVertex>& in) {
    std::vector<GlVertex> out;
    out.reserve(in.size());
    for (const ScreenVertex& s : in) {
        const float w = 1.0f / s.rhw;
        GlVertex g;
        // Multiplying by w cancels the later division by w, while texture coordinates still
        // interpolate in perspective. The top left corner of RecedingQuad has rhw 0.05, so w = 20
        // and the position is (-20, 20, 16, 20), which divides to (-1, 1, 0.8). y is flipped
        // because OpenGL counts upwards, and z is stretched from 0..1 to -1..1.
        g.x = (s.x / kWidth * 2.0f - 1.0f) * w;
        g.y = (1.0f - s.y / kHeight * 2.0f) * w;
        g.z = (s.z * 2.0f - 1.0f) * w;
        g.w = w;
        // Unpacks to the R, G, B, A byte order that glColorPointer reads: 0x80ff8040 becomes ff,
        // 80, 40, 80.
        g.rgba[0] = static_cast<uint8_t>(s.colour >> 16);
        g.rgba[1] = static_cast<uint8_t>(s.colour >> 8);
        g.rgba[2] = static_cast<uint8_t>(s.colour);
        g.rgba[3] = static_cast<uint8_t>(s.colour >> 24);
        g.u = s.u;
        g.v = s.v;
        out.push_back(g);
    }
    return out;
}

void Llvmpipe(benchmark::State& state, Workload workload) {
    MesaContext& mesa = Mesa();
    if (mesa.context == nullptr) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    // The client arrays set below point into this vector, so it must stay alive and unchanged
    // until the last draw has finished.
    const std::vector<GlVertex> vertices = ToGl(workload == Workload::Triangles ? SmallTriangles()
                                                : workload == Workload::Fill    ? FillQuad()
                                                                                : RecedingQuad());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(4, GL_FLOAT, sizeof(GlVertex), &vertices[0].x);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GlVertex), vertices[0].rgba);
    if (workload == Workload::Triangles) {
        glDisable(GL_TEXTURE_2D);
        // The context outlives the run, so a texture coordinate pointer set by an earlier workload
        // may address a vector already freed. Disabling the array keeps glDrawArrays from reading
        // through it.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, mesa.textures[workload == Workload::Fill ? 0 : 1]);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(GlVertex), &vertices[0].u);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    auto draw = [workload] {
        if (workload == Workload::Triangles) {
            glClear(GL_DEPTH_BUFFER_BIT);
            glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
        } else {
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glFinish();
    };
    // The first draw of a state compiles its code: not part of the fill rate.
    draw();
    for (auto _ : state) {
        draw();
    }
    const int64_t items = workload == Workload::Triangles ? kTriangles : kPixels;
    state.SetItemsProcessed(state.iterations() * items);
    // getenv and glGetString can both return null, and a std::string must not be built from null,
    // hence the two fallback texts.
    const char* threads = std::getenv("LP_NUM_THREADS");
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    state.SetLabel(std::string(renderer != nullptr ? renderer : "?") +
                   " LP_NUM_THREADS=" + (threads != nullptr ? threads : "default"));
}

void BM_LlvmpipeFill(benchmark::State& state) {
    Llvmpipe(state, Workload::Fill);
}
void BM_LlvmpipeTrilinear(benchmark::State& state) {
    Llvmpipe(state, Workload::Trilinear);
}
void BM_LlvmpipeTriangles(benchmark::State& state) {
    Llvmpipe(state, Workload::Triangles);
}
BENCHMARK(BM_LlvmpipeFill)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlvmpipeTrilinear)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlvmpipeTriangles)->UseRealTime()->Unit(benchmark::kMillisecond);

#endif

} // namespace

BENCHMARK_MAIN();
