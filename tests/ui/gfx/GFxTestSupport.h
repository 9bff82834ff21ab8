/*
 * Builds what a renderer needs and takes it down again in order of dependence. The DeviceWorld
 * constructor installs the platform, opens the window, starts the render system, puts the effect
 * and material files into the database's package and registers the loaders; MakeRenderer can then
 * load its material. The effect state given to MakeRenderer copies its values at a draw and passes
 * the draw on, so a test can read both the record and, through EndFrame, the pixels.
 */
#pragma once

// The movie renderer's tests: the CPU device headless in a hidden window, a render system over
// it, the game's own interface material from data/, and an effect state that writes down every
// draw with the values it was drawn with.
#include "../../resources/database/DatabaseTestSupport.h"
#include "StepClock.h"

#include "core/platform/KRPlatform.h"
#include "messages/KRMessageManager.h"
#include "platform/gpu/Device.h"
#include "platform/os/Window.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderLoaders.h"
#include "render/scene/TextureLoader.h"
#include "render/system/RenderSystem.h"
#include "ui/GuiTypes.h"
#include "ui/gfx/GFxEffectState.h"
#include "ui/gfx/GFxRALRenderer.h"
#include "ui/gfx/GFxRALTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace gfx_test {

// One draw as the effect state made it.
struct Draw {
    uint32_t combiner = 0;
    uint32_t blend = 0;
    bool alphaBlending = false;
    uint32_t factor = 0; // packed A R G B
    uint32_t colorWrite = 0;
    bool writeZ = false;
    uint32_t zMode = 0;
    bool stencil = false;
    uint32_t stencilState = 0;
    uint32_t stencilRef = 0;
    // Stays None, with 0 primitives, when the renderable drawn is not a GFxMesh.
    GFxMesh::Kind kind = GFxMesh::Kind::None;
    uint32_t primitives = 0;
};

// Adds a record and then draws as the base class does, so recording doesn't change the frame. The
// list is emptied by the tests, not here.
class RecordingEffectState final : public GFxEffectState {
public:
    void Draw(Renderable& renderable, IRALDevice* device) override {
        // Inside this class the plain name Draw means the method, so the struct needs its
        // namespace.
        gfx_test::Draw d;
        d.combiner = GetTextureCombiner();
        d.blend = GetBlendMode();
        d.alphaBlending = GetAlphaBlending();
        d.factor = PackColor(GetColorFactor());
        d.colorWrite = GetColorWrite();
        d.writeZ = GetWriteZ();
        d.zMode = GetZMode();
        d.stencil = GetStencilEnable();
        d.stencilState = GetStencilState();
        d.stencilRef = GetStencilRef();
        if (const auto* mesh = dynamic_cast<const GFxMesh*>(&renderable)) {
            d.kind = mesh->GetKind();
            d.primitives = mesh->GetPrimitiveCount();
        }
        // Stored before the base class draws, so the record holds the values the draw went in
        // with.
        draws.push_back(d);
        GFxEffectState::Draw(renderable, device);
    }
    std::vector<gfx_test::Draw> draws;
};

class Display final : public IDisplayProvider {
public:
    void GetDisplayRect(GuiRect& out) override { out = rect; }
    // Doesn't follow the size given to DeviceWorld: it stays 128 x 96 in a 64 x 48 world too,
    // unless a test sets it.
    GuiRect rect{0, 0, 128, 96};
};

// A file that can't be opened gives an empty string; the caller has to check for that. Binary mode
// keeps the bytes as they are on disk.
inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Puts a Retail folder after the first part of the name: "Effects/GFxUI.fx" becomes
// "Effects/Retail/GFxUI.fx" under the root. The name must contain a slash, or the second substr
// throws.
inline std::string DataPath(const std::string& name) {
    const std::string root = std::string(AMV_TEST_FIXTURES) + "/../../../../data/data/Retail/";
    const size_t slash = name.find('/');
    return root + name.substr(0, slash) + "/Retail" + name.substr(slash);
}

// The device, the render system and the database, with the interface material's files.
class DeviceWorld {
public:
    DeviceWorld(int frameWidth, int frameHeight) : width(frameWidth), height(frameHeight) {
        // Has to be set before the window opens, as SDL picks its video driver when video starts.
        // The dummy driver needs no screen.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Kept for the destructor: platform is a member, and the global pointer must not outlive
        // it.
        previous = GetPlatform();
        SetPlatform(&platform);
        EXPECT_TRUE(window.Open("GFxTest", width, height, false));
        RALWindowContext context;
        context.window = window.GetSdlWindow();
        device = new RALDeviceD3D();
        renderSystem = std::make_unique<RenderSystem>(&bus, device, &ids, &clock);
        RALDeviceSettings settings;
        settings.backBufferWidth = width;
        settings.backBufferHeight = height;
        EXPECT_EQ(renderSystem->Init(&context, settings, true), RALStatus::Ok);
        for (const char* name :
             {"Effects/GFxUI.fx", "Effects/GFxUI.trn", "Materials/GFxUI.krmat"}) {
            // The package gets the name in lower case, "effects/gfxui.fx", while the file is read
            // from disk under its mixed-case name. The unsigned char parameter matters because
            // tolower is undefined for negative values.
            std::string stored = name;
            std::transform(stored.begin(), stored.end(), stored.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const std::string text = ReadFile(DataPath(name));
            EXPECT_FALSE(text.empty()) << name;
            db.package->Add(stored, text);
        }
        device->SetResourceDatabase(db.database.get());
        placeholder = std::make_unique<PlaceholderTextureRef>(device, &bus);
        // The struct is local, but the bus, the animations and the placeholder it points to belong
        // to this object and outlast the constructor.
        RenderLoaderServices services;
        services.device = device;
        services.messages = &bus;
        services.placeholder = placeholder.get();
        services.animations = &animations;
        RegisterRenderLoaders(*db.database, services);
    }
    // Renderers must be released before this runs. The device lets go of the database first; the
    // database goes before the placeholder its loaders were given, and the render system before
    // the window it draws to. The old platform returns last.
    ~DeviceWorld() {
        device->SetResourceDatabase(nullptr);
        db.database->ReleaseUnreferenced();
        db.database.reset();
        placeholder.reset();
        renderSystem.reset();
        window.Close();
        SetPlatform(previous);
    }
    // A renderer over this world with the effect state; released by the caller.
    GFxRALRenderer* MakeRenderer(GFxEffectState& effect, bool withDevice = true) {
        // The effect must outlive the renderer, which keeps using it. Without a device the
        // renderer gets a null one, which is how the tests reach masks made with depth.
        auto* renderer = new GFxRALRenderer(&display, withDevice ? device : nullptr,
                                            db.database.get(), &effect, renderSystem.get(), &bus);
        EXPECT_TRUE(renderer->LoadMaterial());
        return renderer;
    }
    // Begins a frame cleared to the colour.
    void BeginFrame(uint32_t argb = 0xff000000u) {
        // The clear takes colour, depth to 1 and stencil to 0. The default is opaque black,
        // against which the tests work out their blended values.
        renderSystem->BeginFrame();
        RALColor colour;
        colour.FromD3DColor(argb);
        renderSystem->Clear(true, true, true, &colour, 1.0f, 0);
    }
    // Ends the frame and answers it, bytes blue, green, red, alpha.
    std::vector<uint8_t> EndFrame() {
        // Pairs with BeginFrame. In the result, pixel (x, y) starts at byte (y * width + x) * 4.
        renderSystem->EndFrame(true);
        return device->GetNativeDevice()->GetPresentedFrame();
    }

    int width, height;
    KRPlatform platform;
    KRPlatform* previous = nullptr;
    amv::os::Window window;
    KRMessageManager bus;
    ParamBlockIdAllocator ids;
    StepClock clock;
    RALDeviceD3D* device = nullptr;
    std::unique_ptr<RenderSystem> renderSystem;
    amv_test::DatabaseFixture db;
    NullTextureAnimationFactory animations;
    std::unique_ptr<PlaceholderTextureRef> placeholder;
    Display display;
};

} // namespace gfx_test
