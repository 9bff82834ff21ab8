/*
 * Drives a whole RenderSystem over a FakeDevice that logs calls, text and shapes and plays back
 * chosen device conditions. The fixture builds the system, a test decides whether to call Init,
 * and frames then run as BeginFrame, drawing, EndFrame. Loss and reset travel as messages through
 * the manager, so a recorder subscribed there sees the notices that the device text also follows.
 * The last tests cover the default material slot, the message factory and the announcement of
 * removed parameter blocks.
 */
#include "RenderSystemTestSupport.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "render/lighting/FogParamBlock.h"
#include "render/lighting/LightRigManager.h"
#include "render/particles/ParticleManager.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/system/DevTextWriter.h"
#include "render/system/DynamicBuffers.h"
#include "render/system/RenderSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Global because the reporter is a plain function and has no object to keep state in; SetUp
// empties it for each test.
std::vector<RALStatus> g_reported;

void RecordReport(RALStatus status) {
    g_reported.push_back(status);
}

std::string DescribeLoss(KRMessage* message) {
    // The cast is unchecked, so this fits only DeviceLostOrReset messages that really carry their
    // payload.
    return static_cast<RALDeviceLostOrResetMessage*>(message)->reset ? "reset" : "lost";
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class RenderSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_reported.clear();
        // Installed before the system exists and removed after it is destroyed, so reports made
        // during either are still recorded.
        SetRALErrorReporter(&RecordReport);
        device = new FakeDevice();
        renderSystem = std::make_unique<RenderSystem>(&manager, device, &ids, &clock);
    }
    void TearDown() override {
        renderSystem.reset();
        SetRALErrorReporter(nullptr);
    }

    // SetUp does not call this, because some tests look at the system before it is opened or set
    // up a device that fails to open.
    RALStatus Init() {
        RALDeviceSettings settings;
        settings.backBufferWidth = 320;
        settings.backBufferHeight = 200;
        return renderSystem->Init(&window, settings, true);
    }

    void Frame() {
        // Clear and EndFrame are skipped when the frame cannot begin. The null colour clears to
        // black.
        if (renderSystem->BeginFrame()) {
            renderSystem->Clear(true, true, false, nullptr, 1.0f, 0);
            renderSystem->EndFrame(true);
        }
    }

    KRMessageManager manager;
    ParamBlockIdAllocator ids;
    FrameClock clock{nullptr, 0};
    RALWindowContext window;
    FakeDevice* device = nullptr; // owned by the render system
    std::unique_ptr<RenderSystem> renderSystem;
};

TEST_F(RenderSystemTest, FailedDeviceOrCapabilitiesLeaveNoRenderSystemBehind) {
    struct Case {
        RALStatus init;
        bool caps;
    };
    for (const Case& c : {Case{RALStatus::NoDevice, true}, Case{RALStatus::Failed, true},
                          Case{RALStatus::Ok, false}}) {
        SCOPED_TRACE(static_cast<uint32_t>(c.init));
        // Assigning from make_unique builds the new system before the old one is destroyed; this
        // reset keeps two from existing at once. It also takes the old device with it, so the
        // device pointer is set anew right after.
        renderSystem.reset();
        device = new FakeDevice();
        device->initStatus = c.init;
        device->capsResult = c.caps;
        renderSystem = std::make_unique<RenderSystem>(&manager, device, &ids, &clock);
        // The three cases all come out as NoDevice, including a device that answers Failed and one
        // that opens but cannot give its capabilities.
        EXPECT_EQ(Init(), RALStatus::NoDevice);
        EXPECT_EQ(RenderSystem::GetInstance(), nullptr);
        EXPECT_EQ(renderSystem->GetDebugDraw(), nullptr);
        EXPECT_EQ(renderSystem->GetDevTextWriter(), nullptr);
        EXPECT_TRUE(renderSystem->GetSceneParameters().GetSceneBlocks().IsEmpty());
    }
}

TEST_F(RenderSystemTest, InitOpensTheDeviceAndRegistersItsBlocks) {
    // Before Init the capabilities are fallback values: 256 texels and software vertex processing.
    // Init replaces them with the device's own, 2048 below.
    const RALDeviceCaps before = renderSystem->GetDeviceCaps();
    EXPECT_EQ(before.maxTextureWidth, 256);
    EXPECT_TRUE(before.softwareVertexProcessing);
    ASSERT_EQ(Init(), RALStatus::Ok);
    EXPECT_EQ(RenderSystem::GetInstance(), renderSystem.get());
    EXPECT_EQ(device->calls.front(), "Init retry");
    // The device keeps the render system's own copy of the settings.
    EXPECT_EQ(device->openedWith, &renderSystem->GetDeviceSettings());
    EXPECT_EQ(renderSystem->GetDeviceSettings().backBufferWidth, 320);
    EXPECT_EQ(renderSystem->GetDeviceCaps().maxTextureWidth, 2048);
    EXPECT_EQ(device->text, std::vector<std::string>{"Font Arial 20 0"});
    ASSERT_NE(renderSystem->GetDebugDraw(), nullptr);

    const auto& blocks = renderSystem->GetSceneParameters().GetSceneBlocks().GetBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    std::vector<std::string> names;
    for (ParamBlock* block : blocks) {
        for (const StringToken& name : block->GetParamNames()) {
            names.push_back(name.CStr());
        }
    }
    // The block set is sorted by address, which can differ from run to run, so the names are put
    // in a fixed order before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"FOGPARAMS", "LIGHTRIG", "SHADOWINTENSITY"}));

    renderSystem.reset();
    EXPECT_EQ(RenderSystem::GetInstance(), nullptr);
}

TEST_F(RenderSystemTest, LostFramesDrawNothingUntilTheDeviceCanBeReset) {
    ASSERT_EQ(Init(), RALStatus::Ok);
    MessageRecorder notices(&manager, MsgType::DeviceLostOrReset, &DescribeLoss);
    device->calls.clear();
    // Used up one entry per BeginFrame: three lost answers for the loop, then the not-reset answer
    // for the fourth frame, which makes the system reset the device.
    device->health = {RALStatus::DeviceLost, RALStatus::DeviceLost, RALStatus::DeviceLost,
                      RALStatus::DeviceNotReset};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(renderSystem->BeginFrame());
        EXPECT_TRUE(renderSystem->EndFrame(true)) << "a lost frame is no error";
    }
    // As long as the device answers DeviceLost, each frame sends another notice and another
    // report, so listeners must cope with being told several times.
    EXPECT_EQ(notices.lines, (std::vector<std::string>{"lost", "lost", "lost"}));
    EXPECT_EQ(Count(device->calls, "BeginScene"), 0);
    EXPECT_EQ(Count(device->calls, "Present"), 0);
    EXPECT_EQ(g_reported, std::vector<RALStatus>(3, RALStatus::DeviceLost));
    EXPECT_TRUE(renderSystem->IsDeviceLost());

    // Transforms set while lost are dropped.
    Matrix44 moved;
    moved.Translation(1.0f, 2.0f, 3.0f);
    renderSystem->SetWorldTransform(moved);
    // Still the identity, whose translation is 0.
    EXPECT_EQ(renderSystem->GetWorldTransform().At(3, 0), 0.0f);
    EXPECT_EQ(Count(device->calls, "SetWorld"), 0);

    // This one call resets the device, sends the reset notice and opens the scene, so the frame is
    // drawn normally.
    EXPECT_TRUE(renderSystem->BeginFrame());
    EXPECT_EQ(notices.lines, (std::vector<std::string>{"lost", "lost", "lost", "reset"}));
    EXPECT_EQ(Count(device->calls, "Reset"), 1);
    EXPECT_FALSE(renderSystem->IsDeviceLost());
    EXPECT_TRUE(renderSystem->IsInScene());
    // The reset makes the dynamic buffers again and forgets cached states.
    EXPECT_EQ(Count(device->calls, "ResetStates"), 1);
    EXPECT_TRUE(renderSystem->EndFrame(true));
    EXPECT_EQ(Count(device->calls, "Present"), 1);
    // Device text follows the loss and the reset through the same message.
    EXPECT_EQ(Count(device->text, "TextLost"), 3);
    EXPECT_EQ(Count(device->text, "TextReset"), 1);
}

TEST_F(RenderSystemTest, AFailedResetIsReportedAndTriedAgainNextFrame) {
    ASSERT_EQ(Init(), RALStatus::Ok);
    MessageRecorder notices(&manager, MsgType::DeviceLostOrReset, &DescribeLoss);
    device->health = {RALStatus::DeviceNotReset, RALStatus::DeviceNotReset};
    // The first reset fails and the next one succeeds.
    device->failResets = 1;
    // The lost notice goes out although no DeviceLost answer came before. Listeners need it,
    // because Direct3D cannot reset a device while default-pool resources are still held.
    EXPECT_EQ(renderSystem->CheckDevice(), RALStatus::Failed);
    EXPECT_EQ(notices.lines, std::vector<std::string>{"lost"});
    EXPECT_TRUE(renderSystem->IsDeviceLost());

    EXPECT_TRUE(renderSystem->BeginFrame());
    EXPECT_EQ(notices.lines, (std::vector<std::string>{"lost", "reset"}))
        << "no second loss notice for a device already marked lost";
    EXPECT_EQ(Count(device->calls, "Reset"), 2);
    // Neither the not-reset answer nor the failed reset goes to the error reporter; the caller
    // learns of the failure from the return value of CheckDevice.
    EXPECT_TRUE(g_reported.empty());
}

TEST_F(RenderSystemTest, FramesClearAndPresentOnlyWhenAsked) {
    ASSERT_EQ(Init(), RALStatus::Ok);
    device->calls.clear();
    ASSERT_TRUE(renderSystem->BeginFrame());
    const RALColor blue{0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(renderSystem->Clear(true, true, false, &blue, 1.0f, 0), RALStatus::Ok);
    EXPECT_TRUE(renderSystem->EndFrame(false));
    EXPECT_FALSE(renderSystem->IsInScene());
    // Passes a null colour, logged as [0,0,0], and asks for Present, which the frame before did
    // not.
    Frame();
    EXPECT_EQ(device->calls,
              (std::vector<std::string>{"BeginScene", "Clear [0,0,1]", "EndScene", "BeginScene",
                                        "Clear [0,0,0]", "EndScene", "Present"}));
}

TEST_F(RenderSystemTest, EveryFrameStartsTheSharedDynamicBuffersAfresh) {
    ASSERT_EQ(Init(), RALStatus::Ok);
    EXPECT_EQ(GetSharedDynamicVertexBuffer(), renderSystem->GetDynamicVertexBuffer());
    ASSERT_TRUE(renderSystem->BeginFrame());
    void* data = nullptr;
    EXPECT_EQ(GetSharedDynamicVertexBuffer()->Lock(4, 24, &data), 0);
    EXPECT_EQ(GetSharedDynamicIndexBuffer()->Lock(6, &data), 0);
    // 4 vertices x 24 bytes = 96.
    EXPECT_EQ(GetSharedDynamicVertexBuffer()->GetOffset(), 96u);
    renderSystem->EndFrame(true);
    // Beginning a frame moves both offsets back to 0, so a position returned by Lock in an earlier
    // frame is no longer good for drawing.
    ASSERT_TRUE(renderSystem->BeginFrame());
    EXPECT_EQ(GetSharedDynamicVertexBuffer()->GetOffset(), 0u);
    EXPECT_EQ(GetSharedDynamicIndexBuffer()->GetOffset(), 0u);
    renderSystem->EndFrame(true);
}

TEST_F(RenderSystemTest, TransformsReachTheDeviceAndTheState) {
    ASSERT_EQ(Init(), RALStatus::Ok);
    Matrix44 view;
    view.Translation(0.0f, 0.0f, -10.0f);
    Matrix44 projection;
    projection.Scaling(2.0f, 2.0f, 1.0f);
    // The eye is passed along with the view instead of being derived from it here, and the state
    // keeps it with w = 1.
    renderSystem->SetViewTransform(view, Vector3(0.0f, 0.0f, 10.0f));
    renderSystem->SetProjectionTransform(projection);
    EXPECT_EQ(renderSystem->GetViewTransform().At(3, 2), -10.0f);
    EXPECT_EQ(renderSystem->GetTransformState().EyePosition()[2], 10.0f);
    EXPECT_EQ(renderSystem->GetTransformState().EyePosition()[3], 1.0f);
    EXPECT_EQ(renderSystem->GetProjectionTransform().At(0, 0), 2.0f);
    EXPECT_EQ(Count(device->calls, "SetView"), 1);
    EXPECT_EQ(Count(device->calls, "SetProjection"), 1);

    // A point 10 in front of the eye and 2.5 to the right lands at u = 0.75 after the scale.
    Matrix44 perspective;
    perspective.At(2, 3) = 1.0f; // w = z
    perspective.At(3, 3) = 0.0f;
    renderSystem->SetViewTransform(Matrix44(), Vector3());
    renderSystem->SetProjectionTransform(perspective);
    float u = 0.0f;
    float v = 0.0f;
    // w takes the value of z, so (5, -5, 10) divides to (0.5, -0.5). Then u = 0.5 + 0.5 x 0.5 =
    // 0.75 and v = 0.5 - 0.5 x (-0.5) = 0.75: v grows downwards while y grows upwards.
    renderSystem->ProjectToScreenUV(Vector3(5.0f, -5.0f, 10.0f), u, v);
    EXPECT_FLOAT_EQ(u, 0.75f);
    EXPECT_FLOAT_EQ(v, 0.75f);

    float out[4];
    Matrix44 moved;
    moved.Translation(1.0f, 2.0f, 3.0f);
    // A row vector times the matrix: x = 1 + 1 = 2, z = 1 + 3 = 4, and w stays 1.
    RenderSystem::TransformPoint(moved, 1.0f, 1.0f, 1.0f, out);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[2], 4.0f);
    EXPECT_EQ(out[3], 1.0f);
}

// Prints three lines into every "PrintDevText" it receives.
class ThreeLinePrinter final : public KRUListener {
public:
    // Subscribed for exactly its own lifetime. The manager must outlive it, since the destructor
    // still reaches it through GetManager.
    explicit ThreeLinePrinter(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::PrintDevText, this);
    }
    ~ThreeLinePrinter() override { GetManager()->Unsubscribe(MsgType::PrintDevText, this); }
    void OnMessage(KRMessage* message) override {
        IDevTextLines* lines = static_cast<PrintDevTextMessage*>(message)->GetLines();
        lines->Print("one");
        lines->PrintSeparator();
        lines->Print("three");
        ++received;
    }
    int received = 0;
};

TEST_F(RenderSystemTest, DeveloperTextShowsOnlyAfterDisplayDevTextAndStartsAtTheTopEachFrame) {
    ASSERT_EQ(Init(), RALStatus::Ok);
    ThreeLinePrinter printer(&manager);
    // Text is off to begin with: the flush returns false and does not even ask listeners for
    // lines.
    EXPECT_FALSE(renderSystem->FlushDevText());
    EXPECT_EQ(printer.received, 0);

    KRIntrusivePointer<KRMessage> show(new BoolMessage(MsgType::DisplayDevText, true));
    manager.Send(show.Get());
    EXPECT_TRUE(renderSystem->FlushDevText());
    // A second flush starts at the top again, at y = 20. Rows are 20 apart, so the lines stand at
    // 20, 40 and 60, and the separator takes a row of its own.
    EXPECT_TRUE(renderSystem->FlushDevText());
    const std::vector<std::string> expected = {
        "Font Arial 20 0",
        "Text one 30,20[1,0,0]",
        "Text ************************** 30,40[1,0,0]",
        "Text three 30,60[1,0,0]",
        "Text one 30,20[1,0,0]",
        "Text ************************** 30,40[1,0,0]",
        "Text three 30,60[1,0,0]",
    };
    EXPECT_EQ(device->text, expected);

    KRIntrusivePointer<KRMessage> hide(new BoolMessage(MsgType::DisplayDevText, false));
    manager.Send(hide.Get());
    EXPECT_FALSE(renderSystem->FlushDevText());
    // Still 2, one for each flush while text was shown; the hidden flush sent no message.
    EXPECT_EQ(printer.received, 2);
}

// Data and movies build messages by name; one of these types without its payload changes nothing.
TEST_F(RenderSystemTest, DevTextMessagesWithoutTheirPayloadChangeNothing) {
    ASSERT_EQ(Init(), RALStatus::Ok);
    // Has the type id of a BoolMessage but is a plain KRMessage, so a receiver that cast by id
    // alone would read a value that is not there.
    KRIntrusivePointer<KRMessage> bare(new KRMessage(MsgType::DisplayDevText));
    manager.Send(bare.Get());
    EXPECT_FALSE(renderSystem->FlushDevText());

    KRIntrusivePointer<KRMessage> show(new BoolMessage(MsgType::DisplayDevText, true));
    manager.Send(show.Get());
    // Sent while text is shown, it must not hide it, just as it did not show it while hidden
    // above.
    manager.Send(bare.Get());
    EXPECT_TRUE(renderSystem->FlushDevText());

    const size_t lines = device->text.size();
    KRIntrusivePointer<KRMessage> bareLoss(new KRMessage(MsgType::DeviceLostOrReset));
    manager.Send(bareLoss.Get());
    EXPECT_EQ(device->text.size(), lines) << "neither lost nor reset";
}

TEST_F(RenderSystemTest, PrintOutsideAFrameOrAfterAFailedBeginDrawsNothing) {
    ASSERT_EQ(Init(), RALStatus::Ok);
    DevTextWriter* writer = renderSystem->GetDevTextWriter();
    // No Begin has come before, so the line is dropped.
    writer->Print("early");
    device->lastText->failBegin = true;
    EXPECT_FALSE(writer->Begin());
    writer->Print("failed");
    // Called after the failed Begin, where it has no text to finish and must add nothing either.
    writer->End();
    EXPECT_EQ(device->text, std::vector<std::string>{"Font Arial 20 0"});
}

TEST_F(RenderSystemTest, DebugShapesQueuedInAFrameAreDrawnOnceInListOrder) {
    ASSERT_EQ(Init(), RALStatus::Ok);
    EXPECT_TRUE(renderSystem->FlushDebugDraw());
    EXPECT_TRUE(device->shapes.empty()) << "six empty lists: no Begin, no End";

    DebugShapeLists& lists = renderSystem->GetDebugShapeLists();
    auto* sphere = new DebugSphereRecord();
    sphere->radius = 2.0f;
    // The record is handed to the list. The flush empties the lists, so nothing here deletes it.
    lists.spheres.Add(sphere);
    auto* line = new DebugLineRecord();
    line->vector = Vector3(1.0f, 0.0f, 0.0f);
    // Added after the sphere but drawn before it: the flush goes list by list, not in the order of
    // adding.
    lists.lines.Add(line);
    EXPECT_TRUE(renderSystem->FlushDebugDraw());
    EXPECT_EQ(device->shapes, (std::vector<std::string>{"Begin", "Line (0,0,0) (1,0,0) [1,1,1]",
                                                        "Sphere 2", "End"}));
    device->shapes.clear();
    EXPECT_TRUE(renderSystem->FlushDebugDraw());
    EXPECT_TRUE(device->shapes.empty());
}

TEST_F(RenderSystemTest, LoadingHintAndParticleStepReachTheirOwners) {
    // Init is not called here; the loading hint and the particle manager already work on a system
    // that was merely constructed.
    renderSystem->SetLoadingHint(true);
    EXPECT_TRUE(device->loadingHint);
    EXPECT_EQ(renderSystem->GetParticleManager(), renderSystem->GetParticles());
    // The static accessor points into the particle manager that the render system owns, so it has
    // to give null once the system is destroyed, as checked at the end.
    EXPECT_EQ(ParticleManager::GetEmitterShapeRegistry(),
              &renderSystem->GetParticles()->GetEmitterShapes());
    EXPECT_EQ(renderSystem->GetParticles()->GetEmitterShapes().FactoryCount(), 6u)
        << "the six emitter shapes";
    renderSystem->GetParticleManager()->Update();
    renderSystem->GetParticles()->Render(nullptr);
    renderSystem.reset();
    EXPECT_EQ(ParticleManager::GetEmitterShapeRegistry(), nullptr);
    EXPECT_EQ(ParticleManager::GetModifierRegistry(), nullptr);
}

TEST_F(RenderSystemTest, SharedVertexFormatsGoWithTheRenderSystem) {
    VertexFormat* format = VertexFormats::PosColor();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(renderSystem->GetVertexFormatCount(), 1u);
    EXPECT_EQ(VertexFormats::PosColor(), format) << "shared, made once";
    // The format goes with the system, so its pointer is not used from here on. A format owner
    // must still be there afterwards.
    renderSystem.reset();
    EXPECT_NE(GetVertexFormatOwner(), nullptr);
}

class CountedMaterial final : public KRUResource {
public:
    CountedMaterial() : KRUResource(UnicodeStringToken(), 8) {}
};

TEST(DefaultMaterialTest, SettingTheSameMaterialTwiceKeepsItsCount) {
    KRIntrusivePointer<CountedMaterial> material(new CountedMaterial());
    // The count is compared with what the test's own pointer holds. The slot adds one reference,
    // and setting the same material again must neither add a second nor drop the one it has.
    const int32_t held = material->GetRefCount();
    SetDefaultMaterial(material.Get());
    SetDefaultMaterial(material.Get());
    EXPECT_EQ(material->GetRefCount(), held + 1);
    EXPECT_EQ(GetDefaultMaterial(), material.Get());
    // Gives the slot's reference back; the slot is global, so the material would otherwise stay in
    // it after the test.
    ReleaseDefaultMaterialSlot();
    EXPECT_EQ(material->GetRefCount(), held);
    EXPECT_EQ(GetDefaultMaterial(), nullptr);
}

} // namespace

namespace {

TEST(RenderMessageTypesTest, TheRenderModuleNumbersFrom13000AndBuildsItsMessagesByName) {
    EXPECT_EQ(MsgType::RemoveGlobalMaterialCallback, 13000);
    EXPECT_EQ(MsgType::InteroplateLight, 13007);
    KRIntrusivePointer<KRMessage> display(
        KRMessageFactory::Instance().Create(MsgType::DisplayDevText));
    ASSERT_NE(display, nullptr);
    // Built from the id alone, the message already has its bool payload, and the value starts as
    // true.
    EXPECT_TRUE(static_cast<BoolMessage*>(display.Get())->GetValue());
    for (int32_t typeId :
         {MsgType::ParticleStopEvent, MsgType::ParticleTriggerEvent,
          MsgType::ParticleTriggerAtTransformEvent, MsgType::TriggerSurfaceParticlesAtTransform,
          MsgType::ToggleHiddenMeshes, MsgType::InteroplateLight}) {
        KRIntrusivePointer<KRMessage> message(KRMessageFactory::Instance().Create(typeId));
        ASSERT_NE(message, nullptr) << typeId;
        EXPECT_TRUE(message->IsPropertyMapMessage());
    }
    // DrawBounds has an id but cannot be built by the factory, which answers null; callers of
    // Create have to check for that.
    EXPECT_EQ(KRMessageFactory::Instance().Create(MsgType::DrawBounds), nullptr);
}

// Destroying a block tells the effects to drop it, while a render system exists.
class RemovalRecorder final : public KRUListener {
public:
    explicit RemovalRecorder(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::RemoveGlobalMaterialCallback, this);
    }
    ~RemovalRecorder() override {
        GetManager()->Unsubscribe(MsgType::RemoveGlobalMaterialCallback, this);
    }
    void OnMessage(KRMessage* message) override {
        // Keeps the address alone. The block may be in the middle of its destruction, and is
        // deleted later in any case, so the pointer is for comparing and not for following.
        removed.push_back(static_cast<ParamBlockRemovedMessage*>(message)->GetBlock());
    }
    std::vector<ParamBlock*> removed;
};

TEST_F(RenderSystemTest, RemovedAndDestroyedBlocksAreAnnounced) {
    // Declared before the blocks, so it is destroyed after them and is still subscribed when they
    // go.
    RemovalRecorder recorder(&manager);
    FrameTimeBlock before(&ids, &clock);
    { FrameTimeBlock unseen(&ids, &clock); }
    EXPECT_TRUE(recorder.removed.empty()) << "no render system yet";
    ASSERT_EQ(Init(), RALStatus::Ok);
    auto* block = new FrameTimeBlock(&ids, &clock);
    renderSystem->GetSceneParameters().AddObjectBlock(block);
    EXPECT_TRUE(renderSystem->GetSceneParameters().RemoveObjectBlock(block));
    delete block;
    // Two entries for one block: one from taking it out of the object blocks, one from its
    // destructor. The block is already deleted here and serves as an address to compare.
    EXPECT_EQ(recorder.removed, (std::vector<ParamBlock*>{block, block}));
}

} // namespace
