#pragma once

#include "app/IKRUpdatable.h"
#include "messages/KRUListener.h"

#include <cstdint>

class CommandLine;
class FrameClock;
class FramePacer;
class GameClock;
class IInputConfiguration;
class IRenderSystem;
class IResourceDatabase;
class IResourceSystem;
class ISceneRenderStep;
class IStoryManager;
class KRMessage;
class KRMessageManager;
class KRPlatform;
class ObjectList;
class PropertyMapFactory;
class StartupConfig;
class UpdateDispatcher;
enum class UpdateStep : uint8_t;

// Everything the application borrows from the program that builds it. None is owned; each
// must outlive the application. A null service is skipped where the loop would use it, so a
// program may run without a subsystem. platform, frameClock, gameClock, updateDispatcher
// and framePacer are required.
struct GameApplicationServices {
    const CommandLine* commandLine = nullptr;
    IResourceDatabase* resourceDatabase = nullptr;
    FrameClock* frameClock = nullptr;
    IKRUpdatable* delayCallbacks = nullptr;
    UpdateDispatcher* updateDispatcher = nullptr;
    IKRUpdatable* physicsWorld = nullptr;
    IResourceSystem* resourceSystem = nullptr;
    // Platform milliseconds at the creation of the game window; autoplay counts from it.
    const uint64_t* startTime = nullptr;
    IRenderSystem* renderSystem = nullptr;
    IKRUpdatable* soundSystem = nullptr;
    IKRUpdatable* collisionSounds = nullptr;
    IKRUpdatable* soundEmitters = nullptr;
    IKRUpdatable* soundPlayer = nullptr;
    GameClock* gameClock = nullptr;
    IKRUpdatable* cameraManager = nullptr;
    IKRUpdatable* attachmentManager = nullptr;
    IKRUpdatable* environmentManager = nullptr;
    ISceneRenderStep* sceneRenderStep = nullptr;
    IInputConfiguration* inputConfiguration = nullptr;
    IStoryManager* storyManager = nullptr;
    IKRUpdatable* settingManager = nullptr;
    IKRUpdatable* buildFeedback = nullptr;
    PropertyMapFactory* propertyMapFactory = nullptr;
    IKRUpdatable* meshModification = nullptr;
    IKRUpdatable* gameTasks = nullptr;
    // The bootstrap's full-screen presenters; the application only keeps them.
    ObjectList* bootstrapObjects = nullptr;
    KRPlatform* platform = nullptr;
    FramePacer* framePacer = nullptr;
};

// Runs the game once everything is built: picks the start-up stories, seeds the random
// generator, runs the main loop with its 33 ms frame cap and the fixed per-frame order, and
// reacts to quit, focus, setting-load and home-menu messages. Main thread only.
// The player's own way out, taken when the window is closed or a quit signal arrives.
class IQuitWayOut {
public:
    virtual ~IQuitWayOut() = default;
    // True when the way out has begun and ends the game itself ("ExitApp") once what the
    // player did is kept; false when the game may end at once.
    virtual bool Begin() = 0;
    // The game ends before a begun way out got there (a second close or signal, or too long):
    // what can be kept at once is kept.
    virtual void CutShort() {}
};

class GameApplication : public KRUListener {
public:
    static constexpr uint64_t kAutoplayMilliseconds = 300000;
    static constexpr const char* kPerfCounterApplicationName = "AmbervaleApp";

    // Subscribes to the application messages, sends "InitializeGUICursors" and pushes the
    // default cursor.
    GameApplication(KRMessageManager* manager, const GameApplicationServices& services);
    GameApplication(const GameApplication&) = delete;
    GameApplication& operator=(const GameApplication&) = delete;
    ~GameApplication() override;

    void Start(const StartupConfig& config);
    // Returns after the loop has ended and the application has shut down.
    void RunMainLoop();
    // One pass of the loop: pump, then a frame, a skipped pass or an idle sleep, then the cap.
    void RunPass();
    void UpdateFrame();
    void OnMessage(KRMessage* message) override;
    void SetPaused(bool paused);
    void Shutdown();
    void PushDefaultCursor();
    void ClosePlayerCursor();

    bool IsQuitRequested() const { return m_quitRequested; }
    bool IsInactive() const { return m_inactive; }
    bool IsRenderOnly() const { return m_renderOnly; }
    // A way out runs: the park is being left and saved. It needs whole frames to get there, so
    // a window that loses its focus or is minimised meanwhile holds neither the frames nor
    // the clocks; else the way out ran out of time and the game ended without its save.
    bool IsLeaving() const { return m_wayOutStart != 0; }
    bool IsFrameCapOn() const { return m_frameCap; }
    bool IsSettingLoading() const { return m_settingLoading; }
    bool IsHomeMenuShown() const { return m_homeMenuShown; }
    uint32_t GetSkipPasses() const { return m_skipPasses; }
    ObjectList* GetBootstrapObjects() const { return m_services.bootstrapObjects; }
    // Not owned; null ends the game at once on a close or a quit signal.
    void SetQuitWayOut(IQuitWayOut* wayOut) { m_wayOut = wayOut; }
    // How long a way out may take before the game ends regardless.
    static constexpr uint64_t kWayOutMilliseconds = 30000;

private:
    // The message bus's delivery as a step of the dispatcher.
    class MessageDeliveryStep final : public IKRUpdatable {
    public:
        explicit MessageDeliveryStep(KRMessageManager* manager) : m_manager(manager) {}
        void Update() override;

    private:
        KRMessageManager* m_manager;
    };

    void Send(int32_t typeId);
    void SetLoadingHint(bool loading);
    void RunStep(IKRUpdatable* object, UpdateStep step);
    static void UpdateDirect(IKRUpdatable* object);
    bool IsSimulationRunning() const;

    GameApplicationServices m_services;
    MessageDeliveryStep m_messageDelivery;
    bool m_quitRequested = false;
    bool m_inactive = false;
    bool m_renderOnly = false;
    bool m_frameCap = true;
    bool m_settingLoading = false;
    bool m_homeMenuShown = false;
    bool m_shutDown = false;
    uint32_t m_skipPasses = 0;
    // Frames updated by the main loop, told when it ends so that a log shows the run went on.
    uint64_t m_framesRun = 0;
    IQuitWayOut* m_wayOut = nullptr;
    // When the running way out began; 0 while none runs.
    uint64_t m_wayOutStart = 0;
};
