#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/boot/GameBootstrap.h"
#include "app/flow/SettingManager.h"
#include "core/math/Matrix44.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "messages/AddEntityToViewMessage.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/raster/Rasterizer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "render/entity/IRenderEntity.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/system/RenderSystem.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string& ParkRepositoryRoot() {
    static const std::string root =
        std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
            .lexically_normal()
            .string();
    return root;
}

// One piece of the park as the world would add it to the view: its model and where it stands.
class ParkEntity final : public KRURefCounted, public IRenderEntity {
public:
    ParkEntity(uint32_t guid, const char16_t* model, float x, float y, float z)
        : m_map(PropertyMapFactory().CreateWithPropertyMapName(0)) {
        KRPropertyMap::SetUnsignedIntValue(*m_map, StringToken("GUID"), guid);
        m_map->Set(StringToken("ModelName"), MakeSharedObjectValue(UnicodeStringToken(model)));
        m_world.Translation(x, y, z);
    }
    // The ground casts onto nothing; filling the whole shadow map with it only costs time.
    void CastNoShadow() {
        KRIntrusivePointer<KRPropertyVector> passes(new KRPropertyVector());
        passes->AppendValue(0, MakeStringTokenValue(StringToken("shadow")));
        m_map->Set(StringToken("DisabledPasses"), MakeRefCountedValue(passes.Get()));
    }
    IKRPropertyContainer* GetPropertyMap() override { return m_map.Get(); }
    const Matrix44& GetWorldMatrix() const override { return m_world; }
    IAttachPointProvider* GetAttachPoints() override { return nullptr; }
    IAttachPointProvider* GetModelComponent() override { return nullptr; }

private:
    KRIntrusivePointer<KRPropertyMap> m_map;
    Matrix44 m_world;
};

class LoadedListener final : public KRUListener {
public:
    explicit LoadedListener(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::SettingFullyLoaded, this);
    }
    void OnMessage(KRMessage* /*message*/) override { loaded = true; }
    bool loaded = false;
};

amv::gpu::Device* ParkDevice() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    return device != nullptr ? device->GetNativeDevice() : nullptr;
}

// The presented frame against fixtures/<name> within the rasteriser's rounding: a mean
// difference of at most one level per channel and at most 0.5 % of the pixels off by more than
// 8 in any channel. AMV_UPDATE_GOLDENS=1 writes the PNG again.
void CompareWithinTolerance(const char* name) {
    amv::gpu::Device* device = ParkDevice();
    ASSERT_NE(device, nullptr);
    const uint32_t width = device->GetSwapSettings().width;
    const uint32_t height = device->GetSwapSettings().height;
    const std::vector<uint8_t>& frame = device->GetPresentedFrame();
    ASSERT_EQ(frame.size(), size_t{width} * height * 4);
    const std::string path = std::string(AMV_TEST_FIXTURES) + "/" + name;
    const char* update = std::getenv("AMV_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(device->SavePresentedFrame(path.c_str()));
        return;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()))
        << path << ": " << image.message << " (AMV_UPDATE_GOLDENS=1 writes it)";
    image.format = PNG_FORMAT_BGRA;
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    std::vector<uint8_t> golden(frame.size(), 0);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, golden.data(), width * 4, nullptr))
        << image.message;
    double total[3] = {0, 0, 0};
    size_t far = 0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int difference = std::abs(int{frame[i + c]} - int{golden[i + c]});
            total[c] += difference;
            worst = std::max(worst, difference);
        }
        far += worst > 8 ? 1 : 0;
    }
    const double pixels = static_cast<double>(width) * height;
    for (double channel : total) {
        EXPECT_LE(channel / pixels, 1.0) << name << ": mean difference of a channel";
    }
    EXPECT_LE(static_cast<double>(far), pixels * 0.005) << name << ": pixels off by more than 8";
}

// Counts the colours that differ from the blue clear colour: the park must cover the frame.
double ShareNotClearColour() {
    const std::vector<uint8_t>& frame = ParkDevice()->GetPresentedFrame();
    size_t other = 0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        const bool blue = frame[i] == 255 && frame[i + 1] == 0 && frame[i + 2] == 0;
        other += blue ? 0 : 1;
    }
    return static_cast<double>(other) / static_cast<double>(frame.size() / 4);
}

class ParkFrameTest : public ::testing::Test {
protected:
    ParkFrameTest() {
        m_previous = std::filesystem::current_path().string();
        std::filesystem::current_path(ParkRepositoryRoot() + "/data");
        SetPlatform(&m_platform);
        amv::os::InstallPosixFileServices(m_files);
    }
    ~ParkFrameTest() override {
        UninstallFileServices();
        SetPlatform(nullptr);
        std::filesystem::current_path(m_previous);
    }

    TempFolder m_home;
    ScopedEnvironment m_homeVariable{"HOME", m_home.Path().c_str()};
    ScopedEnvironment m_documents{"XDG_DOCUMENTS_DIR", m_home.Path().c_str()};
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment m_audio{"SDL_AUDIODRIVER", "dummy"};
    PrivateRuntimeFolder m_runtime;
    std::string m_previous;
    KRPlatform m_platform;
    LooseFileDeviceTable m_files;
};

TEST_F(ParkFrameTest, TheSampleParkIsDrawnFromTheBackdropsDefaultCamera) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.width = 320;
    config.height = 240;
    CommandLine commandLine;
    GameBootstrap bootstrap(commandLine, config, nullptr);
    ASSERT_TRUE(bootstrap.CreateApplication());
    KRMessageManager* bus = bootstrap.GetMessageManager();
    LoadedListener listener(bus);

    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*request, StringToken("Setting"),
                                    KRUnicodeString(u"Settings/Sample/SampleSetting.xml"));
    KRIntrusivePointer<KRMessage> load(
        new KRPropertyMapMessage(MsgType::LoadSetting, request.Get()));
    bus->Send(load.Get());
    for (int32_t frames = 0; frames < 200 && !listener.loaded; ++frames) {
        bootstrap.RunOneFrame();
    }
    ASSERT_TRUE(listener.loaded);

    // Placed as the sample setting places them.
    const KRIntrusivePointer<ParkEntity> park[] = {
        KRIntrusivePointer<ParkEntity>(
            new ParkEntity(101, u"Objects/SampleTerrain/SampleTerrain.hkx", 0, 0, 0)),
        KRIntrusivePointer<ParkEntity>(
            new ParkEntity(102, u"Objects/SampleRock/SampleRock.hkx", -2.5f, 0, -1.5f)),
        KRIntrusivePointer<ParkEntity>(
            new ParkEntity(103, u"Objects/SampleCrate/SampleCrate.hkx", 2.5f, 0.5f, -2.5f)),
        KRIntrusivePointer<ParkEntity>(
            new ParkEntity(104, u"Objects/SampleFence/SampleFence.hkx", 0, 0, 6)),
        KRIntrusivePointer<ParkEntity>(
            new ParkEntity(105, u"Objects/SampleHut/SampleHut.hkx", -6.5f, 0, 1.5f)),
        KRIntrusivePointer<ParkEntity>(
            new ParkEntity(106, u"Objects/SamplePlinth/SamplePlinth.hkx", 5.5f, 0, 0.5f)),
    };
    park[0]->CastNoShadow();
    for (const auto& entity : park) {
        KRIntrusivePointer<AddEntityToViewMessage> add(
            new AddEntityToViewMessage(MsgType::AddEntityToView, entity.Get(), StringToken()));
        bus->Send(add.Get());
    }
    amv::gpu::Device* device = ParkDevice();
    ASSERT_NE(device, nullptr);
    device->GetRasterizer().ResetStats();
    for (int32_t i = 0; i < 3; ++i) {
        bootstrap.RunOneFrame();
    }
    ASSERT_GT(device->GetRasterizer().GetStats().primitivesIn, 0u) << "the park's meshes drew";
    EXPECT_GT(ShareNotClearColour(), 0.5) << "the park fills most of the frame";
    CompareWithinTolerance("frame_park.png");

    for (const auto& entity : park) {
        KRIntrusivePointer<ObjectPointerMessage> remove(
            new ObjectPointerMessage(MsgType::RemoveEntityFromView, entity.Get()));
        bus->Send(remove.Get());
    }
}

} // namespace
