/*
 * Drives the game definition through its start-up steps under SDL's dummy video driver and
 * compares what happened with an exact expected sequence. WatchedGameDefinition and BundleRecorder
 * append to one shared log, so overridden steps and resource bundle messages interleave in the
 * order they ran, while RecordingPlatform keeps message boxes in a list of its own. The fixture
 * swaps the process-wide platform and error text provider for its own members and must take them
 * out again before those members die. Message types are made once for the whole run by a global
 * environment, ahead of the first test. The later tests check message ids, storage slots and which
 * property savers get registered.
 */
#include "boot/GameDefinition.h"
#include "app/GameWindow.h"
#include "app/StartupConfig.h"
#include "boot/PlatformServiceFactory.h"
#include "core/platform/IFileServiceFactory.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/WALWindowWin32.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "messages/IErrorTextProvider.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/MessageTypeModuleList.h"
#include "messages/ValueMessages.h"
#include "platform/gpu/Device.h"
#include "properties/PropertyMapFactory.h"
#include "properties/xml/GameSaverRegistration.h"
#include "properties/xml/IPropertyValueSaver.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/system/ParamBlock.h"
#include "render/system/RenderSystem.h"
#include "resources/files/LooseFileDeviceTable.h"

#include "PrivateRuntimeFolder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The game's message types, made by the game definition as start-up makes them.
class GameMessageTypesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // The definition is needed just for this call. The module list it returns is owned here
        // until TearDown, so it stays alive through all the tests.
        GameDefinition definition;
        m_modules.reset(definition.CreateMessageTypes());
        ASSERT_NE(m_modules, nullptr);
    }
    void TearDown() override {
        // Order matters here: both singletons are destroyed while the module list still exists,
        // and the list is released last.
        KRMessageTypeRegistry::DestroyInstance();
        KRMessageFactory::DestroyInstance();
        m_modules.reset();
    }

private:
    std::unique_ptr<MessageTypeModuleList> m_modules;
};

// Initialising this variable registers the environment before main reaches RUN_ALL_TESTS, which is
// the latest moment googletest accepts one. Googletest takes ownership of the object and deletes
// it, so it must not be freed here.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GameMessageTypesEnvironment());

// Keeps the low byte of each UTF-16 unit, which preserves ASCII text such as package names but not
// other characters. A null pointer gives an empty string.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

class RecordingPlatform final : public KRPlatform {
public:
    // Joins caption and text with a bar, as in "FatalError|RALError", and answers OK at once, so a
    // fatal error never waits for somebody to press a button.
    int32_t MessageBox(const char16_t* caption, const char16_t* text, int32_t, int32_t) override {
        boxes.push_back(Narrow(caption) + "|" + Narrow(text));
        return kMessageBoxResultOk;
    }
    std::vector<std::string> boxes;
};

// Each category's text is its own name.
class NameErrorTexts final : public IErrorTextProvider {
public:
    // The lookup succeeds for any category, so a box shows which categories were asked for and the
    // comparisons do not depend on translated wording.
    bool GetErrorText(const StringToken& category, KRUnicodeString& text) const override {
        text.AssignNarrow(category.CStr());
        return true;
    }
};

// What the game definition did, in order: its own steps and the bundle messages it sent.
class WatchedGameDefinition final : public GameDefinition {
public:
    // The log is held by reference and must outlive this object.
    explicit WatchedGameDefinition(std::vector<std::string>& log) : m_log(log) {}

    RenderSystem* CreateRenderSystem(KRMessageManager* manager, ResourceDatabase* database,
                                     ParamBlockIdAllocator* allocator,
                                     const FrameClock* clock) override {
        // Logged before the device exists, so the entry is present even when a later step fails.
        m_log.push_back("CreateRenderSystem");
        auto* device = new RALDeviceD3D();
        // The plan is read at this point. A test that wants a fault has to change the plan before
        // it calls CreateDevice; a later change does not reach this device.
        device->SetFaultPlan(plan);
        // An empty sleeper makes any wait the device asks for return immediately, which keeps the
        // failure test quick.
        device->SetSleeper([](uint32_t) {});
        (void)database;
        return new RenderSystem(manager, device, allocator, clock);
    }
    void FillDeviceSettings(const StartupConfig& config, RALDeviceSettings& settings) override {
        // The entry goes in first and the real work is then left to the base class, so the log
        // shows the call without altering the settings.
        m_log.push_back("FillDeviceSettings");
        GameDefinition::FillDeviceSettings(config, settings);
    }
    uint32_t InitRenderSystem(RALDeviceSettings& settings, RenderSystem* renderSystem,
                              WALWindowWin32* window) override {
        // The base call has to come before the log entry because the entry includes its status.
        // The status is written in decimal: 0x20000 appears as 131072.
        const uint32_t status = GameDefinition::InitRenderSystem(settings, renderSystem, window);
        m_log.push_back("InitRenderSystem " + std::to_string(status));
        return status;
    }
    void RegisterRenderLoaders(KRMessageManager* manager, ResourceDatabase* database,
                               RenderSystem* renderSystem, RenderModeTable* modes,
                               RenderLoaderSupport* support, ResourceSystem* resourceSystem,
                               FrameClock* clock) override {
        m_log.push_back("RegisterRenderLoaders");
        GameDefinition::RegisterRenderLoaders(manager, database, renderSystem, modes, support,
                                              resourceSystem, clock);
    }

    // Faults to inject into the next device. Left alone, it keeps its default, with which the
    // device comes up.
    amv::gpu::FaultPlan plan;

private:
    std::vector<std::string>& m_log;
};

class BundleRecorder final : public KRUListener {
public:
    BundleRecorder(KRMessageManager* manager, std::vector<std::string>& log)
        : KRUListener(manager), m_log(log) {
        // Subscribing to two message types and no others is what lets OnMessage cast without
        // checking. A third type added here needs its own branch there.
        manager->Subscribe(MsgType::AddResourceBundle, this);
        manager->Subscribe(MsgType::RemoveResourceBundle, this);
    }
    ~BundleRecorder() override {
        // Undoes both subscriptions so that the manager is not left with a pointer to a destroyed
        // listener. The manager must therefore still be alive at this point.
        GetManager()->Unsubscribe(MsgType::AddResourceBundle, this);
        GetManager()->Unsubscribe(MsgType::RemoveResourceBundle, this);
    }
    void OnMessage(KRMessage* message) override {
        // Both subscribed types carry a Unicode string token, here the package name, so the cast
        // holds for either of them.
        const auto* bundle = static_cast<UnicodeStringTokenMessage*>(message);
        // With two possible types, whatever is not an add is a remove. The trailing space is part
        // of the word, giving entries such as "Add Loading2.pkg".
        const char* verb = message->GetTypeId() == MsgType::AddResourceBundle ? "Add " : "Remove ";
        m_log.push_back(verb + Narrow(bundle->GetValue().CStr()));
    }

private:
    std::vector<std::string>& m_log;
};

class GameDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before SDL's video starts, so that windows open without a display. The final
        // 1 replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Saved before it is replaced, so that TearDown can put back whatever platform was
        // installed.
        m_previousPlatform = GetPlatform();
        SetPlatform(&platform);
        SetErrorTextProvider(&texts);
        // A small back buffer keeps the frame cheap: 96 x 64 pixels at 4 bytes each is 24576
        // bytes.
        config.width = 96;
        config.height = 64;
    }
    // Runs after the test body's locals are gone but before the fixture's members are destroyed,
    // so neither global is left pointing at a dead member.
    void TearDown() override {
        SetErrorTextProvider(nullptr);
        SetPlatform(m_previousPlatform);
    }

    // Runs the whole device sequence with the fixture's services. The database can be null because
    // the overridden CreateRenderSystem ignores it. The caller owns the render system that comes
    // back, or gets null on failure.
    RenderSystem* CreateDevice(WALWindowWin32* window) {
        return definition.CreateDevice(&manager, nullptr, &ids, &clock, false, config, settings,
                                       window, nullptr, nullptr, nullptr);
    }

    // The window opens the console channel by the game's name; another run holding that name
    // would add its box to the ones compared here.
    PrivateRuntimeFolder runtime;
    RecordingPlatform platform;
    NameErrorTexts texts;
    // Declaration order matters from here on: the recorder unsubscribes from the manager in its
    // destructor, and both it and the definition refer to the log. Members are destroyed in
    // reverse, so manager and log must stay above their users.
    KRMessageManager manager;
    std::vector<std::string> log;
    BundleRecorder bundles{&manager, log};
    WatchedGameDefinition definition{log};
    ParamBlockIdAllocator ids;
    FrameClock clock{nullptr, 0};
    StartupConfig config;
    RALDeviceSettings settings;

private:
    KRPlatform* m_previousPlatform = nullptr;
};

TEST_F(GameDefinitionTest, AFailingDeviceShowsTheFatalBoxAndGivesNoRenderSystem) {
    uint64_t start = 0;
    std::unique_ptr<GameWindow> window(definition.CreateWindow(config, &start));
    ASSERT_NE(window, nullptr);
    // Set before CreateDevice, since the plan is passed on while the render system is being
    // created.
    definition.plan.failAdapterCreation = true;
    EXPECT_EQ(CreateDevice(window->GetPlatformWindow()), nullptr);
    // The sequence stops at the failed initialisation, whose status 0x28002 is logged as 163842.
    // Neither the second loading package nor the render loaders may follow it.
    const std::vector<std::string> expected = {
        "Remove Loading1.pkg",
        "CreateRenderSystem",
        "FillDeviceSettings",
        "InitRenderSystem " + std::to_string(0x28002),
    };
    EXPECT_EQ(log, expected) << "nothing after the failure";
    EXPECT_EQ(platform.boxes, std::vector<std::string>{"FatalError|RALError"});
    // The render system was constructed before initialisation failed, so this checks that it has
    // not stayed behind as the global instance.
    EXPECT_EQ(RenderSystem::GetInstance(), nullptr);
    // The exit code has to differ from 0, which a process reports for success.
    EXPECT_NE(kExitRenderDeviceFailure, 0);
}

TEST_F(GameDefinitionTest, NoWindowEndsBeforeTheDeviceIsAttempted) {
    // A missing window is caught before CreateRenderSystem, hence the empty log, yet the player
    // sees the same box as for a failed device.
    EXPECT_EQ(CreateDevice(nullptr), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(platform.boxes, std::vector<std::string>{"FatalError|RALError"});
}

TEST_F(GameDefinitionTest, TheDeviceComesUpBetweenTheLoadingPackagesAndPresentsFrames) {
    uint64_t start = 0;
    std::unique_ptr<GameWindow> window(definition.CreateWindow(config, &start));
    ASSERT_NE(window, nullptr);
    // The variable started at 0, so a larger value shows that CreateWindow wrote a start time
    // through the pointer.
    EXPECT_GT(start, 0u);
    // Declared after the window, so it is destroyed first and the window outlives the device
    // drawing into it.
    std::unique_ptr<RenderSystem> renderSystem(CreateDevice(window->GetPlatformWindow()));
    ASSERT_NE(renderSystem, nullptr);
    const std::vector<std::string> expected = {
        "Remove Loading1.pkg", "CreateRenderSystem",
        "FillDeviceSettings",  "InitRenderSystem " + std::to_string(0x20000),
        "Add Loading2.pkg",    "RegisterRenderLoaders",
    };
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(renderSystem->GetDeviceSettings().backBufferWidth, 96);
    EXPECT_EQ(RenderSystem::GetInstance(), renderSystem.get());

    // A cleared frame goes through the CPU device and can be saved as a screenshot.
    ASSERT_TRUE(renderSystem->BeginFrame());
    const RALColor blue{0.0f, 0.0f, 1.0f, 1.0f};
    renderSystem->Clear(true, true, false, &blue, 1.0f, 0);
    ASSERT_TRUE(renderSystem->EndFrame(true));
    auto* device = static_cast<RALDeviceD3D*>(renderSystem->GetDevice());
    const std::vector<uint8_t>& frame = device->GetNativeDevice()->GetPresentedFrame();
    // Four bytes per pixel with no padding between rows. Checking the size first also makes the
    // indexing below valid.
    ASSERT_EQ(frame.size(), 96u * 64u * 4u);
    EXPECT_EQ(frame[0], 255) << "blue, stored B G R A";
    EXPECT_EQ(frame[2], 0);
    TempFolder folder;
    const std::string path = folder.Path() + "/frame.png";
    ASSERT_TRUE(device->GetNativeDevice()->SavePresentedFrame(path.c_str()));
    std::ifstream png(path, std::ios::binary);
    // A PNG file begins with the byte 0x89 followed by the letters PNG, so the comparison skips
    // the first byte. If the file cannot be read, the zeros remain and the check fails.
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(GameDefinitionTest, DeviceSettingsFollowTheConfiguration) {
    config.fullscreen = 1;
    config.width = 1024;
    config.height = 768;
    config.vsync = true;
    config.wireframe = true;
    config.antiAliasing = 4;
    // Starts from the format that full screen does not use, so the check below proves the call
    // replaced it.
    settings.backBufferFormat = RALFormat::X8R8G8B8;
    // The plain class is enough, as nothing here looks at the log.
    GameDefinition plain;
    plain.FillDeviceSettings(config, settings);
    EXPECT_FALSE(settings.windowed);
    EXPECT_EQ(settings.backBufferFormat, RALFormat::A8R8G8B8);
    EXPECT_EQ(settings.backBufferWidth, 1024);
    EXPECT_EQ(settings.backBufferHeight, 768);
    EXPECT_TRUE(settings.vsync);
    EXPECT_TRUE(settings.wireframe);
    EXPECT_TRUE(settings.multisample);

    // Fresh settings, so nothing is carried over from the full-screen call. Windowed mode ends
    // with the X8 format where full screen ends with A8.
    RALDeviceSettings windowed;
    config.fullscreen = 0;
    plain.FillDeviceSettings(config, windowed);
    EXPECT_TRUE(windowed.windowed);
    EXPECT_EQ(windowed.backBufferFormat, RALFormat::X8R8G8B8);
    // With neither a render system nor a window the call reports status 0x8000 and does not try to
    // use them.
    EXPECT_EQ(plain.InitRenderSystem(windowed, nullptr, nullptr), 0x8000u);
}

TEST(GameDefinitionMessagesTest, EveryModuleHasItsSlot) {
    // Spelling the ids out as numbers makes the test fail if a change to the message lists shifts
    // them.
    EXPECT_EQ(MsgType::RemoveGlobalMaterialCallback, 13000);
    EXPECT_EQ(MsgType::DeviceLostOrReset, 16000);
    // The prototype is there because the global environment created the message types before the
    // tests began.
    EXPECT_NE(KRMessageFactory::Instance().FindPrototype(MsgType::DisplayDevText), nullptr);
}

TEST(PlatformServiceFactoryTest, EveryStorageIndexSharesTheOneFileServiceSlot) {
    PlatformServiceFactory factory;
    std::unique_ptr<ServiceDeviceTable> table(factory.CreateFileDeviceTable());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetSlotCount(), 1u);
    for (uint32_t index = 0; index <= 6; ++index) {
        // Starts at 9, a value the table must not return, so a lookup that succeeds without
        // writing the slot is noticed.
        uint32_t slot = 9;
        EXPECT_TRUE(table->FindSlot(index, slot));
        EXPECT_EQ(slot, 0u);
    }
    uint32_t slot = 0;
    // Index 7 is the first one past the mapped range of 0 to 6 and has to be refused.
    EXPECT_FALSE(table->FindSlot(7, slot));
    EXPECT_NE(std::unique_ptr<IFileServiceFactory>(factory.CreateFileServiceFactory()), nullptr);
    EXPECT_NE(std::unique_ptr<PropertyMapFactory>(factory.CreatePropertyMapFactory()), nullptr);
    StartupConfig config;
    std::unique_ptr<ResourceReportService> report(factory.CreateResourceReport(config));
    // Two entries already present become three, so the report appends without replacing any, and
    // the one it adds is empty text.
    std::vector<KRUnicodeString> entries(2);
    report->AppendEntry(entries);
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.back().GetLength(), 0u);
}

} // namespace

// Keeps the saver last registered under each code, and the order of the registrations.
class RecordingSaverRegistry final : public IPropertySaverRegistry, public IPropertyElementWriter {
public:
    // Takes ownership of the saver. Registering a code again deletes the earlier saver and keeps
    // the new one, while the order list records both calls.
    void RegisterSaver(int32_t code, IPropertyValueSaver* saver) override {
        order.push_back(code);
        savers[code].reset(saver);
    }
    void RegisterMapSaver(int32_t /*code*/) override {}
    // The registry is also its own element writer, so one object serves both interfaces.
    IPropertyElementWriter& GetElementWriter() override { return *this; }
    KRUXMLNode* WriteProperty(const StringToken& /*name*/, int32_t /*typeCode*/,
                              const KRPropertyValue& /*value*/,
                              const KRUnicodeString& /*fileName*/) override {
        return nullptr;
    }
    std::vector<int32_t> order;
    std::map<int32_t, std::unique_ptr<IPropertyValueSaver>> savers;
};

class NothingSaver final : public IPropertyValueSaver {
public:
    void Save(const KRPropertyValue& /*value*/, KRUXMLElement& /*element*/) override {}
};

TEST(GameDefinitionSaversTest, BinarySaversForIntAndUnicodeTextUnlessSavesStayXml) {
    for (const bool saveAsXML : {false, true}) {
        SCOPED_TRACE(saveAsXML);
        // Built anew for each mode, so savers from the first pass cannot satisfy the second, and
        // declared before the registration so that it outlives it.
        RecordingSaverRegistry registry;
        NothingSaver mapSaver;
        GameSaverServices services;
        services.savers = &registry;
        services.mapSaver = &mapSaver;
        StartupConfig config;
        config.saveAsXML = saveAsXML;
        GameDefinition definition;
        std::unique_ptr<GameSaverRegistration> registration(
            definition.CreatePropertySaverServices(services, config));
        ASSERT_NE(registration, nullptr);
        // For these three codes the saver left in place must write CData when saves are binary and
        // must not when they stay XML.
        for (const int32_t code : {0, 6, 10}) {
            ASSERT_NE(registry.savers[code], nullptr) << code;
            EXPECT_EQ(registry.savers[code]->WritesCData(), !saveAsXML) << code;
        }
        if (!saveAsXML) {
            // Being last matters because a later registration replaces an earlier one for the same
            // code. The checks above found savers for three different codes, so the list has at
            // least three entries to step back over.
            const std::vector<int32_t> last(registry.order.end() - 3, registry.order.end());
            EXPECT_EQ(last, (std::vector<int32_t>{0, 6, 10}));
        }
    }
}
