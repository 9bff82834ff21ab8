#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "boot/PlatformServiceFactory.h"

class PhotoCapture;
class ActionFactoryRegistry;
class ActiveCameraHolder;
class AnimalFamilyCatalog;
class CameraSet;
class CommandLine;
class EditorThumbnailSet;
class IMeshIntersectionService;
class ComparisonFactoryRegistry;
class ConsoleRegistry;
class GameApplication;
struct EditorModelBoot;
class GameClock;
class InstanceDataStore;
class GameDefinition;
class GuiManager;
class InputConfiguration;
class IMemoryReportSink;
class KRMessageManager;
class NavRepService;
class SceneRenderer;
struct ParkPicturesStep;
struct UserExportsStep;
class PredicateRegistry;
class RenderModeTable;
class ResourceSystem;
class SettingManager;
class CollisionSoundManager;
class SoundEmitterManager;
class SoundPlayer;
class SoundSystem;
class StartupConfig;
class SymptomServices;
class GameTaskManager;
class TokenEconomy;
class PlayTimeTracker;
class UpdateDispatcher;
class UserFilesRoot;

struct BootstrapParts;
struct BootStepHolder;

// The composition root of a run: builds every subsystem object in its fixed order, wires
// them, runs the game and takes everything down again in its own teardown order. Objects of
// subsystems the program does not have yet are named stand-ins, so every step exists and
// keeps its place. Every step is written to the debug log (when one is given) as it happens:
// "create <step> <name>" (followed by "(stand-in)" or "(borrowed)" where it applies), "wire
// <step>", "package add|remove <name>", "flush", "delete <step> <name>" and "teardown <action>".
// Main thread only; one bootstrap at a time.
class GameBootstrap {
public:
    static constexpr int32_t kStepCount = 145;
    // The run could not go on: no window, or the render device or a full-screen switch failed.
    static constexpr int32_t kExitDeviceFailed = -1;

    // Nothing is owned; everything outlives the bootstrap. The log may be null; a null
    // definition is the game's own.
    GameBootstrap(const CommandLine& commandLine, StartupConfig& config, IMemoryReportSink* log,
                  GameDefinition* definition = nullptr);
    ~GameBootstrap();
    GameBootstrap(const GameBootstrap&) = delete;
    GameBootstrap& operator=(const GameBootstrap&) = delete;

    // CreateApplication, then the application's start and main loop; the exit code of the run.
    int32_t Run();
    // Makes the application over the objects built; false when the build failed.
    bool CreateApplication();
    // Advances the clocks and runs one frame of the application (CreateApplication first),
    // without pumping the window or waiting for the frame cap; for start-up measurements.
    void RunOneFrame();

    // False when a step that the game cannot run without failed, or a quit signal stopped the
    // start-up (Run then answers 0 at once); Run reports a failure.
    bool IsBuilt() const { return m_built; }
    // Whether a quit signal stopped the start-up: the steps made so far are taken down in the
    // teardown's order, and the game ends as after its main loop.
    bool IsStopped() const { return m_stopped; }
    // Whether the step made its object (true) or stands in for a subsystem not yet built.
    bool IsStandIn(int32_t step) const;
    // Whether program entry made the step's object before the bootstrap (it is kept, not made).
    bool IsBorrowed(int32_t step) const;
    const char* GetStepName(int32_t step) const;
    KRMessageManager* GetMessageManager() const;
    // Null before its step and after the teardown.
    ResourceSystem* GetResourceSystem() const;
    // The rule registries, filled with every kind the program has; null as above.
    ComparisonFactoryRegistry* GetComparisons() const;
    ActionFactoryRegistry* GetActions() const;
    PredicateRegistry* GetPredicates() const;
    SettingManager* GetSettingManager() const;
    // The game's sound system once step 95 has made it, else null.
    SoundSystem* GetSoundSystem() const;
    // The park's sounds; null while their steps do not exist.
    SoundPlayer* GetSoundPlayer() const;
    SoundEmitterManager* GetSoundEmitters() const;
    CollisionSoundManager* GetCollisionSounds() const;
    RenderModeTable* GetRenderModes() const;
    // Null before CreateApplication and after the teardown.
    GameApplication* GetApplication() const;
    // The game's clock of step 14, which screens that pause the game stop.
    GameClock* GetGameClock() const;
    // The per-frame steps' timings, under their names; null before step 140 and after the
    // teardown.
    UpdateDispatcher* GetUpdateDispatcher() const;
    // The input configuration of step 120; null once the teardown has passed it.
    InputConfiguration* GetInputConfiguration() const;
    // The navigation service of step "PhysicsDebugService"; null when it was not built.
    NavRepService* GetNavigation() const;
    // The player data's families and token economy; null once the teardown has passed them.
    AnimalFamilyCatalog* GetFamilyCatalog() const;
    TokenEconomy* GetTokenEconomy() const;
    // The player's play time and saves; null once the teardown has passed them.
    PlayTimeTracker* GetPlayTime() const;
    UserFilesRoot* GetUserFiles() const;
    // The animal editor's viewing pen, preview and exhibit slots, and the setting instances
    // they work on; null once the teardown has passed them.
    EditorModelBoot* GetAnimalEditor() const;
    InstanceDataStore* GetInstanceStore() const;
    // The camera tool's photographs; null before step 115 and after the teardown.
    PhotoCapture* GetPhotoCapture() const;
    // The game's tasks and achievements; null once the teardown has passed them.
    GameTaskManager* GetGameTaskManager() const;
    // The scene's renderer; null before its step and after the teardown.
    SceneRenderer* GetSceneRenderer() const;
    // The snapshot renderer with the photo album (step 114) and the exporters of photos and
    // animals; null before their steps and after the teardown.
    ParkPicturesStep* GetParkPictures() const;
    // The animal editor's icons of its current grid; null before step 116 and after the
    // teardown.
    EditorThumbnailSet* GetEditorThumbnails() const;
    UserExportsStep* GetUserExports() const;
    // The developer console's commands; null before step 43 and after the teardown.
    ConsoleRegistry* GetConsoleRegistry() const;
    // The interface's movies; null when the GUI system was not built.
    GuiManager* GetGuiManager() const;
    // The camera the game looks through; null before step 59 and after the teardown.
    ActiveCameraHolder* GetCameraHolder() const;
    // The shown backdrop's cameras; null while none is shown or before step 88.
    CameraSet* GetCurrentCameraSet() const;
    // The loaded setting's animal symptoms; null while no setting's AI world lives.
    SymptomServices* GetCurrentSymptoms() const;
    // Ray tests against the meshes the entity view shows; null before the setting's world
    // services are built.
    IMeshIntersectionService* GetEntityMeshes() const;

private:
    void Build();
    void Wire();
    // The light-rig loader over the factory of its step; the morph-space loader.
    void RegisterResourceLoaders();
    void TearDown();
    void RunTeardownAction(const char* action);
    void Keep(int32_t step, std::unique_ptr<BootStepHolder> holder);
    void KeepStandIn(int32_t step);
    void KeepBorrowed(int32_t step);
    void DeleteStep(int32_t step);
    void Log(const char* what, int32_t step, const char* detail);
    void AddBundle(const char16_t* name);
    void RemoveBundle(const char16_t* name);
    void FlushLoads();
    void ReportDeviceFailure();
    // Whether a quit signal asked the start-up to stop; the first time, after the step given,
    // the request is taken and logged ("stop <step>").
    bool StopRequested(int32_t step);

    const CommandLine& m_commandLine;
    StartupConfig& m_config;
    IMemoryReportSink* m_log;
    // The platform's services; stateless, so the bootstrap keeps its own.
    PlatformServiceFactory m_platformServices;
    std::unique_ptr<GameDefinition> m_ownDefinition;
    GameDefinition* m_definition;
    std::array<std::unique_ptr<BootStepHolder>, kStepCount + 1> m_steps;
    std::unique_ptr<BootstrapParts> m_parts;
    uint64_t m_startTime = 0;
    bool m_built = false;
    bool m_deviceFailed = false;
    bool m_stopped = false;
};

// The game's run after program entry has taken the single-instance lock, parsed the command
// line and loaded the start-up configuration: the bootstrap builds every subsystem over the
// published platform (GetPlatform must answer non-null), runs the main loop until the game
// quits (SIGINT and SIGTERM become the quit message) and tears everything down in its order.
// Answers the exit code: 0 after a normal run, -1 when the game window, the render device or
// a full-screen switch failed (the localized box has been shown), -1 without a "data/" folder
// below the working folder (nothing is built; the "Aborting" box, or a line on stderr while
// boxes are off, says so).
int RunBootstrappedGame(const CommandLine& commandLine, StartupConfig& config);
