/*
 * Builds the objects a run needs, runs the game until its main loop ends, and takes everything
 * down in a fixed order. RunGame installs the process-wide pools and the message manager, creates
 * the message types, window and render device through GameDefinition, and then passes plain
 * addresses to GameApplication in one services struct. The objects are locals of RunGame, so their
 * order of declaration decides their lifetime: what is declared first is destroyed last, apart
 * from the device and window, which are released by hand.
 */
#include "app/boot/GameRunner.h"

#include "app/CommandLine.h"
#include "app/ErrorTexts.h"
#include "app/FramePacer.h"
#include "app/GameApplication.h"
#include "app/GameClock.h"
#include "app/NullServices.h"
#include "app/StartupConfig.h"
#include "app/UpdateDispatcher.h"
#include "app/boot/GameDefinition.h"
#include "app/boot/ProgramEntry.h"
#include "app/pools/PropertyMapPool.h"
#include "app/pools/SizeClassPools.h"
#include "app/pools/XMLNodePoolSet.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/PlatformHandle.h"
#include "core/platform/WALWindowWin32.h"
#include "core/util/DebugVariableTable.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "core/xml/XMLNodePools.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeModuleList.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyMapStorage.h"
#include "properties/TypedPropertyValue.h"
#include "render/system/RenderSystem.h"

#include <memory>

namespace {

// Also returned for a missing platform or message type list, both met before the window is
// created.
constexpr int kExitNoWindow = -1;

// Until the settings bring their scene: every frame is cleared and presented, with the debug
// shapes and developer text of the frame.
class ClearFrameRenderStep final : public ISceneRenderStep {
public:
    explicit ClearFrameRenderStep(RenderSystem& renderSystem) : m_renderSystem(renderSystem) {}
    void Update() override {
        // A refused frame is skipped whole, with no EndFrame and no entry in the statistics.
        if (!m_renderSystem.BeginFrame()) {
            return;
        }
        const RALColor background{0.0f, 0.0f, 0.0f, 1.0f};
        // Comes before the two flushes, or it would wipe the shapes and text they draw.
        m_renderSystem.Clear(true, true, false, &background, 1.0f, 0);
        m_renderSystem.FlushDebugDraw();
        m_renderSystem.FlushDevText();
        m_renderSystem.EndFrame(true);
        m_renderSystem.GetFrameStatistics().OnFrame();
    }
    void SetPaused(bool paused) override { m_paused = paused; }

private:
    RenderSystem& m_renderSystem;
    bool m_paused = false;
};

// The platform's clock as the frame clocks read it.
class PlatformMillisecondSource final : public IFrameTimeSource {
public:
    explicit PlatformMillisecondSource(const KRPlatform& platform) : m_platform(platform) {}
    uint32_t GetMilliseconds() override {
        // Thirty-two bits of milliseconds span about 49.7 days (4294967296 / 86400000).
        return static_cast<uint32_t>(m_platform.GetMilliseconds());
    }

private:
    const KRPlatform& m_platform;
};

// The services whose subsystems the program does not have yet.
struct NullServices {
    NullResourceSystem resourceSystem;
    NullResourceDatabase resourceDatabase;
    NullInputConfiguration inputConfiguration;
    NullStoryManager storyManager;
    NullUpdatable delayCallbacks{"DelayCallbackList"};
    NullUpdatable physicsWorld{"PhysicsWorld"};
    NullUpdatable soundSystem{"SoundSystem"};
    NullUpdatable collisionSounds{"CollisionSoundManager"};
    NullUpdatable soundEmitters{"SoundEmitterManager"};
    NullUpdatable soundPlayer{"SoundPlayer"};
    NullUpdatable cameraManager{"CameraManager"};
    NullUpdatable attachmentManager{"AttachmentManager"};
    NullUpdatable environmentManager{"EnvironmentList"};
    NullUpdatable settingManager{"SettingManager"};
    NullUpdatable buildFeedback{"BuildFeedback"};
    NullUpdatable meshModification{"MeshModificationManager"};
    NullUpdatable gameTasks{"GameTaskManager"};
};

// The process-wide registrations of the run, cleared in reverse on every way out.
class ProcessRegistrations {
public:
    // The map storage goes in first, in the initialiser, and the one it replaces is remembered so
    // that the destructor can put it back. The node pools and the manager have no such memory and
    // are set to null at the end. None of the three is owned.
    ProcessRegistrations(XMLNodePools* nodePools, IPropertyMapStorage* mapStorage,
                         KRMessageManager* manager)
        : m_previousStorage(SetPropertyMapStorage(mapStorage)) {
        // Once per process and never undone: the table has no removal, and pooled values
        // may be freed as late as the static destructors, so their pools never go.
        static const bool once = [] {
            RegisterCoreDebugVariables();
            SetPooledValueStorage(new SizeClassPools());
            return true;
        }();
        (void)once;
        SetActiveXMLNodePools(nodePools);
        KRMessageManager::SetInstance(manager);
    }
    ~ProcessRegistrations() {
        KRMessageManager::SetInstance(nullptr);
        // The prototypes hold maps from the pool: they go before the pool does.
        KRMessageFactory::DestroyInstance();
        KRMessageTypeRegistry::DestroyInstance();
        SetActiveXMLNodePools(nullptr);
        SetPropertyMapStorage(m_previousStorage);
    }
    ProcessRegistrations(const ProcessRegistrations&) = delete;
    ProcessRegistrations& operator=(const ProcessRegistrations&) = delete;

private:
    IPropertyMapStorage* m_previousStorage;
};

} // namespace

// Answers 0 once the main loop has ended, kExitNoWindow without a platform or message types, and
// kExitRenderDeviceFailure when no device could be made.
int RunGame(const CommandLine& commandLine, const StartupConfig& config) {
    KRPlatform* platform = GetPlatform();
    if (platform == nullptr) {
        return kExitNoWindow;
    }

    // These three are declared before registrations so that they are destroyed after it: its
    // destructor drops prototypes whose maps come from mapPool, and only then may the pool go.
    ProcessXMLNodePoolSet nodePools;
    PropertyMapPool mapPool;
    KRMessageManager messageManager;
    ProcessRegistrations registrations(&nodePools, &mapPool, &messageManager);

    GameDefinition definition;
    const std::unique_ptr<MessageTypeModuleList> messageTypes(definition.CreateMessageTypes());
    // Ends the run before any window exists; the registrations are still undone by their
    // destructor.
    if (messageTypes == nullptr) {
        return kExitNoWindow;
    }
    // Fatal texts follow "LocaleSelected" from here on.
    ErrorTextProvider errorTexts(config, &messageManager);

    // Its address goes to CreateWindow here and to the services later, so both work on the one
    // variable.
    uint64_t startTime = 0;
    std::unique_ptr<WALWindowWin32> window(definition.CreateWindow(config, &startTime));

    PlatformMillisecondSource timeSource(*platform);
    // One reading starts both clocks, so neither begins ahead of the other.
    const auto now = static_cast<uint32_t>(platform->GetMilliseconds());
    FrameClock frameClock(&timeSource, now);
    GameClock gameClock(&messageManager, &timeSource, now);
    ParamBlockIdAllocator blockIds;
    RALDeviceSettings deviceSettings;
    // Without a window or a device the fatal box has been shown.
    std::unique_ptr<RenderSystem> renderSystem(
        definition.CreateDevice(&messageManager, nullptr, &blockIds, &gameClock, false, config,
                                deviceSettings, window.get(), nullptr));
    // Only the device is tested: a null window has simply been passed on to CreateDevice. The
    // owner is cleared here because the window is destroyed on return.
    if (renderSystem == nullptr) {
        platform->SetOwnerWindow(nullptr);
        return kExitRenderDeviceFailure;
    }
    // Keeps a reference to the render system, so it must not be updated after the reset below.
    ClearFrameRenderStep sceneRenderStep(*renderSystem);
    UpdateDispatcher dispatcher;
    FramePacer pacer(*platform, FramePacing::SleepThenSpin);
    PropertyMapFactory propertyMapFactory;
    NullServices nulls;

    // Holds addresses and owns nothing, so what is entered here has to outlive the application;
    // the command line belongs to the caller.
    GameApplicationServices services;
    services.commandLine = &commandLine;
    services.resourceDatabase = &nulls.resourceDatabase;
    services.frameClock = &frameClock;
    services.delayCallbacks = &nulls.delayCallbacks;
    services.updateDispatcher = &dispatcher;
    services.physicsWorld = &nulls.physicsWorld;
    services.resourceSystem = &nulls.resourceSystem;
    services.startTime = &startTime;
    services.renderSystem = renderSystem.get();
    services.soundSystem = &nulls.soundSystem;
    services.collisionSounds = &nulls.collisionSounds;
    services.soundEmitters = &nulls.soundEmitters;
    services.soundPlayer = &nulls.soundPlayer;
    services.gameClock = &gameClock;
    services.cameraManager = &nulls.cameraManager;
    services.attachmentManager = &nulls.attachmentManager;
    services.environmentManager = &nulls.environmentManager;
    services.sceneRenderStep = &sceneRenderStep;
    services.inputConfiguration = &nulls.inputConfiguration;
    services.storyManager = &nulls.storyManager;
    services.settingManager = &nulls.settingManager;
    services.buildFeedback = &nulls.buildFeedback;
    services.propertyMapFactory = &propertyMapFactory;
    services.meshModification = &nulls.meshModification;
    services.gameTasks = &nulls.gameTasks;
    services.platform = platform;
    services.framePacer = &pacer;

    {
        // The inner block destroys the application before the device is reset, so its destructor
        // can still reach the services.
        GameApplication application(&messageManager, services);
        application.Start(config);
        application.RunMainLoop();
    }

    // The device goes before the window it presents into.
    renderSystem.reset();
    // Cleared while the window still exists, so that the platform is not left with a destroyed one
    // as owner.
    platform->SetOwnerWindow(nullptr);
    window.reset();
    return 0;
}
