/*
 * Runs the game from its start-up stories through the main loop to an orderly shutdown.
 * RunMainLoop repeats RunPass, which pumps the platform, deals with quitting, runs UpdateFrame and
 * waits out the frame cap. OnMessage mostly just sets flags, and the passes read them to decide
 * whether to quit, idle, only render or drop the cap. A way out that has begun overrides the idle
 * and render-only states, so that it gets whole frames until ExitApp ends the loop.
 */
#include "app/GameApplication.h"

#include "app/CommandLine.h"
#include "app/FramePacer.h"
#include "app/GameClock.h"
#include "app/IInputConfiguration.h"
#include "app/IKRUpdatable.h"
#include "app/IRenderSystem.h"
#include "app/ISceneRenderStep.h"
#include "app/IStoryManager.h"
#include "app/StartupConfig.h"
#include "app/UpdateDispatcher.h"
#include "core/memory/MemoryManager.h"
#include "core/platform/KRPlatform.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "core/util/RandomGenerator.h"
#include "core/xml/XMLScratchBuffer.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/os/Signals.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "resources/IResourceDatabase.h"
#include "resources/IResourceSystem.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kCursorMapCapacity = 64;
constexpr int32_t kCursorMapCategory = 0;

// The user interface registers these names; before it does, nobody could listen.
int32_t FindMessageId(const char* name) {
    // Callers take an id of 0 as a name that is not registered yet and send nothing.
    return KRMessageTypeRegistry::Instance().FindIdByName(StringToken(name));
}

// A message of another class reads as false, so a LostAppFocus without a flag pauses the game
// instead of idling it.
bool ReadFlag(const KRMessage& message) {
    const auto* flag = dynamic_cast<const BoolMessage*>(&message);
    return flag != nullptr && flag->GetValue();
}

// The array is static so that the returned pointer outlives the call. Its size, the entries and
// the count must change together.
const int32_t* SubscribedTypes(size_t& count) {
    static int32_t types[9];
    types[0] = MsgType::ExitApp;
    types[1] = MsgType::ExitAppCheck;
    types[2] = MsgType::LostAppFocus;
    types[3] = MsgType::GainedAppFocus;
    types[4] = MsgType::LoadSetting;
    types[5] = MsgType::LoadSettingWithNoStory;
    types[6] = MsgType::UnloadSettingAndSaveToExit;
    types[7] = MsgType::SettingFullyLoaded;
    types[8] = MsgType::HomeButtonMenuActivation;
    count = 9;
    return types;
}

} // namespace

void GameApplication::MessageDeliveryStep::Update() {
    if (m_manager != nullptr) {
        m_manager->Update();
    }
}

GameApplication::GameApplication(KRMessageManager* manager, const GameApplicationServices& services)
    : KRUListener(manager), m_services(services), m_messageDelivery(manager) {
    if (manager != nullptr) {
        size_t count = 0;
        const int32_t* types = SubscribedTypes(count);
        for (size_t i = 0; i < count; ++i) {
            manager->Subscribe(types[i], this);
        }
    }
    // The cursors are initialised before the default one is pushed.
    Send(MsgType::InitializeGUICursors);
    PushDefaultCursor();
}

GameApplication::~GameApplication() = default;

void GameApplication::Send(int32_t typeId) {
    KRMessageManager* manager = GetManager();
    if (manager == nullptr || typeId == 0) {
        return;
    }
    // The local pointer holds a reference for as long as Send runs and gives it up on return.
    KRIntrusivePointer<KRMessage> message(new KRMessage(typeId));
    manager->Send(message.Get());
}

void GameApplication::PushDefaultCursor() {
    KRMessageManager* manager = GetManager();
    const int32_t pushCursor = FindMessageId("PushCursor");
    if (manager == nullptr || pushCursor == 0 || m_services.propertyMapFactory == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> map(
        m_services.propertyMapFactory->CreateWithPropertyMapName(kCursorMapCategory));
    if (!map) {
        return;
    }
    map->Reserve(kCursorMapCapacity);
    KRPropertyMap::SetStringToken(*map, StringToken("CursorName"), StringToken("General"));
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(pushCursor, map.Get()));
    manager->Send(message.Get());
}

void GameApplication::ClosePlayerCursor() {
    KRMessageManager* manager = GetManager();
    const int32_t closeGui = FindMessageId("CloseGUI");
    if (manager == nullptr || closeGui == 0) {
        return;
    }
    // The interface's own message class reads its GUI name from a description.
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    if (!description) {
        return;
    }
    KRPropertyMap::SetStringToken(*description, StringToken("type"), StringToken("CloseGUI"));
    KRPropertyMap::SetStringToken(*description, StringToken("GUIName"),
                                  StringToken("PlayerCursor"));
    // The factory picks the message class by the description's "type" entry and may return
    // nothing, hence the check before sending.
    KRIntrusivePointer<KRMessage> message(
        KRMessageFactory::Instance().CreateFromPropertyMap(*description));
    if (message) {
        manager->Send(message.Get());
    }
}

void GameApplication::Start(const StartupConfig& config) {
    Send(MsgType::EndStartupPhase);

    const CommandLine* commandLine = m_services.commandLine;
    StringToken automationName;
    if (commandLine != nullptr) {
        automationName = StringToken(commandLine->automationName);
    }
    m_services.updateDispatcher->SetAutomationName(automationName);

    // The command line replaces the configured location as a whole; the two are never mixed. If it
    // names only an instance, the configured setting is not used either.
    const StartupLocation& location = commandLine != nullptr && commandLine->startupLocation.IsSet()
                                          ? commandLine->startupLocation
                                          : config.startupLocation;
    const bool locationSet = location.IsSet();

    const char* listKey = "RetailStartupGameStories";
    // A start location outranks the fast intro: with both set, the tool stories run.
    if (locationSet) {
        listKey = "ToolStartupGameStories";
    } else if (config.fastIntro) {
        listKey = "FastIntroGameStories";
    }
    if (m_services.storyManager != nullptr) {
        m_services.storyManager->RunStoryList(StringToken(listKey));
    }

    const int32_t mode = config.GetRandomInitialization();
    // Mode 1 always seeds. Mode 2 seeds only an ordinary run, so a run with an automation name or
    // a start location keeps the generator's existing sequence and can be repeated. Any other mode
    // never seeds.
    const bool seed = mode == 1 || (mode == 2 && automationName.IsEmpty() && !locationSet);
    if (seed) {
        RandomGenerator::Seed(static_cast<uint32_t>(m_services.platform->GetMilliseconds()));
    }

    if (m_services.resourceSystem != nullptr) {
        m_services.resourceSystem->Start();
    }
}

void GameApplication::RunMainLoop() {
    // The flag is read only between passes, so the pass in which it is set still runs to its end.
    while (!m_quitRequested) {
        RunPass();
    }
    // The longest line, with a 20-digit count, takes 50 characters and the terminator, so 64 is
    // enough.
    char line[64];
    std::snprintf(line, sizeof(line), "main loop ended after %llu frames\n",
                  static_cast<unsigned long long>(m_framesRun));
    m_services.platform->DebugString(line);
    m_services.platform->UninstallPerfCounters(kPerfCounterApplicationName);
    if (m_services.resourceSystem != nullptr) {
        m_services.resourceSystem->OnRunFinished();
    }
    Shutdown();
}

void GameApplication::RunPass() {
    KRPlatform& platform = *m_services.platform;
    // Taken before the pump, so the time spent on platform messages counts towards the frame
    // period.
    const uint64_t frameStart = platform.GetMilliseconds();

    // A SIGINT or SIGTERM becomes the quit message, taken by the pump just below like a
    // closed window.
    if (amv::os::TakeQuitSignal()) {
        platform.Quit();
    }
    if (!platform.PumpMessages()) {
        // A close or signal while the way out runs ends the game at once, with what the way
        // out can keep at once.
        if (m_wayOutStart == 0 && m_wayOut != nullptr && m_wayOut->Begin()) {
            // Zero means that no way out runs, so a start at clock value 0 is stored as 1.
            m_wayOutStart = std::max<uint64_t>(frameStart, 1);
        } else {
            if (m_wayOutStart != 0 && m_wayOut != nullptr) {
                m_wayOut->CutShort();
            }
            Send(MsgType::ExitApp);
        }
    } else if (m_wayOutStart != 0 && frameStart - m_wayOutStart > kWayOutMilliseconds) {
        platform.DebugString("the way out took too long; ending with what it keeps at once\n");
        if (m_wayOut != nullptr) {
            m_wayOut->CutShort();
        }
        Send(MsgType::ExitApp);
    }

    // An inactive game updates neither clocks nor frame and sleeps one period instead of using up
    // a core. A way out keeps the frames coming.
    if (m_inactive && !IsLeaving()) {
        m_services.framePacer->Sleep(FramePacer::kFramePeriodMilliseconds);
    } else if (m_skipPasses != 0) {
        --m_skipPasses;
    } else {
        // Render-only passes leave both clocks alone, so game time does not move while the picture
        // is still drawn.
        if (!m_renderOnly || IsLeaving()) {
            m_services.frameClock->Update();
            m_services.gameClock->Update();
            platform.PollGameController();
        }
        UpdateFrame();
        ++m_framesRun;
    }

    if (m_frameCap) {
        // The pacer takes the flag by reference and looks at it while it waits, so it must get the
        // member and not a copy. A pass begun at 1000 ends at 1033 at the earliest.
        m_services.framePacer->WaitForFrameEnd(frameStart, m_frameCap);
    }
}

bool GameApplication::IsSimulationRunning() const {
    // Without a resource system nothing can hold the simulation back, so it counts as running.
    return m_services.resourceSystem == nullptr || m_services.resourceSystem->IsSimulationRunning();
}

void GameApplication::RunStep(IKRUpdatable* object, UpdateStep step) {
    m_services.updateDispatcher->RunStep(object, GetUpdateStepName(step));
}

void GameApplication::UpdateDirect(IKRUpdatable* object) {
    // These objects bypass the dispatcher, so a missing service has to be caught here.
    if (object != nullptr) {
        object->Update();
    }
}

void GameApplication::UpdateFrame() {
    // Only the render step runs here, outside the dispatcher's BeginFrame and EndFrame pair. A way
    // out needs the full update, so it does not take this path.
    if (m_renderOnly && !IsLeaving()) {
        RunStep(m_services.sceneRenderStep, UpdateStep::UpdateAndRender);
        return;
    }
    // Read once, before the messages are delivered, so all steps of a frame agree. A change made
    // by a message handler counts from the next frame.
    const bool running = IsSimulationRunning();
    IKRUpdatable* particles = m_services.renderSystem != nullptr
                                  ? m_services.renderSystem->GetParticleManager()
                                  : nullptr;

    if (m_services.commandLine != nullptr && m_services.commandLine->memoryIntegrity) {
        GetMemoryManager()->CheckIntegrity();
    }
    const uint64_t now = m_services.platform->GetMilliseconds();
    UpdateDispatcher& dispatcher = *m_services.updateDispatcher;
    dispatcher.BeginFrame();
    // Delivery comes first, so the later steps of this frame already see what the handlers
    // changed.
    RunStep(&m_messageDelivery, UpdateStep::MessageManager);
    if (running) {
        UpdateDirect(m_services.physicsWorld);
    }
    RunStep(m_services.attachmentManager, UpdateStep::AttachmentManager);
    // The steps outside these blocks, such as attachments, delay timers and input, go on while the
    // simulation is held.
    if (running) {
        UpdateDirect(m_services.gameTasks);
        RunStep(m_services.environmentManager, UpdateStep::EnvironmentManager);
        RunStep(m_services.cameraManager, UpdateStep::CameraManager);
    }
    RunStep(m_services.delayCallbacks, UpdateStep::DelayTimer);
    UpdateDirect(m_services.collisionSounds);
    UpdateDirect(m_services.inputConfiguration);
    UpdateDirect(m_services.meshModification);
    UpdateDirect(m_services.buildFeedback);
    if (running) {
        RunStep(m_services.soundPlayer, UpdateStep::SoundPlayer);
    }
    RunStep(m_services.soundSystem, UpdateStep::SoundManager);
    if (running) {
        RunStep(m_services.soundEmitters, UpdateStep::SoundEmitterManager);
        RunStep(particles, UpdateStep::ParticleManager);
    }
    dispatcher.EndFrame();

    // The test now > start keeps the unsigned subtraction from wrapping round to a huge value.
    // With a start at 2000 the game quits in the first frame after 302000, and that frame is still
    // rendered.
    if (m_services.commandLine != nullptr && m_services.commandLine->autoplay &&
        m_services.startTime != nullptr && now > *m_services.startTime &&
        now - *m_services.startTime > kAutoplayMilliseconds) {
        m_quitRequested = true;
    }

    RunStep(m_services.settingManager, UpdateStep::SettingManager);
    RunStep(m_services.sceneRenderStep, UpdateStep::UpdateAndRender);
    if (running) {
        RunStep(particles, UpdateStep::ParticleManager);
    }
}

void GameApplication::SetLoadingHint(bool loading) {
    if (m_services.renderSystem != nullptr) {
        m_services.renderSystem->SetLoadingHint(loading);
    }
}

void GameApplication::OnMessage(KRMessage* message) {
    if (!message) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == 0) {
        return;
    }
    if (type == MsgType::ExitApp) {
        m_quitRequested = true;
    } else if (type == MsgType::ExitAppCheck) {
        m_services.platform->Quit();
    } else if (type == MsgType::LostAppFocus) {
        // A true flag makes the game idle altogether; a false one only pauses it and keeps it
        // rendering.
        if (ReadFlag(*message)) {
            m_inactive = true;
        } else {
            SetPaused(true);
        }
    } else if (type == MsgType::GainedAppFocus) {
        if (m_inactive) {
            m_inactive = false;
            // The first pass after idling is dropped, and the clocks and the frame resume with the
            // one after it.
            m_skipPasses = 1;
        } else {
            SetPaused(false);
        }
    } else if (type == MsgType::LoadSetting || type == MsgType::LoadSettingWithNoStory ||
               type == MsgType::UnloadSettingAndSaveToExit) {
        // While the home menu is shown, it governs the cap and the hint. The load is still
        // recorded below, so that closing the menu can bring the hint back.
        if (!m_homeMenuShown) {
            m_frameCap = false;
            SetLoadingHint(true);
        }
        m_settingLoading = true;
    } else if (type == MsgType::SettingFullyLoaded) {
        if (!m_homeMenuShown) {
            m_frameCap = true;
            SetLoadingHint(false);
        }
        m_settingLoading = false;
    }
    if (type == MsgType::HomeButtonMenuActivation) {
        const bool shown = ReadFlag(*message);
        if (shown) {
            m_frameCap = false;
            SetLoadingHint(false);
        } else {
            m_frameCap = true;
            // The menu switched the hint off; it returns only if a load is still under way.
            if (m_settingLoading) {
                SetLoadingHint(true);
            }
        }
        m_homeMenuShown = shown;
    }
}

void GameApplication::SetPaused(bool paused) {
    if (m_services.platform->IsAppFocusDisabled()) {
        return;
    }
    // Pause and UnPause are counted by the game clock, so a repeated focus message must not send a
    // second one. Two Pauses and one UnPause would leave the clock standing.
    if (m_renderOnly == paused) {
        return;
    }
    Send(paused ? MsgType::Pause : MsgType::UnPause);
    m_renderOnly = paused;
    if (m_services.sceneRenderStep != nullptr) {
        m_services.sceneRenderStep->SetPaused(paused);
    }
}

void GameApplication::Shutdown() {
    if (m_shutDown) {
        return;
    }
    // Set before any of the work, so a second call does nothing, even one made from within these
    // steps.
    m_shutDown = true;
    // Sent first, while the interface and the stories have not been taken down yet.
    ClosePlayerCursor();
    if (KRMessageManager* manager = GetManager(); manager != nullptr) {
        manager->Unsubscribe(MsgType::LostAppFocus, this);
        manager->Unsubscribe(MsgType::GainedAppFocus, this);
        manager->Unsubscribe(MsgType::ExitApp, this);
        manager->Unsubscribe(MsgType::ExitAppCheck, this);
    }
    if (m_services.storyManager != nullptr) {
        m_services.storyManager->DestroyAllStories();
    }
    if (m_services.inputConfiguration != nullptr) {
        m_services.inputConfiguration->SetInputMode(0, IInputConfiguration::kInputModeNone);
    }
    XMLScratchBuffer::Release();
    if (m_services.renderSystem != nullptr) {
        m_services.renderSystem->ReleaseDefaultMaterial();
    }
    if (m_services.resourceDatabase != nullptr) {
        m_services.resourceDatabase->OnApplicationFinished();
    }
}
