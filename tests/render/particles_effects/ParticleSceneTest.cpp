/*
 * Renders particle systems from fixture files through the whole frame path on a CPU device and
 * compares single pixels with blend results worked out by hand. Effects added to a
 * ParticleEffectSet register over the message bus, ParticleService passes them to the render
 * system's ParticleManager, Update steps them and SceneRenderer draws them. The camera looks along
 * +y, so x runs to the right on screen, z runs up and a larger y is farther away. A second fixture
 * repeats the setup with the sample data's own effect files. Each test has to create m_effects
 * before it places anything, and TearDown takes the pieces apart in a fixed order.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "ProgramFolder.h"
#include "core/math/Matrix44.h"
#include "core/platform/KRPlatform.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/os/Window.h"
#include "render/lighting/LightRigManager.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/MagicMomentEffect.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderLoaders.h"
#include "render/scene/RenderModeTable.h"
#include "render/scene/RenderSystemSceneAdapter.h"
#include "render/scene/SceneRenderer.h"
#include "render/scene/TextureLoader.h"
#include "render/system/RenderSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Used for the window, the back buffer, the camera's aspect and the pixel addresses in Pixel, so
// they all agree on one frame size.
constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr float kStep = 0.1f;

// The particle effect's programs: each particle's vertex colour, unlit.
class ParticleVertexProgram final : public amv::gpu::ShadingProgram {
public:
    ParticleVertexProgram()
        : ShadingProgram(amv::gpu::ProgramKind::Vertex, "ParticleVS", "",
                         {{"WORLDVIEWPROJ", amv::gpu::UniformMatch::Semantic,
                           amv::gpu::RegisterSet::Float4, 0}}) {}

    void RunVertex(const amv::gpu::FetchedVertex& in, const amv::gpu::ProgramConstants& c,
                   amv::gpu::RasterVertex& out) const override {
        // Multiplies the position as a row vector: component j sums in.position[i] * c.floats[i *
        // 4 + j], so each group of four floats is one matrix row. With an identity rotation and w
        // = 1, x comes out as x + floats[12], the translation held in the last row. Swapping the
        // indices would transpose the matrix.
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i) {
                sum += in.position[i] * c.floats[i * 4 + j];
            }
            out.position[j] = sum;
        }
        // All four components are copied, alpha included, since the half and three-quarter
        // strengths the tests expect depend on it.
        for (int i = 0; i < 4; ++i) {
            out.attributes[amv::gpu::kAttrDiffuse + i] = in.diffuse[i];
        }
    }
};

void RegisterParticlePrograms() {
    // The registry is shared by the whole process, while SetUp calls this once for every test.
    amv::gpu::ShadingProgramRegistry& programs = amv::gpu::ShadingProgramRegistry::Get();
    // The base program hands the interpolated colour on; a second registration is refused.
    programs.Register(std::make_unique<ParticleVertexProgram>());
    programs.Register(std::make_unique<amv::gpu::ShadingProgram>(
        amv::gpu::ProgramKind::Pixel, "ParticlePS", "", std::vector<amv::gpu::UniformBinding>{}));
}

// Steps of 0.1 s, whatever the time source says.
class StepClock final : public FrameClock {
public:
    StepClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return kStep; }
};

class Cameras final : public ICameraProvider {
public:
    RenderCamera* GetCurrentCamera() override { return camera; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }
    // Not owned. It stays null until SetUp has built the camera.
    RenderCamera* camera = nullptr;
};

// The world's particle service: what effect sets register is stepped and drawn.
class ParticleService final : public KRUListener {
public:
    ParticleService(KRMessageManager* bus, ParticleManager* particles)
        : KRUListener(bus), m_particles(particles) {
        bus->Subscribe(MsgType::RegisterParticleSystem, this);
        bus->Subscribe(MsgType::UnregisterParticleSystem, this);
    }
    void OnMessage(KRMessage* message) override {
        // The unchecked message cast relies on the two subscriptions above being the only ones:
        // both types carry an object pointer.
        auto* instance = dynamic_cast<ParticleSystemInstance*>(
            static_cast<ObjectPointerMessage*>(message)->GetObject());
        if (message->GetTypeId() == MsgType::RegisterParticleSystem) {
            m_particles->AddInstance(instance);
        } else {
            // Has to run while the ParticleManager still exists, which is why the effect set must
            // end before the service and the render system do.
            m_particles->RemoveInstance(instance);
        }
    }

private:
    ParticleManager* m_particles;
};

struct Rgb {
    int r, g, b;
};

// A file that cannot be opened gives an empty string and no error; SetUp turns that into a failure
// that names the path.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Particle systems from .psys files drawn by the frame driver on the CPU device, headless.
// The frame is left beside the test program as render_particles_scene.png.
class ParticleSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the window opens, because SDL chooses its video driver when its video part
        // starts up.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        RegisterParticlePrograms();
        // Kept so that TearDown can put it back; m_platform lives only as long as this fixture.
        m_previous = GetPlatform();
        SetPlatform(&m_platform);
        ASSERT_TRUE(m_window.Open("ParticleSceneTest", kWidth, kHeight, false));
        RALWindowContext context;
        context.window = m_window.GetSdlWindow();
        // Handed to the render system on the next line; the plain pointer kept here is good only
        // as long as that system lives.
        m_device = new RALDeviceD3D();
        m_renderSystem = std::make_unique<RenderSystem>(&m_bus, m_device, &m_ids, &m_clock);
        RALDeviceSettings settings;
        settings.backBufferWidth = kWidth;
        settings.backBufferHeight = kHeight;
        ASSERT_EQ(m_renderSystem->Init(&context, settings, true), RALStatus::Ok);
        m_adapter = std::make_unique<RenderSystemSceneAdapter>(m_renderSystem.get());
        m_renderer = std::make_unique<SceneRenderer>(m_adapter.get(), nullptr, &m_bus, nullptr,
                                                     m_adapter.get(), &m_cameras, nullptr, &m_ids,
                                                     &m_modes, nullptr, nullptr);

        const std::string fixtures = std::string(AMV_TEST_FIXTURES) + "/";
        const std::string game = fixtures + "../../../../data/data/Retail/";
        std::vector<std::pair<std::string, std::string>> files;
        if (m_gameEffect) {
            for (const char* name :
                 {"Effects/Particle.fx", "Effects/Common.fxh", "Effects/ParamTrans.trn",
                  "Materials/default_particle.krmat"}) {
                const std::string path = name;
                const size_t slash = path.find('/');
                // Puts a "Retail" folder between the directory and the file name:
                // "Effects/Particle.fx" is read from "Effects/Retail/Particle.fx" but stored under
                // its plain name, the one used for lookups.
                files.emplace_back(game + path.substr(0, slash) + "/Retail" + path.substr(slash),
                                   name);
            }
        } else {
            for (const char* name : {"Effects/Particle.fx", "Materials/default_particle.krmat"}) {
                files.emplace_back(fixtures + name, name);
            }
        }
        for (const char* name :
             {"Particles/red.psys", "Particles/far_red.psys", "Particles/green.psys",
              "Particles/plain.psys", "Particles/decal.psys", "Particles/stream.psys"}) {
            files.emplace_back(fixtures + name, name);
        }
        for (const auto& [path, name] : files) {
            // Names are stored in lower case while the tests ask for "Particles/red.psys", so they
            // rely on the lookup treating the two as equal.
            std::string stored = name;
            // The character goes through unsigned char because tolower is undefined for negative
            // values other than EOF.
            std::transform(stored.begin(), stored.end(), stored.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const std::string text = ReadFile(path);
            ASSERT_FALSE(text.empty()) << path;
            m_db.package->Add(stored, text);
        }
        m_device->SetResourceDatabase(m_db.database.get());
        m_placeholder = std::make_unique<PlaceholderTextureRef>(m_device, &m_bus);
        // The loaders are given plain pointers to the device, bus, placeholder, animations and
        // light rigs. TearDown therefore drops the database before the placeholder and the render
        // system.
        RenderLoaderServices services;
        services.device = m_device;
        services.messages = &m_bus;
        services.placeholder = m_placeholder.get();
        services.animations = &m_animations;
        services.lightRigs = m_renderSystem->GetLightRigManager();
        RegisterRenderLoaders(*m_db.database, services);
        RegisterParticleSystemLoader(*m_db.database);

        m_camera = std::make_unique<PerspectiveRenderCamera>(m_adapter.get());
        m_camera->SetAspect(static_cast<float>(kWidth) / static_cast<float>(kHeight));
        // The eye stands at distance 10 from the plane y = 0, in which most of the systems are
        // placed, with +z as up.
        m_camera->LookAt({0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, true);
        m_camera->Apply();
        m_cameras.camera = m_camera.get();
        // Has to subscribe before a test adds its first effect, or that registration would go
        // unheard and the system would be neither stepped nor drawn.
        m_service = std::make_unique<ParticleService>(&m_bus, m_renderSystem->GetParticles());
    }
    void TearDown() override {
        // Goes first: the end of the set sends an unregister message for each instance, and the
        // service and the ParticleManager must still be there to act on it.
        m_effects.reset();
        m_service.reset();
        // The device must not keep pointing at the database that is destroyed two lines further
        // on.
        m_device->SetResourceDatabase(nullptr);
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
        // The placeholder was made on the device and the renderer works through the adapter, so
        // these three go before the render system takes the device with it.
        m_placeholder.reset();
        m_renderer.reset();
        m_adapter.reset();
        m_renderSystem.reset();
        m_window.Close();
        SetPlatform(m_previous);
    }

    // Adds the effect and moves it as a whole. A name that does not load ends only this function,
    // not the calling test; the first scene test notices the gap through its instance count.
    void Place(const char* name, const Vector3& at) {
        const ParticleEffectSet::Position added = m_effects->Add(name);
        ASSERT_NE(added, m_effects->End()) << name;
        Matrix44 place;
        place.Translation(at.x, at.y, at.z);
        (*added)->SetTransform(place);
    }

    // The presented frame's pixel.
    Rgb Pixel(int x, int y) const {
        const std::vector<uint8_t>& frame = m_device->GetNativeDevice()->GetPresentedFrame();
        // Four bytes per pixel, rows without padding, stored as blue, green, red. Pixel (127, 95)
        // starts at (95 * 128 + 127) * 4 = 49148, the last four of 49152 bytes. The coordinates
        // are not checked, so they have to lie inside the frame.
        const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
        return {frame[at + 2], frame[at + 1], frame[at]};
    }
    // Where a world point lands, in whole pixels.
    void Project(const Vector3& point, int& x, int& y) const {
        float fx = 0.0f;
        float fy = 0.0f;
        EXPECT_TRUE(m_camera->ProjectToScreen(point, fx, fy));
        // The fraction is cut off, which can shift an edge by up to a pixel; the coverage check
        // allows for that.
        x = static_cast<int>(fx);
        y = static_cast<int>(fy);
    }
    Rgb At(const Vector3& point) const {
        int x = 0;
        int y = 0;
        Project(point, x, y);
        return Pixel(x, y);
    }

    // The game's own fixed-function particle effect from data/ instead of the fixture's.
    bool m_gameEffect = false;
    KRPlatform m_platform;
    KRPlatform* m_previous = nullptr;
    amv::os::Window m_window;
    // The bus, ids and clock are passed to the render system by address. Standing before it, they
    // are also destroyed after it.
    KRMessageManager m_bus;
    ParamBlockIdAllocator m_ids;
    StepClock m_clock;
    RALDeviceD3D* m_device = nullptr; // the render system's
    std::unique_ptr<RenderSystem> m_renderSystem;
    std::unique_ptr<RenderSystemSceneAdapter> m_adapter;
    RenderModeTable m_modes;
    Cameras m_cameras;
    std::unique_ptr<SceneRenderer> m_renderer;
    amv_test::DatabaseFixture m_db;
    NullTextureAnimationFactory m_animations;
    std::unique_ptr<PlaceholderTextureRef> m_placeholder;
    std::unique_ptr<PerspectiveRenderCamera> m_camera;
    std::unique_ptr<ParticleService> m_service;
    std::unique_ptr<ParticleEffectSet> m_effects;
};

// Three steps of slack per channel cover rounding: half of 255 is 127.5, and a second blend layer
// rounds again.
void ExpectColour(const Rgb& got, const Rgb& want, const char* what) {
    EXPECT_NEAR(got.r, want.r, 3) << what;
    EXPECT_NEAR(got.g, want.g, 3) << what;
    EXPECT_NEAR(got.b, want.b, 3) << what;
}

TEST_F(ParticleSceneTest, ParticlesBlendInDepthOrderWhereTheyStand) {
    m_effects = std::make_unique<ParticleEffectSet>(&m_bus, m_db.database.get());
    // Red at half strength top left, white at half strength bottom left (both through the
    // fallback material), an opaque yellow mark on the right; in the middle a green system in front
    // of a red one, the far one added last so that only sorting puts it behind.
    const Vector3 red(-3.0f, 0.0f, 1.5f);
    const Vector3 plain(-3.0f, 0.0f, -1.5f);
    const Vector3 decal(3.0f, 0.0f, 0.0f);
    const Vector3 green(0.0f, -3.0f, 0.0f);
    // Seen from the eye at y = -10, this quad lies wholly behind the green one: it spans -0.4 / 16
    // = -0.025 to 1.6 / 16 = 0.1 in both directions, and green spans -1 / 7 to 1 / 7, about 0.143
    // either way.
    const Vector3 farRed(0.6f, 6.0f, 0.6f);
    // Below the middle, a stream of particles flying straight at the eye, run for five frames
    // before the rest join it: three particles one behind the other on screen.
    const Vector3 stream(1.5f, 4.0f, -3.0f);
    Place("Particles/stream.psys", stream);
    ParticleManager* particles = m_renderSystem->GetParticles();
    // With the shared update further down the stream gets six steps, 0.6 s by the fixed clock, and
    // has three particles; the others get one step and one particle.
    for (int frame = 0; frame < 5; ++frame) {
        particles->Update();
    }
    Place("Particles/red.psys", red);
    Place("Particles/plain.psys", plain);
    Place("Particles/decal.psys", decal);
    Place("Particles/green.psys", green);
    Place("Particles/far_red.psys", farRed);
    // Six systems were placed, so this also catches an effect that failed to load or whose
    // registration did not arrive.
    ASSERT_EQ(particles->GetInstanceCount(), 6u);
    particles->Update();
    for (const auto& control : m_effects->GetControls()) {
        ASSERT_EQ(control->GetInstance()->GetLayers().size(), 1u);
        const bool isStream = control->GetName() == StringToken("Particles/stream.psys");
        EXPECT_EQ(control->GetInstance()->GetLayers()[0]->GetParticleCount(), isStream ? 3u : 1u)
            << control->GetName().CStr();
    }
    // The second frame presents the first.
    m_renderer->RenderFrame({});
    m_renderer->RenderFrame({});
    const std::string png = ProgramFolderPath("render_particles_scene.png");
    EXPECT_TRUE(m_device->GetNativeDevice()->SavePresentedFrame(png.c_str())) << png;

    const Rgb blue{0, 0, 255};
    ExpectColour(Pixel(0, 0), blue, "nothing in the corners");
    ExpectColour(Pixel(kWidth - 1, kHeight - 1), blue, "nothing in the corners");
    // Half of red over blue gives 0.5 * 255 = 127.5 in both red and blue. White at half strength
    // gives the same in red and green, while blue stays 255 because both layers have it in full.
    ExpectColour(At(red), {128, 0, 128}, "red at half strength over blue");
    ExpectColour(At(plain), {128, 128, 255}, "white at half strength");
    ExpectColour(At(decal), {255, 255, 0}, "the opaque mark");
    // Just beside each quad (half extent 1) the background shows.
    ExpectColour(At(red + Vector3(1.3f, 0.0f, 0.0f)), blue, "beside the red quad");
    ExpectColour(At(decal + Vector3(0.0f, 0.0f, 1.3f)), blue, "above the mark");
    // Green alone at three quarters over blue, then green over the far red over blue.
    ExpectColour(At(green + Vector3(-0.7f, 0.0f, -0.7f)), {0, 191, 64}, "green alone");
    // The far red at three quarters over blue makes (191, 0, 64); green over that leaves a quarter
    // of it, (48, 191, 16). Drawn in the order they were added, red would end on top and give
    // about (191, 48, 16).
    ExpectColour(At(farRed), {48, 191, 16}, "the far red behind the near green");
    // The stream's oldest particle, white and nearest, covers the younger red one behind it.
    ExpectColour(At(stream), {255, 255, 255}, "the nearest of the stream on top");

    // The red quad covers what its corners project to: 2 x 2 units at distance 10.
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // The upper left and lower right corners of the quad in its own plane, half extent 1 around
    // the centre.
    Project(red + Vector3(-1.0f, 0.0f, 1.0f), left, top);
    Project(red + Vector3(1.0f, 0.0f, -1.0f), right, bottom);
    int covered = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
            const Rgb p = Pixel(x, y);
            // The red quad shows as (128, 0, 128). The green limit keeps out the half-strength
            // white, which has 128 green, and the green quad where it reaches into the left half.
            covered += p.r > 100 && p.g < 20 ? 1 : 0;
        }
    }
    const int expected = (right - left) * (bottom - top);
    // One tenth of the area plus two pixels, because both projected corners were cut to whole
    // pixels.
    EXPECT_NEAR(covered, expected, expected / 10 + 2);
}

// The sample data's particle effect: a fixed-function pass that reads no parameter.
class GameParticleEffectTest : public ParticleSceneTest {
protected:
    void SetUp() override {
        // Set before the base SetUp runs, since that reads the flag to choose which effect files
        // go into the package.
        m_gameEffect = true;
        ParticleSceneTest::SetUp();
    }
};

TEST_F(GameParticleEffectTest, EverySystemUnderTheSharedMaterialShowsItsOwnColour) {
    // Three systems through the one fallback material, each a batch of its own in one pass of
    // the effect: the later ones once drew under the device's default states, lit without a
    // light, opaque and black.
    m_effects = std::make_unique<ParticleEffectSet>(&m_bus, m_db.database.get());
    // All three stand in the plane y = 0 and do not overlap, so each colour comes from one blend
    // over the blue background and the draw order does not matter.
    const Vector3 red(-3.0f, 0.0f, 1.5f);
    const Vector3 plain(-3.0f, 0.0f, -1.5f);
    const Vector3 green(2.0f, 0.0f, 0.0f);
    Place("Particles/red.psys", red);
    Place("Particles/plain.psys", plain);
    Place("Particles/green.psys", green);
    m_renderSystem->GetParticles()->Update();
    m_renderer->RenderFrame({});
    m_renderer->RenderFrame({});
    const std::string png = ProgramFolderPath("render_particles_game_effect.png");
    EXPECT_TRUE(m_device->GetNativeDevice()->SavePresentedFrame(png.c_str())) << png;

    // The same values as in the fixture effect's scene, so both effects have to blend alike. A
    // system drawn opaque would lose the blue part, and a black one would miss its own colour.
    ExpectColour(At(red), {128, 0, 128}, "red at half strength over blue");
    ExpectColour(At(plain), {128, 128, 255}, "white at half strength");
    ExpectColour(At(green), {0, 191, 64}, "green at three quarters");
    ExpectColour(At(green + Vector3(1.3f, 0.0f, 0.0f)), {0, 0, 255}, "beside the green quad");
}

} // namespace
