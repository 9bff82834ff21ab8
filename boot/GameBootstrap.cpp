/*
 * Builds the game in numbered steps, joins the results, runs the main loop and takes everything
 * down in a fixed order. The constructor runs Build and, when Build got to its end, Wire; the
 * destructor runs TearDown, so a build that stopped halfway is cleared away by the same path.
 * Build puts each new object's plain pointer into BootstrapParts, where later steps find it, and
 * hands the ownership to the step's slot in m_steps. Several objects need one another before both
 * exist, so they receive the address of a pointer that a later step fills. RunBootstrappedGame is
 * the way in: it checks the data folder, makes the bootstrap on its stack and returns what Run
 * answers.
 */
#include "boot/GameBootstrap.h"

#include "ai/AIActionFactories.h"
#include "ai/AIFactorySources.h"
#include "ai/AnimalVariableTable.h"
#include "ai/HandFeedingTracker.h"
#include "ai/perception/PerceptionMessage.h"
#include "ai/touch/AnimalInfoObjects.h"
#include "app/ErrorTexts.h"
#include "app/FramePacer.h"
#include "app/GameApplication.h"
#include "app/GameClock.h"
#include "app/GameWindow.h"
#include "app/NullServices.h"
#include "app/StartupConfig.h"
#include "app/UpdateDispatcher.h"
#include "app/flow/BackdropManager.h"
#include "app/flow/StoryFactory.h"
#include "app/flow/StoryManager.h"
#include "app/pools/PropertyMapPool.h"
#include "app/pools/SizeClassPools.h"
#include "app/pools/XMLNodePoolSet.h"
#include "app/services/CachedQuery.h"
#include "app/services/ControllerSlotPool.h"
#include "app/services/EnvironmentList.h"
#include "app/services/FullscreenToggle.h"
#include "app/services/ObjectList.h"
#include "app/services/PlayTime.h"
#include "app/services/RecordList.h"
#include "app/services/SettingTextListener.h"
#include "app/services/StoryStateListener.h"
#include "app/services/TokenConstants.h"
#include "audio/SoundEmitter.h"
#include "audio/movie/MovieController.h"
#include "audio/movie/MoviePlayer.h"
#include "boot/BootstrapStandIns.h"
#include "boot/GameDefinition.h"
#include "boot/PlatformServiceFactory.h"
#include "boot/ProgramEntry.h"
#include "boot/PropertyFactoryRegistrations.h"
#include "boot/animation/BehaviorControllerBoot.h"
#include "boot/animation/SceneModelServices.h"
#include "boot/audio/MovieBoot.h"
#include "boot/audio/SoundBoot.h"
#include "boot/camera/CameraBoot.h"
#include "boot/camera/PhotoCaptureBoot.h"
#include "boot/input/InputBoot.h"
#include "boot/input/PointerBoot.h"
#include "boot/input/ScannerSymptomsBoot.h"
#include "boot/physics/NavigationBoot.h"
#include "boot/physics/ProxyBehaviorBoot.h"
#include "boot/progression/EditorVoiceStep.h"
#include "boot/progression/PhotoBoot.h"
#include "boot/progression/SettingEditorServices.h"
#include "boot/progression/UserFilesStep.h"
#include "boot/render/RenderLoaderSupport.h"
#include "boot/render/SceneFrameAdapters.h"
#include "boot/render/SceneViewSteps.h"
#include "boot/render/SettingFrameObjects.h"
#include "boot/tasks/GameTaskBoot.h"
#include "boot/ui/GuiSystemFactory.h"
#include "boot/ui/ScreenRegistryStep.h"
#include "boot/world/AnimalAIBoot.h"
#include "boot/world/BuildModeBoot.h"
#include "boot/world/DispenserDropEngine.h"
#include "boot/world/EffectControllerBoot.h"
#include "boot/world/SelectionBoot.h"
#include "boot/world/SettingFlowAdapters.h"
#include "boot/world/SpawnBootParts.h"
#include "boot/world/ThrowResponseBoot.h"
#include "camera/CameraDescriptions.h"
#include "camera/InstanceAppearanceStore.h"
#include "core/memory/DebugTextSink.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/PlatformHandle.h"
#include "core/platform/WALWindowWin32.h"
#include "core/strings/KRString.h"
#include "core/util/ConsoleExecutor.h"
#include "core/util/ConsoleRegistry.h"
#include "core/util/DebugVariableTable.h"
#include "core/util/FrameClock.h"
#include "core/util/RandomGenerator.h"
#include "core/xml/XMLNodePools.h"
#include "input/PadRumbleService.h"
#include "input/handlers/Gestures.h"
#include "input/handlers/HotkeyHandlers.h"
#include "input/handlers/ToolHandlerMaker.h"
#include "input/helpers/PickRayFrame.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeModuleList.h"
#include "messages/PropertyMapXmlReaderBridge.h"
#include "messages/ResourceBundleMessages.h"
#include "messages/dispenser/ObjectDispenser.h"
#include "messages/rules/DelayTimer.h"
#include "messages/rules/MessageRuleKinds.h"
#include "messages/rules/MessageSenderCodecs.h"
#include "physics/AttachBinder.h"
#include "physics/PhysicsWorld.h"
#include "physics/ProxyBodyMaker.h"
#include "physics/scene/SurfaceNodeCollector.h"
#include "platform/os/Signals.h"
#include "progression/economy/AnimalFactSheet.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "progression/economy/NameGenerator.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyMapStorage.h"
#include "properties/TypedPropertyValue.h"
#include "properties/rules/EntityPredicates.h"
#include "properties/rules/OperatorPropertyCodecs.h"
#include "properties/rules/RuleActions.h"
#include "properties/rules/RuleComparisons.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleServices.h"
#include "properties/rules/TransformModifiers.h"
#include "properties/schema/PropertyKeyFileLoader.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/util/DefaultPropertyMap.h"
#include "properties/util/IdGenerator.h"
#include "properties/xml/AtomicPropertyFileWriter.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/GameLoaderRegistration.h"
#include "properties/xml/GameSaverRegistration.h"
#include "properties/xml/PropertyKeySchemaLookup.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlSaver.h"
#include "render/entity/MeshModificationManager.h"
#include "render/images/ImageResourceFactory.h"
#include "render/lighting/LightRig.h"
#include "render/morph/MorphInstanceDescReader.h"
#include "render/morph/MorphSpaceLoader.h"
#include "render/particles/ParticleServices.h"
#include "render/particles/ParticleSystemDef.h"
#include "render/particles/ParticleTriggerListener.h"
#include "render/scene/RenderModeTable.h"
#include "render/scene/SceneRenderer.h"
#include "render/selection/SelectionEffectList.h"
#include "render/system/ParamBlock.h"
#include "render/system/RenderSystem.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceFactoryRegistrar.h"
#include "resources/images/JpegDecoder.h"
#include "resources/system/ResourceSystem.h"
#include "resources/system/ResourceSystemBuilder.h"
#include "ui/GuiManager.h"
#include "world/SurfaceTypeTable.h"
#include "world/attach/AttachmentManager.h"
#include "world/build/BuildModeManager.h"
#include "world/build/BuildSelectionGraphicsListener.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/setting/EntityGroupReader.h"
#include "world/setting/InstanceDataStore.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

// One step's object (or its stand-in), deleted when the teardown reaches the step.
struct BootStepHolder {
    // The slots hold pointers to this base, so the virtual destructor is what lets resetting a
    // slot destroy the object inside an OwnedStep.
    virtual ~BootStepHolder() = default;
    // Neither flag frees or keeps anything: a flagged holder is a bare base object with nothing
    // inside. Keep reads the flags for the log line, IsStandIn and IsBorrowed for their answers.
    bool standIn = false;
    // Made before the bootstrap, by program entry, and only kept in its place here.
    bool borrowed = false;
};

namespace {

// The wiring's steps follow the build's; a stop after them is logged under the last.
constexpr int32_t kLastWiringStep = 157;

// The empty entry at index 0 lets a step number index the table directly. The macro drops the
// number it is given, so the entries of BootstrapSteps.inc have to stand in ascending order
// without a gap, or a step is logged under its neighbour's name. With fewer names than kStepCount
// the last entries would be null pointers, which the log formatting must not meet; with more the
// table does not compile.
const char* const kStepNames[GameBootstrap::kStepCount + 1] = {
    "",
#define AMV_BOOT_STEP(number, name) name,
#include "boot/BootstrapSteps.inc"
#undef AMV_BOOT_STEP
};

// The teardown: steps by number, actions by name, in the order they run.
struct TeardownEntry {
    // Zero for an action entry. TearDown decides by the action pointer, so this number counts
    // where that pointer is null.
    int32_t step;
    // The text RunTeardownAction compares with its known names; null marks an entry that deletes a
    // step.
    const char* action;
};
// Both kinds of entry share one list because an action has its place between two deletions.
// AMV_TEARDOWN_STEP(84) would become {84, nullptr}, and AMV_TEARDOWN_ACTION(FinishGame) becomes
// {0, "FinishGame"}. The action's spelling must match a comparison in RunTeardownAction; a name
// without a match is logged and does nothing else.
const TeardownEntry kTeardown[] = {
#define AMV_TEARDOWN_STEP(number) {number, nullptr},
#define AMV_TEARDOWN_ACTION(name) {0, #name},
#include "boot/BootstrapTeardown.inc"
#undef AMV_TEARDOWN_STEP
#undef AMV_TEARDOWN_ACTION
};

// Keeps one object under its own type, so objects of unrelated classes can lie in one array of
// base pointers and still be destroyed properly. The object may be null: the holder exists all the
// same, and the step then counts as made.
template <class T>
struct OwnedStep final : BootStepHolder {
    explicit OwnedStep(T* held) : object(held) {}
    std::unique_ptr<T> object;
};

// Takes over the pointer, which the caller may go on using but must not delete. T is the static
// type of the argument: an object passed as a pointer to its base is deleted through that base,
// which then needs a virtual destructor.
template <class T>
std::unique_ptr<BootStepHolder> Own(T* object) {
    return std::make_unique<OwnedStep<T>>(object);
}

// Makes the pools the current XML pool set while it lives.
class XMLPoolInstaller {
public:
    // The pools are not owned: they belong to step 5, this installer to step 6. It has to go
    // first, or the active set would point at freed pools for a while.
    explicit XMLPoolInstaller(XMLNodePools* pools) { SetActiveXMLNodePools(pools); }
    // Leaves no active pool set, rather than putting back one that was active earlier.
    ~XMLPoolInstaller() { SetActiveXMLNodePools(nullptr); }
    XMLPoolInstaller(const XMLPoolInstaller&) = delete;
    XMLPoolInstaller& operator=(const XMLPoolInstaller&) = delete;
};

// Effects triggered in a direction aim as the camera manager's current camera looks.
struct ParticleTriggerStep {
    // The listener is given the address of the rotation beside it, so the two are made, moved into
    // a step and destroyed as one object.
    ParticleTriggerStep(KRMessageManager* manager, ICameraProvider* cameras)
        : rotation(cameras), listener(manager, &rotation) {}
    // Declared before the listener that points at it: members are made in this order and destroyed
    // in the reverse one, so the listener never outlives its rotation.
    CameraDirectionRotation rotation;
    ParticleTriggerListener listener;
};

// The game window, which owns the platform's message boxes until it goes.
class GameWindowStep {
public:
    // The window may be null when none could be created; the destructor tests for that.
    explicit GameWindowStep(GameWindow* created) : window(created) {}
    // The body runs before the window member is destroyed, so the platform lets go of its owner
    // window while that window still exists. The platform is asked for anew, since it may be
    // absent by then.
    ~GameWindowStep() {
        if (window != nullptr && GetPlatform() != nullptr) {
            GetPlatform()->SetOwnerWindow(nullptr);
        }
    }
    GameWindowStep(const GameWindowStep&) = delete;
    GameWindowStep& operator=(const GameWindowStep&) = delete;
    std::unique_ptr<GameWindow> window;
};

// Data errors of the property readers go where every property fault goes.
class PropertyErrorForwarder final : public IErrorSink {
public:
    // The text goes in as an argument and not as the format, so a percent sign in a data file's
    // error is printed and not taken for a conversion.
    void Report(const char* text) override { ReportPropertyError("%s", text); }
};

// The property system's registrations that the resource system is built over: the XML
// loaders (filled once the rule registries exist), the binary form of CDATA values and the
// XML saver with its writable folder.
struct PropertySetRegistration {
    // The members point at one another: the CDATA loaders get the schema lookup and the error
    // sink, the XML loaders get the CDATA loaders, the saver gets the lookup, the paths and the
    // file writer. The body then fills the CDATA loaders, while the XML loaders stay without the
    // game's entries until step 91.
    explicit PropertySetRegistration(const PropertyKeySchema& schema)
        : schemaLookup(schema), cdataLoaders(&schemaLookup, &errors),
          loaders(&errors, &cdataLoaders),
          saver(&schemaLookup, &writablePaths, &fileWriter, &errors) {
        RegisterCDataLoaders(cdataLoaders);
        // Referenced XML files are written back only below the data folder.
        saver.SetWritableRoot(KRUnicodeString(BootstrapDataFolderPaths::kDataFolder));
    }
    // Declared first because the loaders and the saver below keep its address. Members are made in
    // the order of declaration, whatever the initializer list says, so a reordering here would
    // hand out addresses of objects not yet made.
    PropertyErrorForwarder errors;
    PropertyKeySchemaLookup schemaLookup;
    CDataPropertyLoaderRegistry cdataLoaders;
    PropertyLoaderRegistry loaders;
    BootstrapDataFolderPaths writablePaths;
    AtomicPropertyFileWriter fileWriter;
    PropertyMapXmlSaver saver;
};

// The builder's inputs point at the settings and the properties in this same object. They are
// declared before it, so the builder is destroyed first and finds both intact.
struct ResourceSystemBuilderStep {
    ResourceSystemBuilderStep(const StartupConfig& config, const PropertyKeySchema& schema)
        : settings(config), properties(schema) {}
    ConfigResourceSettings settings;
    PropertySetRegistration properties;
    // Null after construction: Build makes it later, since its inputs need the addresses of the
    // two members above.
    std::unique_ptr<ResourceSystemBuilder> builder;
};

// The loaders and savers of property maps, over the rule engine's operators and, behind them,
// the message senders; the map loader becomes the XML reader of property-map messages.
struct PropertyLoaderServices {
    // Builds a chain of two codec sets: the message codecs first, then the operator codecs, which
    // get the message codecs as their next link. The order of the members below has to keep that
    // sequence.
    PropertyLoaderServices(KRMessageManager* manager, PredicateRegistry* predicates,
                           IRandomGenerator* random, IIdSource* ids, IPropertyValueSaver* mapSaver)
        : names(KRMessageTypeRegistry::Instance()),
          messageCodecs(MakeMessageServices(manager, mapSaver)),
          codecs(MakeCodecServices(predicates, random, ids, mapSaver, &messageCodecs)) {}
    // Static, because it runs inside the constructor's initializer list, before the object is
    // complete.
    static MessageCodecServices MakeMessageServices(KRMessageManager* manager,
                                                    IPropertyValueSaver* mapSaver) {
        MessageCodecServices services;
        services.messageManager = manager;
        services.messageFactory = &KRMessageFactory::Instance();
        services.mapSaver = mapSaver;
        return services;
    }
    // The registries and generators are lent by pointer and belong to other steps, which have to
    // outlast the codecs built from this.
    static OperatorCodecServices MakeCodecServices(PredicateRegistry* predicates,
                                                   IRandomGenerator* random, IIdSource* ids,
                                                   IPropertyValueSaver* mapSaver,
                                                   IOperatorPropertyCodecs* next) {
        OperatorCodecServices services;
        services.maker = &Maker();
        services.predicates = predicates;
        services.random = random;
        services.ids = ids;
        services.mapSaver = mapSaver;
        // Links the message codecs behind the operator codecs; it points at a member of the same
        // PropertyLoaderServices.
        services.next = next;
        return services;
    }
    // One maker for the whole process, made at the first call. The value factories of step 25 and
    // the codecs of step 91 share it, so it must exist before any PropertyLoaderServices does; as
    // a function static it also outlasts both.
    static RuleOperatorMaker& Maker() {
        static RuleOperatorMaker maker;
        return maker;
    }
    MessageTypeRegistryNames names;
    MessageSenderCodecs messageCodecs;
    OperatorPropertyCodecs codecs;
    PropertyMapXmlReaderBridge bridge;
    // Filled by Build after construction, because its arguments include the addresses of the
    // names, the codecs and the bridge above. Being the last member, it is destroyed before them.
    std::unique_ptr<GameLoaderRegistration> registration;
};

// The render system, and before it goes the device objects its loaders were lent.
struct RenderSystemStep {
    // The render system may be null: the step is kept before Build tests whether the device could
    // be made.
    RenderSystemStep(RenderSystem* made, RenderLoaderSupport* support)
        : renderSystem(made), loaderSupport(support) {}
    // The body runs while the render system still exists, because the owning member is destroyed
    // after it. Both releases below rely on that.
    ~RenderSystemStep() {
        // A run that never reached the main loop's end still holds the default material.
        if (renderSystem != nullptr) {
            renderSystem->ReleaseDefaultMaterial();
        }
        // Runs also when there is no render system, so the support object is emptied in a failed
        // start too.
        if (loaderSupport != nullptr) {
            loaderSupport->ReleaseDeviceObjects();
        }
    }
    RenderSystemStep(const RenderSystemStep&) = delete;
    RenderSystemStep& operator=(const RenderSystemStep&) = delete;
    std::unique_ptr<RenderSystem> renderSystem;
    // Not owned: it is the loader support inside BootstrapParts, which outlives the steps.
    RenderLoaderSupport* loaderSupport;
};

// The environment-map block, one of the scene's object blocks while it lives.
struct EnvMapBlockStep {
    // The block must be built before its address is added to the scene. The scene parameters
    // belong to the render system, so this step has to be deleted before step 50, or the
    // destructor would remove the block from a scene that is gone.
    EnvMapBlockStep(ParamBlockIdAllocator* allocator, RenderSystem* renderSystem,
                    const ICameraPoseSource* camera)
        : block(allocator, camera), scene(&renderSystem->GetSceneParameters()) {
        scene->AddObjectBlock(&block);
    }
    // Takes the block out before the member is destroyed, so the scene keeps no pointer to it.
    ~EnvMapBlockStep() { scene->RemoveObjectBlock(&block); }
    EnvMapBlockStep(const EnvMapBlockStep&) = delete;
    EnvMapBlockStep& operator=(const EnvMapBlockStep&) = delete;
    EnvMapTransformBlock block;
    SceneParameters* scene;
};

// The timer is held by value and ends with the step. The callback list belongs to step 61 and has
// to outlast it.
struct DelayTimerStep {
    DelayTimerStep(KRMessageManager* manager, DelayCallbackList* callbacks)
        : timer(manager, callbacks) {}
    DelayTimer timer;
};

} // namespace

// What the steps made that later steps, the wiring and the application use. Nothing here is
// owned: the step holders own the objects.
namespace {

// While the game runs, particle layers that reach their limit say so in the game's log.
class ParticleLimitLog {
public:
    // The reporter is a plain function and can carry no object, so the log is kept in a static.
    // That allows one instance at a time: a second would take over the log, and the first to go
    // would clear it for both. The log is set before the function is installed, so the first
    // report already finds it.
    explicit ParticleLimitLog(IMemoryReportSink* log) {
        s_log = log;
        SetParticleLimitReporter(&Write);
    }
    // The reverse of the constructor: the reporter goes first, so no report arrives after the log
    // pointer has been cleared.
    ~ParticleLimitLog() {
        SetParticleLimitReporter(nullptr);
        s_log = nullptr;
    }
    ParticleLimitLog(const ParticleLimitLog&) = delete;
    ParticleLimitLog& operator=(const ParticleLimitLog&) = delete;

private:
    static void Write(const char* text) {
        // The bootstrap may be built without a log, in which case reports are dropped.
        if (s_log != nullptr && text != nullptr) {
            s_log->Write(text);
            s_log->EndLine();
        }
    }
    static inline IMemoryReportSink* s_log = nullptr;
};

} // namespace

// Plain pointers here are views of objects the steps own; the unique_ptr and value members belong
// to this struct. TearDown empties the steps in the bootstrap's destructor body, so the members
// owned here outlive the steps unless a teardown action resets them earlier. Deleting a step
// leaves most of the plain pointers as they were, which is why the getters also look at the step's
// slot.
struct BootstrapParts {
    KRPlatform* platform = nullptr;
    KRMessageManager* manager = nullptr;
    ResourceReportService* resourceReport = nullptr;
    PlatformMillisecondSource* clockSource = nullptr;
    GameClock* gameClock = nullptr;
    FrameClock* frameClock = nullptr;
    ControllerRegistry* controllerRegistry = nullptr;
    // The two generators count from different starts, see steps 7 and 8: pick the one whose range
    // fits the object that gets the id.
    IdGenerator* idA = nullptr;
    IdGenerator* idB = nullptr;
    RandomGenerator* random = nullptr;
    PropertyOperatorFactory* operatorFactory = nullptr;
    PropertyKeySchema* schema = nullptr;
    PredicateRegistry* predicates = nullptr;
    ResourceSystemBuilderStep* builder = nullptr;
    // Handed out by address, for example to the texture requester and the model services, so they
    // can be made before step 26 fills it. DeleteStep sets it back to null, and holders of the
    // address then find no resource system.
    ResourceSystem* resourceSystem = nullptr;
    // The place the value factories reach the resource system through.
    IResourceRequester* resourceRequester = nullptr;
    RALDeviceSettings* deviceSettings = nullptr;
    ActionFactoryRegistry* actions = nullptr;
    ComparisonFactoryRegistry* comparisons = nullptr;
    // The animal AI's builders and its hand-feeding tracker.
    ComparisonActionListBuilderFactory* listBuilders = nullptr;
    AnimalVariableTableFactory* variableTables = nullptr;
    HandFeedingTracker* handFeeding = nullptr;
    // The AI's data actions find the animals' information objects and contact managers here.
    AnimalInfoObjects aiObjects;
    PropertyMapFactory* mapFactory = nullptr;
    GameWindow* gameWindow = nullptr;
    WALWindowWin32* window = nullptr;
    ErrorTextProvider* errorTexts = nullptr;
    RenderSystem* renderSystem = nullptr;
    RenderModeTable* renderModes = nullptr;
    LightRigResourceFactory* lightRigFactory = nullptr;
    ParamBlockIdAllocator* blockIds = nullptr;
    IPropertyMapStorage* previousMapStorage = nullptr;
    ObjectList* objectList = nullptr;
    EnvironmentList* environments = nullptr;
    DelayCallbackList* delayCallbacks = nullptr;
    RefreshScheduler* refreshScheduler = nullptr;
    TokenConstants* tokenConstants = nullptr;
    // The player data: animal families, the token economy and the gallery fact sheets.
    AdjectiveNameGenerator* nameGenerator = nullptr;
    AnimalFamilyCatalog* familyCatalog = nullptr;
    TokenEconomy* economy = nullptr;
    FamilyTrackerFactory* familyTrackers = nullptr;
    FactSheetFactory* factSheets = nullptr;
    ControllerSlotPool* controllerSlots = nullptr;
    PropertyLoaderServices* loaderServices = nullptr;
    MoviePlayer* moviePlayer = nullptr;
    UpdateDispatcher* dispatcher = nullptr;
    FullscreenToggle* fullscreenToggle = nullptr;
    // The stand-ins the main loop drives.
    StoryManager* storyManager = nullptr;
    // The physics world as the main loop sees it: this is the adapter in physicsUpdater, while
    // havokWorld is the world itself.
    IKRUpdatable* physicsWorld = nullptr;
    HavokSystem* havokSystem = nullptr;
    PhysicsWorld* havokWorld = nullptr;
    NavigationStep* navigation = nullptr;
    // Gives the world an Update the main loop can call, since PhysicsWorld goes in through an
    // adapter and not as an updatable. It stores only the pointer, so it may outlive the world as
    // long as nobody updates it.
    std::unique_ptr<UpdatableAdapter<PhysicsWorld>> physicsUpdater;
    std::unique_ptr<RulePhysicsCaster> rulePhysics;
    std::unique_ptr<EffectControllerBoot> effectControllers;
    std::unique_ptr<GameProxyBodyMaker> proxyMaker;
    std::unique_ptr<ViewSurfaceOwners> surfaceOwners;
    std::unique_ptr<SceneAntiGravitySource> antiGravity;
    // The thought bubbles ask the economy's unlocks through it.
    std::unique_ptr<EconomyUnlocks> unlocks;
    ActiveCameraHolder* cameraManager = nullptr;
    IdGenerator* cameraIds = nullptr;
    CameraControllerFactory* cameraFactory = nullptr;
    InstanceAppearanceStore* appearance = nullptr;
    CameraSwitchStep* cameraSwitch = nullptr;
    MeshModificationManager* meshModification = nullptr;
    EntityViewService* entityView = nullptr;
    CameraHolderStep* cameraStep = nullptr;
    AttachmentManager* attachmentManager = nullptr;
    // Build mode: the buildable descriptions, the world it builds in, and the slot resolver
    // the instance store asks (it outlives the store).
    BuildableDescriptionsStep* buildables = nullptr;
    BuildWorldStep* buildWorld = nullptr;
    std::unique_ptr<BuildSlotResolver> buildResolver;
    // The game-task manager, its step, and the main loop's slot it runs in.
    GameTaskStep* gameTaskStep = nullptr;
    IKRUpdatable* gameTasks = nullptr;
    SettingContentStep* settingContent = nullptr;
    SettingManagerStep* settingStep = nullptr;
    // Its address is given out from step 23 on, long before step 84 fills it. Whatever holds the
    // address has to cope with null until then.
    SettingManager* settingManager = nullptr;
    SoundSystemStep* soundSystem = nullptr;
    std::unique_ptr<SoundBankStatus> soundBankStatus;
    IKRUpdatable* buildFeedback = nullptr;
    SoundEmitterFactory* soundEmitterFactory = nullptr;
    SoundEmitterStep* soundEmitters = nullptr;
    CollisionSoundStep* collisionSounds = nullptr;
    IInputConfiguration* inputConfiguration = nullptr;
    InputConfiguration* input = nullptr;
    // Made before the setting contents that call it; it outlives the configuration.
    SettingInputLatches inputLink;
    // What the pointer's handlers reach the world through; outlives the input configuration.
    std::unique_ptr<PointerBoot> pointer;
    // What the carry and tool handlers reach the world through.
    ToolHandlerServices tools;
    std::unique_ptr<SettingScannerSymptoms> scannerSymptoms;
    std::unique_ptr<PlayerCursorScannerCalls> scannerCursor;
    // The PC input profile (step 90); outlives the input configuration.
    GestureDetector* gestures = nullptr;
    // Whether the exit key may leave the active setting; made with the input configuration.
    std::unique_ptr<SettingChallengeState> challenges;
    BuildFeedbackStep* buildFeedbackStep = nullptr;
    PadRumbleService* rumble = nullptr;
    // Owned by the input configuration until the GUI system has its own.
    GUISystem* guiSystem = nullptr;
    EditorVoiceStep* editorVoice = nullptr;
    // The setting loader's side of the animal editor; outlives the steps that use it.
    std::unique_ptr<SettingEditorServices> settingEditor;
    ScreenRegistryStep* screens = nullptr;
    // The player's saves: the zoo record and the user-files root.
    PlayTimeTracker* playTime = nullptr;
    // The bootstrap photo listener's view of the current setting (step 118).
    IActiveSettingData* settingData = nullptr;
    ZooRecordStep* zooRecord = nullptr;
    UserFilesStep* userFiles = nullptr;
    PhotoCaptureStep* photoCapture = nullptr;
    // The album's settings and encoders as the photo capture reads them.
    std::unique_ptr<AlbumCaptureServices> albumCapture;
    // The album and the photo exporter as the photo browser lists and exports them.
    std::unique_ptr<AlbumPhotoBrowser> photoBrowser;
    // The editor's thumbnails (step 116), the snapshot renderer and the album (step 114), the
    // exporters made with the user files.
    EditorThumbnailSet* editorThumbnails = nullptr;
    ParkPicturesStep* pictures = nullptr;
    std::unique_ptr<UserExportsStep> exports;
    JpegDecoder* jpegDecoder = nullptr;
    ImageTextureLoader* imageLoader = nullptr;
    ConsoleRegistry* console = nullptr;
    SoundPlayerStep* soundPlayer = nullptr;
    RenderExtras* renderExtras = nullptr;
    SceneRenderStep* sceneRenderStep = nullptr;
    SurfaceTypeTable* surfaceTypes = nullptr;
    EntityGroupIDMapper* groupMapper = nullptr;
    EntityInstancePreparerStep* preparerFactory = nullptr;
    // No reader of surface sound settings exists, so nothing keeps them (docs/input.md).
    NullSurfaceSoundReceiver surfaceSounds;

    // Owned here: the places some objects receive by address, the application's own helpers.
    IRulePhysics* physicsPlace = nullptr;
    // The rules' line-of-sight casts and contact queries reach the world through the place.
    RulePhysicsPlace rulePhysicsPlace{&physicsPlace};
    // The predicates receive the address of this pointer at step 23. It stays null through the
    // whole build, and Wire points it at settingAccess.
    ISettingAccess* settingPlace = nullptr;
    // What the rules reach the world and the setting through.
    AnimalDataSourceSlots animalSlots;
    // The current setting's entities, for the rules and for loaded handles.
    std::unique_ptr<CurrentSettingEntities> settingEntities;
    // The current setting's interactions, for the rules.
    std::unique_ptr<CurrentSettingInteractions> settingInteractions;
    // Lives here and not in a step, so it is still there to answer after the setting manager has
    // been deleted; DeleteStep calls Forget on it at that moment.
    std::unique_ptr<SettingManagerAccess> settingAccess;
    std::unique_ptr<UpdatableAdapter<DelayCallbackList>> delayUpdater;
    // What the value factories and the property loaders make their values with: textures by
    // name from the resource system, texture streams on the render device once it exists,
    // dispensers whose drops the current setting's entities build, throw responses.
    ResourceTextureRequester textures{&resourceSystem};
    // The render-model loader's import services; they outlive the resource database.
    std::unique_ptr<SceneModelServices> sceneModels;
    // Water-surface meshes claimed while a setting's models import (step 21).
    SurfaceNodeCollector* surfaceNodes = nullptr;
    std::unique_ptr<ImageResourceFactory> textureStreams;
    DispenserDropEngines dropEngines;
    // Takes the address of the engines declared just above; keep the two in this order.
    ObjectDispenserFactory dispensers{&dropEngines};
    // Gets the address of the manager pointer, not its value, because this member is made with the
    // struct, when the manager is still null.
    ThrowResponseMaker throwResponses{&manager};
    // The resource system's log, into the game's debug log.
    std::unique_ptr<DebugLogResourcePlatformServices> resourceLog;
    std::unique_ptr<ParticleLimitLog> particleLimitLog;
    // The platform's debug output, for the reports of the resource system.
    std::unique_ptr<DebugTextSink> debugText;
    // Reset by TearDown after the steps are gone, because the toggle of step 145 works through it.
    std::unique_ptr<FullscreenDisplay> fullscreenDisplay;
    std::unique_ptr<ObjectListPresenters> presenters;
    // Lent to the renderer's loaders; cached materials leave its list as late as they go.
    RenderLoaderSupport renderLoaders;
    // The application is given this pacer by pointer, so the teardown drops the application before
    // it.
    std::unique_ptr<FramePacer> pacer;
    std::unique_ptr<GameApplication> application;
};

// A definition passed in stays the caller's and must outlive the bootstrap; with null a default
// one is made and owned. The command line and the configuration are lent as well, and the
// configuration is changed by the saved user settings. Construction may end without a game: a
// missing device or a quit request just leaves m_built false, which Run turns into an exit code.
GameBootstrap::GameBootstrap(const CommandLine& commandLine, StartupConfig& config,
                             IMemoryReportSink* log, GameDefinition* definition)
    : m_commandLine(commandLine), m_config(config), m_log(log),
      m_ownDefinition(definition == nullptr ? std::make_unique<GameDefinition>() : nullptr),
      m_definition(definition != nullptr ? definition : m_ownDefinition.get()),
      m_parts(std::make_unique<BootstrapParts>()) {
    // Once per process and never undone: the table has no removal, and pooled values may be
    // freed as late as the static destructors, so their pools never go.
    static const bool once = [] {
        // A static initializer runs once, so a second bootstrap in the same process skips both
        // calls and shares the storage of the first.
        RegisterCoreDebugVariables();
        SetPooledValueStorage(new SizeClassPools());
        return true;
    }();
    (void)once;
    // Leaves m_built false on an early return. Wire uses the steps up to the last one without
    // testing each, so it must not run after such a return.
    Build();
    if (m_built) {
        Wire();
    }
}

// Runs in the destructor's body, while the parts, the definition and the log pointer that the
// teardown uses are all still there.
GameBootstrap::~GameBootstrap() {
    TearDown();
}

// Numbers outside 1 to kStepCount and steps that were not kept answer false; the range is tested
// before the array is read.
bool GameBootstrap::IsStandIn(int32_t step) const {
    return step >= 1 && step <= kStepCount && m_steps[step] != nullptr && m_steps[step]->standIn;
}

// Answers an empty text, not null, for a number out of range, so the result can be printed as it
// is.
const char* GameBootstrap::GetStepName(int32_t step) const {
    return step >= 1 && step <= kStepCount ? kStepNames[step] : "";
}

KRMessageManager* GameBootstrap::GetMessageManager() const {
    return m_parts->manager;
}

// The pattern of the getters below: the slot in m_steps says whether the object is there now. It
// is empty before the step is kept and again once the step is deleted, when the pointer in the
// parts may still hold the old address. The number has to be the one that Keep uses for the object
// in Build.
ResourceSystem* GameBootstrap::GetResourceSystem() const {
    return m_steps[26] != nullptr ? m_parts->resourceSystem : nullptr;
}

ComparisonFactoryRegistry* GameBootstrap::GetComparisons() const {
    return m_steps[36] != nullptr ? m_parts->comparisons : nullptr;
}

ActionFactoryRegistry* GameBootstrap::GetActions() const {
    return m_steps[34] != nullptr ? m_parts->actions : nullptr;
}

PredicateRegistry* GameBootstrap::GetPredicates() const {
    return m_steps[23] != nullptr ? m_parts->predicates : nullptr;
}

SettingManager* GameBootstrap::GetSettingManager() const {
    return m_steps[84] != nullptr ? m_parts->settingManager : nullptr;
}

// The step wraps the player, so the address handed out is that of an object inside it and is good
// for as long as step 124 stays.
SoundPlayer* GameBootstrap::GetSoundPlayer() const {
    return m_steps[124] != nullptr && m_parts->soundPlayer != nullptr
               ? &m_parts->soundPlayer->Player()
               : nullptr;
}

SoundEmitterManager* GameBootstrap::GetSoundEmitters() const {
    return m_steps[99] != nullptr && m_parts->soundEmitters != nullptr
               ? &m_parts->soundEmitters->Manager()
               : nullptr;
}

CollisionSoundManager* GameBootstrap::GetCollisionSounds() const {
    return m_steps[101] != nullptr && m_parts->collisionSounds != nullptr
               ? &m_parts->collisionSounds->Manager()
               : nullptr;
}

SoundSystem* GameBootstrap::GetSoundSystem() const {
    return m_steps[95] != nullptr && m_parts->soundSystem != nullptr
               ? &m_parts->soundSystem->System()
               : nullptr;
}

RenderModeTable* GameBootstrap::GetRenderModes() const {
    return m_steps[46] != nullptr ? m_parts->renderModes : nullptr;
}

// Null until CreateApplication has run, and again after the teardown's DeleteApplication.
GameApplication* GameBootstrap::GetApplication() const {
    return m_parts->application.get();
}

GameClock* GameBootstrap::GetGameClock() const {
    return m_steps[14] != nullptr ? m_parts->gameClock : nullptr;
}

UpdateDispatcher* GameBootstrap::GetUpdateDispatcher() const {
    return m_steps[140] != nullptr ? m_parts->dispatcher : nullptr;
}

ParkPicturesStep* GameBootstrap::GetParkPictures() const {
    return m_steps[114] != nullptr ? m_parts->pictures : nullptr;
}

EditorThumbnailSet* GameBootstrap::GetEditorThumbnails() const {
    return m_steps[116] != nullptr ? m_parts->editorThumbnails : nullptr;
}

// The exports have no step of their own: they are made right after step 135, and its slot is used
// to hide them once the user files are gone. Between the two the pointer is still null, which is
// also what this returns.
UserExportsStep* GameBootstrap::GetUserExports() const {
    return m_steps[135] != nullptr ? m_parts->exports.get() : nullptr;
}

SceneRenderer* GameBootstrap::GetSceneRenderer() const {
    return m_steps[86] != nullptr && m_parts->renderExtras != nullptr
               ? m_parts->renderExtras->GetSceneRenderer()
               : nullptr;
}

ConsoleRegistry* GameBootstrap::GetConsoleRegistry() const {
    return m_steps[43] != nullptr ? m_parts->console : nullptr;
}

// The GUI system belongs to the input configuration, so step 120 is the one that decides. During
// Build it answers null until that step has been kept, which is why the exporters ask for it
// later.
GuiManager* GameBootstrap::GetGuiManager() const {
    return m_steps[120] != nullptr && m_parts->guiSystem != nullptr
               ? m_parts->guiSystem->GetManager()
               : nullptr;
}

ActiveCameraHolder* GameBootstrap::GetCameraHolder() const {
    return m_steps[59] != nullptr ? m_parts->cameraManager : nullptr;
}

// The switch is made shortly before step 86 is kept but is itself kept as step 88, so this answers
// null in between.
CameraSet* GameBootstrap::GetCurrentCameraSet() const {
    return m_steps[88] != nullptr && m_parts->cameraSwitch != nullptr
               ? m_parts->cameraSwitch->current.GetCurrentCameraSet()
               : nullptr;
}

// No step to ask here: the effect controllers belong to the parts and stay until the bootstrap
// itself goes.
IMeshIntersectionService* GameBootstrap::GetEntityMeshes() const {
    return m_parts->effectControllers != nullptr ? m_parts->effectControllers->GetServices().meshes
                                                 : nullptr;
}

InputConfiguration* GameBootstrap::GetInputConfiguration() const {
    return m_steps[120] != nullptr ? m_parts->input : nullptr;
}

AnimalFamilyCatalog* GameBootstrap::GetFamilyCatalog() const {
    return m_steps[73] != nullptr ? m_parts->familyCatalog : nullptr;
}

// A kept step 76 means that gameTaskStep is set, because Build assigns it before it calls Keep;
// the pointer is therefore not tested again.
GameTaskManager* GameBootstrap::GetGameTaskManager() const {
    return m_steps[76] != nullptr ? &m_parts->gameTaskStep->manager : nullptr;
}

// Also asked by the unlocks handed to the setting content, which go through this getter at each
// question and so see null once step 111 has been deleted.
TokenEconomy* GameBootstrap::GetTokenEconomy() const {
    return m_steps[111] != nullptr ? m_parts->economy : nullptr;
}

PlayTimeTracker* GameBootstrap::GetPlayTime() const {
    return m_steps[119] != nullptr ? m_parts->playTime : nullptr;
}

EditorModelBoot* GameBootstrap::GetAnimalEditor() const {
    return m_steps[139] != nullptr && m_parts->screens != nullptr ? m_parts->screens->editor.get()
                                                                  : nullptr;
}

InstanceDataStore* GameBootstrap::GetInstanceStore() const {
    return m_steps[84] != nullptr && m_parts->settingStep != nullptr
               ? m_parts->settingStep->instanceStore
               : nullptr;
}

PhotoCapture* GameBootstrap::GetPhotoCapture() const {
    return m_steps[115] != nullptr && m_parts->photoCapture != nullptr
               ? m_parts->photoCapture->capture.get()
               : nullptr;
}

UserFilesRoot* GameBootstrap::GetUserFiles() const {
    return m_steps[135] != nullptr && m_parts->userFiles != nullptr ? m_parts->userFiles->root.get()
                                                                    : nullptr;
}

// Looks the current world up anew at each call, because the symptoms belong to that world and
// change with it. Null means that step 83 is not there or that no AI world is current. The
// scanner's symptoms call this through a lambda, so callers should not keep the result.
SymptomServices* GameBootstrap::GetCurrentSymptoms() const {
    AnimalAIWorldMember* world = m_steps[83] != nullptr && m_parts->settingContent != nullptr
                                     ? m_parts->settingContent->entities.GetCurrentAIWorld()
                                     : nullptr;
    return world != nullptr ? &world->GetSymptoms() : nullptr;
}

NavRepService* GameBootstrap::GetNavigation() const {
    return m_parts->navigation != nullptr ? &m_parts->navigation->service : nullptr;
}

// The step number is printed when it is above zero, and a space goes before the detail when there
// is one. Log("stop", 26, "") gives "stop 26", Log("flush", 0, "") gives "flush". The detail is
// read without a test, so pass an empty text and never null.
void GameBootstrap::Log(const char* what, int32_t step, const char* detail) {
    if (m_log == nullptr) {
        return;
    }
    // Holds 191 characters and the closing zero; snprintf cuts what is longer, so a long
    // description is shortened in the log and does no harm.
    char line[192];
    if (step > 0) {
        std::snprintf(line, sizeof(line), "%s %d%s%s", what, step, detail[0] != 0 ? " " : "",
                      detail);
    } else {
        std::snprintf(line, sizeof(line), "%s%s%s", what, detail[0] != 0 ? " " : "", detail);
    }
    m_log->Write(line);
    m_log->EndLine();
}

// Puts the holder into its slot and writes the "create" line. The step number is used as an index
// unchecked and must lie in 1 to kStepCount. Keeping a second holder under the same number would
// destroy the first. The object has been made by the time this is called, so lines logged while it
// was being made stand before its own line.
void GameBootstrap::Keep(int32_t step, std::unique_ptr<BootStepHolder> holder) {
    // The log tells a stand-in or a borrowed object from one this step made.
    const char* mark = "";
    if (holder != nullptr && holder->standIn) {
        mark = " (stand-in)";
    } else if (holder != nullptr && holder->borrowed) {
        mark = " (borrowed)";
    }
    // The mark was chosen above because the holder is empty after this move.
    m_steps[step] = std::move(holder);
    char detail[128];
    std::snprintf(detail, sizeof(detail), "%s%s", kStepNames[step], mark);
    Log("create", step, detail);
}

void GameBootstrap::KeepStandIn(int32_t step) {
    auto holder = std::make_unique<BootStepHolder>();
    holder->standIn = true;
    Keep(step, std::move(holder));
}

// The slot gets an empty holder, so the step counts as made and appears in the log at both ends of
// the run, yet deleting it frees nothing that program entry owns.
void GameBootstrap::KeepBorrowed(int32_t step) {
    auto holder = std::make_unique<BootStepHolder>();
    holder->borrowed = true;
    Keep(step, std::move(holder));
}

bool GameBootstrap::IsBorrowed(int32_t step) const {
    return step >= 1 && step <= kStepCount && m_steps[step] != nullptr && m_steps[step]->borrowed;
}

namespace {

template <class T>
T* HeldObject(const std::unique_ptr<BootStepHolder>& holder) {
    auto* owned = dynamic_cast<OwnedStep<T>*>(holder.get());
    return owned != nullptr ? owned->object.get() : nullptr;
}

} // namespace

// The narrow copy serves the log line; the definition gets the wide name as a token. Build and
// Wire add several packages in a row and call FlushLoads once behind them.
void GameBootstrap::AddBundle(const char16_t* name) {
    KRString narrow;
    narrow.AssignWide(name);
    Log("package add", 0, narrow.CStr());
    m_definition->AddResourceBundle(m_parts->manager, UnicodeStringToken(name));
}

void GameBootstrap::RemoveBundle(const char16_t* name) {
    KRString narrow;
    narrow.AssignWide(name);
    Log("package remove", 0, narrow.CStr());
    m_definition->RemoveResourceBundle(m_parts->manager, UnicodeStringToken(name));
}

// Logged even where there is no resource system, so the log shows each point at which the start-up
// waits for its packages.
void GameBootstrap::FlushLoads() {
    Log("flush", 0, "");
    if (m_parts->resourceSystem != nullptr) {
        m_parts->resourceSystem->FlushLoads();
    }
}

// The order of the steps is the order of need: an object taken by value of its pointer must be
// made above its user, and one needed earlier is passed by the address of its place. After steps
// 26, 49, 50, 94, 95, 102, 119 and 145 a quit request can end the build. A return before the last
// line leaves m_built false, and what was kept by then is taken down by the destructor.
void GameBootstrap::Build() {
    BootstrapParts& p = *m_parts;
    p.platform = GetPlatform();

    // The file services and the configuration are program entry's: it needs both before it
    // can tell whether there is a game to build.
    KeepBorrowed(1);
    KeepBorrowed(2);
    // The language the player chose in the options, from the first step on: the error texts,
    // the packages and the GUI all take theirs from the configuration.
    ReadSavedUserSettings(m_platformServices, m_config);
    // Made after the saved settings have been read, so it sees the configuration as the player
    // left it.
    p.resourceReport = m_platformServices.CreateResourceReport(m_config);
    // The usual form of a step: the pointer stays in the parts for later steps, and Own gives the
    // object to the slot, which deletes it.
    Keep(3, Own(p.resourceReport));
    // Read before the pool of step 4 is made, so that the teardown's ClearPropertyMapPool can put
    // back the storage that was in use before this bootstrap.
    p.previousMapStorage = GetPropertyMapStorage();
    Keep(4, Own(m_definition->CreatePropertyMapPool()));
    {
        // Made once for the process, from the pool; the teardown releases it before the pool.
        KRIntrusivePointer<KRPropertyMap> defaultMap;
        // The call is made for its effect. The handle is dropped at the closing brace, so this
        // function keeps no reference to a map of the pool.
        GetDefaultPropertyMap(defaultMap);
    }
    XMLNodePoolSet* nodePools = m_definition->CreateXMLNodePools();
    Keep(5, Own(nodePools));
    Keep(6, Own(new XMLPoolInstaller(nodePools)));
    // Two ranges of ids that start far apart: this one counts from 0 and serves the setting
    // manager, the user files, the exporters and the screens. The one of step 8 starts at
    // 0x7fffffff, which is 2147483647, and serves the predicates, the cyclers, the sound emitters
    // and the fact sheets. Giving an object the wrong generator could let its ids meet those of
    // the other kind.
    p.idA = new IdGenerator(0);
    Keep(7, Own(p.idA));
    p.idB = new IdGenerator(0x7fffffff);
    Keep(8, Own(p.idB));
    // The backdrop cameras have a generator to themselves, so its numbers may equal those of step
    // 7; they are ids of a different kind.
    p.cameraIds = new IdGenerator(0);
    Keep(9, Own(p.cameraIds));
    p.manager = m_definition->CreateMessageManager();
    Keep(10, Own(p.manager));
    Keep(11, Own(m_platformServices.CreatePropertyValueService()));
    Keep(12, Own(m_definition->CreateMessageTypes()));
    p.clockSource = new PlatformMillisecondSource(p.platform);
    Keep(13, Own(p.clockSource));
    // Read once and given to both clocks, so the game clock and the frame clock start from the
    // same millisecond.
    const uint32_t now = p.clockSource->GetMilliseconds();
    p.gameClock = m_definition->CreateGameClock(p.manager, p.clockSource, now);
    Keep(14, Own(p.gameClock));
    p.frameClock = new FrameClock(p.clockSource, now);
    Keep(15, Own(p.frameClock));
    Keep(16, Own(new PlayTimeFormat()));
    // Step 17 (the physics kit's asset context) makes nothing: the render-model import needs
    // no context of its own.
    p.operatorFactory = new PropertyOperatorFactory(p.gameClock);
    Keep(18, Own(p.operatorFactory));
    Keep(19, Own(new ResourceReportSettings(p.resourceReport)));
    p.schema = m_definition->CreatePropertyKeySchema();
    Keep(20, Own(p.schema));
    // Made here because the registrar and the model services of step 24 take a reference to it,
    // which cannot be filled in later.
    p.surfaceNodes = new SurfaceNodeCollector();
    Keep(21, Own(p.surfaceNodes));
    p.random = new RandomGenerator();
    Keep(22, Own(p.random));
    p.predicates = new PredicateRegistry();
    // Both places point at pointers that are still null: Wire fills them when the setting manager
    // and the physics world exist. Passing the pointers' values here would fix them at null for
    // good.
    PredicateServices predicateServices;
    predicateServices.ids = p.idB;
    predicateServices.random = p.random;
    predicateServices.physicsPlace = &p.physicsPlace;
    predicateServices.settingPlace = &p.settingPlace;
    // Gets the address of the setting manager's pointer for the same reason, as the manager is
    // only made at step 84.
    p.settingEntities = std::make_unique<CurrentSettingEntities>(&p.settingManager);
    predicateServices.entities = p.settingEntities.get();
    EntityPredicates::Register(*p.predicates, predicateServices);
    Keep(23, Own(p.predicates));
    auto* registrar = new ResourceFactoryRegistrar(*p.operatorFactory, *p.surfaceNodes);
    // Takes the resource system by its place, because the system comes two steps later, and the
    // registration that leads here has to be ready for it.
    p.sceneModels = std::make_unique<SceneModelServices>(&p.resourceSystem, *p.operatorFactory,
                                                         p.textures, *p.surfaceNodes, m_log);
    p.sceneModels->SetDeviceMessages(p.manager);
    // The lambda holds the plain pointer of the model services. They belong to the parts and
    // therefore outlive the registrar and the resource database.
    registrar->SetRenderModelRegistration(
        [models = p.sceneModels.get()](ResourceDatabase& database) {
            return models->Register(database);
        });
    registrar->SetParticleSystemRegistration(&RegisterParticleSystemLoader);
    Keep(24, Own(registrar));

    // Made before the inputs are filled, because several of them are addresses inside this object:
    // the settings, the XML loaders and the saver.
    p.builder = new ResourceSystemBuilderStep(m_config, *p.schema);
    ResourceSystemBuilderInputs inputs;
    // The settings object appears twice in these inputs, here as the start-up settings and below
    // as the bundle settings, since it implements both interfaces.
    inputs.startupConfig = &p.builder->settings;
    inputs.messageManager = p.manager;
    p.resourceLog = std::make_unique<DebugLogResourcePlatformServices>(m_log);
    inputs.platformServices = p.resourceLog.get();
    inputs.registrar = registrar;
    // Without a platform there is nowhere to print, and the inputs get a null sink.
    p.debugText = p.platform != nullptr ? std::make_unique<DebugTextSink>(*p.platform) : nullptr;
    inputs.debugTextSink = p.debugText.get();
    inputs.keySchema = p.schema;
    inputs.frameClock = p.frameClock;
    inputs.propertyLoaders = &p.builder->properties.loaders;
    inputs.propertyValueSaver = &p.builder->properties.saver;
    inputs.bundleSettings = &p.builder->settings;
    // These services build values from the binary form of property maps, the loader services of
    // step 91 from XML. Both use the same operator maker, texture requester, dispenser factory and
    // throw responses, so a change to one side usually belongs on the other as well.
    PropertyValueFactoryServices valueFactories;
    valueFactories.messageManager = p.manager;
    valueFactories.messageFactory = &KRMessageFactory::Instance();
    valueFactories.predicates = p.predicates;
    valueFactories.random = p.random;
    valueFactories.cyclerIds = p.idB;
    valueFactories.operators = &PropertyLoaderServices::Maker();
    // Made without a device, which comes at step 50 only.
    p.textureStreams.reset(ImageResourceFactory::OverRenderSystem(p.manager));
    valueFactories.textureStreams = p.textureStreams.get();
    valueFactories.dispensers = &p.dispensers;
    valueFactories.throwResponses = &p.throwResponses;
    // The builder owns both registrations; the binary reader and writer of property maps get
    // the factories they fill.
    p.builder->builder = std::make_unique<ResourceSystemBuilder>(
        inputs,
        new PropertySetFactoryRegistration(valueFactories, p.schema, &p.resourceRequester,
                                           &p.textures),
        new EnumValueRegistration(p.schema));
    Keep(25, Own(p.builder));
    // The result is released from its unique_ptr because step 26 takes it over three lines further
    // down.
    p.resourceSystem = p.builder->builder->CreateResourceSystem().release();
    // The same object seen through the requester interface. The value factories were given the
    // address of this pointer above, so the assignment is what lets them reach the resource
    // system.
    p.resourceRequester = p.resourceSystem;
    Keep(26, Own(p.resourceSystem));
    // The first point at which a quit request is answered. Steps 1 to 26 are kept by now, so
    // returning leaves nothing without an owner.
    if (StopRequested(26)) {
        return;
    }

    // One settings object for the device, the GUI, the input and the full-screen switch, which all
    // point at it. A change made by the switch is therefore seen by the others without a message.
    p.deviceSettings = new RALDeviceSettings();
    Keep(27, Own(p.deviceSettings));
    // Not stored in the parts: the story manager of step 31 is the one that uses it.
    auto* storyFactory = new StoryFactory(p.manager, &KRMessageFactory::Instance());
    storyFactory->SetLog(m_log);
    Keep(28, Own(storyFactory));
    p.havokSystem = new HavokSystem();
    Keep(29, Own(p.havokSystem));
    p.blockIds = new ParamBlockIdAllocator();
    Keep(30, Own(p.blockIds));
    p.storyManager = new StoryManager(p.manager, p.resourceSystem, storyFactory, m_log);
    Keep(31, Own(p.storyManager));
    p.havokWorld = new PhysicsWorld(p.gameClock, p.manager);
    Keep(32, Own(p.havokWorld));
    // Kept outside the steps. It needs no deletion of its own in the teardown order, because its
    // destructor does not touch the world.
    p.physicsUpdater = std::make_unique<UpdatableAdapter<PhysicsWorld>>(p.havokWorld);
    p.physicsWorld = p.physicsUpdater.get();
    p.navigation = new NavigationStep(p.manager);
    Keep(33, Own(p.navigation));
    // The action and comparison registries start empty. Steps 37, 41 and 76 already take their
    // pointers, while the actions are filled before step 87 and the comparisons before step 104.
    // Nothing may evaluate a rule that needs them earlier.
    p.actions = new ActionFactoryRegistry();
    Keep(34, Own(p.actions));
    // Step 35 (the value-class table) makes nothing: no rule kind asks for it.
    p.comparisons = new ComparisonFactoryRegistry();
    Keep(36, Own(p.comparisons));
    p.listBuilders = new ComparisonActionListBuilderFactory(p.actions, p.comparisons);
    Keep(37, Own(p.listBuilders));
    // Steps 38 and 39 (the rule visitor and its pair with the AI factory) make nothing: the AI
    // context and the setting content never call them.
    p.mapFactory = m_platformServices.CreatePropertyMapFactory();
    Keep(40, Own(p.mapFactory));
    BehaviorFactoryServices behaviorFactories;
    behaviorFactories.listBuilders = p.listBuilders;
    behaviorFactories.messages = p.manager;
    behaviorFactories.actions = p.actions;
    behaviorFactories.comparisons = p.comparisons;
    behaviorFactories.clock = p.gameClock;
    behaviorFactories.random = p.random;
    // Passes the pointer itself and no longer its address, which works because step 26 has filled
    // it.
    behaviorFactories.resources = p.resourceRequester;
    auto* behaviorSets = new BehaviorFactorySetFactory(behaviorFactories);
    Keep(41, Own(behaviorSets));
    // The factory stays as step 41 and its first product becomes a step of its own; release gives
    // up the unique_ptr's hold so that the slot can take over.
    Keep(42, Own(behaviorSets->Create().release()));
    auto* console = new ConsoleRegistry();
    p.console = console;
    Keep(43, Own(console));
    // Console requests from other programs arrive through the platform while this lives.
    Keep(44, Own(new ConsoleExecutor(console)));

    p.gameWindow = m_definition->CreateWindow(m_config, &m_startTime);
    // Without a window the platform window is null as well, and the build goes on to the device
    // step, which decides whether the run can continue.
    p.window = p.gameWindow != nullptr ? p.gameWindow->GetPlatformWindow() : nullptr;
    Keep(45, Own(new GameWindowStep(p.gameWindow)));
    p.renderModes = new RenderModeTable();
    Keep(46, Own(p.renderModes));
    ResourceFrameworkFactory* frameworkFactory =
        m_platformServices.CreateResourceFrameworkFactory();
    Keep(47, Own(frameworkFactory));
    // A missing factory gives a null object, but the step is kept all the same and appears in the
    // log.
    Keep(48, Own(frameworkFactory != nullptr ? frameworkFactory->CreateLoaderService() : nullptr));
    // Has to exist before the device is made: the box that reports a device failure takes its
    // texts from it.
    p.errorTexts = new ErrorTextProvider(m_config, p.manager);
    Keep(49, Own(p.errorTexts));
    if (StopRequested(49)) {
        return;
    }

    // Between the first two loading screens; without a window or a device the localized box
    // has been shown, and the run ends here, in order.
    p.renderSystem = m_definition->CreateDevice(
        p.manager, &p.resourceSystem->GetDatabase(), p.blockIds, p.gameClock, false, m_config,
        *p.deviceSettings, p.window, p.renderModes, &p.renderLoaders, p.resourceSystem);
    // Kept before the null test below, so that the objects lent to the loaders are released even
    // when there is no device.
    Keep(50, Own(new RenderSystemStep(p.renderSystem, &p.renderLoaders)));
    // Tested before the missing device: if both happen, the run counts as stopped by the player
    // and ends with 0.
    if (StopRequested(50)) {
        return;
    }
    // Everything below may use the render system without a test, because a failed device ends the
    // build here. Run reads the flag and answers with kExitDeviceFailed.
    if (p.renderSystem == nullptr) {
        m_deviceFailed = true;
        return;
    }
    // From here on every texture stream read becomes a texture of the render system's device.
    RegisterImageResourceFactory(p.builder->properties.cdataLoaders, p.manager);

    p.objectList = new ObjectList();
    Keep(51, Own(p.objectList));
    Keep(52, Own(m_platformServices.CreatePlatformServiceObject()));
    // The light-rig factory goes to its loader (wiring), which the resource database keeps.
    p.lightRigFactory =
        new LightRigResourceFactory(p.manager, p.renderSystem->GetLightRigManager());
    // Step 53 is logged but gets no holder, as ownership goes to the resource database in
    // RegisterResourceLoaders. Until then the pointer in the parts is the owner, and TearDown
    // deletes the factory if the build ends before the wiring.
    Log("create", 53, kStepNames[53]);
    p.environments = new EnvironmentList();
    Keep(54, Own(p.environments));
    p.cameraFactory = new CameraControllerFactory(p.manager, m_config.aspectRatio);
    Keep(55, Own(p.cameraFactory));
    p.appearance = new InstanceAppearanceStore();
    Keep(56, Own(p.appearance));
    p.meshModification = new MeshModificationManager(p.manager, p.gameClock);
    Keep(57, Own(p.meshModification));
    // The service is a member of the step, so p.entityView points into it and is good until step
    // 58 is deleted.
    auto* viewStep =
        new EntityViewStep(p.manager, p.resourceSystem, p.meshModification, p.appearance);
    p.entityView = &viewStep->service;
    Keep(58, Own(viewStep));
    p.cameraStep = new CameraHolderStep(p.renderSystem, p.gameClock);
    p.cameraManager = &p.cameraStep->holder;
    // The camera factory is older than the target, which comes with the camera step, so it is
    // handed over afterwards and not in the constructor.
    p.cameraFactory->SetRenderTarget(&p.cameraStep->target);
    Keep(59, Own(p.cameraStep));
    // Step 60 (the rule-side scene service) makes nothing: the scene render step draws without it.
    p.delayCallbacks = new DelayCallbackList(p.frameClock);
    Keep(61, Own(p.delayCallbacks));
    Keep(62, Own(new DelayTimerStep(p.manager, p.delayCallbacks)));
    p.refreshScheduler = new RefreshScheduler();
    // Made before the query factory, which takes its pointer; the setting manager's step uses the
    // same scheduler.
    Keep(63, Own(p.refreshScheduler));
    // Nothing makes query sources for the cached queries: they answer from none.
    Keep(64, Own(new CachedQueryFactory(p.refreshScheduler, nullptr)));
    p.attachmentManager = new AttachmentManager(p.manager);
    Keep(65, Own(p.attachmentManager));
    p.variableTables = new AnimalVariableTableFactory();
    Keep(66, Own(p.variableTables));
    p.controllerRegistry = new ControllerRegistry();
    p.controllerRegistry->SetMessageManager(p.manager);
    Keep(67, Own(p.controllerRegistry));
    Keep(68, Own(new RecordList()));
    Keep(69, Own(new MorphInstanceDescReader()));
    p.surfaceTypes = new SurfaceTypeTable();
    Keep(70, Own(p.surfaceTypes));
    p.nameGenerator = new AdjectiveNameGenerator();
    Keep(71, Own(p.nameGenerator));
    // Empty until Load runs before step 102. The family catalog, the task step and later the
    // economy take the pointer now or soon and read the values afterwards.
    p.tokenConstants = new TokenConstants();
    Keep(72, Own(p.tokenConstants));
    p.familyCatalog =
        new AnimalFamilyCatalog(p.resourceSystem, p.nameGenerator, p.schema, p.tokenConstants);
    Keep(73, Own(p.familyCatalog));
    p.preparerFactory = new EntityInstancePreparerStep(p.mapFactory, p.schema, p.familyCatalog);
    Keep(74, Own(p.preparerFactory));
    p.controllerSlots = new ControllerSlotPool(m_log);
    Keep(75, Own(p.controllerSlots));
    // Its task machines read the rule registries, which fill up by step 104.
    p.gameTaskStep = new GameTaskStep(p.manager, p.resourceSystem, p.schema, p.comparisons,
                                      p.actions, &p.animalSlots, p.tokenConstants);
    // The manager inside the step, seen as an updatable: the main loop gets this pointer.
    p.gameTasks = &p.gameTaskStep->manager;
    Keep(76, Own(p.gameTaskStep));
    p.buildables = new BuildableDescriptionsStep(
        &p.resourceSystem->GetDatabase().GetEntityDescriptionRegistry());
    Keep(77, Own(p.buildables));
    // Belongs to the parts because two steps share it: the build world of step 78 and the instance
    // store made with step 84.
    p.buildResolver = std::make_unique<BuildSlotResolver>(nullptr);
    p.buildWorld = new BuildWorldStep(p.attachmentManager, p.entityView, p.buildResolver.get());
    Keep(78, Own(p.buildWorld));
    p.groupMapper =
        new EntityGroupIDMapper(p.resourceSystem, std::make_unique<EntityGroupReader>());
    Keep(79, Own(p.groupMapper));
    // Step 80 (an empty list for the setting content) makes nothing: the content needs none.
    p.jpegDecoder = new JpegDecoder();
    Keep(81, Own(p.jpegDecoder));
    p.imageLoader = new ImageTextureLoader(p.renderSystem->GetDevice(), p.manager, p.jpegDecoder);
    Keep(82, Own(p.imageLoader));
    // The setting content gets its services in stages, as they come into being: most of them here,
    // the backdrop cameras before step 86, the sounds after step 99, the unlocks after step 111
    // and the playset panels after step 139. Code that runs in between has to reckon with those
    // still to come.
    p.settingContent = new SettingContentStep(p.manager, p.resourceSystem, m_log, &p.inputLink);
    p.settingContent->world.SetSurfaceNodes(p.surfaceNodes);
    p.surfaceOwners = std::make_unique<ViewSurfaceOwners>(&p.entityView->GetView());
    p.settingContent->world.SetSurfaceOwners(p.surfaceOwners.get());
    p.settingContent->entities.SetLateServices(p.controllerRegistry, p.clockSource, p.gameClock,
                                               p.random);
    // The game's clock, not the frame's: a challenge's time stands still under the screens that
    // pause the game (its quit question, the pause menu).
    p.settingContent->entities.SetChallengeClock(p.gameClock);
    // The engines were made with the parts and had nothing to build with until here; the dispenser
    // factory has pointed at them since step 25.
    p.dropEngines.Connect(p.settingContent->entities.GetBuildServices(), p.gameClock);
    SettingWorldFactory::ConstructionServices construction;
    construction.attachments = p.attachmentManager;
    construction.database = &p.resourceSystem->GetDatabase();
    construction.particles = p.renderSystem->GetParticles();
    construction.messageFactory = &KRMessageFactory::Instance();
    construction.meshModification = p.meshModification;
    construction.navigation = &p.navigation->service;
    construction.surfaceTypes = p.surfaceTypes;
    construction.groupMapper = p.groupMapper;
    construction.variableTables = p.variableTables;
    construction.cameras = p.cameraManager;
    // The address again, as the manager is made one step later and the content is needed to make
    // it.
    construction.settings = &p.settingManager;
    construction.actions = p.actions;
    construction.comparisons = p.comparisons;
    p.antiGravity = std::make_unique<SceneAntiGravitySource>(p.havokWorld);
    construction.antiGravity = p.antiGravity.get();
    construction.dataSources = &p.gameTaskStep->manager.GetDataSources();
    construction.gameTasks = &p.gameTaskStep->manager;
    construction.transientActions = &p.gameTaskStep->transientActions;
    // Made in the middle of filling the struct, because the caster two statements below comes from
    // it. It also gives the content its effect services and later lends meshes and drops to the
    // tool handlers.
    p.effectControllers = std::make_unique<EffectControllerBoot>(
        p.havokWorld, &p.entityView->GetView(), p.resourceSystem, p.surfaceTypes,
        p.settingContent->entities.GetBuildServices(),
        p.renderSystem != nullptr ? p.renderSystem->GetDevice() : nullptr);
    construction.caster = p.effectControllers->GetCaster();
    construction.physics = p.havokWorld;
    // Comes after the last field has been set; a field added to the struct must be filled above
    // this call.
    p.settingContent->entities.SetConstructionServices(construction);
    p.settingContent->entities.SetEffectServices(p.effectControllers->GetServices());
    if (p.renderSystem != nullptr) {
        p.settingContent->entities.SetSceneParameters(p.blockIds,
                                                      &p.renderSystem->GetSceneParameters());
    }
    Keep(83, Own(p.settingContent));
    // Made ahead of the setting manager's step, which takes it; the screens use the same object
    // for their morph packages at step 139.
    p.settingEditor = std::make_unique<SettingEditorServices>(
        p.resourceSystem, &p.resourceSystem->GetDatabase(),
        p.renderSystem != nullptr ? p.renderSystem->GetDevice() : nullptr, p.manager);
    p.settingStep = new SettingManagerStep(
        p.manager, *p.settingContent, p.clockSource, p.mapFactory, p.refreshScheduler, m_log, p.idA,
        p.buildResolver.get(), &p.preparerFactory->factory, p.schema, p.appearance,
        &p.gameTaskStep->manager, p.settingEditor.get(), &p.sceneModels->GetAttachmentBuilder());
    // From this line on all that was given the address of this pointer reaches the manager, among
    // them the setting's entities behind the rules and the construction services above.
    p.settingManager = p.settingStep->manager.get();
    // Closes a circle: the build world of step 78 needs the manager, and the manager's step needs
    // the resolver the build world was made with.
    p.buildWorld->Connect(p.settingManager, p.settingContent->entities.GetLog());
    Keep(84, Own(p.settingStep));
    Keep(85, Own(new AttachmentReleaseStep(p.manager, p.attachmentManager, &p.settingManager)));
    p.renderExtras =
        new RenderExtras(p.settingManager, p.manager, p.renderSystem, p.resourceSystem, p.blockIds,
                         p.renderModes, &p.entityView->GetView(), p.cameraManager);
    // The entity view is older than the frame counter, which comes with the render extras, so it
    // is set afterwards.
    p.entityView->GetView().SetFrameCounter(p.renderExtras->GetFrameCounter());
    // Made before its turn: the backdrop cameras just below and the rule services need its queries
    // and controllers, though it is not kept until step 88.
    p.cameraSwitch = new CameraSwitchStep(p.manager, p.cameraManager, &p.settingContent->entities);
    SettingWorldFactory::BackdropCameraServices backdropCameras;
    backdropCameras.factory = p.cameraFactory;
    backdropCameras.holder = p.cameraManager;
    backdropCameras.ids = p.cameraIds;
    backdropCameras.screen = &p.cameraStep->target;
    backdropCameras.camera = &p.cameraSwitch->queries;
    backdropCameras.controllers = &p.cameraSwitch->controllers;
    p.settingContent->entities.SetBackdropCameras(backdropCameras);
    Keep(86, Own(p.renderExtras));

    // Filled once and used twice: for the actions here and for the comparisons ahead of step 104.
    // Both rule sides therefore see the same clock, random generator and entities.
    RuleServices ruleServices;
    ruleServices.clock = p.gameClock;
    ruleServices.random = p.random;
    ruleServices.comparisons = p.comparisons;
    ruleServices.actions = p.actions;
    ruleServices.animalSlots = &p.animalSlots;
    ruleServices.dataSources = &p.gameTaskStep->manager.GetDataSources();
    ruleServices.cameras = &p.cameraSwitch->queries;
    ruleServices.entities = p.settingEntities.get();
    p.settingInteractions = std::make_unique<CurrentSettingInteractions>(&p.settingManager);
    ruleServices.interactions = p.settingInteractions.get();
    ruleServices.controllers = p.controllerRegistry;
    ruleServices.meshes = p.meshModification;
    // Goes through a place that is still null. Wire puts the real caster there, and rules
    // registered now pick it up without being told.
    ruleServices.physics = &p.rulePhysicsPlace;
    // Performances start and end through the animal AI's message; the rules keep the address
    // until the settings that hold them are gone, well before this step's teardown.
    auto* performance = new PerceptionMessage(p.manager);
    // Set before the registrations below, which hand these services to the action factories.
    ruleServices.performance = performance;
    MessageRuleServices messageServices;
    messageServices.messages = p.manager;
    messageServices.factory = &KRMessageFactory::Instance();
    // The three calls fill the registry that was made at step 34. They stand before step 87 is
    // kept because that step holds the performance message the actions refer to.
    RegisterPropertyActions(*p.actions, ruleServices);
    RegisterMessageActions(*p.actions, ruleServices, messageServices);
    RegisterAIActionFactories(*p.actions, &p.aiObjects);
    Keep(87, Own(performance));
    Log("performance notifier: animal AI", 0, "");
    Keep(88, Own(p.cameraSwitch));
    // The tool services are a value in the parts and are filled bit by bit; the rest follows
    // shortly before step 120, where the input configuration gets them.
    p.tools.binders = new AttachBinderFactory(p.havokWorld);
    Keep(89, Own(p.tools.binders));
    p.gestures = m_platformServices.CreateGestureDetector(
        p.manager, p.settingContent->entities.GetBuildServices());
    Keep(90, Own(p.gestures));

    // Made before the loader struct below, which needs the names, the codecs and the bridge of
    // this object by address.
    p.loaderServices = new PropertyLoaderServices(p.manager, p.predicates, p.random, p.idB,
                                                  &p.builder->properties.saver);
    GameLoaderServices loaderServices;
    // The registry the resource system was given at step 25. The game's loaders can join it only
    // now, as they need the map factory, the operators and the setting's entities.
    loaderServices.core.registry = &p.builder->properties.loaders;
    loaderServices.core.mapFactory = p.mapFactory;
    loaderServices.core.archetypes = p.resourceSystem;
    loaderServices.core.messageTypes = &p.loaderServices->names;
    loaderServices.core.operators = &p.loaderServices->codecs;
    loaderServices.core.publisher = &p.loaderServices->bridge;
    loaderServices.resources = p.resourceSystem;
    loaderServices.textures = &p.textures;
    loaderServices.dispensers = &p.dispensers;
    loaderServices.dispenserArguments.messageManager = p.manager;
    loaderServices.dispenserArguments.random = p.random;
    loaderServices.throwResponses = &p.throwResponses;
    loaderServices.entities = p.settingEntities.get();
    // Stored in the same step as the codecs it points at, so they go together.
    p.loaderServices->registration = std::make_unique<GameLoaderRegistration>(loaderServices);
    Keep(91, Own(p.loaderServices));
    // Step 92 (the camera-side service) makes nothing: no service of the cameras calls it.
    GameSaverServices saverServices;
    // Both fields name the same saver: once as the object to register with, once as the one that
    // saves nested maps.
    saverServices.savers = &p.builder->properties.saver;
    saverServices.mapSaver = &p.builder->properties.saver;
    saverServices.messageTypes = &p.loaderServices->names;
    saverServices.operators = &p.loaderServices->codecs;
    Keep(93, Own(m_definition->CreatePropertySaverServices(saverServices, m_config)));

    // Needs the resource system and the schema of step 20, both of which have been made well
    // above.
    Keep(94, Own(m_definition->LoadPropertyKeys(p.manager, p.resourceSystem, p.schema)));
    if (StopRequested(94)) {
        return;
    }

    ResourceDatabase& database = p.resourceSystem->GetDatabase();
    p.soundSystem =
        new SoundSystemStep(m_config.loadWithNoSound, p.manager, p.frameClock, &database);
    // The game plays at the configuration's volume until the player's own settings say
    // otherwise; the options' slider shows the volume in effect, and a save writes the
    // configuration's.
    p.soundSystem->System().SetGlobalVolume(m_config.GetVolume());
    // The three packages are added first and loaded by one flush, so the sound system starts with
    // them in place. Loading3Transient.pkg is removed again at the end of Wire.
    AddBundle(u"Loading3.pkg");
    AddBundle(u"Loading3Transient.pkg");
    AddBundle(u"LanguageStartup.pkg");
    FlushLoads();
    // The sound step was made above but starts here, after its volume has been set and the
    // packages have been loaded.
    p.soundSystem->Start(&database, &p.resourceSystem->GetFileSystem(), p.window);
    Keep(95, Own(p.soundSystem));
    Log(p.soundSystem->Status().c_str(), 0, "");
    if (StopRequested(95)) {
        return;
    }
    p.rumble = new PadRumbleService(p.platform, m_config.noForceFeedback, m_log);
    Keep(96, Own(p.rumble));
    auto* buildFeedback = new BuildFeedbackStep(p.manager, &p.soundSystem->System(), p.rumble);
    // The main loop gets the feedback object inside the step; the step itself is kept in the parts
    // as well, because the input configuration needs its sound.
    p.buildFeedback = &buildFeedback->feedback;
    p.buildFeedbackStep = buildFeedback;
    Keep(97, Own(buildFeedback));
    p.soundEmitterFactory = new SoundEmitterFactory(p.random);
    Keep(98, Own(p.soundEmitterFactory));
    p.soundEmitters = new SoundEmitterStep(&p.soundSystem->System(), p.manager, p.idB,
                                           p.soundEmitterFactory, p.frameClock);
    Keep(99, Own(p.soundEmitters));
    // The emitters' step, registry and effect sounds exist only now, so the content gets them
    // after its own step.
    p.settingContent->entities.SetSoundServices(p.soundEmitters, &p.soundEmitters->Registry(),
                                                &p.soundEmitters->EffectSounds());
    Keep(100, Own(new BackdropManager(
                  &p.resourceSystem->GetDatabase().GetEntityDescriptionRegistry(), p.manager)));
    p.collisionSounds =
        new CollisionSoundStep(p.manager, &p.soundSystem->System(), &p.soundEmitters->Manager(),
                               p.settingEntities.get(), p.frameClock);
    Keep(101, Own(p.collisionSounds));
    // Fills the constants in place. The objects that took the pointer since step 72 see the values
    // from here on.
    p.tokenConstants->Load(*p.resourceSystem);
    // Its loaders are temporaries: nothing is kept.
    char taskLoaders[96];
    // The tasks are loaded by the call in the argument list, and its result is the number shown.
    // Dropping this line as mere logging would leave the game without its tasks.
    std::snprintf(taskLoaders, sizeof(taskLoaders),
                  "StartupDataLoaders TokenConstants; GameTaskDataLoaders %zu tasks",
                  p.gameTaskStep->LoadTaskData(m_config.GetAnimalFamilyManifests()));
    // Step 102 keeps no holder, so its slot stays empty, and the teardown passes over it.
    Log("create", 102, taskLoaders);
    if (StopRequested(102)) {
        return;
    }
    p.handFeeding = new HandFeedingTracker(p.manager);
    Keep(103, Own(p.handFeeding));
    // The comparisons' half of the registration begun before step 87, with the same rule and
    // message services.
    RegisterPropertyComparisons(*p.comparisons, ruleServices);
    RegisterMessageComparisons(*p.comparisons, ruleServices, messageServices);
    // Registered separately because this comparison needs the hand-feeding tracker, which the
    // general rule services do not carry; the tracker is therefore made first, at step 103.
    p.comparisons->Register(63, std::make_unique<NumberOfAnimalsHandFeedingComparisonFactory>(
                                    p.gameClock, p.handFeeding));
    // Every rule kind is known now: the global tasks start as a new game's do; a loaded save
    // restarts them again.
    p.gameTaskStep->manager.RestartGlobalTasks();
    // There is no object to own, but an unflagged holder marks the registrations as done and gives
    // them their line in the log.
    Keep(104, std::make_unique<BootStepHolder>());
    Keep(105, Own(m_platformServices.CreateStorySideService()));
    Keep(106, Own(m_platformServices.CreateEmptyService()));
    // Step 107 (the effect service) makes nothing: the setting content has had its effect
    // services since step 83, its input configuration since step 120, and gets the economy's
    // unlocks at step 111.
    Keep(108, Own(m_platformServices.CreateConfigurationSideService()));
    p.particleLimitLog = std::make_unique<ParticleLimitLog>(m_log);
    Keep(109, Own(new ParticleTriggerStep(p.manager, p.cameraManager)));
    Keep(110, Own(new HavokWorldProvider(p.havokWorld->GetHavokWorld())));
    p.economy = new TokenEconomy(p.manager, p.resourceSystem, p.familyCatalog, p.tokenConstants);
    Keep(111, Own(p.economy));
    // Asks the bootstrap at each question instead of holding the economy. After step 111 has been
    // deleted the answer is null, and no old address is used.
    p.unlocks = std::make_unique<EconomyUnlocks>([this] { return GetTokenEconomy(); });
    p.settingContent->entities.SetUnlocks(p.unlocks.get());
    // Takes the registry and the new-item tracker out of the economy, so the economy of step 111
    // has to exist first.
    p.familyTrackers = new FamilyTrackerFactory(&p.economy->GetUnlockRegistry(),
                                                &p.economy->GetNewItemTracker(), p.familyCatalog);
    Keep(112, Own(p.familyTrackers));
    // The gallery's pictures live in the setting instances' picture table, under GUIDs of the
    // interface objects' range.
    p.factSheets = new FactSheetFactory(p.settingStep->instanceStore, p.idB);
    Keep(113, Own(p.factSheets));
    p.pictures = new ParkPicturesStep(p.renderSystem->GetDevice(), p.manager,
                                      p.renderExtras->GetSceneRenderer(), &p.settingManager,
                                      p.resourceSystem);
    Keep(114, Own(p.pictures));
    Log(p.pictures->album.Describe().c_str(), 0, "");
    // Lives in the parts and points into step 114; the photo capture and the user files both read
    // through it.
    p.albumCapture = std::make_unique<AlbumCaptureServices>(&p.pictures->album);
    // One store: the album counts, removes and saves what the camera tool takes.
    p.photoCapture = new PhotoCaptureStep(p.manager, p.jpegDecoder, p.albumCapture.get(),
                                          &p.pictures->snapshots.renderer, &p.pictures->album.store,
                                          p.imageLoader);
    Keep(115, Own(p.photoCapture));
    p.editorThumbnails = new EditorThumbnailSet(&p.pictures->snapshots.renderer);
    Keep(116, Own(p.editorThumbnails));
    p.editorVoice = new EditorVoiceStep(p.manager, p.gameClock);
    Keep(117, Own(p.editorVoice));
    auto* photoListener = new PhotoCaptureListenerStep(&p.settingManager, p.resourceSystem);
    // The play-time tracker and the text listener ask this object for the current setting, so step
    // 118 has to come before both.
    p.settingData = &photoListener->listener;
    Keep(118, Own(photoListener));
    p.playTime = new PlayTimeTracker(p.manager, p.clockSource, p.settingData);
    Keep(119, Own(p.playTime));
    if (StopRequested(119)) {
        return;
    }
    // All the GUI needs is collected in one struct, because the GUI system is not made here: the
    // input configuration makes it through the factory below.
    GUISystem::Services gui;
    gui.messages = p.manager;
    gui.messageFactory = &KRMessageFactory::Instance();
    gui.window = p.gameWindow;
    gui.device = p.renderSystem->GetDevice();
    gui.displaySettings = p.deviceSettings;
    gui.mapFactory = p.mapFactory;
    gui.resources = p.resourceSystem;
    gui.realTimeClock = p.frameClock;
    gui.gameClock = p.gameClock;
    gui.locale = m_config.GetLocale();
    gui.console = p.console;
    gui.platform = p.platform;
    gui.thumbnails = p.settingStep->instanceStore;
    // Made on the device now, since the GUI needs a texture to show wherever the real one is not
    // there yet.
    gui.placeholder = p.renderLoaders.CreatePlaceholder(p.renderSystem->GetDevice(), p.manager);
    gui.photos = p.photoCapture->photos.get();
    gui.editorThumbnails = p.editorThumbnails;
    gui.log = m_log;
    auto guiFactory = std::make_unique<GuiSystemFactory>(gui);
    // Kept as a plain pointer because the unique_ptr is moved into the input step. GetMade is
    // called on it afterwards, so the input step has to keep the factory alive at least that long.
    GuiSystemFactory* guiMaker = guiFactory.get();
    InputConfigurationServices input;
    input.messages = p.manager;
    input.resources = p.resourceSystem;
    input.clock = p.frameClock;
    input.window = p.gameWindow;
    input.renderSize = p.deviceSettings;
    input.playerCount = BuildFeedbackStep::kPlayerCount;
    input.commandLine = &m_commandLine;
    input.log = m_log;
    input.sound = &p.buildFeedbackStep->sound;
    input.rumble = p.rumble;
    input.padRumble = p.rumble;
    input.messageFactory = &KRMessageFactory::Instance();
    input.platform = p.platform;
    input.profile = p.gestures;
    // Made with the economy of step 111 and the place of the setting manager, and lent to the
    // input configuration just below.
    p.challenges = std::make_unique<SettingChallengeState>(&p.settingManager, p.economy);
    input.challenges = p.challenges.get();
    // Gets the address of the GUI system's pointer. That pointer is still null and is set once the
    // input configuration has been made.
    p.pointer = std::make_unique<PointerBoot>(p.havokWorld, p.settingEntities.get(),
                                              &p.settingManager, &p.guiSystem);
    // The services point at the camera, casts, entities and movies inside the same object, so the
    // PointerBoot must stay at its address; the unique_ptr sees to that.
    p.pointer->services.cameras = p.cameraManager;
    p.pointer->camera.SetCameras(&p.cameraSwitch->queries);
    p.pointer->services.gameCamera = &p.pointer->camera;
    p.pointer->services.casts = &p.pointer->casts;
    p.pointer->services.entities = &p.pointer->entities;
    p.pointer->services.surfaces = p.surfaceTypes;
    p.pointer->services.meshes = p.meshModification;
    p.pointer->services.particles = &p.resourceSystem->GetDatabase();
    p.pointer->services.movies = &p.pointer->movies;
    p.pointer->services.builder = p.settingContent->entities.GetBuildServices();
    p.pointer->services.contacts = p.settingContent->entities.ShareCursorContacts();
    input.pointer = &p.pointer->services;
    p.tools.buildWorld = &p.buildWorld->world;
    p.tools.buildables = &p.buildables->list;
    // Uses the getter because it already handles missing effect controllers; the drops on the next
    // line take them for granted.
    p.tools.meshes = GetEntityMeshes();
    p.tools.drops = p.effectControllers->GetServices().drops;
    p.tools.gestures = p.gestures;
    // A callback and no pointer, because the symptoms belong to the current setting's world and
    // change with it.
    p.scannerSymptoms =
        std::make_unique<SettingScannerSymptoms>([this] { return GetCurrentSymptoms(); });
    p.tools.symptoms = p.scannerSymptoms.get();
    p.scannerCursor = std::make_unique<PlayerCursorScannerCalls>(&p.guiSystem);
    p.tools.scannerCursor = p.scannerCursor.get();
    // Set when the remaining tool services above are complete; the binders and the gestures date
    // from steps 89 and 90.
    input.tools = &p.tools;
    CameraHandlerServices steering;
    steering.messages = p.manager;
    steering.resources = p.resourceSystem;
    steering.renderSize = p.deviceSettings;
    // Makes the configuration and, through the factory moved into it, the GUI system. The
    // services, the pointer, the tools and the challenge state belong to the parts, which outlive
    // the step.
    auto* inputStep = new InputConfigurationStep(
        input, &p.inputLink, std::move(guiFactory), &p.settingManager,
        std::make_unique<CameraSteering>(p.cameraManager, &p.settingManager, steering));
    p.input = inputStep->configuration.get();
    p.inputConfiguration = p.input;
    // The configuration made the GUI system last and owns it.
    p.guiSystem = guiMaker->GetMade();
    // Kept after guiSystem has been set: GetGuiManager looks at this slot first and then at the
    // pointer, so both are right from the same moment.
    Keep(120, Own(inputStep));
    Log(p.input->GetStartLine().c_str(), 0, "");
    Log(p.input->DescribeModes().c_str(), 0, "");
    // Needs the player's cursor, which exists once the configuration does, and is therefore added
    // to the step afterwards.
    inputStep->cursorShow =
        std::make_unique<CursorShowAction>(p.manager, p.input->GetPlayerCursor());
    Log("input: CursorShowAction", 0, "");
    // The free camera's handler, made with the input configuration, reads the keyboard and
    // mouse through the direction reader its maker gives it.
    if (p.guiSystem != nullptr) {
        Log(p.guiSystem->Describe().c_str(), 0, "");
    }
    // Without a GUI system the listener is made with a null text service and the step is kept all
    // the same.
    Keep(121, Own(new SettingTextListener(
                  p.manager, p.guiSystem != nullptr ? p.guiSystem->GetTextService() : nullptr,
                  p.settingData)));
    // Steps 122 and 123 (two user-file task objects) make nothing: the player's files are
    // read and written by the user-settings root (step 135).
    SoundPlayerServices playerServices;
    playerServices.messages = p.manager;
    playerServices.resources = &p.resourceSystem->GetDatabase();
    playerServices.system = &p.soundSystem->System();
    playerServices.emitters = &p.soundEmitters->Manager();
    playerServices.factory = p.soundEmitterFactory;
    playerServices.ids = p.idB;
    playerServices.clock = p.frameClock;
    // Asked anew at each call, as the answer may change during the run; without a platform it is
    // false.
    playerServices.appFocusDisabled = [] {
        return GetPlatform() != nullptr && GetPlatform()->IsAppFocusDisabled();
    };
    p.soundPlayer = new SoundPlayerStep(playerServices, p.cameraManager, &p.settingManager);
    Keep(124, Own(p.soundPlayer));
    // The selection graphics: one list for the generic requests, one for build mode.
    auto* selectionList = new SelectionEffectList(p.renderExtras->GetFrameCounter());
    Keep(125, Own(selectionList));
    auto* buildSelectionList = new DualSelectionEffectList(p.renderExtras->GetFrameCounter());
    Keep(126, Own(buildSelectionList));
    SelectionHighlightServices selection;
    selection.messages = p.manager;
    selection.queues = {p.renderExtras->GetSceneRenderer()->GetQueueContext(), p.blockIds,
                        p.renderModes};
    selection.views = p.entityView;
    selection.clock = p.frameClock;
    selection.meshModification = p.meshModification;
    selection.random = p.random;
    selection.frameCounter = p.renderExtras->GetFrameCounter();
    // Takes the manager's pointer itself, so it has to come after step 84. The two listeners that
    // follow share its highlight and its entities.
    auto* highlight = new SelectionHighlightStep(p.resourceSystem, p.settingManager, selection);
    Keep(127, Own(highlight));
    Keep(128, Own(new SelectionGraphicListener(p.manager, p.settingManager, &highlight->highlight,
                                               p.renderSystem->GetDevice(), p.cameraManager,
                                               &highlight->entities, selectionList)));
    Keep(129, Own(new BuildSelectionGraphicsListener(
                  p.manager, p.settingManager, &highlight->highlight, p.renderSystem->GetDevice(),
                  p.cameraManager, &highlight->entities, buildSelectionList)));
    Keep(130, Own(new EnvMapBlockStep(p.blockIds, p.renderSystem, p.cameraManager)));
    // The interface's movies draw around the scene.
    p.presenters = std::make_unique<ObjectListPresenters>(p.objectList);
    // The overlay is null when there is no GUI system.
    p.sceneRenderStep =
        new SceneRenderStep(p.settingManager, p.renderSystem, p.renderExtras->GetSceneRenderer(),
                            p.guiSystem != nullptr ? p.guiSystem->GetOverlay() : nullptr,
                            p.renderExtras->GetShadowPassSlot(), p.presenters.get(), p.blockIds,
                            p.gameClock, p.renderLoaders.GetUpdaters());
    Keep(131, Own(p.sceneRenderStep));
    Keep(132, Own(new RenderSkipListener(p.manager, p.renderExtras->GetSceneRenderer())));
    // Step 133 (a listener of the setting) makes nothing: nothing asks for it.
    p.zooRecord = new ZooRecordStep(p.familyCatalog);
    Keep(134, Own(p.zooRecord));
    // The saved state is spread over many steps, and this struct brings it together: play time,
    // instances, economy, zoo record, tasks, sound and album. A new kind of saved data has to be
    // handed in here before the step is made.
    UserFilesStep::Services userFiles;
    userFiles.messages = p.manager;
    userFiles.platform = &m_platformServices;
    userFiles.schema = p.schema;
    userFiles.settings = p.settingManager;
    userFiles.clock = p.frameClock;
    userFiles.guids = p.idA;
    userFiles.playTime = p.playTime;
    userFiles.instances = p.settingStep->instanceStore;
    userFiles.economy = p.economy;
    userFiles.zoo = &p.zooRecord->record;
    userFiles.gameTasks = &p.gameTaskStep->manager;
    userFiles.config = &m_config;
    userFiles.sound = &p.soundSystem->System();
    userFiles.photoCounter = &p.pictures->album.counter;
    userFiles.photos = p.albumCapture->GetSaveElements();
    userFiles.images = p.imageLoader;
    p.userFiles = new UserFilesStep(userFiles);
    Keep(135, Own(p.userFiles));
    // Uses the storage that the user-files step made, so it stands right after step 135.
    p.exports = std::make_unique<UserExportsStep>(
        UserExportsStep::UserFolderOf(p.userFiles->storage.get()), *p.schema, p.imageLoader,
        p.settingStep->instanceStore, p.idA);
    // Without a GUI manager the photo exporter is left without a text localizer.
    if (GuiManager* exportTexts = GetGuiManager()) {
        p.exports->photos.SetTextLocalizer(exportTexts->GetTextLocalizer());
    }
    // The joined text is a temporary that lives until the call returns, which is long enough
    // because Log copies it into its own line.
    Log(("exports: PhotoExporter, AnimalExporter in " +
         UserExportsStep::UserFolderOf(p.userFiles->storage.get()))
            .c_str(),
        0, "");
    // The user files name the parts that are only stood in for, and the log lists them so that a
    // run shows what is missing.
    for (const std::string& standIn : p.userFiles->root->StandInNames()) {
        Log(("user files: " + standIn + " (stand-in)").c_str(), 0, "");
    }
    Keep(136, Own(new StoryStateListener(p.manager, &p.userFiles->saves)));
    Keep(137, Own(new EditorSnapshotMode(&p.pictures->snapshots.renderer, p.manager)));
    // Step 138 (a fixed sound-side table) makes nothing: nothing reads it.
    ScreenRegistryStep::Services screens;
    screens.messages = p.manager;
    // Null when there is no GUI system; the playset panels further down copy this same value.
    screens.gui = p.guiSystem != nullptr ? p.guiSystem->GetManager() : nullptr;
    screens.instances = p.settingStep->instanceStore;
    screens.resources = p.resourceSystem;
    screens.economy = p.economy;
    screens.catalog = p.familyCatalog;
    screens.settings = &p.settingManager;
    screens.delays = p.delayCallbacks;
    screens.sound = &p.soundSystem->System();
    screens.locale = m_config.GetLocale();
    // One menu object serves both the slots and the selection. The same holds for the task manager
    // and the zoo record below, which fill two or more fields each, so these fields cannot be
    // exchanged one at a time without parting their state.
    screens.slots = &p.userFiles->root->GetMenu();
    screens.selection = &p.userFiles->root->GetMenu();
    screens.developerMode = &p.userFiles->developerMode;
    screens.userSettings = &p.userFiles->root->GetSettings();
    screens.zooName = &p.zooRecord->record;
    screens.shownPopUps = p.zooRecord->record.GetShownPopUps();
    screens.tasks = &p.gameTaskStep->manager;
    screens.gameTasks = &p.gameTaskStep->manager;
    screens.playTime = p.playTime;
    screens.editorThumbnails = p.editorThumbnails;
    screens.preparer = &p.preparerFactory->factory;
    screens.appearance = p.appearance;
    screens.modelResources = p.settingContent != nullptr ? &p.settingContent->resources : nullptr;
    screens.morphPackages = p.settingEditor.get();
    screens.attachmentBuilder =
        p.sceneModels != nullptr ? &p.sceneModels->GetAttachmentBuilder() : nullptr;
    screens.database = &p.resourceSystem->GetDatabase();
    screens.device = p.renderSystem != nullptr ? p.renderSystem->GetDevice() : nullptr;
    screens.album = &p.pictures->album.exhibitCounts;
    // Made before the screens, which take its pointer, and after the exports, whose photo exporter
    // it uses.
    p.photoBrowser = std::make_unique<AlbumPhotoBrowser>(
        &p.pictures->album, p.exports != nullptr ? &p.exports->photos : nullptr);
    screens.photoBrowser = p.photoBrowser.get();
    screens.saveSlots = &p.userFiles->root->GetSlots();
    screens.zoo = &p.zooRecord->record;
    screens.editorVoice = p.editorVoice != nullptr ? &p.editorVoice->responder : nullptr;
    screens.snapshotRenderer = &p.pictures->snapshots.renderer;
    screens.animalExports = &p.exports->animals;
    screens.guids = p.idA;
    screens.groups = p.groupMapper;
    p.screens = new ScreenRegistryStep(screens);
    Keep(139, Own(p.screens));
    // Handed to the setting content last of all its services, because it needs the GUI manager and
    // the economy.
    PlaysetPanelServices playsets;
    playsets.gui = screens.gui;
    playsets.economy = p.economy;
    playsets.cameras = p.cameraManager;
    playsets.render = p.renderSystem;
    playsets.resources = p.resourceSystem;
    playsets.settings = &p.settingManager;
    p.settingContent->entities.SetPlaysetServices(playsets);
    Log(p.screens->registry->Describe().c_str(), 0, "");
    for (const std::string& standIn : p.screens->StandInNames()) {
        Log(("ui: " + standIn + " (stand-in)").c_str(), 0, "");
    }
    p.dispatcher = new UpdateDispatcher();
    Keep(140, Own(p.dispatcher));
    Keep(141, Own(new BuildSlotCommands(p.manager, &p.buildWorld->world)));
    BuildModeServices buildMode;
    buildMode.messages = p.manager;
    buildMode.world = &p.buildWorld->world;
    buildMode.descriptions = &p.buildables->descriptions;
    buildMode.list = &p.buildables->list;
    // The records kept by the build world, so build mode and the slot commands of step 141 work on
    // the same data.
    buildMode.store = &p.buildWorld->records;
    buildMode.clock = p.frameClock;
    Keep(142, Own(new BuildModeManager(buildMode)));
    p.moviePlayer = CreateMoviePlayer(
        p.manager, p.renderSystem != nullptr ? p.renderSystem->GetDevice() : nullptr,
        p.soundSystem != nullptr ? &p.soundSystem->System() : nullptr, m_log);
    Keep(143, Own(p.moviePlayer));
    Keep(144, Own(CreateMovieController(p.manager, p.moviePlayer, &m_config)));
    // Stands between the toggle and the three things a switch touches: the window, the device
    // settings and the render system.
    p.fullscreenDisplay =
        std::make_unique<FullscreenDisplay>(p.window, p.deviceSettings, p.renderSystem);
    // The same object is passed twice, once as the window and once as the device, since it
    // implements both interfaces.
    p.fullscreenToggle =
        new FullscreenToggle(p.manager, p.fullscreenDisplay.get(), p.fullscreenDisplay.get());
    Keep(145, Own(p.fullscreenToggle));
    if (StopRequested(145)) {
        return;
    }
    // The last statement, reached by no early return: it tells the constructor to wire and Run
    // that there is a game.
    m_built = true;
}

// Once a stop has been taken every later call answers true, whatever the signals say. The first
// call that finds a pending signal takes it, logs the step and prints a line. The step number goes
// into these texts only and has no influence on the answer.
bool GameBootstrap::StopRequested(int32_t step) {
    // Covers two cases in one return: already stopped gives true, no signal pending gives false.
    if (m_stopped || !amv::os::IsQuitSignalPending()) {
        return m_stopped;
    }
    // The request is answered here; nothing after the teardown needs it.
    amv::os::TakeQuitSignal();
    m_stopped = true;
    Log("stop", step, "");
    char line[160];
    // With a stop after step 50 on signal 2 the line begins "Start-up stopped after step 50 on a
    // quit signal (2)".
    std::snprintf(line, sizeof(line),
                  "Start-up stopped after step %d on a quit signal (%d); what was made is taken "
                  "down in order.",
                  step, amv::os::GetLastQuitSignal());
    ReportStartupLine(line);
    return true;
}

// Runs once, after a complete build, and does what needed all objects to exist: it fills the
// places left null, loads the tables and starts the services. It has no stop points of its own;
// Run asks once it is over, under kLastWiringStep.
void GameBootstrap::Wire() {
    BootstrapParts& p = *m_parts;
    // The setting manager's place gets the real manager; the predicates' physics place casts
    // into the world.
    p.settingAccess = std::make_unique<SettingManagerAccess>(p.settingManager);
    // From here the predicates registered at step 23 see the current setting, and two lines below
    // their physics queries reach the world.
    p.settingPlace = p.settingAccess.get();
    // Belongs to the parts, so the place that points to it stays good while steps are being
    // deleted.
    p.rulePhysics = std::make_unique<RulePhysicsCaster>(p.havokWorld, p.settingEntities.get());
    p.physicsPlace = p.rulePhysics.get();
    Log("wire", 146, "SettingManager; PhysicsWorld");
    // The editor voice responder joins the GUI system's updates, after its manager.
    if (p.editorVoice != nullptr) {
        p.editorVoice->Register(p.guiSystem);
    }
    Log("wire", 147, "EditorVoiceResponder");
    // Has to stand before AllReady, so that the movie player is in the list when the set-up is
    // run.
    p.objectList->Add(1, p.moviePlayer);
    // The presenters' one-time set-up.
    p.objectList->AllReady();
    Log("wire", 148, "");
    // The animal-family catalog, the entity group mapper, the surface type table, the setting
    // content factory and the setting manager's services.
    p.familyCatalog->SetTrackerFactory(p.familyTrackers);
    // Both factories are handed over before Load is called just below, because the catalog does
    // not have them from its constructor.
    p.familyCatalog->SetFactSheetFactory(p.factSheets);
    char families[64];
    // Here too the call in the argument list does the loading and its result is what is logged;
    // the same goes for the surfaces further down.
    std::snprintf(families, sizeof(families), "AnimalFamilyCatalog %d families",
                  p.familyCatalog->Load(m_config.GetAnimalFamilyManifests()));
    Log("wire", 149, families);
    // Loaded before the count is taken for the log line.
    p.groupMapper->Load();
    char groups[64];
    std::snprintf(groups, sizeof(groups), "EntityGroupIdMapper %d groups", p.groupMapper->Count());
    Log("wire", 150, groups);
    char surfaces[64];
    std::snprintf(surfaces, sizeof(surfaces), "SurfaceTypeTable %d surfaces described",
                  LoadSurfaceProperties(*p.surfaceTypes, p.resourceSystem, p.surfaceSounds));
    Log("wire", 151, surfaces);
    // Wire 152 has nothing left to hand over: see step 107.
    if (p.settingManager != nullptr && p.soundSystem != nullptr) {
        // The setting manager sees the sound system through this small status object, which the
        // parts own.
        p.soundBankStatus = std::make_unique<SoundBankStatus>(&p.soundSystem->System());
        p.settingManager->SetSoundSystem(p.soundBankStatus.get());
    }
    Log("wire", 153, "SettingManager; SoundBankStatus");
    // Placed here so that its log line, number 154, follows 153.
    RegisterResourceLoaders();
    if (p.settingStep != nullptr) {
        // Comes after the families, groups, surfaces and loaders above, and before the user files
        // start.
        p.settingStep->StartNewGame();
    }
    // No slot loads here: the main menu's choice of a zoo loads one.
    Log(p.userFiles->Start().c_str(), 0, "");
    // The physics world, for those that reach it without the bootstrap.
    SetPhysicsWorld(p.havokWorld);
    // The world goes to three receivers: the global one just above, the navigation service and,
    // with a source for the setting's content, its binder. The teardown's ClearPhysicsWorld undoes
    // the global one.
    p.navigation->service.SetPhysicsWorld(p.havokWorld);
    // The lambda keeps the manager's pointer by value and does not test it, so the binder must not
    // ask once step 84 has been deleted.
    p.navigation->binder.SetContentSource(
        [settings = p.settingManager] { return settings->GetSettingContent(); }, p.havokWorld);
    // The animals' proxies ask their behaviour components; the water comes with each setting.
    static BehaviorComponentProxySource proxyBehaviors;
    // Made after the world is set and dropped by the action that clears it. The behaviour source
    // is a static and outlives each maker that points at it.
    p.proxyMaker = std::make_unique<GameProxyBodyMaker>(p.manager);
    p.proxyMaker->GetMaker().SetBehaviorSource(&proxyBehaviors);
    Log("wire", 155, "NavRepService; ProxyBodyMaker; ProxyBehaviors");
    Log("wire", 156, "");
    // The transient package goes before the next one comes, and the single flush at the end covers
    // both changes.
    RemoveBundle(u"Loading3Transient.pkg");
    AddBundle(u"Loading4.pkg");
    Log("wire", 157, "");
    FlushLoads();
}

// Hands the light-rig factory and the morph loaders to the database, which is why it runs in the
// wiring and not in a step.
void GameBootstrap::RegisterResourceLoaders() {
    BootstrapParts& p = *m_parts;
    ResourceDatabase& database = p.resourceSystem->GetDatabase();
    // The database keeps the factory from here on, also when it refuses the pair.
    database.RegisterLoader(LightRig::kResourceType, new LightRigLoader(), p.lightRigFactory);
    // The database is the owner now. Without this line TearDown would delete the factory a second
    // time.
    p.lightRigFactory = nullptr;
    RegisterMorphLoaders(database, p.resourceSystem->GetFormatPicker());
    Log("wire", 154, "LightRigLoader; MorphSpaceLoader");
}

// Can be called again and again: the first call makes the application, later ones answer true. It
// answers false when the build did not finish, and then makes nothing.
bool GameBootstrap::CreateApplication() {
    BootstrapParts& p = *m_parts;
    if (!m_built || p.application != nullptr) {
        return p.application != nullptr;
    }
    // The callback list is not an updatable itself, so the main loop drives it through this
    // adapter.
    p.delayUpdater = std::make_unique<UpdatableAdapter<DelayCallbackList>>(p.delayCallbacks);
    // Uses the platform without a test. Run has checked it by then; a caller of RunOneFrame must
    // see to it that a platform exists.
    p.pacer = std::make_unique<FramePacer>(*p.platform, FramePacing::SleepThenSpin);
    // The services are plain pointers to what the steps and the parts own, so the application has
    // to be the first to go. The teardown has the DeleteApplication action for that.
    GameApplicationServices services;
    services.commandLine = &m_commandLine;
    services.resourceDatabase = &p.resourceSystem->GetDatabase();
    services.frameClock = p.frameClock;
    services.gameClock = p.gameClock;
    services.physicsWorld = p.physicsWorld;
    services.resourceSystem = p.resourceSystem;
    services.storyManager = p.storyManager;
    services.environmentManager = p.environments;
    services.soundSystem = p.soundSystem;
    services.collisionSounds = p.collisionSounds;
    services.startTime = &m_startTime;
    services.soundEmitters = p.soundEmitters;
    services.inputConfiguration = p.inputConfiguration;
    services.attachmentManager = p.attachmentManager;
    services.cameraManager = p.cameraManager;
    services.renderSystem = p.renderSystem;
    services.settingManager = p.settingManager;
    services.delayCallbacks = p.delayUpdater.get();
    services.soundPlayer = p.soundPlayer;
    services.sceneRenderStep = p.sceneRenderStep;
    services.updateDispatcher = p.dispatcher;
    services.propertyMapFactory = p.mapFactory;
    services.bootstrapObjects = p.objectList;
    services.meshModification = p.meshModification;
    services.gameTasks = p.gameTasks;
    services.buildFeedback = p.buildFeedback;
    services.platform = p.platform;
    services.framePacer = p.pacer.get();
    p.application = std::make_unique<GameApplication>(p.manager, services);
    // The way out of the game belongs to the screens and is handed over after the application has
    // been made.
    if (p.screens != nullptr) {
        p.screens->wayOut->SetLog(m_log);
        p.application->SetQuitWayOut(p.screens->wayOut.get());
    }
    return true;
}

// Makes the application at the first call and does nothing when the build failed. The clocks
// advance before the update, so the frame works with the new time. The application's Start is not
// called here, unlike in Run.
void GameBootstrap::RunOneFrame() {
    if (CreateApplication()) {
        // A pass of the main loop without its window pump and frame cap.
        m_parts->frameClock->Update();
        m_parts->gameClock->Update();
        m_parts->application->UpdateFrame();
    }
}

// Turns the outcome into an exit code. A failed device, a stop on request and an unfinished build
// are told apart in this order, because all three leave m_built false. After the main loop a
// failed full-screen switch still changes the result from 0 to kExitDeviceFailed.
int32_t GameBootstrap::Run() {
    BootstrapParts& p = *m_parts;
    if (m_deviceFailed) {
        // The game definition has shown the box.
        return kExitDeviceFailed;
    }
    // Asked before m_built: a stopped build is unfinished as well and would otherwise end as an
    // error, though the player asked for it.
    if (m_stopped) {
        return 0;
    }
    if (!m_built || p.platform == nullptr) {
        return kExitNoStartupConfig;
    }
    // Asked to quit while the wiring loaded its packages: no main loop to start.
    if (StopRequested(kLastWiringStep)) {
        return 0;
    }
    // The result needs no test, since m_built was checked above and that is the one condition for
    // making the application.
    CreateApplication();
    p.application->Start(m_config);
    p.application->RunMainLoop();
    // The application is still there at this point; it goes with the teardown, after the box has
    // been closed.
    if (p.fullscreenToggle->HasFailed()) {
        ReportDeviceFailure();
        return kExitDeviceFailed;
    }
    return 0;
}

// Shows the localized box for a device lost during the run. It works without a text provider too,
// with empty texts, and does nothing without a platform.
void GameBootstrap::ReportDeviceFailure() {
    BootstrapParts& p = *m_parts;
    if (p.platform == nullptr) {
        return;
    }
    const KRUnicodeString caption =
        p.errorTexts != nullptr ? p.errorTexts->GetText("FatalError") : KRUnicodeString(u"");
    const KRUnicodeString text =
        p.errorTexts != nullptr ? p.errorTexts->GetText("RALError") : KRUnicodeString(u"");
    // Switched on first, so that the box appears even when the configuration has turned message
    // boxes off.
    p.platform->SetMessageBoxesEnabled(true);
    p.platform->MessageBox(caption.CStr(), text.CStr(), kMessageBoxOk, kMessageBoxIconError);
}

// Deletes what a step holds and can be called for a step that was not made or is gone already,
// which the partial teardown and the closing loop of TearDown rely on. The log line comes before
// the deletion, so the last line names the step whose destructor was running if something goes
// wrong there.
void GameBootstrap::DeleteStep(int32_t step) {
    if (m_steps[step] == nullptr) {
        return;
    }
    Log("delete", step, kStepNames[step]);
    // reset clears the slot before it destroys the holder, so getters that look at the slot
    // already answer null while the destructor runs.
    m_steps[step].reset();
    // What the rules and the value factories reach through their places answers "none" now.
    if (step == 26) {
        // Both pointers were given out by address, so clearing them reaches all holders of these
        // addresses at once.
        m_parts->resourceSystem = nullptr;
        m_parts->resourceRequester = nullptr;
    } else if (step == 84 && m_parts->settingAccess != nullptr) {
        // The access object outlives the manager and must lose its pointer here. It is null if the
        // build ended before the wiring.
        m_parts->settingAccess->Forget();
    }
}

// Picks the action by its text. Most actions on a step's object look at the slot as well as the
// pointer, since the pointer can outlast the step, and a stopped build may not have made it at
// all. An action can therefore run at any point of a partial teardown.
void GameBootstrap::RunTeardownAction(const char* action) {
    BootstrapParts& p = *m_parts;
    Log("teardown", 0, action);
    // Two names for the same work, so that the order can run it twice and the log can tell the two
    // runs apart.
    if (std::strcmp(action, "FinishGame") == 0 || std::strcmp(action, "FinishGameAgain") == 0) {
        if (p.resourceSystem != nullptr && m_steps[26] != nullptr) {
            p.resourceSystem->GetDatabase().OnApplicationFinished();
        }
    } else if (std::strcmp(action, "DeleteApplication") == 0) {
        // The application goes first because its services point at the pacer and the delay
        // adapter.
        p.application.reset();
        p.pacer.reset();
        p.delayUpdater.reset();
    } else if (std::strcmp(action, "UnregisterEditorVoiceResponder") == 0) {
        if (p.editorVoice != nullptr && m_steps[117] != nullptr) {
            p.editorVoice->Unregister();
        }
    } else if (std::strcmp(action, "StopSoundPlayer") == 0) {
        if (p.soundPlayer != nullptr && m_steps[124] != nullptr) {
            p.soundPlayer->Stop();
        }
    } else if (std::strcmp(action, "TerminateSoundSystem") == 0) {
        if (p.soundSystem != nullptr && m_steps[95] != nullptr) {
            p.soundSystem->Terminate();
        }
    } else if (std::strcmp(action, "ClearPhysicsWorld") == 0) {
        // Takes back what Wire set; after a build that never came to the wiring this sets null
        // once more and changes nothing.
        SetPhysicsWorld(nullptr);
        p.proxyMaker.reset();
    } else if (std::strcmp(action, "ClearErrorTextProvider") == 0) {
        SetErrorTextProvider(nullptr);
    } else if (std::strcmp(action, "DestroyMessageTables") == 0) {
        // The prototypes hold maps from the pool: they go before the pool does.
        KRMessageFactory::DestroyInstance();
        KRMessageTypeRegistry::DestroyInstance();
    } else if (std::strcmp(action, "ClearMessageManager") == 0) {
        KRMessageManager::SetInstance(nullptr);
    } else if (std::strcmp(action, "ReleaseDefaultMapName") == 0) {
        // Releases the map that Build fetched at step 4. It has to come before the pool's step is
        // deleted, as the map came from that pool.
        ReleaseDefaultPropertyMap();
    } else if (std::strcmp(action, "ClearPropertyMapPool") == 0) {
        // Puts back the storage noted before step 4, which may be null.
        SetPropertyMapStorage(p.previousMapStorage);
    }
}

// Goes through the table in its order, then deletes what the table left out. It serves complete
// and broken-off builds alike, because steps without a holder are passed over.
void GameBootstrap::TearDown() {
    for (const TeardownEntry& entry : kTeardown) {
        if (entry.action != nullptr) {
            RunTeardownAction(entry.action);
        } else {
            DeleteStep(entry.step);
        }
    }
    // Steps the order leaves out: the light-rig factory (kept by its loader) and the loaders
    // that ran once; neither holds anything here.
    for (int32_t step = 1; step <= kStepCount; ++step) {
        // Goes upwards from 1, which is not the reverse of the build order. A step whose
        // destructor needs other steps must therefore have its own entry in the teardown table.
        DeleteStep(step);
    }
    // Follows the loops because the full-screen toggle, a step, points at it.
    m_parts->fullscreenDisplay.reset();
    // Made but never handed to its loader: the build stopped before the wiring.
    delete m_parts->lightRigFactory;
    m_parts->lightRigFactory = nullptr;
}

namespace {

// The bootstrap's step log, one line per step, on the platform's debug output (which shows it
// only where the configuration allows debug strings).
class DebugLineSink final : public IMemoryReportSink {
public:
    // The platform is kept by reference and has to outlive the sink.
    explicit DebugLineSink(KRPlatform& platform) : m_platform(platform) {}
    // Collects the pieces of a line; nothing is shown before EndLine, so one line makes one call
    // to the platform.
    void Write(const char* text) override { m_line.AppendChars(text); }
    void EndLine() override {
        m_line.AppendChar('\n');
        m_platform.DebugString(m_line.CStr());
        // Starts the next line empty; otherwise each line would repeat all the ones before it.
        m_line = KRString("");
    }

private:
    KRPlatform& m_platform;
    KRString m_line{""};
};

// Every file of the game lies below the data folder: without it the game would load nothing
// and show an empty window for ever, so the start ends with the "Aborting" box instead.
bool HasDataFolder() {
    // The folder name is relative, so the test depends on the working folder, and that is what the
    // message asks the player to change.
    KRString folder;
    folder.AssignWide(BootstrapDataFolderPaths::kDataFolder);
    std::error_code error;
    // The overload with an error code does not throw: a folder that cannot be looked at counts as
    // missing, as does a plain file named "data".
    if (std::filesystem::is_directory(folder.CStr(), error)) {
        return true;
    }
    // Can fail as well; the message then shows "." in place of the path. In a working folder
    // /games the text begins "Could not find the data folder 'data/' in '/games'".
    const std::filesystem::path working = std::filesystem::current_path(error);
    std::string text = "Could not find the data folder '" + std::string(folder.CStr()) + "' in '" +
                       (error ? std::string(".") : working.string()) +
                       "'.\nConsider changing your working folder?";
    KRPlatform* platform = GetPlatform();
    // Without a platform or with boxes turned off the text goes out as a start-up line, so a run
    // without a display does not wait for a click.
    if (platform == nullptr || !platform->AreMessageBoxesEnabled()) {
        ReportStartupLine(text.c_str());
        return false;
    }
    KRUnicodeString wide;
    wide.AssignNarrow(text.c_str());
    platform->MessageBox(u"Aborting", wide.CStr(), kMessageBoxOk, kMessageBoxIconWarning);
    return false;
}

} // namespace

// The checks come first and cost nothing to undo: without a platform or a data folder it returns
// before anything is built. No definition is passed, so the bootstrap makes its own.
int RunBootstrappedGame(const CommandLine& commandLine, StartupConfig& config) {
    KRPlatform* platform = GetPlatform();
    if (platform == nullptr) {
        return kExitNoStartupConfig;
    }
    if (!HasDataFolder()) {
        return kExitNoDataFolder;
    }
    // Declared before the bootstrap, and so destroyed after it: the teardown in the bootstrap's
    // destructor still writes its lines here.
    DebugLineSink log(*platform);
    GameBootstrap bootstrap(commandLine, config, &log);
    // The exit code is settled before the bootstrap is destroyed, so the whole teardown runs
    // between this line and the return to the caller.
    return bootstrap.Run();
}
