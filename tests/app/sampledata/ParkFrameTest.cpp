#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/GameBootstrap.h"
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
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "render/entity/IRenderEntity.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/system/RenderSystem.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityManager.h"
#include "world/controllers/DirtController.h"

#include "GoldenImage.h"
#include "SampleGameTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

amv::gpu::Device* ParkDevice() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    return device != nullptr ? device->GetNativeDevice() : nullptr;
}

// The presented frame against fixtures/<name> within the rasteriser's rounding.
void CompareWithinTolerance(const char* name) {
    amv::gpu::Device* device = ParkDevice();
    ASSERT_NE(device, nullptr);
    amv_test::ExpectNearGolden(device->GetPresentedFrame(), device->GetSwapSettings().width,
                               device->GetSwapSettings().height,
                               std::string(AMV_TEST_FIXTURES) + "/" + name);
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

// Every dirt map of the setting's animals.
class DirtMaps final : public EntityVisitor {
public:
    bool Visit(Entity* entity) override {
        const KRPropertyValueRef* ref = entity->Get(StringToken("DirtCleaner"));
        const auto* value =
            ref != nullptr ? dynamic_cast<const DirtCleanerValue*>(ref->GetValue()) : nullptr;
        if (value != nullptr && value->Get() != nullptr) {
            found.push_back(value->Get());
        }
        return true;
    }
    std::vector<IDirtCleaner*> found;
};

// The park's frames on a held clock: the park moves with time (its animals, the rock's sway), so
// a frame drawn after a load that ran on the wall clock would depend on how fast the build runs.
// The load runs with the clock standing; each frame the case draws lasts 33 ms.
class ParkFrameTest : public SampleGameTest {
protected:
    ParkFrameTest() {
        m_clock.Hold();
        SetPlatform(&m_clock);
    }
    ~ParkFrameTest() override { SetPlatform(&m_platform); }

    void RunFrames(GameBootstrap& bootstrap, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            m_clock.RunAhead(33);
            bootstrap.RunOneFrame();
        }
    }

    SampleGamePlatform m_clock;
};

// Loads the sample setting at 320 x 240, as the boot story loads it: the park's own instance,
// whose build slots are filled; the park shown.
void LoadSamplePark(GameBootstrap& bootstrap) {
    ASSERT_TRUE(LoadSampleSetting(bootstrap, "SampleMeadow_Exhibit"));
    ASSERT_TRUE(ShowLoadedPark(bootstrap));
}

TEST_F(ParkFrameTest, SelectedEntitiesAreMarkedOverTheirOwnModels) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    config.width = 320;
    config.height = 240;
    CommandLine commandLine;
    GameBootstrap bootstrap(commandLine, config, nullptr);
    ASSERT_TRUE(bootstrap.CreateApplication());
    LoadSamplePark(bootstrap);
    if (HasFatalFailure()) {
        return;
    }
    RunFrames(bootstrap, 3);
    amv::gpu::Device* device = ParkDevice();
    ASSERT_NE(device, nullptr);
    const std::vector<uint8_t> unmarked = device->GetPresentedFrame();
    // The fence highlighted, as the play story marks it.
    KRIntrusivePointer<KRPropertyMap> fence(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*fence, StringToken("GUID"), 1005);
    KRPropertyMap::SetStringToken(*fence, StringToken("SelectionType"), StringToken("Highlight"));
    KRPropertyMap::SetStringToken(*fence, StringToken("highlightMaterial"),
                                  StringToken("Materials/highlight.krmat"));
    KRIntrusivePointer<KRMessage> mark(
        new KRPropertyMapMessage(MsgType::AddSelectionGraphic, fence.Get()));
    bootstrap.GetMessageManager()->Send(mark.Get());
    RunFrames(bootstrap, 3);
    // The thin fence is too small for the tolerance to miss it: count its changed pixels.
    const std::vector<uint8_t>& marked = device->GetPresentedFrame();
    ASSERT_EQ(marked.size(), unmarked.size());
    size_t changed = 0;
    for (size_t i = 0; i < marked.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int{marked[i + c]} - int{unmarked[i + c]}) > 24) {
                ++changed;
                break;
            }
        }
    }
    EXPECT_GT(changed, 40u) << "the highlight shows over the fence";
    EXPECT_LT(changed, marked.size() / 4 / 20) << "and nowhere much else";
    CompareWithinTolerance("frame_selection.png");
}

TEST_F(ParkFrameTest, TheSampleParkIsDrawnFromTheBackdropsDefaultCamera) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    config.width = 320;
    config.height = 240;
    CommandLine commandLine;
    GameBootstrap bootstrap(commandLine, config, nullptr);
    ASSERT_TRUE(bootstrap.CreateApplication());
    LoadSamplePark(bootstrap);
    if (HasFatalFailure()) {
        return;
    }

    // What the setting's entities put in the view, drawn from its backdrop's camera.
    amv::gpu::Device* device = ParkDevice();
    ASSERT_NE(device, nullptr);
    device->GetRasterizer().ResetStats();
    RunFrames(bootstrap, 3);
    const amv::gpu::RasterStats stats = device->GetRasterizer().GetStats();
    ASSERT_GT(stats.primitivesIn, 0u) << "the park's meshes drew";
    // The park's pixels go a span at a time: a state of the park's draws that falls back to the
    // general per-pixel path shows here (the park frame's benchmark reports the same counters).
    ASSERT_GT(stats.pixelsTested, 0u);
    EXPECT_LE(stats.pixelsGeneral * 10, stats.pixelsTested)
        << stats.pixelsGeneral << " of " << stats.pixelsTested
        << " tested pixels went one at a time";
    EXPECT_GT(ShareNotClearColour(), 0.5) << "the park fills most of the frame";
    CompareWithinTolerance("frame_park.png");

    // Washed clean, the animals show their fur again: brighter than the mud, and nothing else
    // of the park changes.
    const std::vector<uint8_t> dirty = device->GetPresentedFrame();
    DirtMaps maps;
    auto* entities = dynamic_cast<EntityManager*>(
        bootstrap.GetSettingManager()->GetSettingContent()->GetEntityManager());
    ASSERT_NE(entities, nullptr);
    entities->ForEachEntity(maps);
    ASSERT_FALSE(maps.found.empty()) << "the sample animals have dirt maps";
    for (IDirtCleaner* map : maps.found) {
        EXPECT_GT(map->GetFraction(), 0.5f) << "the park starts with dirty animals";
        map->SetLevel(0, true);
        EXPECT_EQ(map->GetFraction(), 0.0f);
    }
    RunFrames(bootstrap, 3);
    const std::vector<uint8_t>& clean = device->GetPresentedFrame();
    ASSERT_EQ(clean.size(), dirty.size());
    size_t changed = 0;
    size_t brighter = 0;
    for (size_t i = 0; i < clean.size(); i += 4) {
        const int before = int{dirty[i]} + dirty[i + 1] + dirty[i + 2];
        const int after = int{clean[i]} + clean[i + 1] + clean[i + 2];
        if (std::abs(after - before) > 24) {
            ++changed;
            brighter += after > before ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 100u) << "the animals' coats changed";
    EXPECT_GT(brighter * 10, changed * 9) << "to the lighter fur";
    EXPECT_LT(changed, clean.size() / 4 / 20) << "and nothing else did";
}

} // namespace
